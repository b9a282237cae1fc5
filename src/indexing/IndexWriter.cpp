#include "indexing/IndexWriter.h"

#include "indexing/IndexLayout.h"

#include "persistence/NumText.h"
#include "persistence/SQLiteDAL.h"

#include <sqlite3.h>

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

const char* const DocStatsTermIndexName = "IDX_DOCSTATS_TERM";
const char* const DocStatsTermIndex = "create index IDX_DOCSTATS_TERM on DOCSTATS ( TERM )";
const char* const TagStatsTermIndexName = "IDX_TAGSTATS_TERM";
const char* const TagStatsTermIndex = "create index IDX_TAGSTATS_TERM on TAGSTATS ( TERM )";

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void VqCreateDocStatsTermIndexes(TSQLiteDAL& ADAL) {
    // Interrupted bulk loads never commit without them, but a file written elsewhere may lack them.
    if (!ADAL.IndexExists(QString::fromLatin1(DocStatsTermIndexName)))
        ADAL.ExecSQL(QString::fromLatin1(DocStatsTermIndex));
    if (!ADAL.IndexExists(QString::fromLatin1(TagStatsTermIndexName)))
        ADAL.ExecSQL(QString::fromLatin1(TagStatsTermIndex));
    VqApplyIndexLayout(ADAL, true);
}

void VqCreateIndexDBObjects(TSQLiteDAL& ADAL) {
    struct TTableDef {
        const char* Name;
        const char* Create;
        const char* Index;
    };
    static const TTableDef tables[] = {
        {"DOCSTATS", "create table DOCSTATS (NOTE_ID uint64, TERM text, CL_WEIGHT int, CL_FOCUS double)",
         DocStatsTermIndex},
        {"TAGSTATS", "create table TAGSTATS (TAG_ID uint64, TERM text, CL_WEIGHT int, CL_FOCUS double)",
         TagStatsTermIndex},
        {"TERMSTATS", "create table TERMSTATS (TERM text, CL_WEIGHT int, CL_FOCUS double)",
         "create index IDX_TERMSTATS_TERM on TERMSTATS ( TERM )"},
    };
    TSQLiteTransaction tx(ADAL);
    for (const TTableDef& t : tables) {
        if (!ADAL.TableExists(QString::fromLatin1(t.Name))) {
            ADAL.ExecSQL(QString::fromLatin1(t.Create));
            ADAL.ExecSQL(QString::fromLatin1(t.Index));
        }
    }
    if (!ADAL.ViewExists(QStringLiteral("VDOC")))
        ADAL.ExecSQL(QStringLiteral("create view VDOC as select distinct NOTE_ID from DOCSTATS"));
    // The lookup indexes the queries need, and none that earlier layouts left behind. Building
    // one over a large index takes a while: then the indexer does it when it opens the file, in
    // the background, and the queries use the indexes as they find them meanwhile.
    if (ADAL.QueryInt(QStringLiteral("select count(*) from (select 1 from DOCSTATS limit 20000)")) < 20000) {
        VqCreateDocStatsTermIndexes(ADAL);
        VqApplyIndexLayout(ADAL);
    }
    tx.Commit();
}

void TIndexWriter::AdjustTotals(TSQLiteDAL& ADAL, const std::vector<std::pair<QString, int64_t>>& ADeltas) {
    if (ADeltas.empty())
        return;
    if (FBulk) {
        // Within a bulk load only tag writes and the end of the load read the totals; until
        // then each term's changes add up here, to be written once.
        for (const auto& [term, delta] : ADeltas)
            FBulkTotals[term] += delta;
        return;
    }
    if (!FTermSlots.empty())
        for (const auto& d : ADeltas) {
            const QByteArray term = d.first.toUtf8();
            const auto it = FTermSlots.find(std::string_view(term.constData(), std::size_t(term.size())));
            if (it != FTermSlots.end())
                it->second.TotalGen = 0;
        }
    TSQLiteDatabase& db = ADAL.Database();
    TSQLiteStatement upd =
        db.Prepare(QStringLiteral("update TERMSTATS set CL_WEIGHT=ifnull(CL_WEIGHT,0)+?1 where TERM=?2"));
    TSQLiteStatement ins =
        db.Prepare(QStringLiteral("insert into TERMSTATS (TERM, CL_WEIGHT, CL_FOCUS) values (?1, ?2, 0)"));
    for (const auto& [term, delta] : ADeltas) {
        upd.Reset();
        upd.BindInt64(1, delta);
        upd.BindText(2, term);
        upd.Execute();
        if (db.Changes() == 0) {
            ins.Reset();
            ins.BindText(1, term);
            ins.BindInt64(2, delta);
            ins.Execute();
        }
    }
}

