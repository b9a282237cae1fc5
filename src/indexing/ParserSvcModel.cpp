#include "indexing/ParserSvcModel.h"

#include "model/NoteCT.h"
#include "model/NoteDO.h"

TModelResourceParser::TModelResourceParser(TParserService& ASvc, TNoteMgr& ANotes)
    : FSvc(ASvc), FNotes(ANotes), FApplier(ANotes) {
    FNotes.SetResourceParser(this);
    FSvc.OnAssignResource = [this](TNote& ANote, const TParserIndexCallback& AIndex,
                                   const TvqMsgHandler& AHandler) {
        FReassign = AHandler;
        struct TReset {
            TvqMsgHandler& H;
            ~TReset() { H = {}; }
        } reset{FReassign};
        ANote.AssignResource(ANote.LinkInitialUrl(), TResourceCallbacks{AIndex, {}});
    };
    FRequeueTimer.callOnTimeout([this] { FeedRequeue(); });
}

TModelResourceParser::~TModelResourceParser() {
    FSvc.OnAssignResource = nullptr;
    if (&FNotes.ResourceParser() == this)
        FNotes.SetResourceParser(nullptr);
}

TvqMsgHandler TModelResourceParser::ParseHandler(const TResourceCallbacks& ACallbacks) {
    auto onParsed = ACallbacks.OnParsed;
    return TvqMsgHandler::Weak<int>(FAlive, [this, onParsed](int&, TObject* AResult) {
        auto* r = dynamic_cast<TParseResultMessage*>(AResult);
        if (!r)
            return;
        QString error;
        const TParseApplyStatus status = FApplier.ApplyParseResult(*r, &error);
        if (status == pasApplied && onParsed)
            onParsed(r->NoteID);
        if (OnParsed)
            OnParsed(r->NoteID, status, error);
    });
}

void TModelResourceParser::RequestParse(TNote& ANote, const TResourceCallbacks& ACallbacks,
                                        bool AFromAssign) {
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
                          if (!r || !FApplier.ApplyCheckResult(*r))
                              return;
                          if (onParsed)
                              onParsed(r->NoteID);
                          if (OnChecked)
                              OnChecked(r->NoteID);
                      }));
}

namespace {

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
            if (!note || !Unfinished(*note))
                continue;
            // A file that is neither there nor to be fetched has nothing to parse.
            if (!note->HasAttrBit(naDownloadNeeded) && !note->LocalResourceFound())
                continue;
            try {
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
