/*
 * Runs each search in two halves: a worker thread reads (note key, rating) candidates from the
 * main and index SQLite databases, and the user-interface thread filters and sorts them against
 * the loaded notes. Search reads the query, cancels earlier workers, bumps the generation and
 * starts a QThread. That thread borrows connections from the shared TSearchConnectionPool through
 * TWorkerConnection, runs RunQuery and posts a TSearchThreadResult through the message pump.
 * HandleWorkerResult drops any result whose generation is not the latest, and BuildResult turns
 * the rest into a TSearchResult for the caller. A TSearchCancel shared by manager and worker flags
 * cancellation, interrupts the worker's attached connections and stops its loops by exception.
 */
#include "search/SearchSvc.h"

#include "core/LocaleMgr.h"
#include "persistence/SQLiteDB.h"

#include <QFileInfo>
#include <QStringBuilder>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <unordered_set>

using namespace VqFileTypes;

namespace {

// A connection of the worker, borrowed from the service's pool and registered for interruption
// while the worker holds it. It goes back to the pool when the worker is done with it, unless an
// error left it in doubt.
class TWorkerConnection {
public:
    // Acquire runs in the member initializer and may raise for a missing file; the constructor
    // body then never runs, so no busy handler is installed and nothing is attached.
    TWorkerConnection(TSearchConnectionPool& APool, const QString& APath, TSearchCancel& ACancel)
        : FPool(APool), FPath(APath), FCancel(ACancel), FDB(APool.Acquire(APath)) {
        // Waiting for another connection's lock ends as soon as the search is cancelled.
        sqlite3_busy_handler(FDB->Handle(), &TWorkerConnection::Busy, &FCancel);
        // Attaching lets Cancel call sqlite3_interrupt on this handle, so a long statement ends
        // mid-step instead of running to completion.
        FCancel.Attach(FDB->Handle());
    }
    // Detach comes first so a later Cancel cannot interrupt a handle that has gone back to the
    // pool; the busy handler is removed because it points at this search's TSearchCancel, which
    // the next borrower does not share.
    ~TWorkerConnection() {
        FCancel.Detach(FDB->Handle());
        sqlite3_busy_handler(FDB->Handle(), nullptr, nullptr);
        // The connection goes back only when RunQuery returned without raising (SetReusable) and
        // the search was not cancelled; otherwise FDB is destroyed with this object.
        if (FReusable && !FCancel.IsCancelled())
            FPool.Release(FPath, std::move(FDB));
    }
    TWorkerConnection(const TWorkerConnection&) = delete;
    TWorkerConnection& operator=(const TWorkerConnection&) = delete;
    TSQLiteDatabase* DB() { return FDB.get(); }
    void SetReusable() { FReusable = true; }

private:
    // SQLite busy handler: ACount counts the earlier calls for this lock, and each call sleeps 10
    // ms. Returning 0 makes the statement fail as busy, either right after a cancel or once
    // ACount*10 reaches VQ_SQLITE_BUSY_TIMEOUT_MS; with a 1000 ms limit, the call with ACount 100
    // gives up after 100 sleeps.
    static int Busy(void* ACancel, int ACount) {
        constexpr int StepMs = 10;
        if (static_cast<TSearchCancel*>(ACancel)->IsCancelled() ||
            ACount * StepMs >= VQ_SQLITE_BUSY_TIMEOUT_MS)
            return 0;
        sqlite3_sleep(StepMs);
        return 1;
    }