namespace {

// The small table IDXSTATE: a value by name, 0 when never stored.
int64_t ReadState(TSQLiteDAL& ADAL, const char* AName) {
    TSQLiteStatement st =
        ADAL.Database().Prepare(QStringLiteral("select ifnull(max(VALUE),0) from IDXSTATE where NAME=?1"));
    st.BindText(1, QString::fromLatin1(AName));
    return st.Step() ? st.ColumnInt64(0) : 0;
}

void StoreState(TSQLiteDAL& ADAL, const char* AName, int64_t AValue) {
    TSQLiteStatement st = ADAL.Database().Prepare(
        QStringLiteral("insert or replace into IDXSTATE (NAME, VALUE) values (?1, ?2)"));
    st.BindText(1, QString::fromLatin1(AName));
    st.BindInt64(2, AValue);
    st.Execute();
}

} // namespace

void TIndexWriter::Open(TSQLiteDAL& ADAL) {
    ADAL.ExecSQL(QStringLiteral("CREATE TABLE IF NOT EXISTS IDXSTATE (NAME text primary key, VALUE int)"));
    if (ADAL.TableExists(QStringLiteral("DOCSTATS"))) {
        // A file of an earlier layout (restored, or a large one opened for the first time).
        // Failing that (no room for a new index, say), the file keeps the indexes it has, which
        // answer every query too: the next start tries again.
        try {
            TSQLiteTransaction tx(ADAL);
            VqCreateDocStatsTermIndexes(ADAL);
            VqApplyIndexLayout(ADAL);
            tx.Commit();
        } catch (const std::exception&) {
        }
    }
    if (ReadState(ADAL, "FocusPending") != 0)
        StartPass(ADAL);
    FNoBulk = ReadState(ADAL, "BulkFailed") != 0;
}

void TIndexWriter::BulkFailed(TSQLiteDAL& ADAL) {
    FNoBulk = true;
    try {
        // Remembered across starts: the notes of the failed load are queued again at the next.
        StoreState(ADAL, "BulkFailed", 1);
    } catch (...) {
        // Without room even for this, the next start tries a load once more.
    }
}

void TIndexWriter::StorePending(TSQLiteDAL& ADAL, bool APending) {
    StoreState(ADAL, "FocusPending", APending ? 1 : 0);
}

void TIndexWriter::StartPass(TSQLiteDAL& ADAL) {
    FPassNext = ADAL.QueryInt(QStringLiteral("select ifnull(min(rowid),0) from DOCSTATS"));
    FPassLast = ADAL.QueryInt(QStringLiteral("select ifnull(max(rowid),-1) from DOCSTATS"));
    if (FPassLast < FPassNext)
        FPassNext = -1;
    // Terms moving from now on are refreshed on their own after the pass.
    FPendingFocus.clear();
}

