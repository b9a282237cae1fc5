/*
 * Connects the note model to TParserService on the user-interface thread. The constructor
 * registers the adapter as the note manager's resource parser and hooks OnAssignResource. Parse
 * requests carry a handler that detaches each delivered result into FWaiting and arms a zero-delay
 * single-shot timer. ApplyWaiting then applies a batch inside one transaction and reports each
 * result. RequeueUnfinished gathers resources left unfinished, and FeedRequeue sends them through
 * RequestParse a batch at a time, only while the service has few pending jobs.
 */
#include "indexing/ParserSvcModel.h"

#include "model/NoteCT.h"
#include "model/NoteDO.h"

#include <QElapsedTimer>

#include <optional>

TModelResourceParser::TModelResourceParser(TParserService& ASvc, TNoteMgr& ANotes)
    : FSvc(ASvc), FNotes(ANotes), FApplier(ANotes) {
    FNotes.SetResourceParser(this);
    // The hook keeps the original handler in FReassign only while AssignResource runs, so the
    // RequestParse it calls back with AFromAssign reuses that handler. TReset clears it on return
    // or exception.
    FSvc.OnAssignResource = [this](TNote& ANote, const TParserIndexCallback& AIndex,
                                   const TvqMsgHandler& AHandler) {
        FReassign = AHandler;
        struct TReset {
            TvqMsgHandler& H;
            ~TReset() { H = {}; }
        } reset{FReassign};
        ANote.AssignResource(ANote.LinkInitialUrl(), TResourceCallbacks{AIndex, {}});
    };
    // This timer is not single-shot: it repeats at the interval RequeueUnfinished sets until
    // FeedRequeue stops it.
    FRequeueTimer.callOnTimeout([this] { FeedRequeue(); });
    FApplyTimer.setSingleShot(true);
    // A zero interval runs ApplyWaiting on a later event-loop pass, so results delivered in the
    // meantime join one batch.
    FApplyTimer.setInterval(0);
    FApplyTimer.callOnTimeout([this] { ApplyWaiting(); });
}

TModelResourceParser::~TModelResourceParser() {
    FSvc.OnAssignResource = nullptr;
    // Withdraws only if it is still the registered parser, leaving any replacement in place.
    if (&FNotes.ResourceParser() == this)
        FNotes.SetResourceParser(nullptr);
}

TvqMsgHandler TModelResourceParser::ParseHandler(const TResourceCallbacks& ACallbacks) {
    auto onParsed = ACallbacks.OnParsed;
    // The handler does nothing once FAlive is gone, and the dynamic_cast skips messages of other
    // types.
    return TvqMsgHandler::Weak<int>(FAlive, [this, onParsed](int&, TObject* AResult) {
        auto* r = dynamic_cast<TParseResultMessage*>(AResult);
        if (!r)
            return;
        // Applied once the pump has handed over what it holds, so that they share one commit.
        FWaiting.push_back({r->Detach(), onParsed});
        // If the timer is already armed, the pending ApplyWaiting takes this result too.
        if (!FApplyTimer.isActive())
            FApplyTimer.start();
    });
}

void TModelResourceParser::ApplyWaiting() {
    struct TDone {
        uint64_t Key;
        TParseApplyStatus Status;
        QString Error;
        std::function<void(uint64_t)> OnParsed;
    };
    std::vector<TDone> done;
    QElapsedTimer clock;
    clock.start();
    {
        std::optional<TvqCTTransaction> txn;
        // The transaction is opened only when the applier may save; otherwise results are applied
        // without one.
        if (FApplier.MaySave())
            txn.emplace(FNotes);
        // Limits are checked before each result, so the last one may run over budget. Example: 120
        // waiting with fast applies gives batches of 50, 50 and 20 on successive timer passes.
        while (!FWaiting.empty() && int(done.size()) < BatchMax && clock.elapsed() < BatchBudgetMs) {
            TWaitingResult w = std::move(FWaiting.front());
            FWaiting.pop_front();
            QString error;
            const TParseApplyStatus status = FApplier.ApplyParseResult(*w.Result, &error);
            done.push_back({w.Result->NoteID, status, error, std::move(w.OnParsed)});
        }
        // A failed commit turns each applied status in the batch into failed, carrying the
        // exception text; other statuses stay as they were.
        if (txn) {
            try {
                txn->Commit();
            } catch (const std::exception& e) {
                // Rolled back: the notes keep their marks and are parsed again at the next start.
                for (TDone& d : done)
                    if (d.Status == pasApplied) {
                        d.Status = pasFailed;
                        d.Error = QString::fromUtf8(e.what());
                    }
            }
        }
    }
    // The time covers the applies and the commit, not the callbacks below.
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    // Callbacks run after the transaction's scope has closed. The request's own OnParsed fires
    // only for applied results, and the adapter's OnParsed fires for every one.
    for (const TDone& d : done) {
        if (d.Status == pasApplied && d.OnParsed)
            d.OnParsed(d.Key);
        if (OnParsed)
            OnParsed(d.Key, d.Status, d.Error);
    }
    if (OnBatchApplied && !done.empty())
        OnBatchApplied(int(done.size()), ms);
    if (!FWaiting.empty())
        FApplyTimer.start();
}