    TSearchConnectionPool& FPool;
    QString FPath;
    TSearchCancel& FCancel;
    std::unique_ptr<TSQLiteDatabase> FDB;
    bool FReusable = false;
};

// A null ACancel means the query is never cancelled.
void CheckCancel(const TSearchCancel* ACancel) {
    if (ACancel)
        ACancel->Check();
}

// Keeps the first occurrence of each key, in the original order. Example: {5,3,5} gives {5,3}.
std::vector<std::uint64_t> DistinctTags(const std::vector<std::uint64_t>& ATags) {
    std::vector<std::uint64_t> keys;
    for (std::uint64_t k : ATags)
        if (std::find(keys.begin(), keys.end(), k) == keys.end())
            keys.push_back(k);
    return keys;
}

// Template notes count as visible here; CheckFilterCriteria2 excludes them separately.
bool Visible(const TSearchNoteInfo& ANote) {
    return !ANote.Hidden && !ANote.Deleted;
}

} // namespace

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TSQLiteDatabase> TSearchConnectionPool::Acquire(const QString& APath) {
    // Opening would create a missing file; a search only reads.
    const bool exists = QFileInfo::exists(APath);
    {
        // FFree is shared by every worker thread, so each look-up and removal holds FLock; opening
        // a new connection happens after the lock is released.
        std::lock_guard<std::mutex> lock(FLock);
        if (!exists) {
            // The file was removed (a restore replaces it): idle connections to it are stale.
            FFree.erase(
                std::remove_if(FFree.begin(), FFree.end(), [&](const auto& e) { return e.first == APath; }),
                FFree.end());
            throw EvqError("Database not found: \"" + APath.toStdString() + "\"");
        }
        // The first idle connection to the path is handed over and removed from FFree, so no two
        // workers hold the same connection.
        for (auto it = FFree.begin(); it != FFree.end(); ++it)
            if (it->first == APath) {
                std::unique_ptr<TSQLiteDatabase> db = std::move(it->second);
                FFree.erase(it);
                return db;
            }
    }
    // A new connection is returned without entering FFree; it joins the pool only through Release.
    auto db = std::make_unique<TSQLiteDatabase>();
    db->Open(APath);
    // Each search reads pages spread over the whole index: mapping the file spares a system call
    // per page, and the pages stay shared with every other connection.
    db->Exec(QStringLiteral("PRAGMA mmap_size=1073741824"));
    return db;
}

// At most MaxIdlePerDatabase (2) idle connections per path are kept; with two idle connections to
// the index already, a third released one is destroyed when ADB goes out of scope.
void TSearchConnectionPool::Release(const QString& APath, std::unique_ptr<TSQLiteDatabase> ADB) {
    std::lock_guard<std::mutex> lock(FLock);
    int kept = 0;
    for (const auto& entry : FFree)
        kept += entry.first == APath ? 1 : 0;
    if (kept < MaxIdlePerDatabase)
        FFree.emplace_back(APath, std::move(ADB));
}

// Drops every idle connection; connections borrowed by running workers are untouched and may still
// come back through Release.
void TSearchConnectionPool::Clear() {
    std::lock_guard<std::mutex> lock(FLock);
    FFree.clear();
}

TSearchConnectionPool::~TSearchConnectionPool() = default;

// The flag is set before taking the lock, so Check and IsCancelled see it at once; only
// connections attached at this moment are interrupted.
void TSearchCancel::Cancel() {
    FCancelled.store(true);
    std::lock_guard<std::mutex> lock(FLock);
    for (sqlite3* db : FOpen)
        sqlite3_interrupt(db);
}

void TSearchCancel::Attach(sqlite3* ADb) {
    std::lock_guard<std::mutex> lock(FLock);
    FOpen.push_back(ADb);
}

// Removes every entry of the handle.
void TSearchCancel::Detach(sqlite3* ADb) {
    std::lock_guard<std::mutex> lock(FLock);
    FOpen.erase(std::remove(FOpen.begin(), FOpen.end(), ADb), FOpen.end());
}

// The worker's catch recognises this exception through IsCancelled, not by its type.
void TSearchCancel::Check() const {
    if (FCancelled.load())
        throw EvqSearchCancelled();
}

// ---------------------------------------------------------------------------------------------

TSearchMgr::TSearchMgr(TvqMessagePump& APump, QString AMainDBPath, QString AIndexDBPath,
                       ISearchNoteSource* ANotes, const ISearchTagSource* ATags, QObject* AParent)
    : QObject(AParent), FPump(APump), FMainDBPath(std::move(AMainDBPath)),
      FIndexDBPath(std::move(AIndexDBPath)), FNotes(ANotes), FTags(ATags),
      FPool(std::make_shared<TSearchConnectionPool>()) {}

// Cancelling every worker first means ReapWorkers(true) waits only for the interrupted statements
// to end.
TSearchMgr::~TSearchMgr() {
    for (TWorker& w : FWorkers)
        w.Cancel->Cancel();
    ReapWorkers(true);
}

