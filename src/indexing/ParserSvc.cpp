/*
 * Runs resource check and parse jobs on a pool of worker threads, each draining its own bounded
 * queue, and posts each result back through the message pump. The user-interface thread copies a
 * note's fields into a job (MakeJob), and LogParserJob pushes it to the queue SelectBestQueue
 * picks, or parks it in the overflow list. Each worker pops a job and runs RunJob under a TJobDone
 * guard that lowers the queue's and the service's pending counts, then moves overflow jobs into
 * the queues. Idle workers sleep on one shared condition variable that WakeWorkers signals. Create
 * must be called before StartParsers.
 */
#include "indexing/ParserSvc.h"

#include "acquisition/DownloadSvc.h"
#include "core/Exception.h"
#include "model/NoteDO.h"
#include "model/ResourceSvc.h"
#include "richtext/RichText.h"

#include <QFile>
#include <QFileInfo>

#ifdef __linux__
#include <pthread.h>
#endif

namespace {

// Lowers the pending counters of a popped job whatever way its run ends.
class TJobDone {
public:
    // Holds references only: the service and queue must outlive the guard, which lives inside one
    // pass of TParserThread::Run.
    TJobDone(TParserService& AService, TParserQueue& AQueue) : FService(AService), FQueue(AQueue) {}
    // Runs on a normal return and when RunJob throws, so every popped job lowers both the queue's
    // count raised by NewJob and the service count raised in LogParserJob.
    ~TJobDone() {
        FQueue.EndJob();
        FService.StatsDecP();
    }
    TJobDone(const TJobDone&) = delete;
    TJobDone& operator=(const TJobDone&) = delete;

private:
    TParserService& FService;
    TParserQueue& FQueue;
};

// A file fetched by a job that never reached a result message: removed, unless it is the file
// the note already pointed at (a download replaces that one in place).
class TStrayDownload {
public:
    // APrevious is the note's resource path as copied into the job.
    explicit TStrayDownload(QString APrevious) : FPrevious(std::move(APrevious)) {}
    // Example: previous "a.pdf" and downloaded "b.pdf" with no Keep call, so b.pdf is deleted; if
    // the download wrote "a.pdf" itself, nothing is removed.
    ~TStrayDownload() {
        if (!FPath.isEmpty() && FPath != FPrevious)
            QFile::remove(FPath);
    }
    // Called right after a successful download, so a later early return in RunJob (no parser)
    // removes the fetched file.
    void Set(const QString& APath) { FPath = APath; }
    void Keep() { FPath.clear(); }

private:
    QString FPrevious;
    QString FPath;
};

} // namespace

TParseResultMessage::TParseResultMessage() = default;
TParseResultMessage::~TParseResultMessage() = default;

// Moves or copies each field into a new heap message, so the result survives the pump freeing this
// one once its handler returns.
std::unique_ptr<TParseResultMessage> TParseResultMessage::Detach() {
    auto m = std::make_unique<TParseResultMessage>();
    m->NoteID = NoteID;
    m->RichText = std::move(RichText);
    m->ModIndicator = std::move(ModIndicator);
    m->ModDatetime = ModDatetime;
    m->DownloadPath = std::move(DownloadPath);
    m->IsFile = IsFile;
    m->Iconcode = std::move(Iconcode);
    m->IconStream = std::move(IconStream);
    m->ParserResult = std::move(ParserResult);
    m->IndexCallback = std::move(IndexCallback);
    m->Address = std::move(Address);
    m->PreviousPath = std::move(PreviousPath);
    return m;
}

// --- worker ------------------------------------------------------------------------------------

TParserThread::TParserThread(TParserService& AService, TParserQueue& AQueue)
    : FService(AService), FQueue(AQueue) {}

// Stop must come first: without the flag, Run's loop never ends and the join would block.
TParserThread::~TParserThread() {
    Stop();
    Join();
}

// Guarded so that a second Start does not assign over a joinable std::thread, which would call
// std::terminate.
void TParserThread::Start() {
    if (!FThread.joinable())
        FThread = std::thread([this] { Run(); });
}

void TParserThread::Join() {
    if (FThread.joinable())
        FThread.join();
}