void TModelResourceParser::RequestParse(TNote& ANote, const TResourceCallbacks& ACallbacks,
                                        bool AFromAssign) {
    // A request from the assignment hook reuses the handler it started with; any other request
    // gets a fresh one.
    TvqMsgHandler handler = AFromAssign && FReassign.IsSet() ? FReassign : ParseHandler(ACallbacks);
    // The model's callers may leave the index callback out; the service insists on one.
    TParserIndexCallback index = ACallbacks.OnIndexed ? ACallbacks.OnIndexed : [](uint64_t) {
    };
    FSvc.ParseContent(ANote, std::move(index), std::move(handler), AFromAssign);
}

void TModelResourceParser::RequestCheck(TNote& ANote, const TResourceCallbacks& ACallbacks) {
    auto onParsed = ACallbacks.OnParsed;
    FSvc.CheckUpdated(ANote, TvqMsgHandler::Weak<int>(FAlive, [this, onParsed](int&, TObject* AResult) {
                          auto* r = dynamic_cast<TCheckUpdatedResult*>(AResult);
                          // The request's callback and OnChecked both run only when
                          // ApplyCheckResult accepts the result.
                          if (!r || !FApplier.ApplyCheckResult(*r))
                              return;
                          if (onParsed)
                              onParsed(r->NoteID);
                          if (OnChecked)
                              OnChecked(r->NoteID);
                      }));
}

namespace {

// A note counts as unfinished when it is a live resource with an initial address and an origin
// other than unknown or note, and it either awaits a download or has a DocUpdatedOn of zero.
bool Unfinished(const TNote& ANote) {
    if (ANote.IsDeleted() || !ANote.IsResource() || ANote.LinkInitialUrl().isEmpty())
        return false;
    const TResourceProtocol p = ANote.ResourceOriginLocation();
    if (p == rpUnknown || p == rpNote)
        return false;
    return ANote.HasAttrBit(naDownloadNeeded) || ANote.DocUpdatedOn() == 0;
}

} // namespace

std::vector<uint64_t> TModelResourceParser::UnfinishedResources() const {
    std::vector<uint64_t> keys;
    for (const auto& o : *FNotes.Notes) {
        const auto* n = static_cast<const TNote*>(o.get());
        if (Unfinished(*n))
            keys.push_back(n->Key());
    }
    return keys;
}

// Keys are appended behind any existing backlog, so duplicates are possible; FeedRequeue checks
// each key again. The batch size is at least one, and the first batch is offered at once.
void TModelResourceParser::RequeueUnfinished(int ABatch, int AIntervalMs) {
    for (uint64_t key : UnfinishedResources())
        FRequeue.push_back(key);
    FRequeueBatch = std::max(1, ABatch);
    FRequeueTimer.setInterval(AIntervalMs);
    FeedRequeue();
}

void TModelResourceParser::FeedRequeue() {
    // Only while the workers have little to do: the user's own requests go first.
    if (FSvc.StatsReadP() < FRequeueBatch) {
        for (int n = 0; n < FRequeueBatch && !FRequeue.empty(); ++n) {
            const uint64_t key = FRequeue.front();
            FRequeue.pop_front();
            TNote::Ptr note = FNotes.Note(key);
            // Checked again at send time, since the note may have been deleted, parsed or changed
            // while it waited.
            if (!note || !Unfinished(*note))
                continue;
            // A file that is neither there nor to be fetched has nothing to parse.
            if (!note->HasAttrBit(naDownloadNeeded) && !note->LocalResourceFound())
                continue;
            try {
                // Empty callbacks: RequestParse supplies a no-op index callback, and the outcome
                // shows only through OnParsed.
                RequestParse(*note, {}, false);
            } catch (const std::exception&) {
                // The note keeps its marks; the next start tries again.
            }
        }
    }
    if (FRequeue.empty())
        FRequeueTimer.stop();
    else if (!FRequeueTimer.isActive())
        FRequeueTimer.start();
}
