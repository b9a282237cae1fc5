#include "indexing/IndexSvc.h"

#include "core/FileOps.h"

#include "persistence/SQLiteDAL.h"
#include "persistence/SQLiteOneThread.h"
#include "platform/System.h"
#include "richtext/RTMeta.h"
#include "richtext/RTPara.h"
#include "richtext/RichText.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <optional>

namespace {

int ParaWeight(TvqParaContentWeight AWeight) {
    switch (AWeight) {
    case pcwNormal:
        return 1;
    case pcwImportant:
        return 16;
    case pcwCritical:
        return 128;
    default:
        return 0;
    }
}

const char* const WalError = "Indexer: Could not set the database in WAL mode";

// Crash tests: when the environment variable VQ_KILL_AT_BULK_NOTE holds N, the process kills
// itself (SIGKILL, no clean-up) right after the Nth note written inside a bulk load, while the
// load's transaction is open.
void BulkNoteStep() {
    static TvqKillSwitch kill("VQ_KILL_AT_BULK_NOTE");
    kill.Step();
}

} // namespace

TIndexNoteData VqBuildNoteIndexData(uint64_t ANoteID, const QString& ATitle, const TvqRichText& ABody,
                                    TIndexNoteKind AKind, const QStringList& ATagWords,
                                    std::vector<uint64_t> ATagIDs) {
    TIndexNoteData data;
    data.NoteID = ANoteID;
    data.TagIDs = std::move(ATagIDs);
    const int shift = AKind == inkResourceHTML ? 2 : AKind == inkResourceOther ? 1 : 0;
    if (ABody.ParaCount() > 0 && ABody.GetPara(0)->GetText() != ATitle)
        data.Pieces.push_back({ATitle, VqIndexWeightTitle});
    for (int i = 0; i < ABody.ParaCount(); ++i) {
        const TvqRTPara* para = ABody.GetPara(i);
        if (para->IndexWeight() == pcwDoNotIndex)
            continue;
        // A weight shifted down to 0 adds nothing that survives: such pieces are left out.
        const int weight = ParaWeight(para->IndexWeight()) >> shift;
        if (weight == 0)
            continue;
        data.Pieces.push_back({para->GetText(), weight});
        for (int m = 0; m < para->MetaCount(); ++m) {
            const TvqRTMeta* meta = para->GetMeta(m);
            if (meta->FMetaType == smtError || meta->FText.isEmpty())
                continue;
            data.Pieces.push_back({meta->FText, weight});
        }
    }
    for (const QString& words : ATagWords)
        data.Pieces.push_back({words, VqIndexWeightTagWord});
    return data;
}

std::vector<TIndexPiece> VqBuildNoteIndexPieces(uint64_t ANoteID, const TIndexNoteSource& ASource) {
    // Only texts, content weights and metas count: the editor's preset styles are not needed.
    TvqRichText doc;
    if (!ASource.Body.isEmpty())
        doc.LoadFromStream(ASource.Body, false, true);
    return VqBuildNoteIndexData(ANoteID, ASource.Title, doc, ASource.Kind, ASource.TagWords).Pieces;
}

// ---------------------------------------------------------------------------------------------
// TIndexer

TIndexer::TIndexer(TIndexSvc& AOwner, QString ADBPath) : FOwner(AOwner), FDBPath(std::move(ADBPath)) {
    FTerms.reserve(1024);
}

TIndexer::~TIndexer() {
    Join();
}

void TIndexer::Start() {
    Join(); // a worker stopped before is restarted on a new thread
    FThread = std::thread([this] {
        TvqSystem::SetCurrentThreadName(QStringLiteral("IndexerThread"));
        Run();
    });
}

void TIndexer::Join() {
    if (FThread.joinable())
        FThread.join();
}

QString TIndexer::OpenError() const {
    std::lock_guard lock(FErrorLock);
    return FOpenError;
}