QString TSearchMgr::InlineDoc() {
    return t(QStringLiteral("!tag¤*type¤:extension¤<age¤$author"));
}

// Joins and deletes the QThread of each worker that has set Done, or of every worker when AWaitAll
// is true; the others stay in FWorkers for a later call.
void TSearchMgr::ReapWorkers(bool AWaitAll) {
    for (auto it = FWorkers.begin(); it != FWorkers.end();) {
        if (AWaitAll || it->Done->load()) {
            it->Thread->wait();
            delete it->Thread;
            it = FWorkers.erase(it);
        } else {
            ++it;
        }
    }
}

// A blank query returns 0 without touching FSearchQuery, the workers or the generation.
std::uint64_t TSearchMgr::Search(const QString& AQuery, TvqMsgHandler ACallback) {
    if (AQuery.trimmed().isEmpty())
        return 0;
    // Read first: a query that cannot be read leaves the running search alone.
    TSearchRequest request = BuildSearchRequest(AQuery, FTags, VqNowDays());
    FSearchQuery = AQuery;

    // The latest search wins: the one before is stopped, and its result would be dropped anyway.
    for (TWorker& w : FWorkers)
        w.Cancel->Cancel();
    // Non-blocking: cancelled workers that have not yet ended stay in FWorkers until a later reap.
    ReapWorkers(false);

    // Generations start at 1, so the 0 returned for a blank query never names a search.
    const std::uint64_t generation = ++FGeneration;
    FSearchStatus = true;

    // Both are shared with the thread, so they stay valid whichever of manager and thread ends
    // first.
    auto cancel = std::make_shared<TSearchCancel>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    TvqMsgHandler handler = TvqMsgHandler::Guarded(
        this, [this, ACallback](TObject* AResult) { HandleWorkerResult(AResult, ACallback); });
    TvqMessagePump* pump = &FPump;
    // The request, paths and pool are captured by value, so later changes to the manager's fields
    // cannot reach a running worker.
    QThread* thread = QThread::create([generation, request, mainPath = FMainDBPath, indexPath = FIndexDBPath,
                                       cancel, done, pump, handler, pool = FPool]() {
        auto result = std::make_unique<TSearchThreadResult>();
        result->Generation = generation;
        result->Request = request;
        try {
            // Special queries need no database: RunQuery returns their kind without SQL, so no
            // connection is borrowed.
            const bool plain = request.SpecialQuery == sqNone;
            std::unique_ptr<TWorkerConnection> mainDB, indexDB;
            // Each connection is borrowed only for the part of the query that reads it: tags from
            // the main database, keywords from the index.
            if (plain && !request.Tags.empty())
                mainDB = std::make_unique<TWorkerConnection>(*pool, mainPath, *cancel);
            if (plain && !request.Keywords.isEmpty()) {
                // A library never indexed has no index file yet: say so, not "not found".
                if (!QFileInfo::exists(indexPath))
                    throw EvqError("The library has no index yet: it is built when Tallwyn Notes starts, "
                                   "or by \"vqnotes-cli index\"");
                indexDB = std::make_unique<TWorkerConnection>(*pool, indexPath, *cancel);
            }
            RunQuery(request, mainDB ? mainDB->DB() : nullptr, indexDB ? indexDB->DB() : nullptr, *result,
                     cancel.get());
            // Reached only when RunQuery did not raise, so only connections that finished cleanly
            // are offered back to the pool.
            if (mainDB)
                mainDB->SetReusable();
            if (indexDB)
                indexDB->SetReusable();
        } catch (const std::exception& e) {
            // A cancelled search posts nothing: a newer one has taken its place.
            if (cancel->IsCancelled()) {
                // Done is still set, so ReapWorkers can join this thread.
                done->store(true);
                return;
            }
            // Posted all the same, so the list does not wait forever for a result.
            result->Rows.clear();
            result->Failed = true;
            result->Error = QString::fromStdString(e.what());
        }
        try {
            // The result is moved into the pump; the handler later receives it as a TObject on the
            // user-interface thread.
            pump->PostMessage(VQ_MSG_SEARCH_RESULT, std::move(result), handler);
        } catch (...) {
            // The queue stayed locked; the pump already freed the result.
        }
        // Set last, so ReapWorkers(false) joins only threads that are past their final step.
        done->store(true);
    });
    thread->setObjectName(QStringLiteral("SearchThread"));
    // Registered before start, so a cancel issued right after Search returns already reaches this
    // worker.
    FWorkers.push_back(TWorker{thread, cancel, done});
    thread->start();
    return generation;
}