void TIndexWriter::WriteNote(TSQLiteDAL& ADAL, uint64_t ANoteID, const TTermWeights& ATerms) {
    TSQLiteDatabase& db = ADAL.Database();
    const auto note = static_cast<int64_t>(ANoteID);
    std::vector<std::pair<QString, int64_t>> deltas;
    {
        TSQLiteTransaction tx(ADAL);
        QHash<QString, int> old;
        {
            TSQLiteStatement sel =
                db.Prepare(QStringLiteral("select TERM, CL_WEIGHT from DOCSTATS where NOTE_ID=?1"));
            sel.BindInt64(1, note);
            while (sel.Step())
                old.insert(sel.ColumnText(0), sel.ColumnInt(1));
        }
        TSQLiteStatement ins = db.Prepare(QStringLiteral(
            "insert into DOCSTATS (NOTE_ID, TERM, CL_WEIGHT, CL_FOCUS) values (?1, ?2, ?3, 0)"));
        TSQLiteStatement upd =
            db.Prepare(QStringLiteral("update DOCSTATS set CL_WEIGHT = ?3 where NOTE_ID=?1 and TERM=?2"));
        TSQLiteStatement del =
            db.Prepare(QStringLiteral("delete from DOCSTATS where NOTE_ID=?1 and TERM=?2"));
        FBulkRanges.erase(ANoteID);
        int64_t firstRow = -1, lastRow = -1;
        for (auto it = ATerms.cbegin(); it != ATerms.cend(); ++it) {
            const int weight = it.value();
            if (weight <= 0)
                continue; // a weight of 0 leaves no row
            const auto found = old.constFind(it.key());
            const int before = found == old.cend() ? 0 : found.value();
            if (before == weight)
                continue;
            TSQLiteStatement& st = found == old.cend() ? ins : upd;
            st.Reset();
            st.BindInt64(1, note);
            st.BindText(2, it.key());
            st.BindInt64(3, weight);
            st.Execute();
            if (&st == &ins) {
                lastRow = db.LastInsertRowId();
                if (firstRow < 0)
                    firstRow = lastRow;
            }
            deltas.emplace_back(it.key(), weight - before);
        }
        for (auto it = old.cbegin(); it != old.cend(); ++it) {
            if (ATerms.value(it.key(), 0) > 0)
                continue;
            del.Reset();
            del.BindInt64(1, note);
            del.BindText(2, it.key());
            del.Execute();
            if (it.value() != 0)
                deltas.emplace_back(it.key(), -it.value());
        }
        AdjustTotals(ADAL, deltas);
        if (!FBulk && !deltas.empty())
            StorePending(ADAL, true);
        tx.Commit();
        // A note new to the index: its rows are all inserted here, one after another. Each
        // insert takes the rowid after the largest, so the range holds no row of another note
        // unless one is removed and a later insert reuses its rowid; the tags' reads check the
        // key as well.
        if (FBulk && old.isEmpty() && firstRow >= 0 && lastRow >= firstRow)
            FBulkRanges[ANoteID] = {firstRow, lastRow};
    }
    if (!FBulk) // a bulk load refreshes every focus when it ends
        for (const auto& d : deltas)
            FPendingFocus.insert(d.first);
}

TIndexWriter::TTermSlot& TIndexWriter::SlotOf(std::string_view ATerm, const std::string** AKey) {
    auto it = FTermSlots.find(ATerm);
    if (it == FTermSlots.end())
        it = FTermSlots.emplace(std::string(ATerm), TTermSlot{}).first;
    *AKey = &it->first;
    return it->second;
}

std::optional<double> TIndexWriter::TotalPlus(TSQLiteStatement& AQuery, const std::string& ATerm,
                                              TTermSlot& ASlot) {
    if (ASlot.TotalGen == FTotalGen)
        return ASlot.Total;
    TSQLiteStatement& st = AQuery;
    st.Reset();
    st.BindUtf8(1, ATerm);
    std::optional<double> total;
    if (st.Step() && !st.ColumnIsNull(0))
        total = st.ColumnDouble(0);
    st.Reset();
    ASlot.Total = total;
    ASlot.TotalGen = FTotalGen;
    return total;
}

void TIndexWriter::FlushBulkTotals(TSQLiteDAL& ADAL) {
    if (FBulkTotals.isEmpty())
        return;
    ++FTotalGen;
    std::vector<std::pair<QString, int64_t>> deltas;
    deltas.reserve(std::size_t(FBulkTotals.size()));
    for (auto it = FBulkTotals.cbegin(); it != FBulkTotals.cend(); ++it)
        if (it.value() != 0)
            deltas.emplace_back(it.key(), it.value());
    // Ordered by term: the updates walk TERMSTATS's index once instead of jumping about.
    std::sort(deltas.begin(), deltas.end());
    const bool bulk = std::exchange(FBulk, false);
    try {
        AdjustTotals(ADAL, deltas);
    } catch (...) {
        FBulk = bulk;
        throw;
    }
    FBulk = bulk;
    FBulkTotals.clear();
}

