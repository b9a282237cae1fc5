// Editing operations of a document: typing, deleting, splitting and merging paragraphs, the
// editor's key commands, styles, metas and checklists.

#include "richtext/RTTextSteps.h"
#include "richtext/RichText.h"

#include <algorithm>

namespace {

// Preset style names. SplitPara steps a title to a heading and a heading to normal text for the
// paragraph it adds, and typing into an empty document creates a normal paragraph. vqLineBreak is
// the break kept inside a paragraph's text.
const QString vqStyleTitle = QStringLiteral("H1");
const QString vqStyleHeading = QStringLiteral("H2");
const QString vqStyleNormal = QStringLiteral("N0");
constexpr QChar vqLineBreak = QLatin1Char('\r');

} // namespace

// A selection can be edited only when the document is not read-only and SelectionHoldsLockedPara
// reports no locked paragraph in it.
bool TvqRichText::SelectionEditable() const {
    return !FReadOnly && !SelectionHoldsLockedPara();
}

// ---------------------------------------------------------------- typing

bool TvqRichText::InsertTextAt(const QString& AText, int AIndex, qint32 APos) {
    // Empty text or a negative position inserts nothing and returns false.
    if (AText.isEmpty() || APos < 0)
        return false;
    TvqUndoStep step(*this);
    // Index -1 on a document without paragraphs first creates a normal paragraph, and the text
    // goes at its start. Any other position is refused there.
    if (AIndex == -1 && ParaCount() == 0) {
        if (APos != 0)
            return false;
        InsertPara(QString(), vqStyleNormal);
        AIndex = 0;
    }
    TvqRTPara* para = GetPara(AIndex);
    // A position equal to the length appends; one past it is refused.
    if (!para || APos > para->ParaLength())
        return false;
    // The position is snapped to a code-point boundary and the text is cut to whole code points,
    // so end covers exactly what goes in. For example, inserting two units at 3 styles 3..5.
    const qint32 pos = VqSnapToCodePoint(para->FText, APos);
    const QString text = VqWholeCodePoints(AText);
    const qint32 end = pos + qint32(text.size());
    // Decided before inserting: does the text continue the look of the character before it?
    const bool continues = pos >= 1 && para->GetCurrentStyleAtPos(pos - 1) == FPen.FontStyle;
    // If the character before has the pen's look and sits in a run, that run is stretched over the
    // new text. If it continues without a run, the text gets style 0. Otherwise the pen's style is
    // applied.
    const int run = continues ? para->GetAttributesAt(pos - 1) : -1;
    para->InsertText(text, pos);
    if (run >= 0)
        para->ExtendRunTo(run, end);
    else if (continues)
        para->ApplyFontStyle(0, {pos, end}); // the paragraph's own look, not a run that follows
    else
        para->ApplyFontStyle(FPen.FontStyle, {pos, end});
    return true;
}

// ---------------------------------------------------------------- deleting

bool TvqRichText::DeleteText(qint32 ACount) {
    // An empty paragraph with the caret at 0 is deleted, and with the caret at the end the next
    // paragraph is merged in. Both happen even for ACount 0, which removes text only in the case
    // below. At the last paragraph's end the call returns false.
    TvqRTPara* p = CurPara();
    if (!p || ACount < 0)
        return false;
    if (p->ParaLength() == 0 && FCaretPos == 0)
        return DeletePara(FCurParaIdx);
    if (FCaretPos >= p->ParaLength())
        return FCurParaIdx + 1 < ParaCount() && MergeParas(FCurParaIdx, FCurParaIdx + 1);
    if (ACount == 0)
        return false;
    DeleteTextAt(FCurParaIdx, FCaretPos, ACount, false);
    return true;
}

// Returns true only when the whole paragraph was deleted. Removing text leaves it in place and
// returns false, which is how DeleteSelectedText learns which paragraphs went.
bool TvqRichText::DeleteTextAt(int AIndex, qint32 APos, qint32 ACount, bool ASeveral) {
    TvqRTPara* para = GetPara(AIndex);
    if (!para || APos < 0 || ACount < 0 || APos > para->ParaLength())
        return false;
    const qint32 len = para->ParaLength();
    const qint32 from = VqSnapToCodePoint(para->FText, APos);
    // The end is computed in 64 bits and clamped to the length. For example, length 10, position 8
    // and count 5 give to = 10.
    qint32 to = qint32(std::min<qint64>(len, qint64(APos) + ACount));
    // If the end falls inside a surrogate pair, it moves one past so the pair goes whole.
    if (VqSnapToCodePoint(para->FText, to) != to)
        ++to; // never half a surrogate pair
    TvqUndoStep step(*this);
    // The paragraph itself is removed only if the range covers all of it, several paragraphs are
    // being deleted or it is already empty, it is not paragraph 0, and DeletePara succeeds.
    if (from == 0 && to == len && (ASeveral || len == 0) && AIndex != 0 && DeletePara(AIndex))
        return true;
    // A protected paragraph that the range covers keeps its place; only its text goes.
    MoveCaretToCharPos(AIndex, from);
    if (to > from)
        para->DeleteText(from, to - from);
    // Marked updated even when the range was empty.
    SetContentUpdated(true);
    return false;
}