// Counts by the Done flag, so a worker that has finished but is not yet reaped is not counted.
int TSearchMgr::RunningWorkers() const {
    int n = 0;
    for (const TWorker& w : FWorkers)
        n += w.Done->load() ? 0 : 1;
    return n;
}

// Bumping the generation first makes HandleWorkerResult drop a result posted before the cancel
// took effect.
void TSearchMgr::CancelSearch() {
    // A result already on its way is dropped as well.
    ++FGeneration;
    if (FWorkers.empty()) {
        FSearchStatus = false;
        return;
    }
    // Only the newest worker is cancelled and waited for, since each Search already cancelled the
    // earlier ones; after 2000 ms the worker is left for a later reap.
    TWorker& last = FWorkers.back();
    last.Cancel->Cancel();
    last.Thread->wait(2000);
    ReapWorkers(false);
    FSearchStatus = false;
}

void TSearchMgr::HandleWorkerResult(TObject* AResult, const TvqMsgHandler& ACallback) {
    auto* found = dynamic_cast<TSearchThreadResult*>(AResult);
    // Runs before the generation test, so finished workers are joined on every delivered result,
    // dropped or not.
    ReapWorkers(false);
    // Example: a generation 3 result arriving after Search started generation 4 is discarded, as
    // is any result arriving after CancelSearch.
    if (!found || found->Generation != FGeneration)
        return;
    FSearchStatus = false;
    TSearchResult result;
    // Without a note source even a successful search reports failure, since its candidates cannot
    // be matched to notes.
    if (found->Failed || !FNotes) {
        result.Generation = found->Generation;
        result.Failed = true;
        result.Error = found->Failed ? found->Error : QStringLiteral("No notes to search");
    } else {
        BuildResult(*found, *FNotes, result);
    }
    ACallback.Invoke(&result);
}

// ---------------------------------------------------------------------------------------------

QString TSearchMgr::TagsSQL(const TSearchRequest& ARequest) {
    // Duplicates are removed before counting: tags {7,7,9} in AND mode ask for 2 distinct tags, so
    // a note carrying 7 and 9 matches.
    const std::vector<std::uint64_t> keys = DistinctTags(ARequest.Tags);
    // A scratch request holds only the distinct keys, so TagsAsCommaSeparatedList builds the list
    // from them.
    TSearchRequest distinct;
    distinct.Tags = keys;
    const QString list = distinct.TagsAsCommaSeparatedList();
    // OR mode: any listed tag qualifies a note, and group by yields each note once.
    if (ARequest.TagsOperatorOR)
        return QStringLiteral("select note_id from doctag where tag_id in (") % list %
               QStringLiteral(") group by note_id");
    // Distinct tags are counted, so a link stored twice cannot stand in for a missing tag.
    return QStringLiteral("select note_id from doctag where tag_id in (") % list %
           QStringLiteral(") group by note_id having count(distinct tag_id)=") % QString::number(keys.size());
}

// The where clause picks the keyword rows, each note's summed cl_weight becomes its rating, and
// VqKeywordHavingClause filters the per-note groups.
QString TSearchMgr::KeywordsSQL(const TSearchRequest& ARequest) {
    return QStringLiteral("select note_id, sum(cl_weight) from DOCSTATS where (") %
           VqKeywordCondition(ARequest.Keywords) % QStringLiteral(") group by note_id having ") %
           VqKeywordHavingClause(ARequest.Keywords);
}