namespace {

std::string_view ColumnBytes(TSQLiteStatement& AStmt, int ACol) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(AStmt.Handle(), ACol));
    return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(AStmt.Handle(), ACol)))
                : std::string_view();
}

} // namespace

void TIndexWriter::WriteTag(TSQLiteDAL& ADAL, uint64_t ATagID, const std::vector<uint64_t>& ANoteIDs) {
    FlushBulkTotals(ADAL); // the tag's focus divides by them
    TSQLiteDatabase& db = ADAL.Database();
    const auto tag = static_cast<int64_t>(ATagID);
    if (FTermSlots.size() >= TermSlotsMax || FTagStamp == std::numeric_limits<uint32_t>::max()) {
        FTermSlots.clear();
        FTagStamp = 0;
    }
    const uint32_t stamp = ++FTagStamp;
    using TEntry = std::pair<const std::string*, TTermSlot*>;
    // The tag's rows as they should be: each term's largest weight among the tag's notes, and
    // that weight over the term's total plus 0.01 (none for a term without a total). Gathered
    // note by note (a note a bulk load wrote by its range of rows, any other through the index
    // on NOTE_ID) rather than by a grouping query, which would sort all those rows again.
    TSQLiteTransaction tx(ADAL);
    std::vector<TEntry> fresh;
    {
        TSQLiteStatement byNote =
            db.Prepare(QStringLiteral("select TERM, CL_WEIGHT from DOCSTATS where NOTE_ID=?1"));
        std::optional<TSQLiteStatement> byRange;
        for (uint64_t note : ANoteIDs) {
            const auto range = FBulkRanges.find(note);
            TSQLiteStatement* st = &byNote;
            if (range != FBulkRanges.end()) {
                if (!byRange)
                    byRange.emplace(db.Prepare(QStringLiteral("select TERM, CL_WEIGHT from DOCSTATS where "
                                                              "rowid between ?1 and ?2 and NOTE_ID=?3")));
                st = &*byRange;
                st->Reset();
                st->BindInt64(1, range->second.first);
                st->BindInt64(2, range->second.second);
                st->BindInt64(3, static_cast<int64_t>(note));
            } else {
                st->Reset();
                st->BindInt64(1, static_cast<int64_t>(note));
            }
            while (st->Step()) {
                const std::string* key = nullptr;
                TTermSlot& slot = SlotOf(ColumnBytes(*st, 0), &key);
                const int64_t weight = st->ColumnInt64(1);
                if (slot.Stamp != stamp) {
                    slot.Stamp = stamp;
                    slot.Weight = std::max<int64_t>(0, weight);
                    fresh.emplace_back(key, &slot);
                } else {
                    slot.Weight = std::max(slot.Weight, weight);
                }
            }
        }
    }
    // In term order, so the same tag always gives the same file.
    std::sort(fresh.begin(), fresh.end(),
              [](const TEntry& a, const TEntry& b) { return *a.first < *b.first; });
    // Only what differs from the stored rows is written: recomputing an unchanged tag (a
    // re-index, a tag whose notes did not move) then costs reads only.
    std::vector<TEntry> old;
    bool duplicates = false;
    {
        TSQLiteStatement st = db.Prepare(
            QStringLiteral("select rowid, TERM, CL_WEIGHT, CL_FOCUS from TAGSTATS where TAG_ID=?1"));
        st.BindInt64(1, tag);
        while (st.Step()) {
            const std::string* key = nullptr;
            TTermSlot& slot = SlotOf(ColumnBytes(st, 1), &key);
            if (slot.OldStamp == stamp) {
                duplicates = true;
                continue;
            }
            slot.OldStamp = stamp;
            slot.OldRowId = st.ColumnInt64(0);
            slot.OldWeight = st.ColumnInt64(2);
            slot.OldFocus = st.ColumnIsNull(3) ? std::nullopt : std::optional<double>(st.ColumnDouble(3));
            old.emplace_back(key, &slot);
        }
    }
    if (duplicates) { // not written by this code: start the tag afresh
        TSQLiteStatement del = db.Prepare(QStringLiteral("delete from TAGSTATS where TAG_ID=?1"));
        del.BindInt64(1, tag);
        del.Execute();
        for (const TEntry& e : old)
            e.second->OldStamp = 0;
        old.clear();
    }
    TSQLiteStatement totalQuery =
        db.Prepare(QStringLiteral("select CL_WEIGHT+0.01 from TERMSTATS where TERM=?1"));
    TSQLiteStatement ins = db.Prepare(
        QStringLiteral("insert into TAGSTATS (TAG_ID, TERM, CL_WEIGHT, CL_FOCUS) values (?1, ?2, ?3, ?4)"));
    TSQLiteStatement upd =
        db.Prepare(QStringLiteral("update TAGSTATS set CL_WEIGHT=?2, CL_FOCUS=?3 where rowid=?1"));
    const auto bindFocus = [](TSQLiteStatement& AStmt, int AIndex, const std::optional<double>& AFocus) {
        if (AFocus)
            AStmt.BindDouble(AIndex, *AFocus);
        else
            AStmt.BindNull(AIndex);
    };
    for (const auto& [term, slot] : fresh) {
        // The division as the database does it: an integer weight over the real it adds.
        std::optional<double> focus;
        if (const std::optional<double> total = TotalPlus(totalQuery, *term, *slot))
            focus = double(slot->Weight) / *total;
        if (slot->OldStamp != stamp) {
            ins.Reset();
            ins.BindInt64(1, tag);
            ins.BindUtf8(2, *term);
            ins.BindInt64(3, slot->Weight);
            bindFocus(ins, 4, focus);
            ins.Execute();
            continue;
        }
        if (slot->OldWeight != slot->Weight || slot->OldFocus != focus) {
            upd.Reset();
            upd.BindInt64(1, slot->OldRowId);
            upd.BindInt64(2, slot->Weight);
            bindFocus(upd, 3, focus);
            upd.Execute();
        }
    }
    TSQLiteStatement del = db.Prepare(QStringLiteral("delete from TAGSTATS where rowid=?1"));
    for (const auto& [term, slot] : old) {
        if (slot->Stamp == stamp)
            continue; // still the tag's
        del.Reset();
        del.BindInt64(1, slot->OldRowId);
        del.Execute();
    }
    tx.Commit();
}