bool TvqRichText::DeleteSelectedText() {
    if (!HasSelectedText() || !SelectionEditable())
        return false;
    TvqUndoStep step(*this);
    TvqRTUpdate update(*this);
    // Bounds and per-paragraph ranges are read while the selection still exists, because it is
    // cancelled before anything is deleted.
    const int first = SelParaStart();
    const int last = SelParaEnd();
    // The start offset is clamped to 0..length of the first paragraph.
    const qint32 firstIndex = std::clamp(SelIndexStart(), 0, GetPara(first)->ParaLength());
    std::vector<TvqVector> ranges;
    for (int i = first; i <= last; ++i)
        ranges.push_back(GetSelectedRangeInPara(i));
    CancelSelect();
    MoveCaretToCharPos(first, firstIndex);
    const bool several = first != last;
    bool firstGone = false;
    bool lastGone = false;
    // Deletes from the last paragraph back, so removing a paragraph never shifts the indexes still
    // to be handled. For example, with 2..4 selected and 3 fully covered, 3 goes away after 4 is
    // trimmed, and 2 keeps its index.
    for (int i = last; i >= first; --i) {
        const TvqVector r = ranges[size_t(i - first)];
        const bool gone = DeleteTextAt(i, r.VFrom, r.Length(), several);
        firstGone = firstGone || (gone && i == first);
        lastGone = lastGone || (gone && i == last);
    }
    // The head of the first paragraph and the tail of the last become one paragraph.
    if (several && !firstGone && !lastGone && first + 1 < ParaCount())
        MergeParas(first, first + 1);
    return true;
}

// ---------------------------------------------------------------- paragraphs

TvqRTPara* TvqRichText::InsertEmptyParaAfter(int AIndex, const QString& AStyleName) {
    // An index of -1 inserts at position 0.
    return InsertPara(QString(), AStyleName, AIndex + 1);
}

// Returns the paragraph the caret's side continues in. At the end that is the new paragraph, or
// the same one when an empty checklist item is turned off. In the middle it is the clone holding
// the tail, and at the start it is the original, now one place down.
TvqRTPara* TvqRichText::SplitPara(int AIndex, qint32 APos) {
    TvqRTPara* para = GetPara(AIndex);
    if (!para || APos < 0 || APos > para->ParaLength())
        return nullptr;
    TvqUndoStep step(*this);
    TvqRTUpdate update(*this);
    const qint32 len = para->ParaLength();
    const qint32 pos = VqSnapToCodePoint(para->FText, APos);
    if (pos == len) {
        if (len == 0 && para->CheckboxVisible()) {
            para->SetCheckboxVisible(false); // Enter on an empty item ends the list
            return para;
        }
        // The length is at least 1 here, since the empty checklist case returned above. The item's
        // trailing break is dropped before the next item is added.
        if (para->CheckboxVisible() && para->FText.back() == vqLineBreak)
            para->DeleteText(len - 1, 1);
        const QString style = para->StyleName();
        // H1 is followed by H2 and H2 by N0; every other style repeats.
        const QString next = style == vqStyleTitle     ? vqStyleHeading
                             : style == vqStyleHeading ? vqStyleNormal
                                                       : style;
        TvqRTPara* added = InsertEmptyParaAfter(AIndex, next);
        // The new item keeps the checkbox but starts unticked.
        added->SetCheckboxVisible(para->CheckboxVisible());
        added->SetIsChecked(false);
        return added;
    }
    if (pos > 0) {
        // The paragraph is cloned after itself, then the original keeps the head and the clone the
        // tail. For example, "abcdef" split at 2 gives "ab" and "cdef", with the caret at the
        // start of "cdef".
        TvqRTPara* clone = ClonePara(AIndex);
        para->DeleteText(pos, len - pos);
        clone->DeleteText(0, pos);
        MoveCaretToCharPos(AIndex + 1, 0);
        return clone;
    }
    // At the start: an empty paragraph before, which continues the list above it, if any.
    TvqRTPara* added = InsertPara(QString(), para->StyleName(), AIndex);
    // Walks up past hidden paragraphs and copies the first visible one's checkbox and tick. With
    // none above, the new paragraph keeps its defaults.
    for (int i = AIndex - 1; i >= 0; --i) {
        const TvqRTPara* above = GetPara(i);
        if (above->IsHidden())
            continue;
        added->SetCheckboxVisible(above->CheckboxVisible());
        added->SetIsChecked(above->IsChecked());
        break;
    }
    // The caret stays with the original text, now at AIndex + 1.
    MoveCaretToCharPos(AIndex + 1, 0);
    return para;
}

