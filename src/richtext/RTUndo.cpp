/*
 * Records document changes into a bounded undo history and replays them. Each change hook
 * (BeforeParaChange, the LogPara calls, BeforeHeaderChange) gets its step from StepForChange. That
 * step opens lazily on the first change, either inside a TvqUndoStep bracket or as an implicit
 * step for a lone call or update bracket. Paragraphs are stamped with the open step's serial, so
 * each one is saved only once per step. PerformStep closes any open step, replays a step with
 * recording suspended, moves the history index and places the caret. A typing chain reopens the
 * newest step instead of starting another while the caret and paragraph stay the same.
 */
#include "richtext/RTUndo.h"

#include "core/Exception.h"
#include "richtext/RTBinStream.h"
#include "richtext/RichText.h"

#include <algorithm>

namespace {

constexpr char vqMsgUndoMismatch[] = "The undo history does not match the document";

} // namespace

// ---------------------------------------------------------------- history

void TvqUndoHistory::SetLimits(int AMaxSteps, qsizetype AMaxBytes) {
    // Negative limits count as 0.
    FMaxSteps = std::max(AMaxSteps, 0);
    FMaxBytes = std::max<qsizetype>(AMaxBytes, 0);
    if (FMaxSteps == 0) {
        // Recording is off: a history kept from before could not follow later changes.
        Clear();
        return;
    }
    Trim();
}

void TvqUndoHistory::Clear() {
    // The serial goes on counting: a paragraph stamped by a dropped step must not look saved.
    FItems.clear();
    FIndex = -1;
    FOpen = nullptr;
    FBytes = 0;
}

// Pops from the back while steps sit above FIndex, taking each one's bytes off the running total.
void TvqUndoHistory::DropRedo() {
    while (RedoCount() > 0) {
        FBytes -= FItems.back()->Bytes;
        FItems.pop_back();
    }
}

// Undone steps are dropped first: the new step must sit right after FIndex, and the undone steps
// were recorded against a state this change replaces. The serial is pre-incremented, so it is
// never 0 and never repeats, because Clear keeps FSerial.
TvqUndoItem* TvqUndoHistory::Begin(int AParaNo, qint32 ACaretPos) {
    DropRedo();
    auto item = std::make_unique<TvqUndoItem>();
    item->ParaNo = AParaNo;
    item->CaretPos = ACaretPos;
    item->AfterParaNo = AParaNo;
    item->AfterCaretPos = ACaretPos;
    item->Serial = ++FSerial;
    FOpen = item.get();
    FItems.push_back(std::move(item));
    // FIndex points at the new step, so it counts as done while it is still open.
    FIndex = int(FItems.size()) - 1;
    return FOpen;
}

bool TvqUndoHistory::Reopen(quint64 ASerial) {
    // Refuses when a step is already open, when nothing is done, when undone steps sit above, or
    // when the newest step is not the one the chain recorded.
    if (FOpen || FIndex < 0 || RedoCount() > 0 || FItems.back()->Serial != ASerial)
        return false;
    FOpen = FItems.back().get();
    return true;
}

void TvqUndoHistory::Close() {
    if (!FOpen)
        return;
    // The open step is always the newest item, since Begin and Reopen only use the back. So an
    // empty one is popped and FIndex steps back to the step before it.
    if (FOpen->Actions.empty()) {
        FBytes -= FItems.back()->Bytes;
        FItems.pop_back();
        --FIndex;
    }
    FOpen = nullptr;
    // The bounds are applied only here, after closing, because Trim does nothing while a step is
    // open.
    Trim();
}

void TvqUndoHistory::Add(TvqUndoItem& AItem, TvqUndoAction AAction) {
    const qsizetype bytes = AAction.Bytes();
    AItem.Actions.push_back(std::move(AAction));
    Account(AItem, bytes);
}

// ADelta is negative when a kept record shrinks.
void TvqUndoHistory::Account(TvqUndoItem& AItem, qsizetype ADelta) {
    AItem.Bytes += ADelta;
    FBytes += ADelta;
}