void TIndexer::RunJob(TIndexJob& AJob) {
    switch (AJob.FJobType) {
    case ijtNoteEnd:
    case ijtNoteAdd:
    case ijtNoteReset:
        FTerms.clear();
        if (AJob.FPrepared.valid()) {
            FTerms = AJob.FPrepared.get(); // raises what the preparation raised
            break;
        }
        for (const TIndexPiece& piece : AJob.FPieces)
            VqExtractTerms(piece.Text, piece.Weight, FTerms);
        break;
    default:
        break;
    }
}

std::unique_ptr<TIndexerResult> TIndexer::RunOne(TSQLiteDAL& ADAL, TIndexJob& AJob) {
    IIndexWriter& writer = *FOwner.FWriter;
    switch (AJob.FJobType) {
    case ijtNoteReset:
    case ijtNoteAdd:
    case ijtNoteEnd:
        RunJob(AJob);
        writer.WriteNote(ADAL, AJob.FNoteID, FTerms);
        FTerms.clear();
        return std::make_unique<TIndexerResult>(AJob.FNoteID, iocNote);
    case ijtTag:
        writer.WriteTag(ADAL, AJob.FNoteID, AJob.FNoteIDs);
        return std::make_unique<TIndexerResult>(AJob.FNoteID, iocTag);
    case ijtNoteDelIdx:
        writer.DeleteNote(ADAL, AJob.FNoteID);
        return AJob.FCallback.IsSet() ? std::make_unique<TIndexerResult>(AJob.FNoteID, iocNote, true)
                                      : nullptr;
    case ijtTagDelIdx:
        writer.DeleteTag(ADAL, AJob.FNoteID);
        return AJob.FCallback.IsSet() ? std::make_unique<TIndexerResult>(AJob.FNoteID, iocTag, true)
                                      : nullptr;
    }
    return nullptr;
}

void TIndexer::Post(std::unique_ptr<TIndexerResult> AResult, const TvqMsgHandler& ACallback) {
    if (!AResult || !FOwner.FPump)
        return;
    const std::uint8_t msg = AResult->IndexedObjClass == iocNote ? VqMsgNoteIndexed : VqMsgTagIndexed;
    try {
        FOwner.FPump->PostMessage(msg, std::move(AResult), ACallback);
    } catch (...) {
        FOwner.FJobsFailed.fetch_add(1);
    }
}