void TIndexWriter::DeleteNote(TSQLiteDAL& ADAL, uint64_t ANoteID) {
    FBulkRanges.erase(ANoteID);
    TSQLiteDatabase& db = ADAL.Database();
    std::vector<std::pair<QString, int64_t>> deltas;
    {
        TSQLiteTransaction tx(ADAL);
        {
            TSQLiteStatement sel =
                db.Prepare(QStringLiteral("select TERM, CL_WEIGHT from DOCSTATS where NOTE_ID=?1"));
            sel.BindInt64(1, static_cast<int64_t>(ANoteID));
            while (sel.Step())
                if (sel.ColumnInt(1) != 0)
                    deltas.emplace_back(sel.ColumnText(0), -sel.ColumnInt(1));
        }
        TSQLiteStatement del = db.Prepare(QStringLiteral("delete from DOCSTATS where NOTE_ID=?1"));
        del.BindInt64(1, static_cast<int64_t>(ANoteID));
        del.Execute();
        AdjustTotals(ADAL, deltas);
        if (!FBulk && !deltas.empty())
            StorePending(ADAL, true);
        tx.Commit();
    }
    if (!FBulk)
        for (const auto& d : deltas)
            FPendingFocus.insert(d.first);
}

void TIndexWriter::DeleteTag(TSQLiteDAL& ADAL, uint64_t ATagID) {
    TSQLiteTransaction tx(ADAL);
    TSQLiteStatement del = ADAL.Database().Prepare(QStringLiteral("delete from TAGSTATS where TAG_ID=?1"));
    del.BindInt64(1, static_cast<int64_t>(ATagID));
    del.Execute();
    tx.Commit();
}