void TvqUndoHistory::Trim() {
    // An open step is still receiving actions; dropping items now could remove it or shift FIndex
    // under it.
    if (FOpen)
        return;
    // Done steps go oldest first. Undone steps can only go newest first: each one is replayed on
    // the state the one below it leaves.
    auto dropOldest = [&] {
        FBytes -= FItems.front()->Bytes;
        FItems.pop_front();
        --FIndex;
    };
    auto dropNewest = [&] {
        FBytes -= FItems.back()->Bytes;
        FItems.pop_back();
    };
    // Example: with FMaxSteps 2, items [d0, d1, u2] and FIndex 1, d0 goes first (FIndex becomes
    // 0), leaving [d1, u2]. With FIndex -1 every item is undone, so the newest goes instead.
    while (int(FItems.size()) > FMaxSteps) {
        if (FIndex >= 0)
            dropOldest();
        else
            dropNewest();
    }
    // The byte bound always keeps at least one item, so a single step larger than FMaxBytes
    // survives. Done steps go oldest first while more than one is done; after that, undone steps
    // go newest first.
    while (FBytes > FMaxBytes && FItems.size() > 1) {
        if (FIndex > 0)
            dropOldest();
        else if (RedoCount() > 0)
            dropNewest();
        else
            break;
    }
}

// ---------------------------------------------------------------- guard

TvqUndoStep::TvqUndoStep(TvqRichText& ADocument) : FDocument(ADocument) {
    // The destructor's UndoEnd balances this call, also when an exception leaves the scope.
    FDocument.UndoStart();
}

TvqUndoStep::TvqUndoStep(TvqRichText& ADocument, TvqUndoChain AChain) : FDocument(ADocument) {
    FDocument.UndoStartChained(AChain);
}

TvqUndoStep::~TvqUndoStep() {
    FDocument.UndoEnd();
}

// ---------------------------------------------------------------- recording

void TvqRichText::UndoStart() {
    UndoStartChained(TvqUndoChain::None);
}

void TvqRichText::UndoStartChained(TvqUndoChain AChain) {
    // The nesting is counted before the check, so inner brackets only add to the count and record
    // into the outer step.
    if (FUndoNesting++ > 0)
        return; // only the outermost step records
    // Changes gathered outside a step (inside an update bracket) end their step here.
    if (FUndo.Open())
        CloseStep();
    // Joining a run needs the history to still end with the step the chain recorded. Reopen makes
    // that step the open one again, and the caret saved when it began is kept.
    if (AChain != TvqUndoChain::None && ChainContinues(AChain) && FUndo.Reopen(FChain.StepSerial))
        return;
    // Any other command ends the run, so the next keystroke starts a new step.
    EndChain();
    // The step itself is made by its first change: a command that changes nothing leaves no step.
    FStepParaNo = FCurParaIdx;
    // Saved for StepForChange, which opens the step with this caret even if the command moves the
    // caret before its first change.
    FStepCaretPos = FCaretPos;
}

void TvqRichText::UndoEnd() {
    // An UndoEnd without a matching start is ignored, so the count never goes negative.
    if (FUndoNesting == 0)
        return;
    // Only the outermost end closes the step; Close drops it if it logged nothing.
    if (--FUndoNesting == 0 && FUndo.Open())
        CloseStep();
}

void TvqRichText::UndoClear() {
    FUndo.Clear();
    FUndoImplicit = false;
    EndChain();
}

void TvqRichText::EndImplicitStep() {
    // Outside an update bracket the call was the step; inside one, the bracket's end is.
    if (FUpdateLevel == 0 && FUndoNesting == 0)
        CloseStep();
}

TvqUndoItem* TvqRichText::StepForChange() {
    // Null when recording is suspended (replay or load) or the limits turned recording off. The
    // callers then log nothing.
    if (FUndoSuspend > 0 || FUndo.MaxSteps() <= 0)
        return nullptr;
    if (TvqUndoItem* open = FUndo.Open())
        return open;
    if (FUndoNesting > 0)
        return FUndo.Begin(FStepParaNo, FStepCaretPos);
    // A change outside any step: a step of its own, for this call or this update bracket.
    EndChain();
    // Marks the step as implicit, so EndUpdate or EndImplicitStep closes it.
    FUndoImplicit = true;
    return FUndo.Begin(FCurParaIdx, FCaretPos);
}

void TvqRichText::CloseStep() {
    if (TvqUndoItem* item = FUndo.Open()) {
        // The caret after the step is taken when it closes, so redo can put it back.
        item->AfterParaNo = FCurParaIdx;
        item->AfterCaretPos = FCaretPos;
    }
    FUndo.Close();
    FUndoImplicit = false;
}