void TParserThread::Run() {
#ifdef __linux__
    // Linux caps thread names at 15 characters plus the terminator, and "ParserThread" fits.
    pthread_setname_np(pthread_self(), "ParserThread");
#endif
    // FStop is read only between jobs, so Stop lets the current job finish.
    while (!FStop) {
        std::unique_ptr<TParserJob> job;
        const int r = FQueue.PopItem(job);
        if (r == TParserQueue::jqTimeout)
            continue;
        // Any other pop result means no job: the worker moves overflow jobs in, then sleeps until
        // woken, until work appears, or until QueueTimeoutMs passes.
        if (r != TParserQueue::jqOK) {
            FService.FeedOverflow();
            FService.WaitForWork(*this, FQueue, TParserService::QueueTimeoutMs);
            continue;
        }
        {
            // Scoped so the job is freed before the guard lowers the counts, and both happen
            // before FeedOverflow reads the queues' loads.
            TJobDone done(FService, FQueue);
            try {
                // Every exception is swallowed, since one escaping a std::thread's function would
                // call std::terminate and end the process.
                FService.RunJob(*job);
            } catch (...) {
                // A failed job ends without a result; the note stays as it was.
            }
            job.reset();
        }
        // This worker's queue now has room, so the overflow list is offered again after each job.
        FService.FeedOverflow();
    }
}

// --- service -----------------------------------------------------------------------------------

TParserService::TParserService(TvqMessagePump& APump, TParserFactory AParsers)
    : FPump(APump), FParsers(std::move(AParsers)) {}

// Stops and joins the workers before the queues, locks and condition variable they reference are
// destroyed.
TParserService::~TParserService() {
    StopParsers();
}

// The count is clamped to at least one, so Create(0) gives one pipeline. Queue i and thread i are
// made as a pair, and a second call throws.
void TParserService::Create(int APipelineCount, int ACapacity) {
    if (!FTPipe.FThreads.empty())
        throw EvqError("The parser pipelines exist already");
    FTPipe.FCount = std::max(1, APipelineCount);
    for (int i = 0; i < FTPipe.FCount; ++i) {
        FTPipe.FQueues.push_back(std::make_unique<TParserQueue>(ACapacity, QueueTimeoutMs, QueueTimeoutMs));
        FTPipe.FThreads.push_back(std::make_unique<TParserThread>(*this, *FTPipe.FQueues.back()));
    }
}

void TParserService::StartParsers() {
    if (FStarted)
        return;
    FStarted = true;
    // The network library is set up by the thread that starts the workers, before any of them
    // runs: set up from a worker, it leaves per-thread state behind that outlives the worker.
    TDownloadSvc::GlobalInit();
    for (auto& t : FTPipe.FThreads)
        t->Start();
}

// Order matters: every flag is set, then sleepers are woken so WaitForWork's predicate sees
// Stopping() at once instead of waiting out its timeout, and only then are the threads joined.
void TParserService::StopParsers() {
    for (auto& t : FTPipe.FThreads)
        t->Stop();
    WakeWorkers();
    for (auto& t : FTPipe.FThreads)
        t->Join();
    FStarted = false;
}

// Copies only the note's fields, so a worker never touches the TNote the user interface may change
// or delete.
std::unique_ptr<TParserJob> TParserService::MakeJob(TParserCommand ACommand, TNote& ANote) {
    auto job = std::make_unique<TParserJob>();
    job->Command = ACommand;
    job->Folder = ANote.LibraryFolderCheck();
    job->NoteID = ANote.Key();
    job->LinkInitialUrl = ANote.LinkInitialUrl();
    job->LinkUrl = ANote.LinkUrl();
    job->DocAttr = ANote.DocAttr();
    job->ResourcePath = ANote.ResourceFilePath();
    return job;
}

void TParserService::CheckUpdated(TNote& ANote, TvqMsgHandler ACallback) {
    if (ANote.LinkUrl().isEmpty())
        return;
    auto job = MakeJob(pcCheckUpdated, ANote);
    job->Callback = std::move(ACallback);
    LogParserJob(std::move(job));
}