void TSearchMgr::RunQuery(const TSearchRequest& ARequest, TSQLiteDatabase* AMainDB, TSQLiteDatabase* AIndexDB,
                          TSearchThreadResult& AOut, const TSearchCancel* ACancel) {
    AOut.Rows.clear();
    // Recent and to-do lists are built from the loaded notes in BuildResult, so the worker returns
    // only their kind, with no rows.
    if (ARequest.SpecialQuery == sqRecent) {
        AOut.Kind = TSearchThreadResult::skRecent;
        return;
    }
    if (ARequest.SpecialQuery == sqTODO) {
        AOut.Kind = TSearchThreadResult::skToDo;
        return;
    }
    // Keywords that produce no SQL condition count as none; this test, not Keywords.isEmpty,
    // chooses the kind.
    const bool hasKeywords = !VqKeywordCondition(ARequest.Keywords).isEmpty();
    if (ARequest.Tags.empty() && !hasKeywords) {
        AOut.Kind = TSearchThreadResult::skAllNotes;
        return;
    }
    AOut.Kind = TSearchThreadResult::skRows;

    // Reads each row as (note key, summed weight) and checks for cancel every 1024 rows, since the
    // mask 0x3FF is zero on each multiple of 1024.
    auto readRatings = [&](const QString& ASQL) {
        if (!AIndexDB)
            throw EvqError("Search: no index database");
        CheckCancel(ACancel);
        TSQLiteStatement st = AIndexDB->Prepare(ASQL);
        while (st.Step()) {
            AOut.Rows.emplace_back(std::uint64_t(st.ColumnInt64(0)), float(st.ColumnDouble(1)));
            if ((AOut.Rows.size() & 0x3FF) == 0)
                CheckCancel(ACancel);
        }
    };

    if (ARequest.Tags.empty()) {
        readRatings(KeywordsSQL(ARequest));
        return;
    }
    if (!AMainDB)
        throw EvqError("Search: no main database");
    CheckCancel(ACancel);
    std::vector<std::uint64_t> tagged;
    {
        // Tag matches come from the main database and keyword matches from the index; the two are
        // joined in memory below.
        TSQLiteStatement st = AMainDB->Prepare(TagsSQL(ARequest));
        while (st.Step())
            tagged.push_back(std::uint64_t(st.ColumnInt64(0)));
    }
    // Tags alone: each tagged note becomes a candidate rated 1.
    if (!hasKeywords) {
        for (std::uint64_t k : tagged)
            AOut.Rows.emplace_back(k, 1.0f);
        return;
    }
    // No note carries the tags, so no keyword match could survive the intersection and the index
    // is not read.
    if (tagged.empty())
        return;
    // The keyword matches, kept when the note carries the tags. Intersecting here is as fast as
    // handing thousands of keys back to SQLite in an "in" list, and the statement stays short.
    const std::unordered_set<std::uint64_t> wanted(tagged.begin(), tagged.end());
    readRatings(KeywordsSQL(ARequest));
    // Keeps the keyword rows whose note is tagged, in the index's order. Example: tagged {1,2} and
    // rows (2,0.5), (3,0.8) leave (2,0.5).
    AOut.Rows.erase(std::remove_if(AOut.Rows.begin(), AOut.Rows.end(),
                                   [&](const auto& ARow) { return !wanted.count(ARow.first); }),
                    AOut.Rows.end());
}

// ---------------------------------------------------------------------------------------------

bool TSearchMgr::CheckFilterCriteria2(const TSearchRequest& ARequest, const TSearchNoteInfo& ANote) {
    // Hidden, template and deleted notes never match, whatever the request.
    if (ANote.Hidden || ANote.Template || ANote.Deleted)
        return false;
    // MaxDate is a day count like UpdatedOn; notes updated before it fail, and 0 turns the test
    // off.
    if (ARequest.MaxDate != 0 && ANote.UpdatedOn < ARequest.MaxDate)
        return false;
    // An empty NoteTypes list accepts every document type.
    if (!ARequest.NoteTypes.empty() && std::find(ARequest.NoteTypes.begin(), ARequest.NoteTypes.end(),
                                                 ANote.DocType) == ARequest.NoteTypes.end())
        return false;
    // Each origin flag gates its file types: ftNote needs OriginNote, ftHTML OriginWeb, and each
    // type ordered at or after ftText OriginFile.
    const TResFileType t = ANote.FileType;
    if (t == ftNote && !ARequest.OriginNote)
        return false;
    if (t == ftHTML && !ARequest.OriginWeb)
        return false;
    if (t >= ftText && !ARequest.OriginFile)
        return false;
    // FileTypes 0 means no file-type filter.
    if (ARequest.FileTypes != 0 && !ARequest.HasFileType(t))
        return false;
    return true;
}