void TvqRichText::BeforeParaChange(TvqRTPara* APara) {
    const int index = APara->FIndex;
    if (index < 0)
        return; // not in the document (yet): its insertion is what gets recorded
    if (const TvqUndoItem* open = FUndo.Open(); open && APara->FUndoSerial == open->Serial)
        return; // saved already in this step
    // This may open the step; a paragraph whose serial matches the returned step is not recorded
    // again.
    TvqUndoItem* item = StepForChange();
    if (!item || APara->FUndoSerial == item->Serial)
        return;
    // With the stamp set, later changes to this paragraph in the same step skip the record. Before
    // therefore holds its state before the first change only.
    APara->FUndoSerial = item->Serial;
    // After stays empty until the step is undone; ApplyStep then stores the current record there.
    FUndo.Add(*item, {uakPara, index, -1, APara->Record(), {}});
}

void TvqRichText::LogParaInserted(int AIndex, TvqRTPara* APara) {
    TvqUndoItem* item = StepForChange();
    if (!item)
        return;
    // Its content is taken when the step is undone; later changes in this step need no record.
    APara->FUndoSerial = item->Serial;
    // Only the index is kept; the paragraph's record goes into After when the step is undone.
    FUndo.Add(*item, {uakInsert, AIndex, -1, {}, {}});
}

void TvqRichText::LogParaDeleted(int AIndex, TvqRTPara* APara) {
    // The full record is kept as Before, so undo can reinsert the paragraph at the same index.
    if (TvqUndoItem* item = StepForChange())
        FUndo.Add(*item, {uakDelete, AIndex, -1, APara->Record(), {}});
}

void TvqRichText::LogParaMoved(int AFrom, int ATo) {
    if (TvqUndoItem* item = StepForChange())
        FUndo.Add(*item, {uakMove, AFrom, ATo, {}, {}});
}

void TvqRichText::BeforeHeaderChange() {
    TvqUndoItem* item = StepForChange();
    // The header is saved once per step: Before holds its state before the step's first header
    // change.
    if (!item || item->HeaderSaved)
        return;
    item->HeaderSaved = true;
    FUndo.Add(*item, {uakHeader, -1, -1, HeaderRecord(), {}});
}

// Record layout: attribute bits, column layout flag, column width, column font size, then the
// style table. RestoreHeader reads the fields back in the same order.
QByteArray TvqRichText::HeaderRecord() const {
    QByteArray out;
    TvqBinWriter w(out);
    w.WriteUInt64(FAttr);
    w.WriteBool(FColumnLayout);
    w.WriteInt32(FColumnWidth);
    w.WriteInt32(FColumnFontSize);
    FStyleMgr.SaveToStream(w);
    return out;
}

void TvqRichText::RestoreHeader(const QByteArray& ARecord) {
    TvqBinReader r(ARecord);
    FAttr = r.ReadUInt64();
    FColumnLayout = r.ReadBool();
    FColumnWidth = r.ReadInt32();
    FColumnFontSize = r.ReadInt32();
    // RestoreTable keeps the existing objects of styles both tables hold, so paragraphs sharing
    // them keep valid pointers.
    FStyleMgr.RestoreTable(r);
}

std::unique_ptr<TvqRTPara> TvqRichText::ParaFromRecord(const QByteArray& ARecord) {
    auto p = std::make_unique<TvqRTPara>(this);
    p->ResetFromRecord(ARecord);
    return p;
}

// ---------------------------------------------------------------- typing runs

bool TvqRichText::ChainContinues(TvqUndoChain AChain) const {
    // A keystroke joins the run only if it is of the same kind, the caret serial has not changed
    // since SetChain, the current paragraph is the run's one, and nothing is selected.
    return FChain.Kind == AChain && FChain.CaretSerial == FCaretSerial && FChain.Para != nullptr &&
           FChain.Para == CurPara() && !HasSelectedText();
}

void TvqRichText::SetChain(TvqUndoChain AChain) {
    const TvqUndoItem* done = FUndo.ItemToUndo();
    // With no done step, or with undone steps above it, there is nothing a later keystroke could
    // reopen, so the run ends.
    if (!done || FUndo.RedoCount() > 0) {
        EndChain();
        return;
    }
    // The newest done step's serial is stored; Reopen checks it to make sure that step is still
    // the last item.
    FChain = {AChain, CurPara(), FCaretSerial, done->Serial};
}

// ---------------------------------------------------------------- undo and redo