bool TvqRichText::MergeParas(int AFirst, int ASecond) {
    TvqRTPara* first = GetPara(AFirst);
    TvqRTPara* second = GetPara(ASecond);
    // Joining never changes a read-only paragraph, and a protected one is never merged away.
    if (!first || !second || first == second || second->Protect() || first->IsReadOnly() ||
        second->IsReadOnly())
        return false;
    TvqUndoStep step(*this);
    const qint32 shift = first->ParaLength();
    // The caret is read before the second paragraph is removed. If it was in the second, it moves
    // by the first's old length: a first paragraph of length 5 and a caret at 2 in the second give
    // 7 in the first.
    const bool caretInSecond = FCurParaIdx == ASecond;
    const qint32 caret = FCaretPos;
    first->AppendFrom(*second);
    if (caretInSecond)
        MoveCaretToCharPos(AFirst, shift + caret);
    DeletePara(ASecond);
    return true;
}

TvqRTPara* TvqRichText::ClonePara(int AIndex) {
    const TvqRTPara* source = GetPara(AIndex);
    if (!source)
        return nullptr;
    TvqUndoStep step(*this);
    // The clone is placed directly after the source with the same style name, then takes its
    // content.
    TvqRTPara* clone = InsertEmptyParaAfter(AIndex, source->StyleName());
    clone->CopyContentFrom(*source);
    return clone;
}

// ---------------------------------------------------------------- key commands

bool TvqRichText::TypeText(const QString& AText) {
    // A selection is deleted first; if that is refused, nothing is typed.
    if (HasSelectedText() && !DeleteSelectedText())
        return false;
    return InsertText(AText);
}

bool TvqRichText::KeyChar(const QString& AText, bool ACtrl) {
    // Ctrl keys, a read-only document and empty text type nothing. A caret paragraph that is
    // read-only refuses too, except when there are no paragraphs, where typing creates the first
    // one.
    if (ACtrl || FReadOnly || AText.isEmpty())
        return false;
    if (ParaCount() > 0 && !CurParaNotReadOnly())
        return false;
    if (HasSelectedText() && !SelectionEditable())
        return false;
    bool typed;
    {
        // The step joins the Typing chain only when no selection is being replaced. After a
        // successful keystroke the chain is set to Typing, once the block has closed the step.
        TvqUndoStep step(*this, HasSelectedText() ? TvqUndoChain::None : TvqUndoChain::Typing);
        typed = TypeText(AText);
    }
    if (typed)
        SetChain(TvqUndoChain::Typing);
    return typed;
}

bool TvqRichText::KeyBackspace() {
    if (HasSelectedText())
        return DeleteSelectedText();
    // At the very start of the document Backspace does nothing.
    if (!CurParaNotReadOnly() || (FCurParaIdx == 0 && FCaretPos == 0))
        return false;
    if (FCaretPos == 0) {
        // Joins this paragraph to the previous one; the caret ends at the previous one's old end.
        bool changed = false;
        {
            TvqUndoStep step(*this);
            // Never into a read-only paragraph, nor into a hidden one where the text would vanish.
            const TvqRTPara* previous = GetPara(FCurParaIdx - 1);
            const bool locked = previous->IsReadOnly() || previous->IsHidden();
            // The caret moves back even when the join is refused. From the previous paragraph's
            // end, DeleteText merges the current paragraph into it. If the previous paragraph is
            // empty, DeleteText deletes that one instead.
            MoveCaretBy(-1);
            if (!locked)
                changed = DeleteText(1);
        }
        // A join ends any chain of chained steps.
        EndChain();
        LoadAttributesFromCaret();
        return changed;
    }
    {
        TvqUndoStep step(*this, TvqUndoChain::Backspace);
        // Removes the whole cluster before the caret. For example, with a two-unit cluster at 3..5
        // and the caret at 5, from is 3 and the count is 2.
        const qint32 from = VqPrevCluster(CurPara()->FText, FCaretPos);
        const qint32 count = FCaretPos - from;
        SetCaret(from);
        DeleteTextAt(FCurParaIdx, from, count, false);
    }
    SetChain(TvqUndoChain::Backspace);
    LoadAttributesFromCaret();
    return true;
}