void TSearchMgr::BuildResult(const TSearchThreadResult& AFound, ISearchNoteSource& ANotes,
                             TSearchResult& AOut) {
    TSearchResult& result = AOut;
    result.Hits.clear();
    result.Counts = {};
    result.Failed = false;
    result.Generation = AFound.Generation;
    const TSearchRequest& req = AFound.Request;
    std::vector<TSearchHit>& list = result.Hits;
    // Only lists of keys can name a note twice; the collection visits each note once, so the
    // walks over every note (100,000 of them) do without the set.
    std::unordered_set<std::uint64_t> taken;
    auto hitOf = [](const TSearchNoteInfo& ANote, float ARating) {
        TSearchHit h;
        h.Key = ANote.Key;
        h.Rating = ARating;
        h.Known = true;
        h.Visible = Visible(ANote);
        h.Element = ANote.Element;
        h.FileType = ANote.FileType;
        h.UpdatedOn = ANote.UpdatedOn;
        return h;
    };
    // Adds a note only the first time its key appears, keeping that first rating and position.
    auto takeOnce = [&](const TSearchNoteInfo& ANote, float ARating) {
        if (taken.insert(ANote.Key).second)
            list.push_back(hitOf(ANote, ARating));
    };

    bool sort = true;
    switch (AFound.Kind) {
    case TSearchThreadResult::skRecent: {
        // In the order of use, the research note first.
        sort = false;
        TSearchNoteInfo info;
        const std::uint64_t research = ANotes.ResearchNote();
        // The research note leads only when it is loaded and visible; the recent loop skips its
        // key so it is not listed twice.
        if (research != 0 && ANotes.FindNote(research, info) && Visible(info))
            takeOnce(info, 1.0f);
        // Recent notes are listed when loaded, even if hidden or deleted; the hit's Visible field
        // records their state.
        for (std::uint64_t key : ANotes.RecentNotes())
            if (key != research && ANotes.FindNote(key, info))
                takeOnce(info, 1.0f);
        break;
    }
    // Partly checked means at least one item checked and at least one not: 2 of 5 qualifies, 0 of
    // 5 or 5 of 5 does not. The request's filters are not applied.
    case TSearchThreadResult::skToDo:
        ANotes.ForEachNote([&](const TSearchNoteInfo& ANote) {
            if (Visible(ANote) && ANote.CheckedItems > 0 && ANote.CheckedItems < ANote.TotalItems)
                list.push_back(hitOf(ANote, 1.0f));
        });
        break;
    case TSearchThreadResult::skAllNotes:
        // No tags and no keywords: every loaded note that passes the filters, rated 1.
        ANotes.ForEachNote([&](const TSearchNoteInfo& ANote) {
            if (CheckFilterCriteria2(req, ANote))
                list.push_back(hitOf(ANote, 1.0f));
        });
        break;
    case TSearchThreadResult::skRows: {
        TSearchNoteInfo info;
        taken.reserve(AFound.Rows.size());
        // Rows rated 0 or less are skipped, as are keys the note source does not find.
        for (const auto& [key, rating] : AFound.Rows)
            if (rating > 0 && ANotes.FindNote(key, info) && CheckFilterCriteria2(req, info))
                takeOnce(info, rating);
        break;
    }
    }

    // Recent lists keep their order of use; the other kinds are sorted by rating when the request
    // has keywords and by update day otherwise.
    if (sort) {
        // Ties go by key, so the same library always lists in the same order.
        if (!req.Keywords.isEmpty())
            std::sort(list.begin(), list.end(), [](const TSearchHit& a, const TSearchHit& b) {
                return a.Rating != b.Rating ? a.Rating > b.Rating : a.Key < b.Key;
            });
        else
            std::sort(list.begin(), list.end(), [](const TSearchHit& a, const TSearchHit& b) {
                return a.UpdatedOn != b.UpdatedOn ? a.UpdatedOn > b.UpdatedOn : a.Key < b.Key;
            });
    }
    // Every listed note's rating is written back to the note source, and Counts tallies the hits
    // per file type.
    for (const TSearchHit& h : list) {
        ANotes.SetSearchRating(h.Key, h.Rating);
        result.Counts.Add(h.FileType);
    }
}
