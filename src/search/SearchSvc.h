#pragma once

// The search service. A query is a list of blank-separated items: plain words are keywords
// (lower-cased; a phrase in double quotes needs all of its words), "key=value" items are filters:
//   tag=K1,K2      tag keys; a note needs every one of them, or any with anytag=true|yes|y
//   type=a,b       document types whose label contains a name
//   origin=...     note, http, file (comma list); empty or "*" for all three
//   age=N          updated in the last N days; a value that is not a whole number is ignored
//   file=...       file types by number (0..15) or by extension ("pdf")
//   special=recent|todo   the recent notes or the notes with a partly checked list; ends the query
//   templ=, author=, any other key: accepted, no effect
//
// Each search runs on its own short-lived thread ("SearchThread") that opens its own connections
// to the main and the index database, selects (note key, rating) pairs and posts them as message 6.
// The filter against the loaded notes and the sort run on the user-interface thread when the
// message is handled: the worker never touches the note objects. The latest search wins: starting
// one cancels the one before (interrupting its SQL), and an older result that still arrives is
// dropped.

#include "core/MessagePump.h"
#include "core/Object.h"
#include "search/SearchQueryVM.h"
#include "search/SearchRequest.h"
#include "search/SearchSources.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class QThread;
class TSQLiteDatabase;
struct sqlite3;

constexpr std::uint8_t VQ_MSG_SEARCH_RESULT = 6;

// What the worker found, before the filter: the message 6 payload.
class TSearchThreadResult : public TObject {
public:
    enum TKind : std::uint8_t {
        skRows,     // Rows holds the candidates and their ratings
        skAllNotes, // no tags and no keywords: every note is a candidate, rated 1
        skRecent,   // the recent notes
        skToDo,     // the notes with a partly checked list
    };
    std::uint64_t Generation = 0;
    TSearchRequest Request;
    TKind Kind = skRows;
    std::vector<std::pair<std::uint64_t, float>> Rows;
    bool Failed = false;
    QString Error;
};

struct TSearchHit {
    std::uint64_t Key = 0;
    float Rating = 0;
    // What the search read of the note while filtering it, so that a list of 100,000 hits need
    // not look every note up again. BuildResult fills it; a hit made elsewhere leaves Known false.
    bool Known = false;
    bool Visible = true;  // neither hidden nor deleted
    bool Element = false; // a part of another note
    TResFileType FileType = VqFileTypes::ftUnknown;
    double UpdatedOn = 0;
};

// What the caller's handler receives: the notes in the list's order.
class TSearchResult : public TObject {
public:
    std::uint64_t Generation = 0;
    bool Failed = false; // the search could not run; Error says why and Hits is empty
    QString Error;
    std::vector<TSearchHit> Hits;
    TSearchResultCounts Counts;
};

// The state a running worker shares with the manager, so that it can be interrupted.
class TSearchCancel {
public:
    void Cancel();
    bool IsCancelled() const { return FCancelled.load(); }
    // The worker registers each connection while it is open.
    void Attach(sqlite3* ADb);
    void Detach(sqlite3* ADb);
    // Raises when cancelled.
    void Check() const;

private:
    std::atomic<bool> FCancelled{false};
    std::mutex FLock;
    std::vector<sqlite3*> FOpen;
};

class EvqSearchCancelled : public EvqError {
public:
    EvqSearchCancelled() : EvqError("Search cancelled") {}
};

// Connections the search workers borrow, so that a search does not pay for opening a database and
// reading its schema. A connection serves one worker at a time; the pool belongs to the search
// service, never to the user-interface thread's own connections.
class TSearchConnectionPool {
public:
    static constexpr int MaxIdlePerDatabase = 2;
    ~TSearchConnectionPool();
    // An idle connection to the file, or a new one; raises when the file is missing.
    std::unique_ptr<TSQLiteDatabase> Acquire(const QString& APath);
    void Release(const QString& APath, std::unique_ptr<TSQLiteDatabase> ADB);
    void Clear();

private:
    std::mutex FLock;
    std::vector<std::pair<QString, std::unique_ptr<TSQLiteDatabase>>> FFree;
};

class TSearchMgr : public QObject {
    Q_OBJECT
public:
    TSearchMgr(TvqMessagePump& APump, QString AMainDBPath, QString AIndexDBPath, ISearchNoteSource* ANotes,
               const ISearchTagSource* ATags, QObject* AParent = nullptr);
    // Cancels and waits for every worker still running.
    ~TSearchMgr() override;

    // Starts a search and returns its generation (0 for an empty query: nothing happens). The
    // result reaches ACallback as a TSearchResult, unless a later search started first. Raises
    // EvqSearchQueryError for a query that cannot be read.
    std::uint64_t Search(const QString& AQuery, TvqMsgHandler ACallback);
    // Stops the running search, if any, and waits for its worker (at most 2 s).
    void CancelSearch();

    bool SearchStatus() const { return FSearchStatus; }
    void SetSearchStatus(bool AValue) { FSearchStatus = AValue; }
    const QString& SearchQuery() const { return FSearchQuery; }
    std::uint64_t LatestGeneration() const { return FGeneration; }
    // Workers whose thread has not ended yet.
    int RunningWorkers() const;

    // The hint of the query box.
    static QString InlineDoc();

    // The worker's SQL, on connections it owns. AMainDB is needed for tags, AIndexDB for keywords.
    // Fills Kind and Rows of AOut; raises on a database error, EvqSearchCancelled when cancelled.
    static void RunQuery(const TSearchRequest& ARequest, TSQLiteDatabase* AMainDB, TSQLiteDatabase* AIndexDB,
                         TSearchThreadResult& AOut, const TSearchCancel* ACancel = nullptr);
    // The SQL texts of a request (for the tests and the command line).
    static QString TagsSQL(const TSearchRequest& ARequest);
    static QString KeywordsSQL(const TSearchRequest& ARequest);
    // Does a loaded note pass the request's filters?
    static bool CheckFilterCriteria2(const TSearchRequest& ARequest, const TSearchNoteInfo& ANote);
    // The filter and the sort, on the user-interface thread: the worker's candidates against the
    // loaded notes. Writes each listed note's rating through ANotes.
    static void BuildResult(const TSearchThreadResult& AFound, ISearchNoteSource& ANotes,
                            TSearchResult& AOut);

private:
    struct TWorker {
        QThread* Thread = nullptr;
        std::shared_ptr<TSearchCancel> Cancel;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    void HandleWorkerResult(TObject* AResult, const TvqMsgHandler& ACallback);
    void ReapWorkers(bool AWaitAll);

    TvqMessagePump& FPump;
    QString FMainDBPath;
    QString FIndexDBPath;
    ISearchNoteSource* FNotes;
    const ISearchTagSource* FTags;
    QString FSearchQuery;
    bool FSearchStatus = false;
    std::uint64_t FGeneration = 0;
    std::vector<TWorker> FWorkers;
    std::shared_ptr<TSearchConnectionPool> FPool;
};