bool TvqRichText::KeyDelete() {
    if (!CurParaNotReadOnly())
        return false;
    if (HasSelectedText())
        return DeleteSelectedText();
    const TvqRTPara* p = CurPara();
    if (FCaretPos < p->ParaLength()) {
        {
            TvqUndoStep step(*this, TvqUndoChain::Delete);
            // Forward delete removes the whole next cluster.
            DeleteTextAt(FCurParaIdx, FCaretPos, VqNextCluster(p->FText, FCaretPos) - FCaretPos, false);
        }
        SetChain(TvqUndoChain::Delete);
        LoadAttributesFromCaret();
        return true;
    }
    // At the end: the next paragraph joins this one, unless it is hidden (the user cannot see
    // what would join).
    const TvqRTPara* next = GetPara(FCurParaIdx + 1);
    // An empty current paragraph is still deleted by DeleteText even when the next one is hidden.
    // At the last paragraph the join finds nothing and returns false.
    if (p->ParaLength() > 0 && next && next->IsHidden())
        return false;
    bool changed;
    {
        TvqUndoStep step(*this);
        changed = DeleteText(1);
    }
    EndChain();
    LoadAttributesFromCaret();
    return changed;
}

bool TvqRichText::KeyEnter(bool ACtrl) {
    if (!CurParaNotReadOnly() || (HasSelectedText() && !SelectionEditable()))
        return false;
    {
        TvqUndoStep step(*this);
        if (HasSelectedText())
            DeleteSelectedText();
        const TvqRTPara* p = CurPara();
        // A checklist item with text gets a line break first, unless PrevChar is already one. For
        // example, Enter at the end of "milk" gives "milk\r", and a second Enter splits, where
        // SplitPara drops that trailing break and adds an unticked item.
        const bool lineBreak =
            ACtrl || p->LockedReturn() || (p->CheckboxVisible() && p->HasText() && PrevChar() != U'\r');
        if (lineBreak) {
            InsertText(QString(vqLineBreak));
        } else {
            SplitPara(FCurParaIdx, FCaretPos);
            MoveToBeginningOfPara();
        }
    }
    LoadAttributesFromCaret();
    return true;
}

bool TvqRichText::KeyTab(bool ACtrl) {
    // The current paragraph's state decides the new value for every selected paragraph: Tab
    // toggles the checkbox and Ctrl+Tab toggles the tick.
    const TvqRTPara* cur = CurPara();
    if (!cur)
        return false;
    return ACtrl ? SetSelectedParaCheckboxChecked(!cur->IsChecked())
                 : SetSelectedParaCheckboxVisible(!cur->CheckboxVisible());
}

// ---------------------------------------------------------------- styles and metas

bool TvqRichText::ApplyStyleToPara(const QString& AStyleName, int AIndex) {
    const TvqRTStylePtr style = FStyleMgr.StyleByName(AStyleName);
    // An index of -1 means the caret's paragraph. An unknown style name, a read-only document or a
    // read-only paragraph is refused.
    TvqRTPara* p = GetPara(AIndex == -1 ? FCurParaIdx : AIndex);
    if (!style || !p || FReadOnly || p->IsReadOnly())
        return false;
    {
        TvqUndoStep step(*this);
        p->SetStyle(style);
    }
    LoadAttributesFromCaret();
    return true;
}

bool TvqRichText::ApplyFontStyle(qint32 APos, qint32 ALength, TvqFontStyles AStyles) {
    TvqRTPara* p = CurPara();
    // The range is checked in 64 bits, so a huge length cannot wrap past the paragraph's end.
    if (!p || FReadOnly || p->IsReadOnly() || APos < 0 || ALength < 0 ||
        qint64(APos) + ALength > p->ParaLength())
        return false;
    {
        TvqUndoStep step(*this);
        p->ApplyFontStyle(AStyles, TvqVector::FromPosLen(APos, ALength));
    }
    LoadAttributesFromCaret();
    return true;
}

bool TvqRichText::ApplyStyleToSelection(TvqFontStyles AStyles) {
    if (!HasSelectedText() || FReadOnly)
        return false;
    {
        TvqUndoStep step(*this);
        TvqRTUpdate update(*this);
        // Read-only paragraphs in the selection are skipped silently, and the call still reports
        // true.
        for (int i = SelParaStart(); i <= SelParaEnd(); ++i)
            if (TvqRTPara* p = GetPara(i); p && !p->IsReadOnly())
                p->ApplyFontStyle(AStyles, GetSelectedRangeInPara(i));
    }
    LoadAttributesFromCaret();
    return true;
}

