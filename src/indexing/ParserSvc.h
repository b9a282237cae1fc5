#pragma once

// TParserService: the slow work on a resource note's source, away from the user-interface
// thread. It asks whether a source changed (check jobs) and fetches or takes a resource's file
// and runs the file parser on it (parse jobs). A pool of workers ("ParserThread") serves one
// bounded queue each; the results reach the user-interface thread through the message pump:
// message 2 (TCheckUpdatedResult) and message 3 (TParseResultMessage), owned by the message.
//
//   TParserService svc(pump, fileParsers);
//   svc.Create(6);  svc.StartParsers();
//   svc.ParseContent(note, indexCallback, TvqMsgHandler::Of(apply));   // user-interface thread
//
// A job holds copies of what its worker needs (the note's key, addresses, attribute bits and
// resource path), never the note: the user interface may edit or delete the note meanwhile. The
// new body is built when the result is applied, from the note's body as it then is
// (ParserApply.h). A job the queues refuse waits in an overflow list that the workers feed in as
// they drain, so no accepted job is lost while the service runs.

#include "core/JobQueue.h"
#include "core/MessagePump.h"

#include "acquisition/FileParserSvc.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TNote;
class TvqRichText;

constexpr std::uint8_t VqMsgResourceChecked = 2;
constexpr std::uint8_t VqMsgResourceParsed = 3;

enum TParserCommand : int { pcCheckUpdated = 0, pcParseContent = 1 };

// Called with the note's key once the parsed note has been queued for the indexer.
using TParserIndexCallback = std::function<void(uint64_t ANoteKey)>;

struct TParserJob {
    TParserCommand Command = pcParseContent;
    QString Folder; // the note's library folder when the job was made
    TvqMsgHandler Callback;
    TParserIndexCallback IndexCallback;
    // Copies of the note as it was when the job was made.
    uint64_t NoteID = 0;
    QString LinkInitialUrl; // the address the job was made for
    QString LinkUrl;
    uint32_t DocAttr = 0;
    QString ResourcePath; // the note's resource file (LINK_URL resolved)
};

class TCheckUpdatedResult : public TObject {
public:
    uint64_t NoteID = 0;
    bool StatusError = false; // the source could not be reached
    QString ModContent;       // its current modification indicator
    double ModDatetime = 0;
};

class TParseResultMessage : public TObject {
public:
    TParseResultMessage();
    ~TParseResultMessage() override;
    // A new message holding what this one held (the pump frees this one after its handler).
    std::unique_ptr<TParseResultMessage> Detach();

    uint64_t NoteID = 0;
    // Stays empty: the body is rebuilt on the user-interface thread from the note's current body.
    std::unique_ptr<TvqRichText> RichText;
    QString ModIndicator;
    double ModDatetime = 0;
    QString DownloadPath; // the fetched copy, empty when the note's own file was parsed
    bool IsFile = false;
    QString Iconcode;
    QByteArray IconStream;
    std::unique_ptr<TFileParserResult> ParserResult;
    TParserIndexCallback IndexCallback;
    // What the job was made for: a result for a note since given another address is dropped,
    // and a download never replaces the file the note pointed at then.
    QString Address;
    QString PreviousPath;
};

// Builds the parser for a file; null when the file is not parsed (a note package).
using TParserFactory = std::function<std::unique_ptr<TFileParserSvc>(const QString& APath)>;

using TParserQueue = TvqJobQueue<std::unique_ptr<TParserJob>>;

class TParserService;

// A worker ("ParserThread"). A standard thread rather than a QThread: its join is then one the
// thread sanitizer sees, so the checked builds can tell a real race from Qt's own hand-over.
class TParserThread {
public:
    TParserThread(TParserService& AService, TParserQueue& AQueue);
    ~TParserThread();
    TParserThread(const TParserThread&) = delete;
    TParserThread& operator=(const TParserThread&) = delete;
    void Start();
    void Stop() { FStop = true; }
    // Waits for the thread to end (after Stop).
    void Join();
    bool Stopping() const { return FStop.load(); }

private:
    void Run();

    TParserService& FService;
    TParserQueue& FQueue;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

struct TThreadPipelines {
    int FCount = 0;
    std::vector<std::unique_ptr<TParserQueue>> FQueues;
    std::vector<std::unique_ptr<TParserThread>> FThreads; // worker i serves queue i
};

class TParserService {
public:
    static constexpr int DefaultPipelines = 6;
    static constexpr int DefaultCapacity = 1000;
    static constexpr int QueueTimeoutMs = 200;
    static constexpr int PushAttempts = 20;

    TParserService(TvqMessagePump& APump, TParserFactory AParsers);
    // Stops and joins every worker; queued jobs are dropped (the start-up re-queue catches them).
    ~TParserService();
    TParserService(const TParserService&) = delete;
    TParserService& operator=(const TParserService&) = delete;

    // The workers and their queues, not yet running.
    void Create(int APipelineCount = DefaultPipelines, int ACapacity = DefaultCapacity);
    void StartParsers();
    void StopParsers();

    // User-interface thread. Nothing when the note has no LINK_URL.
    void CheckUpdated(TNote& ANote, TvqMsgHandler ACallback);
    // User-interface thread. Nothing when the note has no LINK_INITIAL_URL; raises "parser
    // callback not assigned" / "indexer callback not assigned". A resource whose file is neither
    // found nor to be fetched is assigned its address again (once: AFromAssign says the request
    // comes from the assignment), which comes back here.
    void ParseContent(TNote& ANote, TParserIndexCallback AIndexCallback, TvqMsgHandler ACallback,
                      bool AFromAssign = false);
    // Called instead of TNote::AssignResource when set (the model adapter keeps its handlers).
    std::function<void(TNote&, const TParserIndexCallback&, const TvqMsgHandler&)> OnAssignResource;

    // Queues a job (any thread); it goes to the overflow list when every try is refused.
    void LogParserJob(std::unique_ptr<TParserJob> AJob);
    // The queue holding a job of that note, else the least loaded (the first on ties).
    int SelectBestQueue(uint64_t ANoteID) const;

    // Jobs accepted and not yet finished.
    int StatsReadP() const;
    void StatsIncP();
    void StatsDecP();
    int OverflowCount() const;
    const TThreadPipelines& Pipes() const { return FTPipe; }

    // Runs one job on the calling thread (the workers; benchmarks).
    void RunJob(TParserJob& AJob);
    // Offers the overflow list to the queues again (workers, as they drain).
    void FeedOverflow();
    // Wakes workers waiting on an empty queue.
    void WakeWorkers();
    // A worker with nothing to do waits here, at most AMs.
    void WaitForWork(const TParserThread& AThread, const TParserQueue& AQueue, int AMs);

private:
    std::unique_ptr<TParserJob> MakeJob(TParserCommand ACommand, TNote& ANote);
    bool TryPush(std::unique_ptr<TParserJob>& AJob);
    void Post(std::uint8_t AMsgID, std::unique_ptr<TObject> AResult, const TvqMsgHandler& AHandler);

    TvqMessagePump& FPump;
    TParserFactory FParsers;
    mutable std::mutex FStatsLock;
    int FStatsCount = 0;
    TThreadPipelines FTPipe;
    mutable std::mutex FOverflowLock;
    std::deque<std::unique_ptr<TParserJob>> FOverflow;
    std::mutex FWakeLock;
    std::condition_variable FWake;
    bool FStarted = false;
};