void TParserService::ParseContent(TNote& ANote, TParserIndexCallback AIndexCallback, TvqMsgHandler ACallback,
                                  bool AFromAssign) {
    if (ANote.LinkInitialUrl().isEmpty())
        return;
    if (!ACallback.IsSet())
        throw EvqError("parser callback not assigned");
    if (!AIndexCallback)
        throw EvqError("indexer callback not assigned");
    // The job is queued when the note is not a resource, its file is found, a download is pending,
    // or the request came from the assignment. The last case keeps the reassignment loop to one
    // round, because the second call always queues.
    if (!ANote.IsResource() || ANote.LocalResourceFound() || ANote.HasAttrBit(naDownloadNeeded) ||
        AFromAssign) {
        auto job = MakeJob(pcParseContent, ANote);
        job->Callback = std::move(ACallback);
        job->IndexCallback = std::move(AIndexCallback);
        LogParserJob(std::move(job));
        return;
    }
    // The file is gone and nothing would fetch it: the assignment decides again by the
    // address and the local files policy, and asks for the parse once more.
    if (OnAssignResource)
        OnAssignResource(ANote, AIndexCallback, ACallback);
    else
        ANote.AssignResource(ANote.LinkInitialUrl(), TResourceCallbacks{AIndexCallback, {}});
}

// Works in two passes. The first scans each queue under its own lock for a job of this note and
// stops at the first match. The second takes the smallest GetCurrentJobs, keeping the lower index
// on ties: counts {3,1,1} give queue 1.
int TParserService::SelectBestQueue(uint64_t ANoteID) const {
    // Jobs of one note go to one queue, so they run in the order they were asked for.
    for (int i = 0; i < FTPipe.FCount; ++i) {
        TParserQueue& q = *FTPipe.FQueues[std::size_t(i)];
        q.LockQueue();
        bool found = false;
        const int n = q.Count();
        // GetItem may return null, so it is tested before NoteID is read.
        for (int k = 0; k < n && !found; ++k)
            found = q.GetItem(k) && q.GetItem(k)->NoteID == ANoteID;
        q.UnlockQueue();
        if (found)
            return i;
    }
    int best = 0;
    for (int i = 1; i < FTPipe.FCount; ++i)
        if (FTPipe.FQueues[std::size_t(i)]->GetCurrentJobs() <
            FTPipe.FQueues[std::size_t(best)]->GetCurrentJobs())
            best = i;
    return best;
}

// Returns false when Create was never called (no queues), and the caller then parks the job in the
// overflow list.
bool TParserService::TryPush(std::unique_ptr<TParserJob>& AJob) {
    if (FTPipe.FCount == 0)
        return false;
    TParserQueue& q = *FTPipe.FQueues[std::size_t(SelectBestQueue(AJob->NoteID))];
    // Counted before the push: a worker may pop and finish the job before PushItem returns.
    q.NewJob();
    for (int attempt = 0; attempt < PushAttempts; ++attempt)
        if (q.PushItem(AJob) == TParserQueue::jqOK)
            return true;
    // Undoes the NewJob above, so the queue's load count stays in step with what it holds.
    q.EndJob();
    return false;
}

// A null job is ignored uncounted. An accepted job is counted before queuing, so parked overflow
// jobs count as pending too.
void TParserService::LogParserJob(std::unique_ptr<TParserJob> AJob) {
    if (!AJob)
        return;
    StatsIncP();
    {
        std::lock_guard lock(FOverflowLock);
        // Behind jobs already waiting, so that a note's jobs keep their order.
        if (!FOverflow.empty() || !TryPush(AJob)) {
            FOverflow.push_back(std::move(AJob));
            return;
        }
    }
    // The wake happens outside FOverflowLock. WaitForWork holds FWakeLock while its predicate
    // takes FOverflowLock, so taking the locks in the other order here could deadlock.
    WakeWorkers();
}

// Moves jobs from the front in order, with one PushItem each, and stops at the first refusal so
// the rest keep their order.
void TParserService::FeedOverflow() {
    bool fed = false;
    {
        std::lock_guard lock(FOverflowLock);
        while (!FOverflow.empty()) {
            TParserQueue& q = *FTPipe.FQueues[std::size_t(SelectBestQueue(FOverflow.front()->NoteID))];
            q.NewJob();
            if (q.PushItem(FOverflow.front()) != TParserQueue::jqOK) {
                q.EndJob();
                break;
            }
            FOverflow.pop_front();
            fed = true;
        }
    }
    // The wake again happens after FOverflowLock is released, for the same lock-order reason as in
    // LogParserJob.
    if (fed)
        WakeWorkers();
}