namespace {

const char* const FocusOfRow =
    "( select DOCSTATS.CL_WEIGHT / (TERMSTATS.CL_WEIGHT+0.01) from TERMSTATS where "
    "TERMSTATS.TERM=DOCSTATS.TERM )";

} // namespace

bool TIndexWriter::WantsBulk(TSQLiteDAL& ADAL, int AJobsWaiting) {
    if (FBulk || FNoBulk || AJobsWaiting < FBulkMinJobs)
        return false;
    // Counting the notes costs a walk of their rows up to the limit: not after every batch of a
    // long incremental load that already found it not worth it.
    const int64_t now = NowMs();
    if (FBulkDeclinedAtMs >= 0 && now - FBulkDeclinedAtMs < 10000)
        return false;
    // Worth it when the index holds few notes beside those coming: rebuilding the dropped
    // indexes then costs less than inserting every new row into them.
    const int64_t limit = int64_t(AJobsWaiting) / BulkNotesRatio + 1;
    TSQLiteStatement st = ADAL.Database().Prepare(
        QStringLiteral("select count(*) from (select distinct NOTE_ID from DOCSTATS limit ?1)"));
    st.BindInt64(1, limit);
    const bool wants = st.Step() && st.ColumnInt64(0) < limit;
    FBulkDeclinedAtMs = wants ? -1 : now;
    return wants;
}

void TIndexWriter::BulkBegin(TSQLiteDAL& ADAL) {
    ADAL.ExecSQL(QStringLiteral("drop index if exists IDX_DOCSTATS_FOCUS"));
    ADAL.ExecSQL(QStringLiteral("drop index if exists IDX_DOCSTATS_POST"));
    ADAL.ExecSQL(QStringLiteral("drop index if exists ") + QString::fromLatin1(DocStatsTermIndexName));
    // Tags written during the load fill TAGSTATS the same way.
    ADAL.ExecSQL(QStringLiteral("drop index if exists IDX_TAGSTATS_POST"));
    ADAL.ExecSQL(QStringLiteral("drop index if exists ") + QString::fromLatin1(TagStatsTermIndexName));
    FBulk = true;
}

namespace {

// The focus of a row from the term totals held in memory: the same division as the statement's
// subquery (the weight over the total plus 0.01, in double precision), without a search of
// TERMSTATS's index per row. NULL for a term without a total, as the subquery gives.
void FocusFromTotals(sqlite3_context* ACtx, int /*AArgc*/, sqlite3_value** AArgv) {
    const auto* totals =
        static_cast<const std::unordered_map<std::string, int64_t>*>(sqlite3_user_data(ACtx));
    const auto* term = reinterpret_cast<const char*>(sqlite3_value_text(AArgv[0]));
    if (!term) {
        sqlite3_result_null(ACtx);
        return;
    }
    const auto it = totals->find(std::string(term, std::size_t(sqlite3_value_bytes(AArgv[0]))));
    if (it == totals->end()) {
        sqlite3_result_null(ACtx);
        return;
    }
    sqlite3_result_double(ACtx, double(sqlite3_value_int64(AArgv[1])) / (double(it->second) + 0.01));
}

} // namespace