void TvqRichText::SetPenStyle(TvqFontStyles AStyles) {
    if (HasSelectedText())
        ApplyStyleToSelection(AStyles);
    // The pen always takes the styles, even when the selection could not be restyled.
    // OnStyleChanged stays silent during an update or a load.
    FPen.FontStyle = AStyles;
    if (OnStyleChanged && !FUpdating && !FLoading)
        OnStyleChanged(this, FPen);
}

TvqRTMeta* TvqRichText::SetMetaFromSelection(TvqRTMetaType AType, const QString& AText) {
    if (!HasSelectedText() || !CurPara() || FReadOnly)
        return nullptr;
    TvqRTMeta* last = nullptr;
    TvqUndoStep step(*this);
    TvqRTUpdate update(*this);
    // Adds one meta per paragraph with a non-empty selected part and returns the last one added,
    // or null when none was added.
    for (int i = SelParaStart(); i <= SelParaEnd(); ++i) {
        TvqRTPara* p = GetPara(i);
        const TvqVector r = GetSelectedRangeInPara(i);
        if (p && !p->IsReadOnly() && r.Length() > 0)
            last = p->AddMeta(AType, r.VFrom, r.Length(), AText);
    }
    return last;
}

bool TvqRichText::DeleteMetaAtPos() {
    TvqRTPara* p = CurPara();
    TvqRTMeta* m = GetCurMeta();
    if (!m || FReadOnly || p->IsReadOnly())
        return false;
    {
        TvqUndoStep step(*this);
        p->DeleteMeta(m);
    }
    LoadAttributesFromCaret();
    return true;
}

bool TvqRichText::SetMetaText(TvqRTPara* APara, TvqRTMeta* AMeta, const QString& AText) {
    // Both pointers must belong to this document: the paragraph to its list and the meta to that
    // paragraph.
    if (FindParaNo(APara) < 0 || APara->IndexOfMeta(AMeta) < 0)
        return false;
    TvqUndoStep step(*this);
    APara->SetMetaText(AMeta, AText);
    return true;
}

// ---------------------------------------------------------------- checklists

bool TvqRichText::SetChecklistFlag(bool ATick, bool AValue) {
    // A preview must not change the note: refused in a read-only control or paragraph.
    if (!CurParaNotReadOnly())
        return false;
    int first = FCurParaIdx;
    int last = FCurParaIdx;
    if (HasSelectedText()) {
        first = SelParaStart();
        last = SelParaEnd();
    }
    // All or nothing: one read-only paragraph in the range refuses the whole change before
    // anything moves.
    for (int i = first; i <= last; ++i)
        if (GetPara(i)->IsReadOnly())
            return false;
    TvqUndoStep step(*this);
    TvqRTUpdate update(*this);
    for (int i = first; i <= last; ++i) {
        TvqRTPara* p = GetPara(i);
        if (p->IsHidden())
            continue; // what the user cannot see keeps its state
        if (ATick)
            p->SetIsChecked(AValue);
        else
            p->SetCheckboxVisible(AValue);
    }
    return true;
}

bool TvqRichText::SetSelectedParaCheckboxVisible(bool AValue) {
    return SetChecklistFlag(false, AValue);
}

bool TvqRichText::SetSelectedParaCheckboxChecked(bool AValue) {
    return SetChecklistFlag(true, AValue);
}

void TvqRichText::CheckedItemsVisible(bool AHide) {
    TvqUndoStep step(*this);
    TvqRTUpdate update(*this);
    // Hides the ticked checklist items, or shows them again when AHide is false.
    for (int i = 0; i < ParaCount(); ++i)
        if (TvqRTPara* p = GetPara(i); p->CheckboxVisible() && p->IsChecked())
            p->SetIsHidden(AHide);
    // The caret never stays where nothing is shown.
    if (const TvqRTPara* cur = CurPara(); cur && cur->IsHidden()) {
        // The caret moves to the next visible paragraph, or else to the previous one.
        const int next = NextVisibleParaIdx();
        SetCurPara(next >= 0 ? next : PrevVisibleParaIdx());
    }
}

void TvqRichText::CheckedStats(int& ATicked, int& ATotal) const {
    ATicked = 0;
    ATotal = 0;
    // Counts under the document's lock and includes hidden items, so ticked items stay counted
    // while hidden.
    std::lock_guard lock(FLock);
    for (const auto& p : FParas) {
        if (!p->CheckboxVisible())
            continue;
        ++ATotal;
        if (p->IsChecked())
            ++ATicked;
    }
}