int TParserService::OverflowCount() const {
    std::lock_guard lock(FOverflowLock);
    return int(FOverflow.size());
}

void TParserService::WakeWorkers() {
    std::lock_guard lock(FWakeLock);
    FWake.notify_all();
}

// The predicate runs under FWakeLock and ends the wait on Stop, on a job in this worker's queue,
// or on any overflow job. A missed notify costs at most AMs.
void TParserService::WaitForWork(const TParserThread& AThread, const TParserQueue& AQueue, int AMs) {
    std::unique_lock lock(FWakeLock);
    FWake.wait_for(lock, std::chrono::milliseconds(AMs),
                   [&] { return AThread.Stopping() || AQueue.Count() > 0 || OverflowCount() > 0; });
}

int TParserService::StatsReadP() const {
    std::lock_guard lock(FStatsLock);
    return FStatsCount;
}

void TParserService::StatsIncP() {
    std::lock_guard lock(FStatsLock);
    ++FStatsCount;
}

void TParserService::StatsDecP() {
    std::lock_guard lock(FStatsLock);
    --FStatsCount;
}

void TParserService::Post(std::uint8_t AMsgID, std::unique_ptr<TObject> AResult,
                          const TvqMsgHandler& AHandler) {
    FPump.PostMessage(AMsgID, std::move(AResult), AHandler);
}

void TParserService::RunJob(TParserJob& AJob) {
    // A null download service ends the job silently: no message is posted and the note stays as it
    // was.
    std::unique_ptr<TDownloadSvc> download =
        TDownloadSvc::Construct(AJob.LinkInitialUrl, AJob.Folder, QString::number(AJob.NoteID));
    if (!download)
        return;
    // A check job always posts a result, with StatusError set when GetUpdatedIndicator returns
    // false.
    if (AJob.Command == pcCheckUpdated) {
        auto result = std::make_unique<TCheckUpdatedResult>();
        result->NoteID = AJob.NoteID;
        result->StatusError =
            !download->GetUpdatedIndicator(AJob.LinkInitialUrl, result->ModDatetime, result->ModContent);
        Post(VqMsgResourceChecked, std::move(result), AJob.Callback);
        return;
    }
    auto result = std::make_unique<TParseResultMessage>();
    result->NoteID = AJob.NoteID;
    result->Address = AJob.LinkInitialUrl;
    result->PreviousPath = AJob.ResourcePath;
    result->IndexCallback = AJob.IndexCallback;
    // It removes a file only after Set, that is, only a copy fetched by this job.
    TStrayDownload stray(AJob.ResourcePath);
    QString path;
    // With naDownloadNeeded, the fetched copy is parsed and a failed download ends the job without
    // a message. Otherwise the note's own file is parsed.
    if (AJob.DocAttr & naDownloadNeeded) {
        if (!download->Download())
            return;
        const TDownloadResult& d = download->DownloadResult();
        path = d.DownloadedFilePath;
        stray.Set(path);
        result->DownloadPath = path;
        result->ModIndicator = d.ModIndicator;
        result->ModDatetime = d.ModDatetime;
        result->Iconcode = d.IconCode;
        result->IconStream = d.IconStream;
        result->IsFile = d.IsFile;
    } else {
        path = AJob.ResourcePath;
    }
    // The download service is released before parsing, so it is not held through a long parse.
    download.reset();
    // With no factory or a null parser, the job ends without a message, and the guard removes any
    // fetched copy.
    std::unique_ptr<TFileParserSvc> parser = FParsers ? FParsers(path) : nullptr;
    if (!parser)
        return;
    parser->Parse();
    result->ParserResult = parser->TakeResult();
    parser.reset();
    // Post comes before Keep: if Post throws, the guard still removes the fetched copy.
    Post(VqMsgResourceParsed, std::move(result), AJob.Callback);
    // From here the file belongs to the result: its applier keeps or removes it.
    stray.Keep();
}
