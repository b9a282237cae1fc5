#pragma once

// The indexer service: keeps the term statistics of the library in the index database.
//
// Callers on the user-interface thread hand over one job per object: a note job holds everything
// the worker needs (the note's key and its text pieces with their weights: title, paragraphs,
// metas and tag-label words, built from the note's rich-text body by VqBuildNoteIndexData, or
// the stored body itself, which the worker decodes), a tag job holds the tag's key and the keys
// of its notes. The worker thread "IndexerThread" never touches the object model. A job is accepted or
// refused whole: a refused note keeps its index-needed flag and is queued again later (TIndexFeeder does that
// for large batches), so a note is never reported indexed with pieces missing.
//
//   TIndexSvc svc(dbPath, &pump);
//   svc.StartIndexer();
//   svc.IndexNote(std::move(data), TvqMsgHandler::Bind(view, &TView::OnNoteIndexed)); // message 4
//   svc.IndexTag(tagKey, noteKeys, handler);                                           // message 5

#include "core/JobQueue.h"
#include "core/MessagePump.h"
#include "core/Object.h"
#include "indexing/IndexWriter.h"
#include "indexing/TermExtract.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class TvqRichText;
class TSQLiteDAL;

enum TIndexJobType : int {
    ijtNoteReset = 0, // kept for the numbering; a note job carries its whole text
    ijtNoteAdd = 1,
    ijtNoteEnd = 2, // a whole note: its pieces are extracted and written in one transaction
    ijtTag = 3,
    ijtNoteDelIdx = 4,
    ijtTagDelIdx = 5,
};

enum TIndexObjClass : int { iocNote = 0, iocTag = 1 };

constexpr std::uint8_t VqMsgNoteIndexed = 4;
constexpr std::uint8_t VqMsgTagIndexed = 5;

// The weights of a note's pieces.
constexpr int VqIndexWeightTitle = 128;
constexpr int VqIndexWeightTagWord = 128;

struct TIndexPiece {
    QString Text;
    int Weight = 0;
};

// How a note's paragraphs weigh: a written note as they are, a resource's shifted down.
enum TIndexNoteKind : int { inkNote = 0, inkResourceHTML = 1, inkResourceOther = 2 };

// A note as stored, to be turned into its pieces on the worker: decoding a body is most of the
// cost of a note's job, and a re-index of the whole library must not spend it on the
// user-interface thread. Copies of the note's values, shared with nothing the model changes.
struct TIndexNoteSource {
    QString Title;
    QByteArray Body; // the stream of DOC_BODY
    TIndexNoteKind Kind = inkNote;
    QStringList TagWords;
};

// What the worker needs to index one note: its pieces, or the source they are built from.
struct TIndexNoteData {
    uint64_t NoteID = 0;
    std::vector<TIndexPiece> Pieces;
    std::vector<uint64_t> TagIDs;           // the note's tags, for the caller's bookkeeping
    std::optional<TIndexNoteSource> Source; // set: Pieces are built from it by the worker
};

// Builds a note's pieces from its body, title and tag labels, in the order the weights table
// gives: the title (when it differs from the first paragraph's text), each indexed paragraph
// followed by its metas (no spelling-error metas, no empty ones), then the words of each tag's
// label (already split at its capitals and digit runs, as the tag gives them).
TIndexNoteData VqBuildNoteIndexData(uint64_t ANoteID, const QString& ATitle, const TvqRichText& ABody,
                                    TIndexNoteKind AKind, const QStringList& ATagWords,
                                    std::vector<uint64_t> ATagIDs = {});
// The same from a stored body (raises when the body does not decode). Safe on any thread.
std::vector<TIndexPiece> VqBuildNoteIndexPieces(uint64_t ANoteID, const TIndexNoteSource& ASource);

struct TIndexJob {
    TIndexJobType FJobType = ijtNoteEnd;
    uint64_t FNoteID = 0; // the note's or the tag's key
    std::vector<TIndexPiece> FPieces;
    std::vector<uint64_t> FNoteIDs; // a tag job's notes
    // A note job given as its stored body: its terms, extracted by the service's preparing
    // thread while the worker writes the jobs before it.
    std::future<TTermWeights> FPrepared;
    TvqMsgHandler FCallback;
};