void TIndexWriter::BulkFinish(TSQLiteDAL& ADAL) {
    FlushBulkTotals(ADAL);
    // Every focus from the final totals, while no index on the focus has to follow.
    {
        std::unordered_map<std::string, int64_t> totals;
        {
            TSQLiteStatement st = ADAL.Database().Prepare(
                QStringLiteral("select TERM, CL_WEIGHT from TERMSTATS where CL_WEIGHT is not null"));
            while (st.Step())
                if (!st.ColumnIsNull(0))
                    totals.emplace(st.ColumnUtf8(0), st.ColumnInt64(1));
        }
        sqlite3* db = ADAL.Database().Handle();
        if (sqlite3_create_function_v2(db, "vq_focus_of", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, &totals,
                                       FocusFromTotals, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw EvqSQLiteError("Could not register the focus function");
        try {
            ADAL.ExecSQL(QStringLiteral("update DOCSTATS set CL_FOCUS=vq_focus_of(TERM, CL_WEIGHT)"));
        } catch (...) {
            sqlite3_create_function_v2(db, "vq_focus_of", 2, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                                       nullptr);
            throw;
        }
        sqlite3_create_function_v2(db, "vq_focus_of", 2, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
    }
    // Sorting for the indexes runs in pieces the size of the page cache, two at a time; small
    // pieces that fit the processor's caches sort several times faster than a few large ones.
    const int64_t cacheSize = ADAL.QueryInt(QStringLiteral("PRAGMA cache_size"));
    ADAL.ExecSQL(QStringLiteral("PRAGMA cache_size=-16384"));
    try {
        VqCreateDocStatsTermIndexes(ADAL);
    } catch (...) {
        ADAL.ExecSQL(QStringLiteral("PRAGMA cache_size=") + VqIntToText(cacheSize));
        throw;
    }
    ADAL.ExecSQL(QStringLiteral("PRAGMA cache_size=") + VqIntToText(cacheSize));
    // The pass covered whatever was waiting for a refresh before the load.
    StorePending(ADAL, false);
    FBulk = false;
    FBulkRanges.clear();
    FPendingFocus.clear();
    FPassNext = -1;
}

void TIndexWriter::DoIdleWork(TSQLiteDAL& ADAL, int AMaxItems) {
    static const QString refresh =
        QStringLiteral("update DOCSTATS set CL_FOCUS=") + QString::fromLatin1(FocusOfRow) + QLatin1Char(' ');
    if (FPassNext < 0 && FPendingFocus.size() >= FPassMinTerms) {
        // Many moved terms: their rows are spread over most pages, so walk the table instead.
        const int64_t terms = ADAL.QueryInt(QStringLiteral("select count(*) from TERMSTATS"));
        if (int64_t(FPendingFocus.size()) * 8 > terms)
            StartPass(ADAL);
    }
    if (FPassNext >= 0) {
        const int64_t to = FPassNext + FPassChunkRows * std::max(1, AMaxItems / 64);
        {
            TSQLiteTransaction tx(ADAL);
            // Rows whose focus stays are left alone: rewriting them would move their entries in
            // the focus index for nothing.
            TSQLiteStatement upd = ADAL.Database().Prepare(
                refresh + QStringLiteral("where rowid>=?1 and rowid<?2 and CL_FOCUS is not ") +
                QString::fromLatin1(FocusOfRow));
            upd.BindInt64(1, FPassNext);
            upd.BindInt64(2, to);
            upd.Execute();
            if (to > FPassLast && FPendingFocus.isEmpty())
                StorePending(ADAL, false);
            tx.Commit();
        }
        FPassNext = to > FPassLast ? -1 : to;
        return;
    }
    if (FPendingFocus.isEmpty())
        return;
    QStringList batch;
    for (auto it = FPendingFocus.cbegin(); it != FPendingFocus.cend() && batch.size() < AMaxItems; ++it)
        batch << *it;
    {
        TSQLiteTransaction tx(ADAL);
        TSQLiteStatement upd = ADAL.Database().Prepare(refresh + QStringLiteral("where DOCSTATS.TERM=?1"));
        for (const QString& term : batch) {
            upd.Reset();
            upd.BindText(1, term);
            upd.Execute();
        }
        if (batch.size() == FPendingFocus.size())
            StorePending(ADAL, false);
        tx.Commit();
    }
    for (const QString& term : batch)
        FPendingFocus.remove(term);
}

void TIndexWriter::FlushPending(TSQLiteDAL& ADAL) {
    while (HasIdleWork())
        DoIdleWork(ADAL, 1000);
}
