#pragma once

// The parser service behind the knowledge model: a note's parse and check requests
// (TNote::ParseResource, CheckResource) reach TParserService through this adapter, and the
// results come back to it on the user-interface thread, where TParserApplier applies them.
//
//   TParserService svc(pump, factory);  svc.Create();  svc.StartParsers();
//   TModelResourceParser parser(svc, noteMgr);   // becomes the note manager's resource parser
//   parser.RequeueUnfinished();                  // start-up: resources whose parse never ended
//
// Threads: the user-interface thread only.

#include "indexing/ParserApply.h"
#include "indexing/ParserSvc.h"
#include "model/ResourceSvc.h"

#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

class TNoteMgr;

class TModelResourceParser : public IResourceParser {
public:
    TModelResourceParser(TParserService& ASvc, TNoteMgr& ANotes);
    // Withdraws from the note manager; results still queued for it are then skipped.
    ~TModelResourceParser() override;

    void RequestParse(TNote& ANote, const TResourceCallbacks& ACallbacks, bool AFromAssign) override;
    void RequestCheck(TNote& ANote, const TResourceCallbacks& ACallbacks) override;

    TParserApplier& Applier() { return FApplier; }

    // The resources whose parse never completed: waiting for a download, or never parsed.
    std::vector<uint64_t> UnfinishedResources() const;
    // Asks for their parse a batch at a time, while the service has little queued, so that a
    // large backlog does not hold the user's own requests up.
    void RequeueUnfinished(int ABatch = 20, int AIntervalMs = 500);
    std::size_t RequeueBacklog() const { return FRequeue.size(); }

    // Each parse result once applied (or dropped), and each check applied: for the window's
    // status and views, the command line and tests.
    std::function<void(uint64_t ANoteKey, TParseApplyStatus AStatus, const QString& AError)> OnParsed;
    std::function<void(uint64_t ANoteKey)> OnChecked;
    // After each batch of parse results was applied and saved: how many, and how long the
    // user-interface thread spent on them.
    std::function<void(int ACount, double AMilliseconds)> OnBatchApplied;
    // Parse results received and not yet applied.
    std::size_t ResultsWaiting() const { return FWaiting.size(); }

    // Results are saved together: a commit per result would make the user-interface thread wait
    // on the disk for each. A batch ends at this many results or after this long.
    static constexpr int BatchMax = 50;
    static constexpr int BatchBudgetMs = 25;

private:
    struct TWaitingResult {
        std::unique_ptr<TParseResultMessage> Result;
        std::function<void(uint64_t)> OnParsed;
    };
    TvqMsgHandler ParseHandler(const TResourceCallbacks& ACallbacks);
    void ApplyWaiting();
    void FeedRequeue();

    TParserService& FSvc;
    TNoteMgr& FNotes;
    TParserApplier FApplier;
    // Handlers hold it weakly: a result that arrives after the adapter went is skipped.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
    // The handler of a parse that TParserService sends back through TNote::AssignResource.
    TvqMsgHandler FReassign;
    std::deque<TWaitingResult> FWaiting;
    QTimer FApplyTimer;
    std::deque<uint64_t> FRequeue;
    int FRequeueBatch = 20;
    QTimer FRequeueTimer;
};