void TvqRichText::ApplyStep(TvqUndoItem& AItem, bool AUndo) {
    auto para = [&](int AIndex) {
        TvqRTPara* p = GetPara(AIndex);
        if (!p)
            throw EvqError(vqMsgUndoMismatch);
        return p;
    };
    // Replaces a stored record and moves the step's and history's byte totals by the size
    // difference. For example, an empty After that gets a 300-byte record adds 300.
    auto keep = [&](QByteArray& ASlot, QByteArray AValue) {
        FUndo.Account(AItem, AValue.size() - ASlot.size());
        ASlot = std::move(AValue);
    };
    // OnParaDeleted fires before the object leaves the document, so handlers can still read it.
    auto remove = [&](int AIndex) {
        TvqRTPara* p = para(AIndex);
        if (OnParaDeleted)
            OnParaDeleted(this, p);
        RemoveParaObject(AIndex);
    };
    auto insert = [&](int AIndex, const QByteArray& ARecord) {
        // An index past the end means the history no longer fits the document. The exception makes
        // PerformStep clear the history.
        if (AIndex < 0 || AIndex > ParaCount())
            throw EvqError(vqMsgUndoMismatch);
        InsertParaObject(ParaFromRecord(ARecord), AIndex);
    };

    if (AUndo) {
        // Actions are reversed last to first, each against the state the later ones left. Example:
        // an insert at 2 followed by a change of paragraph 2 is undone by first restoring the
        // paragraph, then removing it.
        for (auto it = AItem.Actions.rbegin(); it != AItem.Actions.rend(); ++it) {
            TvqUndoAction& a = *it;
            switch (a.Kind) {
            case uakPara: {
                TvqRTPara* p = para(a.Index);
                // The current record is kept as After before the paragraph is reset to Before, so
                // redo can apply it again.
                keep(a.After, p->Record());
                p->ResetFromRecord(a.Before);
                break;
            }
            case uakInsert:
                // The inserted paragraph's record, with every later edit of this step, becomes
                // After. Redo then inserts it already finished.
                keep(a.After, para(a.Index)->Record());
                remove(a.Index);
                break;
            case uakDelete:
                insert(a.Index, a.Before);
                break;
            case uakMove:
                // The paragraph now at Index2 moves back to Index.
                MovePara(para(a.Index2), a.Index);
                break;
            case uakHeader:
                keep(a.After, HeaderRecord());
                RestoreHeader(a.Before);
                break;
            }
        }
        return;
    }
    // Redo replays in recorded order, using the After records stored by the undo before it.
    for (TvqUndoAction& a : AItem.Actions) {
        switch (a.Kind) {
        case uakPara:
            para(a.Index)->ResetFromRecord(a.After);
            break;
        case uakInsert:
            insert(a.Index, a.After);
            break;
        case uakDelete:
            remove(a.Index);
            break;
        case uakMove:
            MovePara(para(a.Index), a.Index2);
            break;
        case uakHeader:
            RestoreHeader(a.After);
            break;
        }
    }
}

bool TvqRichText::UndoPerform() {
    return PerformStep(true);
}

bool TvqRichText::RedoPerform() {
    return PerformStep(false);
}

bool TvqRichText::PerformStep(bool AUndo) {
    if (FUndoNesting > 0)
        return false; // not from inside a command's own step
    // An open step, such as an implicit one from an update bracket, is closed first so that it
    // becomes the step to undo.
    if (FUndo.Open())
        CloseStep();
    TvqUndoItem* item = AUndo ? FUndo.ItemToUndo() : FUndo.ItemToRedo();
    if (!item)
        return false;
    EndChain();
    {
        // The update bracket gathers layout, caret and selection notices until the replay ends.
        TvqRTUpdate update(*this);
        // FUndoSuspend keeps the replay's own changes out of the history; FUndoCreating keeps
        // InsertPara from raising OnParaCreated.
        ++FUndoSuspend;
        FUndoCreating = true;
        try {
            CancelSelect();
            ApplyStep(*item, AUndo);
        } catch (...) {
            --FUndoSuspend;
            FUndoCreating = false;
            UndoClear(); // what is left of the history no longer fits the document
            throw;
        }
        --FUndoSuspend;
        FUndoCreating = false;
        if (AUndo) {
            // The index moves only after a complete replay, so a step that failed never counts as
            // undone or redone.
            FUndo.Undone();
            // Undo puts the caret where it was before the step; redo puts it where it was after.
            PlaceCaret(item->ParaNo, item->CaretPos);
        } else {
            FUndo.Redone();
            PlaceCaret(item->AfterParaNo, item->AfterCaretPos);
        }
        // The restored state is not the one saved: it must be saved again.
        SetContentUpdated(true);
    }
    // The kept records may have grown the history's bytes, so the bounds are applied again.
    FUndo.Trim();
    LoadAttributesFromCaret();
    return true;
}