// The jobs waiting together are written in one transaction, each inside its own savepoint: a
// failing job rolls back alone (and reports nothing), the others commit together, and the
// pages that every note touches (the term indexes, the totals) are written to the log once per
// batch instead of once per note. Results are posted only after the commit. Inside a bulk load
// the load's transaction stays open and the results wait for it.
void TIndexer::RunBatch(TSQLiteDAL& ADAL, std::unique_ptr<TIndexJob> AFirst) {
    using TQueue = TvqJobQueue<std::unique_ptr<TIndexJob>>;
    struct TDone {
        std::unique_ptr<TIndexJob> Job;
        std::unique_ptr<TIndexerResult> Result;
        bool Ok = true;
        int64_t Ns = 0;
    };
    std::vector<TDone> done;
    const auto batchStart = std::chrono::steady_clock::now();
    bool inBatch = FBulk;
    if (!inBatch) {
        try {
            ADAL.StartTransaction();
            inBatch = true;
        } catch (...) {
        }
    }
    std::unique_ptr<TIndexJob> job = std::move(AFirst);
    while (job) {
        TDone d;
        const auto started = std::chrono::steady_clock::now();
        try {
            // A job that fails takes back only its own writes, not the batch's.
            std::optional<TSQLiteSavepoint> savepoint;
            if (inBatch)
                savepoint.emplace(ADAL, QStringLiteral("indexjob"));
            d.Result = RunOne(ADAL, *job);
            if (savepoint)
                savepoint->Release();
            if (FBulk && job->FJobType == ijtNoteEnd)
                BulkNoteStep();
        } catch (...) {
            // Without a message the object keeps its flag and is indexed again later.
            d.Result.reset();
            d.Ok = false;
            FTerms.clear();
        }
        d.Ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started)
                .count();
        d.Job = std::move(job);
        done.push_back(std::move(d));
        if (!inBatch || FOwner.FStop.load() || done.size() >= MaxBatchJobs ||
            std::chrono::steady_clock::now() - batchStart > std::chrono::milliseconds(MaxBatchMs))
            break;
        std::unique_ptr<TIndexJob> next;
        if (FOwner.FQueue.PopItem(next) != TQueue::jqOK || !next)
            break;
        job = std::move(next);
    }
    int64_t commitNs = 0;
    if (inBatch && !FBulk) {
        const auto started = std::chrono::steady_clock::now();
        try {
            ADAL.CommitTransaction();
        } catch (...) {
            try {
                ADAL.RollbackTransaction();
            } catch (...) {
            }
            FOwner.FWriter->RolledBack();
            for (TDone& d : done) {
                d.Result.reset();
                d.Ok = false;
            }
        }
        commitNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started)
                .count();
    }
    IIndexWriter& writer = *FOwner.FWriter;
    for (TDone& d : done) {
        if (!d.Ok)
            FOwner.FJobsFailed.fetch_add(1);
        if (FOwner.FJobObserver)
            FOwner.FJobObserver(d.Job->FJobType, d.Ns + commitNs / int64_t(done.size()), d.Ok);
        if (!d.Result)
            continue;
        if (FBulk)
            FHeld.emplace_back(std::move(d.Result), std::move(d.Job->FCallback));
        else
            Post(std::move(d.Result), d.Job->FCallback);
    }
    FOwner.FWriterBusy.store(FBulk || writer.HasIdleWork());
    for (std::size_t i = 0; i < done.size(); ++i) {
        FOwner.FQueue.EndJob();
        FOwner.StatsDecP();
    }
    FOwner.NotifyChange();
}

void TIndexer::MaybeBeginBulk(TSQLiteDAL& ADAL) {
    IIndexWriter& writer = *FOwner.FWriter;
    try {
        const int64_t waiting = int64_t(FOwner.FQueue.Count()) + FOwner.FBacklogHint.load();
        if (!writer.WantsBulk(ADAL, int(std::min<int64_t>(waiting, std::numeric_limits<int>::max()))))
            return;
        ADAL.StartTransaction();
        FBulk = true;
        FOwner.FWriterBusy.store(true);
        writer.BulkBegin(ADAL);
    } catch (...) {
        // Nothing written yet: go on job by job.
        if (FBulk)
            AbandonBulk(ADAL, true);
    }
}

void TIndexer::FinishBulk(TSQLiteDAL& ADAL) {
    IIndexWriter& writer = *FOwner.FWriter;
    bool ok = false;
    try {
        writer.BulkFinish(ADAL);
        ADAL.CommitTransaction();
        ok = true;
        // The load grew the log to about the size of the whole index: copy it into the file and
        // cut it back now (a size limit kept on the log instead would cut it at every restart of
        // the log, which costs each later write the time of truncating it).
        TruncateLog(ADAL);
    } catch (...) {
    }
    if (!ok) {
        AbandonBulk(ADAL, true);
        return;
    }
    FBulk = false;
    FOwner.FBulkLoads.fetch_add(1);
    for (auto& [result, callback] : FHeld)
        Post(std::move(result), callback);
    FHeld.clear();
    FOwner.FWriterBusy.store(writer.HasIdleWork());
    FOwner.NotifyChange();
}

void TIndexer::TruncateLog(TSQLiteDAL& ADAL) {
    FTruncateTriedAt = std::chrono::steady_clock::now();
    try {
        // The first column says whether a reader kept part of the log from being copied back.
        FTruncateOwed = ADAL.Query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) != QLatin1String("0");
    } catch (...) {
        FTruncateOwed = true;
    }
    // A log left at the size of a whole load would stay that size for as long as the program
    // runs (the log is reused, never shrunk): tried again while the worker is idle.
}