class TIndexerResult : public TObject {
public:
    TIndexerResult(uint64_t AID, TIndexObjClass AClass, bool ADropped = false)
        : IndexedObjID(AID), IndexedObjClass(AClass), Dropped(ADropped) {}
    uint64_t IndexedObjID;
    TIndexObjClass IndexedObjClass;
    // The object's rows were removed (it was deleted) rather than written.
    bool Dropped;
};

class TIndexSvc;

// The worker thread. A plain thread rather than a QThread: its start and its join are then
// visible to the thread sanitizer, which cannot see inside Qt's own synchronisation.
class TIndexer {
public:
    TIndexer(TIndexSvc& AOwner, QString ADBPath);
    // Waits for the thread; the owner has told it to stop.
    ~TIndexer();
    TIndexer(const TIndexer&) = delete;
    TIndexer& operator=(const TIndexer&) = delete;
    // Set when the database could not be opened or put in write-ahead-logging mode.
    QString OpenError() const;

private:
    friend class TIndexSvc;
    void Start();
    void Join();
    void Run();
    static constexpr std::size_t MaxBatchJobs = 1000;
    static constexpr int MaxBatchMs = 1000;
    // A bulk load ends once the queue has stayed empty this long: a feeder that tops the queue
    // up every few tens of milliseconds keeps it going.
    static constexpr int BulkGraceMs = 300;
    void RunJob(TIndexJob& AJob);
    std::unique_ptr<TIndexerResult> RunOne(TSQLiteDAL& ADAL, TIndexJob& AJob);
    void RunBatch(TSQLiteDAL& ADAL, std::unique_ptr<TIndexJob> AFirst);
    void MaybeBeginBulk(TSQLiteDAL& ADAL);
    void FinishBulk(TSQLiteDAL& ADAL);
    // Copies the log back into the database and cuts it to nothing, when no reader prevents it.
    void TruncateLog(TSQLiteDAL& ADAL);
    bool FTruncateOwed = false;
    std::chrono::steady_clock::time_point FTruncateTriedAt;
    // AFailed: the load failed (rather than being stopped), so no other is tried.
    void AbandonBulk(TSQLiteDAL& ADAL, bool AFailed);
    void Post(std::unique_ptr<TIndexerResult> AResult, const TvqMsgHandler& ACallback);
    TIndexSvc& FOwner;
    QString FDBPath;
    TTermWeights FTerms;
    // An open bulk load and the results it holds back until it is committed.
    bool FBulk = false;
    std::vector<std::pair<std::unique_ptr<TIndexerResult>, TvqMsgHandler>> FHeld;
    mutable std::mutex FErrorLock;
    QString FOpenError;
    std::thread FThread;
};

class TIndexSvc {
public:
    static constexpr int QueueCapacity = 10000;
    static constexpr int QueueTimeoutMs = 200;

    // APump receives the result messages; AWriter defaults to the program's writer.
    TIndexSvc(QString ADBPath, TvqMessagePump* APump, std::unique_ptr<IIndexWriter> AWriter = nullptr,
              int ACapacity = QueueCapacity);
    ~TIndexSvc();
    TIndexSvc(const TIndexSvc&) = delete;
    TIndexSvc& operator=(const TIndexSvc&) = delete;

    void StartIndexer();
    // Stops and waits for the worker (it first settles any deferred upkeep). Idempotent.
    void StopIndexer();
    bool IsStarted() const { return FStarted; }

    // Each returns false, and queues nothing, when the queue refuses the job (full or locked).
    bool IndexNote(TIndexNoteData AData, TvqMsgHandler ACallback = {});
    bool IndexTag(uint64_t ATagID, std::vector<uint64_t> ANoteIDs, TvqMsgHandler ACallback = {});
    // With a callback, the removal is reported once committed (a result with Dropped set), so
    // whoever keeps a record of the removals owed can clear it.
    bool DeleteNoteIndex(uint64_t ANoteID, TvqMsgHandler ACallback = {});
    bool DeleteTagIndex(uint64_t ATagID, TvqMsgHandler ACallback = {});