void TIndexer::AbandonBulk(TSQLiteDAL& ADAL, bool AFailed) {
    // Everything of the load goes; its notes were not reported, so they keep their flags and
    // are indexed again.
    try {
        ADAL.RollbackTransaction();
    } catch (...) {
    }
    FOwner.FWriter->BulkAbandoned();
    if (AFailed)
        FOwner.FWriter->BulkFailed(ADAL);
    FOwner.FWriter->RolledBack();
    FBulk = false;
    FOwner.FJobsFailed.fetch_add(int64_t(FHeld.size()));
    FHeld.clear();
    FOwner.FWriterBusy.store(FOwner.FWriter->HasIdleWork());
    FOwner.NotifyChange();
}

void TIndexer::Run() {
    TSQLiteDAL dal;
    try {
        {
            // The connection never leaves this thread.
            TSQLiteOneThreadScope oneThread;
            dal.SetDatabaseName(FDBPath);
        }
        dal.SetSeqTableName(QStringLiteral("vqm_seq"));
        if (dal.Query(QStringLiteral("PRAGMA journal_mode=wal"))
                .compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            throw EvqError(WalError);
        // Write-ahead logging keeps the file consistent on a crash at this level; what a power
        // failure may lose is re-indexed, since the notes keep their flag until reported.
        dal.ExecSQL(QStringLiteral("PRAGMA synchronous=NORMAL"));
        // The statistics are read and written at random places of four b-trees: a page cache
        // of the default 2 MB turns most of that into file reads.
        dal.ExecSQL(QStringLiteral("PRAGMA cache_size=-262144"));
        // A batch dirties pages all over the four trees; copying them back to the file after
        // every few batches costs more than a longer log.
        dal.Query(QStringLiteral("PRAGMA wal_autocheckpoint=16384"));
        // The indexes a bulk load rebuilds are sorted on this thread alone: with helper threads
        // ("PRAGMA threads") the sort took 40% more processor time and, on a machine whose
        // cores are busy, longer too.
        FOwner.FWriter->Open(dal);
        // A refresh owed from the last run counts as work from the start.
        FOwner.FWriterBusy.store(FOwner.FWriter->HasIdleWork());
    } catch (const std::exception& e) {
        std::lock_guard lock(FErrorLock);
        FOpenError = QString::fromUtf8(e.what());
        FOwner.NotifyChange();
        return;
    }
    IIndexWriter& writer = *FOwner.FWriter;
    using TClock = std::chrono::steady_clock;
    std::optional<TClock::time_point> emptySince;
    while (!FOwner.FStop.load()) {
        std::unique_ptr<TIndexJob> job;
        const int got = FOwner.FQueue.PopItem(job);
        if (got == TvqJobQueue<std::unique_ptr<TIndexJob>>::jqTimeout)
            continue;
        if (got == TvqJobQueue<std::unique_ptr<TIndexJob>>::jqFullOrEmpty || !job) {
            if (FBulk) {
                if (!emptySince)
                    emptySince = TClock::now();
                if (TClock::now() - *emptySince >= std::chrono::milliseconds(BulkGraceMs)) {
                    FinishBulk(dal);
                    emptySince.reset();
                } else {
                    std::unique_lock lock(FOwner.FWakeLock);
                    FOwner.FWake.wait_for(lock, std::chrono::milliseconds(20), [this] {
                        return FOwner.FStop.load() || FOwner.FQueue.Count() > 0;
                    });
                }
                continue;
            }
            bool failed = false;
            if (FTruncateOwed && TClock::now() - FTruncateTriedAt >= std::chrono::seconds(1))
                TruncateLog(dal);
            if (writer.HasIdleWork()) {
                try {
                    writer.DoIdleWork(dal, 256);
                } catch (...) {
                    failed = true;
                }
            }
            FOwner.FWriterBusy.store(writer.HasIdleWork());
            FOwner.NotifyChange();
            if (!FOwner.FWriterBusy.load() || failed) {
                std::unique_lock lock(FOwner.FWakeLock);
                FOwner.FWake.wait_for(lock, std::chrono::milliseconds(200),
                                      [this] { return FOwner.FStop.load() || FOwner.FQueue.Count() > 0; });
            }
            continue;
        }
        emptySince.reset();
        if (!FBulk && job->FJobType == ijtNoteEnd)
            MaybeBeginBulk(dal);
        RunBatch(dal, std::move(job));
    }
    // A load still open is dropped rather than finished: finishing it may take minutes, and
    // its notes are indexed again at the next start.
    if (FBulk)
        AbandonBulk(dal, false);
    // Settle the deferred upkeep before the connection closes, so the stored values are final.
    try {
        while (writer.HasIdleWork())
            writer.DoIdleWork(dal, 1000);
    } catch (...) {
    }
    FOwner.FWriterBusy.store(false);
    FOwner.NotifyChange();
}

// ---------------------------------------------------------------------------------------------
// TIndexSvc

TIndexSvc::TIndexSvc(QString ADBPath, TvqMessagePump* APump, std::unique_ptr<IIndexWriter> AWriter,
                     int ACapacity)
    : FDBPath(std::move(ADBPath)), FPump(APump),
      FWriter(AWriter ? std::move(AWriter) : std::make_unique<TIndexWriter>()),
      FQueue(ACapacity, QueueTimeoutMs, QueueTimeoutMs) {
    FIndexer = std::make_unique<TIndexer>(*this, FDBPath);
}

TIndexSvc::~TIndexSvc() {
    StopIndexer();
    // After the worker: it may be waiting for a note being prepared.
    {
        std::lock_guard lock(FPrepLock);
        FPrepStop = true;
    }
    FPrepWake.notify_all();
    if (FPreparer.joinable())
        FPreparer.join();
}

void TIndexSvc::Prepare(std::unique_ptr<TPrep> APrep) {
    {
        std::lock_guard lock(FPrepLock);
        FPrepQueue.push_back(std::move(APrep));
    }
    if (!FPreparer.joinable())
        FPreparer = std::thread([this] {
            TvqSystem::SetCurrentThreadName(QStringLiteral("IndexPrepThread"));
            RunPreparer();
        });
    FPrepWake.notify_one();
}

void TIndexSvc::RunPreparer() {
    for (;;) {
        std::unique_ptr<TPrep> prep;
        {
            std::unique_lock lock(FPrepLock);
            FPrepWake.wait(lock, [this] { return FPrepStop || !FPrepQueue.empty(); });
            if (FPrepStop)
                return; // the promises left are broken: their jobs are never run
            prep = std::move(FPrepQueue.front());
            FPrepQueue.pop_front();
        }
        try {
            TTermWeights terms;
            terms.reserve(1024);
            for (const TIndexPiece& piece : VqBuildNoteIndexPieces(prep->NoteID, prep->Source))
                VqExtractTerms(piece.Text, piece.Weight, terms);
            prep->Terms.set_value(std::move(terms));
        } catch (...) {
            prep->Terms.set_exception(std::current_exception());
        }
    }
}

void TIndexSvc::StartIndexer() {
    if (FStarted)
        return;
    FStarted = true;
    FStop.store(false);
    FIndexer->Start();
}

void TIndexSvc::StopIndexer() {
    if (!FStarted)
        return;
    FStop.store(true);
    { std::lock_guard lock(FWakeLock); }
    FWake.notify_all();
    FIndexer->Join();
    FStarted = false;
}

void TIndexSvc::StatsIncP() {
    std::lock_guard lock(FStatsLock);
    ++FStatsCount;
}

void TIndexSvc::StatsDecP() {
    std::lock_guard lock(FStatsLock);
    --FStatsCount;
}

int TIndexSvc::StatsReadP() const {
    std::lock_guard lock(FStatsLock);
    return FStatsCount;
}

bool TIndexSvc::IsIdle() const {
    return StatsReadP() == 0 && !FWriterBusy.load();
}

void TIndexSvc::NotifyChange() {
    { std::lock_guard lock(FWakeLock); }
    FIdle.notify_all();
}

bool TIndexSvc::WaitIdle(int ATimeoutMs) {
    std::unique_lock lock(FWakeLock);
    return FIdle.wait_for(lock, std::chrono::milliseconds(ATimeoutMs), [this] { return IsIdle(); });
}

bool TIndexSvc::Push(std::unique_ptr<TIndexJob>& AJob) {
    // Counted before the push, so the worker can never finish a job that is not yet counted.
    StatsIncP();
    FQueue.NewJob();
    if (FQueue.PushItem(AJob) != TvqJobQueue<std::unique_ptr<TIndexJob>>::jqOK) {
        FQueue.EndJob();
        StatsDecP();
        return false;
    }
    { std::lock_guard lock(FWakeLock); }
    FWake.notify_all();
    return true;
}

bool TIndexSvc::IndexNote(TIndexNoteData AData, TvqMsgHandler ACallback) {
    auto job = std::make_unique<TIndexJob>();
    job->FJobType = ijtNoteEnd;
    job->FNoteID = AData.NoteID;
    job->FPieces = std::move(AData.Pieces);
    job->FCallback = std::move(ACallback);
    std::unique_ptr<TPrep> prep;
    if (AData.Source) {
        prep = std::make_unique<TPrep>();
        prep->NoteID = AData.NoteID;
        prep->Source = std::move(*AData.Source);
        job->FPrepared = prep->Terms.get_future();
    }
    if (!Push(job))
        return false;
    if (prep)
        Prepare(std::move(prep));
    return true;
}

bool TIndexSvc::IndexTag(uint64_t ATagID, std::vector<uint64_t> ANoteIDs, TvqMsgHandler ACallback) {
    auto job = std::make_unique<TIndexJob>();
    job->FJobType = ijtTag;
    job->FNoteID = ATagID;
    job->FNoteIDs = std::move(ANoteIDs);
    job->FCallback = std::move(ACallback);
    return Push(job);
}

bool TIndexSvc::DeleteNoteIndex(uint64_t ANoteID, TvqMsgHandler ACallback) {
    auto job = std::make_unique<TIndexJob>();
    job->FJobType = ijtNoteDelIdx;
    job->FNoteID = ANoteID;
    job->FCallback = std::move(ACallback);
    return Push(job);
}

bool TIndexSvc::DeleteTagIndex(uint64_t ATagID, TvqMsgHandler ACallback) {
    auto job = std::make_unique<TIndexJob>();
    job->FJobType = ijtTagDelIdx;
    job->FNoteID = ATagID;
    job->FCallback = std::move(ACallback);
    return Push(job);
}

// ---------------------------------------------------------------------------------------------
// TIndexFeeder

TIndexFeeder::TIndexFeeder(TIndexSvc& ASvc, std::vector<uint64_t> ANoteIDs, TBuildFn ABuild,
                           TvqMsgHandler ACallback, int AMaxQueued, QObject* AParent)
    : QObject(AParent), FSvc(ASvc), FNoteIDs(std::move(ANoteIDs)), FBuild(std::move(ABuild)),
      FCallback(std::move(ACallback)), FMaxQueued(AMaxQueued) {
    FTimer.setInterval(20);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
        if (FeedSome())
            FTimer.stop();
    });
}

void TIndexFeeder::Start() {
    if (!FeedSome())
        FTimer.start();
}

bool TIndexFeeder::FeedSome() {
    while (FNext < FNoteIDs.size() && FSvc.QueueCount() < FMaxQueued) {
        TIndexNoteData data;
        if (!FBuild(FNoteIDs[FNext], data)) {
            ++FNext; // gone or not loaded: nothing to index
            continue;
        }
        if (!FSvc.IndexNote(std::move(data), FCallback))
            break; // refused whole: offered again on the next round
        ++FNext;
        ++FQueuedCount;
    }
    FSvc.SetBacklogHint(FNoteIDs.size() - FNext);
    return Done();
}