    // Jobs accepted and not yet finished.
    int StatsReadP() const;
    // No job waiting or running and no deferred upkeep left.
    bool IsIdle() const;
    // Blocks until IsIdle or the time-out; true when idle.
    bool WaitIdle(int ATimeoutMs);
    int QueueCount() const { return FQueue.Count(); }
    // How many more jobs the caller holds back to queue soon (a large batch fed gradually): the
    // worker weighs a bulk load by what is coming, not only by what the queue holds.
    void SetBacklogHint(std::size_t ACount) { FBacklogHint.store(int64_t(ACount)); }
    QString OpenError() const { return FIndexer ? FIndexer->OpenError() : QString(); }

    // Counters of the worker (any thread).
    int64_t JobsFailed() const { return FJobsFailed.load(); }
    int64_t BulkLoads() const { return FBulkLoads.load(); }

    // Called on the worker after each job with its time, for measurements. Set before
    // StartIndexer.
    using TJobObserver = std::function<void(TIndexJobType AType, int64_t ANanoseconds, bool AOk)>;
    void SetJobObserver(TJobObserver AObserver) { FJobObserver = std::move(AObserver); }

private:
    friend class TIndexer;
    bool Push(std::unique_ptr<TIndexJob>& AJob);
    // Decoding a body and extracting its terms run on a thread of their own, one note ahead of
    // the writer: the two halves of a note's job then overlap, and neither falls on the
    // user-interface thread. Notes are prepared in the order they were queued.
    struct TPrep {
        uint64_t NoteID = 0;
        TIndexNoteSource Source;
        std::promise<TTermWeights> Terms;
    };
    void Prepare(std::unique_ptr<TPrep> APrep);
    void RunPreparer();
    std::mutex FPrepLock;
    std::condition_variable FPrepWake;
    std::deque<std::unique_ptr<TPrep>> FPrepQueue;
    bool FPrepStop = false;
    std::thread FPreparer;
    void StatsIncP();
    void StatsDecP();
    void NotifyChange();

    QString FDBPath;
    TvqMessagePump* FPump;
    std::unique_ptr<IIndexWriter> FWriter;
    TvqJobQueue<std::unique_ptr<TIndexJob>> FQueue;
    std::unique_ptr<TIndexer> FIndexer;
    bool FStarted = false;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FWriterBusy{false}; // the worker holds deferred upkeep
    std::atomic<int64_t> FJobsFailed{0};
    std::atomic<int64_t> FBulkLoads{0};
    std::atomic<int64_t> FBacklogHint{0};
    TJobObserver FJobObserver;
    mutable std::mutex FStatsLock;
    int FStatsCount = 0;
    std::mutex FWakeLock;
    std::condition_variable FWake;
    std::condition_variable FIdle;
};

// Feeds a large batch of notes (the start-up re-index, "index --all") into the queue a few at a
// time, from the user-interface thread's event loop: whatever the queue refuses is offered
// again on the next round, and the notes are built only when they are about to be queued.
class TIndexFeeder : public QObject {
public:
    using TBuildFn = std::function<bool(uint64_t ANoteID, TIndexNoteData& AData)>;
    TIndexFeeder(TIndexSvc& ASvc, std::vector<uint64_t> ANoteIDs, TBuildFn ABuild, TvqMsgHandler ACallback,
                 int AMaxQueued = 200, QObject* AParent = nullptr);
    void Start();
    // Queues what fits now; true when every note has been queued (or skipped by the builder).
    bool FeedSome();
    bool Done() const { return FNext >= FNoteIDs.size(); }
    std::size_t Queued() const { return FQueuedCount; }

private:
    TIndexSvc& FSvc;
    std::vector<uint64_t> FNoteIDs;
    TBuildFn FBuild;
    TvqMsgHandler FCallback;
    int FMaxQueued;
    std::size_t FNext = 0;
    std::size_t FQueuedCount = 0;
    QTimer FTimer;
};
