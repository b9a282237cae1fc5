// The caret, words and tokens, the selection, the pen and the meta search of a document.

#include "richtext/RTTextSteps.h"
#include "richtext/RichText.h"

#include <algorithm>
#include <limits>

namespace {

// Tests the whole code point with QChar::isLetterOrNumber, so a letter outside the basic plane
// counts as one letter rather than two surrogate halves.
bool IsLetterOrDigit(char32_t C) {
    return QChar::isLetterOrNumber(C);
}

// Word characters: letters, digits, the apostrophe (also the typographic one, as in "l’été"), the
// hyphen and the underscore.
bool IsWordChar(char32_t C) {
    return IsLetterOrDigit(C) || C == U'\'' || C == U'\u2019' || C == U'-' || C == U'_';
}

// Apostrophes, hyphens and underscores pass both this test and IsWordChar, so a word range and a
// separator range can each take in the same hyphen, depending on which test is used.
bool IsSeparatorChar(char32_t C) {
    return !IsLetterOrDigit(C);
}

// The run of code points that satisfy APred around the one at AAnchor; empty at AAnchor when that
// one does not.
template <typename TPred>
TvqVector RangeAround(const QString& AText, qint32 AAnchor, TPred APred) {
    // An anchor outside the text, or one whose code point fails the test, yields the empty range
    // {AAnchor, AAnchor}. Example: in "ab cd" with anchor 4 and IsWordChar, the backward walk
    // stops at the space and the forward walk runs to the end, giving {3, 5}.
    if (AAnchor < 0 || AAnchor >= AText.size() || !APred(VqCodePointAt(AText, AAnchor)))
        return {AAnchor, AAnchor};
    qint32 from = AAnchor;
    // Walks back one code point at a time, so a surrogate pair is never split, and stops just
    // after the first code point that fails the test.
    while (from > 0) {
        const qint32 prev = VqPrevCodePoint(AText, from);
        if (!APred(VqCodePointAt(AText, prev)))
            break;
        from = prev;
    }
    qint32 to = AAnchor;
    // The forward walk leaves `to` just past the last matching code point, so the range is
    // half-open.
    while (to < AText.size() && APred(VqCodePointAt(AText, to)))
        to = VqNextCodePoint(AText, to);
    return {from, to};
}

} // namespace

// ---------------------------------------------------------------- caret

void TvqRichText::SetCaret(qint32 APos) {
    // An unchanged position returns early, so CaretMoved fires only on a real move. No snapping is
    // done here, so callers pass positions already on a code point boundary.
    if (APos == FCaretPos)
        return;
    FCaretPos = APos;
    CaretMoved();
}

bool TvqRichText::SetCurPara(int AIndex) {
    // An index of -1 is accepted and means no current paragraph.
    if (AIndex < -1 || AIndex >= ParaCount())
        return false;
    // While FIsEntering is set, even the same index goes through ChangeCurPara again, which resets
    // the caret and re-raises the events.
    if (AIndex == FCurParaIdx && !FIsEntering)
        return true;
    ChangeCurPara(AIndex, CurPara());
    return true;
}

void TvqRichText::ChangeCurPara(int AIndex, const TvqRTPara* APrevious) {
    // The previous paragraph's extended content is read before the index changes. A null previous
    // paragraph counts as 0.
    const quint64 previousExt = APrevious ? APrevious->ExtendedContent() : 0;
    FCurParaIdx = AIndex;
    // Every paragraph change puts the caret at 0. Callers that want another spot, such as
    // MoveToPrevVisiblePara, set the caret afterwards.
    FCaretPos = 0;
    CaretMoved();
    // While loading, the caret state is still updated but no paragraph events are raised.
    if (FLoading)
        return;
    TvqRTPara* current = CurPara();
    if (OnParaChanged)
        OnParaChanged(this, current);
    // Fires only when the value differs. For example, coming from no paragraph (0) into one with
    // nonzero extended content raises it.
    if (OnExtendedContentChanged && current && current->ExtendedContent() != previousExt)
        OnExtendedContentChanged(this, current);
}

bool TvqRichText::SetCaretPos(qint32 APos) {
    const TvqRTPara* p = CurPara();
    // ParaLength itself is a valid position, the caret after the last character. With no current
    // paragraph only 0 passes.
    if (APos < 0 || APos > (p ? p->ParaLength() : 0))
        return false;
    SetCaret(p ? VqSnapToCodePoint(p->FText, APos) : 0);
    return true;
}

bool TvqRichText::MoveCaretToCharPos(int APara, qint32 APos) {
    const TvqRTPara* p = GetPara(APara);
    if (!p || APos < 0 || APos > p->ParaLength())
        return false;
    // SetCurPara resets the caret to 0 and raises its events before SetCaret places it, so
    // CaretMoved can fire twice for one call.
    if (APara != FCurParaIdx)
        SetCurPara(APara);
    SetCaret(VqSnapToCodePoint(p->FText, APos));
    return true;
}

// Clamps rather than rejecting. With 3 paragraphs, APara 7 and APos -5 become paragraph 2,
// position 0. An empty document ends with no current paragraph and caret 0.
void TvqRichText::PlaceCaret(int APara, qint32 APos) {
    const int count = ParaCount();
    if (count == 0) {
        SetCurPara(-1);
        SetCaret(0);
        return;
    }
    const int para = std::clamp(APara, 0, count - 1);
    MoveCaretToCharPos(para, std::clamp(APos, 0, GetPara(para)->ParaLength()));
}

// Requires a current paragraph, which MoveCaretBy checks. Moves by grapheme clusters, and crossing
// a paragraph boundary costs one step. Example: in "abc" with caret 2 and ACount 3, one step
// reaches 3, the boundary takes one, and the last step lands one cluster into the next paragraph.
bool TvqRichText::StepClusters(int ACount) {
    const TvqRTPara* p = CurPara();
    const int count = ParaCount();
    qint32 pos = FCaretPos;
    int left = ACount > 0 ? ACount : -ACount;
    if (ACount > 0) {
        while (left > 0 && pos < p->ParaLength()) {
            pos = VqNextCluster(p->FText, pos);
            --left;
        }
        // At most one boundary is crossed per call, so steps left over after the neighbouring
        // paragraph are dropped.
        if (left > 0) {
            // Returning here happens before SetCaret, so a failed move leaves the caret where it
            // was.
            if (FCurParaIdx >= count - 1)
                return false;
            --left; // the paragraph boundary
            SetCurPara(FCurParaIdx + 1);
            p = CurPara();
            pos = 0;
            while (left > 0 && pos < p->ParaLength()) {
                pos = VqNextCluster(p->FText, pos);
                --left;
            }
        }
    } else {
        while (left > 0 && pos > 0) {
            pos = VqPrevCluster(p->FText, pos);
            --left;
        }
        if (left > 0) {
            if (FCurParaIdx <= 0)
                return false;
            --left;
            SetCurPara(FCurParaIdx - 1);
            p = CurPara();
            // Stepping backwards into the previous paragraph starts from its end.
            pos = p->ParaLength();
            while (left > 0 && pos > 0) {
                pos = VqPrevCluster(p->FText, pos);
                --left;
            }
        }
    }
    SetCaret(pos);
    return true;
}

bool TvqRichText::MoveCaretBy(int ACount) {
    if (!CurPara() || ACount == 0)
        return false;
    return StepClusters(ACount);
}

void TvqRichText::MoveToBeginningOfPara() {
    if (CurPara())
        SetCaret(0);
}

void TvqRichText::MoveToEndOfPara() {
    if (const TvqRTPara* p = CurPara())
        SetCaret(p->ParaLength());
}

int TvqRichText::NextVisibleParaIdx() const {
    std::lock_guard lock(FLock);
    // Holds FLock during the scan. Starting at max(FCurParaIdx + 1, 0) means no current paragraph
    // (-1) searches from the first paragraph on.
    for (int i = std::max(FCurParaIdx + 1, 0); i < int(FParas.size()); ++i)
        if (!FParas[size_t(i)]->IsHidden())
            return i;
    return -1;
}

int TvqRichText::PrevVisibleParaIdx() const {
    std::lock_guard lock(FLock);
    // The min keeps the start in range even if FCurParaIdx lies beyond the list.
    for (int i = std::min(FCurParaIdx, int(FParas.size())) - 1; i >= 0; --i)
        if (!FParas[size_t(i)]->IsHidden())
            return i;
    return -1;
}

void TvqRichText::MoveToNextVisiblePara() {
    const TvqRTPara* cur = CurPara();
    if (!cur)
        return;
    const int next = NextVisibleParaIdx();
    // With no visible paragraph after this one, the caret goes to the end of the current
    // paragraph, but only if that paragraph is itself visible. Otherwise nothing moves.
    if (next >= 0) {
        MoveCaretToCharPos(next, 0);
    } else if (!cur->IsHidden()) {
        MoveToEndOfPara();
    }
}

void TvqRichText::MoveToPrevVisiblePara() {
    const TvqRTPara* cur = CurPara();
    if (!cur)
        return;
    const int prev = PrevVisibleParaIdx();
    if (prev >= 0) {
        // SetCurPara leaves the caret at 0, so the next call puts it at the end of the paragraph
        // it moved to.
        SetCurPara(prev);
        MoveToEndOfPara();
    } else if (!cur->IsHidden()) {
        MoveToBeginningOfPara();
    }
}

bool TvqRichText::CurParaNotReadOnly() const {
    const TvqRTPara* p = CurPara();
    // Both the paragraph's own read-only flag and the document-wide FReadOnly block editing.
    return p && !p->IsReadOnly() && !FReadOnly;
}

char32_t TvqRichText::CurChar() const {
    const TvqRTPara* p = CurPara();
    return p ? VqCodePointAt(p->FText, FCaretPos) : 0;
}

char32_t TvqRichText::PrevChar() const {
    const TvqRTPara* p = CurPara();
    // Returns the code point that ends at the caret, or 0 at the paragraph start or when there is
    // no paragraph.
    return p && FCaretPos > 0 ? VqCodePointAt(p->FText, VqPrevCodePoint(p->FText, FCaretPos)) : 0;
}

TvqRTMeta* TvqRichText::GetCurMeta() const {
    const TvqRTPara* p = CurPara();
    return p ? p->GetMetaAtPos(FCaretPos) : nullptr;
}

TvqRTMeta* TvqRichText::CurMetaOfType(TvqRTMetaType AType) const {
    const TvqRTPara* p = CurPara();
    return p ? p->MetaAtPos(FCaretPos, AType) : nullptr;
}

// ---------------------------------------------------------------- words and tokens

TvqVector TvqRichText::TokenRange(bool AWordChars) const {
    // With no paragraph, or an empty one, the range is empty at the caret.
    const TvqRTPara* p = CurPara();
    if (!p || p->ParaLength() == 0)
        return {FCaretPos, FCaretPos};
    // At the paragraph's end the last character decides.
    const qint32 anchor = FCaretPos < p->ParaLength() ? FCaretPos : VqPrevCodePoint(p->FText, FCaretPos);
    // Example: in "a - b" with the caret on the first space (1), the separator test also accepts
    // the hyphen, so the range is {1, 4}.
    return AWordChars ? RangeAround(p->FText, anchor, IsWordChar)
                      : RangeAround(p->FText, anchor, IsSeparatorChar);
}

TvqVector TvqRichText::CurWordRange() const {
    return TokenRange(true);
}

QString TvqRichText::CurWord() const {
    const TvqRTPara* p = CurPara();
    const TvqVector r = CurWordRange();
    return p ? p->FText.mid(r.VFrom, r.Length()) : QString();
}

TvqVector TvqRichText::CurSeparatorRange() const {
    return TokenRange(false);
}

// The type uses only IsLetterOrDigit. Example: in "well-known" with the caret on the hyphen (4),
// the token is a separator with range {4, 5}, while CurWordRange from the same caret gives {0,
// 10}.
TvqRTTokenType TvqRichText::CurTokenType() const {
    const TvqRTPara* p = CurPara();
    if (!p || p->ParaLength() == 0)
        return ttSeparator;
    const qint32 anchor = FCaretPos < p->ParaLength() ? FCaretPos : VqPrevCodePoint(p->FText, FCaretPos);
    return IsLetterOrDigit(VqCodePointAt(p->FText, anchor)) ? ttWord : ttSeparator;
}

TvqVector TvqRichText::CurTokenRange() const {
    return TokenRange(CurTokenType() == ttWord);
}

qint32 TvqRichText::NextTokenPos() const {
    const TvqRTPara* p = CurPara();
    // Returns -1 at the paragraph end, which sends KeyMoveCaret on to the next paragraph.
    // Otherwise it returns the end of the current token.
    if (!p || FCaretPos >= p->ParaLength())
        return -1;
    return CurTokenRange().VTo;
}

qint32 TvqRichText::PrevTokenPos() const {
    const TvqRTPara* p = CurPara();
    if (!p || FCaretPos <= 0)
        return -1;
    // Looks at the code point before the caret and returns the start of its run. Example: in "ab
    // cd", caret 5 gives 3 and caret 3 gives 2.
    const qint32 before = VqPrevCodePoint(p->FText, FCaretPos);
    const bool word = IsLetterOrDigit(VqCodePointAt(p->FText, before));
    return (word ? RangeAround(p->FText, before, IsWordChar) : RangeAround(p->FText, before, IsSeparatorChar))
        .VFrom;
}

// ---------------------------------------------------------------- selection

int TvqRichText::SelParaStart() const {
    // The selection keeps an anchor (Start) and a moving end (End) in either order. These
    // accessors return them in document order.
    return std::min(FSelParaStart, FSelParaEnd);
}

int TvqRichText::SelParaEnd() const {
    return std::max(FSelParaStart, FSelParaEnd);
}

qint32 TvqRichText::SelIndexStart() const {
    // Example: an anchor at (2, 5) and an end at (1, 3) put the end first, so the start index is
    // 3.
    const bool movingFirst =
        FSelParaEnd < FSelParaStart || (FSelParaEnd == FSelParaStart && FSelIndexEnd < FSelIndexStart);
    return movingFirst ? FSelIndexEnd : FSelIndexStart;
}

qint32 TvqRichText::SelIndexEnd() const {
    const bool movingFirst =
        FSelParaEnd < FSelParaStart || (FSelParaEnd == FSelParaStart && FSelIndexEnd < FSelIndexStart);
    return movingFirst ? FSelIndexStart : FSelIndexEnd;
}

// Positions are clamped to this paragraph's length. Example: for a selection from (1, 4) to (3,
// 2), paragraph 1 gives {4, len}, paragraph 2 gives {0, len} and paragraph 3 gives {0, 2}.
TvqVector TvqRichText::GetSelectedRangeInPara(int AIndex) const {
    const TvqRTPara* p = GetPara(AIndex);
    if (!p || !HasSelectedText())
        return {0, 0};
    const int first = SelParaStart();
    const int last = SelParaEnd();
    const qint32 len = p->ParaLength();
    auto cut = [&](qint32 APos) {
        return std::clamp(APos, 0, len);
    };
    if (AIndex == first) {
        const qint32 from = cut(SelIndexStart());
        // On a single-paragraph selection the max keeps the range from being reversed.
        return {from, first == last ? std::max(from, cut(SelIndexEnd())) : len};
    }
    if (AIndex == last)
        return {0, cut(SelIndexEnd())};
    if (AIndex > first && AIndex < last)
        return {0, len};
    return {0, 0};
}

void TvqRichText::RaiseSelectionChanged() {
    // The outside event is held back during loading, but SelectionMoved always runs.
    if (OnSelectionChanged && !FLoading)
        OnSelectionChanged(this);
    SelectionMoved();
}

void TvqRichText::PrepareSelection() {
    const bool had = HasSelectedText();
    FSelection = false;
    FSelParaStart = FCurParaIdx;
    // The anchor is set at the caret, or at index -1 with no current paragraph. An end of -1 marks
    // that nothing is selected yet.
    FSelIndexStart = FCurParaIdx >= 0 ? FCaretPos : -1;
    FSelParaEnd = -1;
    FSelIndexEnd = -1;
    if (had)
        RaiseSelectionChanged();
}

void TvqRichText::StartSelect() {
    // An anchor that already exists is kept, so repeated shifted moves all extend from the same
    // point.
    if (FSelection)
        return;
    PrepareSelection();
    FSelection = true;
}

void TvqRichText::ApplySelection() {
    FSelection = true;
    ExtendSelectionToCaret();
}

void TvqRichText::ExtendSelectionToCaret() {
    // Without a current paragraph, the selection is cancelled only if it has no anchor. Otherwise
    // it is left as it is.
    if (FCurParaIdx < 0) {
        if (FSelParaStart < 0)
            CancelSelect();
        return;
    }
    // A missing anchor is placed at the caret, giving an empty selection.
    if (FSelParaStart < 0) {
        FSelParaStart = FCurParaIdx;
        FSelIndexStart = FCaretPos;
    }
    FSelParaEnd = FCurParaIdx;
    FSelIndexEnd = FCaretPos;
    RaiseSelectionChanged();
}

void TvqRichText::CancelSelect() {
    // FDragging is cleared on every call. The early return only skips the state reset and the
    // event.
    FDragging = false;
    if (!FSelection && FSelParaStart == -1 && FSelParaEnd == -1)
        return;
    const bool had = HasSelectedText();
    FSelection = false;
    FSelParaStart = FSelParaEnd = -1;
    FSelIndexStart = FSelIndexEnd = -1;
    if (had)
        RaiseSelectionChanged();
}

bool TvqRichText::SelectRange(int AFirstPara, qint32 AFirstIndex, int ALastPara, qint32 ALastIndex) {
    const TvqRTPara* a = GetPara(AFirstPara);
    const TvqRTPara* b = GetPara(ALastPara);
    // Both ends must be valid positions in their paragraphs. Reversed ends are allowed, because
    // the accessors put them in order.
    if (!a || !b || AFirstIndex < 0 || ALastIndex < 0 || AFirstIndex > a->ParaLength() ||
        ALastIndex > b->ParaLength())
        return false;
    FSelParaStart = AFirstPara;
    FSelIndexStart = VqSnapToCodePoint(a->FText, AFirstIndex);
    FSelParaEnd = ALastPara;
    FSelIndexEnd = VqSnapToCodePoint(b->FText, ALastIndex);
    FSelection = true;
    RaiseSelectionChanged();
    return true;
}

void TvqRichText::SelectAll() {
    const int last = ParaCount() - 1;
    if (last >= 0)
        SelectRange(0, 0, last, GetPara(last)->ParaLength());
}

bool TvqRichText::SelectCurWord() {
    const TvqVector r = CurWordRange();
    // An empty word returns false and leaves the selection untouched.
    return r.Length() > 0 && SelectRange(FCurParaIdx, r.VFrom, FCurParaIdx, r.VTo);
}

bool TvqRichText::HiddenParaInSelection() const {
    if (!HasSelectedText())
        return false;
    for (int i = SelParaStart(); i <= SelParaEnd(); ++i)
        if (const TvqRTPara* p = GetPara(i); p && p->IsHidden())
            return true;
    return false;
}

// Unlike HiddenParaInSelection, read-only paragraphs count here too.
bool TvqRichText::SelectionHoldsLockedPara() const {
    if (!HasSelectedText())
        return false;
    for (int i = SelParaStart(); i <= SelParaEnd(); ++i)
        if (const TvqRTPara* p = GetPara(i); p && (p->IsHidden() || p->IsReadOnly()))
            return true;
    return false;
}

void TvqRichText::SaveSelectionToStream(QByteArray& AStream) const {
    if (HasSelectedText())
        SaveToStreamAtPos(AStream, SelParaStart(), SelIndexStart(), SelParaEnd(), SelIndexEnd());
}

void TvqRichText::FixSelectionAfterInsert(int AIndex) {
    bool moved = false;
    // A paragraph inserted at AIndex pushes every selection paragraph at or after it down by one.
    // Example: a selection over 2..4 with an insert at 3 becomes 2..5.
    if (FSelParaStart >= AIndex) {
        ++FSelParaStart;
        moved = true;
    }
    if (FSelParaEnd >= AIndex) {
        ++FSelParaEnd;
        moved = true;
    }
    if (moved && HasSelectedText())
        SelectionMoved();
}

void TvqRichText::FixSelectionAfterRemoval(int AIndex) {
    // Removing an end paragraph cancels the whole selection. Removing one inside it shrinks the
    // range, so 2..5 with paragraph 3 removed becomes 2..4.
    if (FSelParaStart == AIndex || FSelParaEnd == AIndex) {
        CancelSelect();
        return;
    }
    bool moved = false;
    if (FSelParaStart > AIndex) {
        --FSelParaStart;
        moved = true;
    }
    if (FSelParaEnd > AIndex) {
        --FSelParaEnd;
        moved = true;
    }
    if (moved && HasSelectedText())
        SelectionMoved();
}

// ---------------------------------------------------------------- keys that move the caret

bool TvqRichText::KeyMoveCaret(TvqRTCaretMove AMove, bool AShift) {
    // With no current paragraph nothing moves and false is returned.
    if (!CurPara())
        return false;
    // Starting the selection before the move makes the old caret the anchor.
    if (AShift)
        StartSelect();
    switch (AMove) {
    case TvqRTCaretMove::CharLeft:
        MoveCaretBy(-1);
        break;
    case TvqRTCaretMove::CharRight:
        MoveCaretBy(1);
        break;
    // At the start of a paragraph the token move falls back to the previous visible paragraph.
    case TvqRTCaretMove::TokenLeft:
        if (const qint32 p = PrevTokenPos(); p >= 0)
            SetCaret(p);
        else
            MoveToPrevVisiblePara();
        break;
    case TvqRTCaretMove::TokenRight:
        if (const qint32 p = NextTokenPos(); p >= 0)
            SetCaret(p);
        else
            MoveToNextVisiblePara();
        break;
    case TvqRTCaretMove::ParaUp:
        MoveToPrevVisiblePara();
        break;
    case TvqRTCaretMove::ParaDown:
        MoveToNextVisiblePara();
        break;
    case TvqRTCaretMove::FirstPara:
        // SetCurPara returns early when the index is unchanged, so SetCaret(0) is still needed to
        // reach the start from inside the same paragraph.
        SetCurPara(0);
        SetCaret(0);
        break;
    case TvqRTCaretMove::LastPara:
        SetCurPara(ParaCount() - 1);
        SetCaret(0);
        break;
    }
    FinishKeyMove(AShift);
    return true;
}

void TvqRichText::FinishKeyMove(bool AShift) {
    // The pen is refreshed first. Then a shifted move extends the selection, and any other move
    // drops it.
    LoadAttributesFromCaret();
    if (AShift)
        ExtendSelectionToCaret();
    else
        CancelSelect();
}

bool TvqRichText::KeyMoveCaretTo(int APara, qint32 APos, bool AShift) {
    // Checking the target before StartSelect means an invalid target leaves the selection
    // untouched.
    const TvqRTPara* p = GetPara(APara);
    if (!p || APos < 0 || APos > p->ParaLength())
        return false;
    if (AShift)
        StartSelect();
    MoveCaretToCharPos(APara, APos);
    FinishKeyMove(AShift);
    return true;
}

// ---------------------------------------------------------------- pen

void TvqRichText::LoadAttributesFromCaret() {
    // The pen is built from the paragraph style, then the attributed run at the caret. The font
    // style of the character before the caret overrides the rest, so typing continues the
    // formatting before it.
    const TvqRTPara* p = CurPara();
    if (!p)
        return;
    const TvqRichTextPen before = FPen;
    if (FPen.Style != p->Style()) {
        FPen.Style = p->Style();
        FPen.FontStyle = FPen.Style ? FPen.Style->Font.Style : TvqFontStyles(0);
    }
    std::optional<TvqRTRun> run;
    if (const TvqRTRun* r = p->GetAttributedRangeAt(FCaretPos))
        run = *r;
    if (run != FPen.Attribute) {
        FPen.Attribute = run;
        FPen.FontStyle =
            run ? vqFontStyleBit(run->Flag) : (FPen.Style ? FPen.Style->Font.Style : TvqFontStyles(0));
    }
    if (FCaretPos > 0)
        FPen.FontStyle = p->GetCurrentStyleAtPos(FCaretPos - 1);
    // During updating or loading the pen still changes, including MetaSignature, but no events are
    // raised.
    const bool quiet = FUpdating || FLoading;
    if ((FPen.Style != before.Style || FPen.Attribute != before.Attribute ||
         FPen.FontStyle != before.FontStyle) &&
        !quiet && OnStyleChanged)
        OnStyleChanged(this, FPen);
    const quint16 signature = p->GetMetasSignatureAtPos(FCaretPos);
    if (signature != FPen.MetaSignature) {
        FPen.MetaSignature = signature;
        if (!quiet && OnMetaChanged) {
            // OnMetaChanged fires once for each meta at the caret, or once with nullptr when there
            // are none.
            const QList<TvqRTMeta*> metas = p->GetMetaAllAtPos(FCaretPos);
            if (metas.isEmpty())
                OnMetaChanged(this, nullptr);
            for (TvqRTMeta* m : metas)
                OnMetaChanged(this, m);
        }
    }
}

// ---------------------------------------------------------------- meta search

TvqRTMeta* TvqRichText::NextMetaFromPos(TvqRTMetaType AType, int& AParaNo, qint32& APos) const {
    // AParaNo and APos are in/out. The search continues from APos in the starting paragraph and
    // from 0 in later ones. A hit moves both to the meta's position, and a miss leaves them
    // unchanged.
    if (AParaNo < 0)
        return nullptr;
    for (int i = AParaNo; i < ParaCount(); ++i) {
        TvqRTMeta* m = GetPara(i)->NextMetaFromPos(i == AParaNo ? APos : 0, AType);
        if (m) {
            AParaNo = i;
            APos = m->FPos;
            return m;
        }
    }
    return nullptr;
}

TvqRTMeta* TvqRichText::PreviousMetaFromPos(TvqRTMetaType AType, int& AParaNo, qint32& APos) const {
    if (AParaNo < 0)
        return nullptr;
    // The start is clamped to the last paragraph. Paragraphs other than AParaNo are searched from
    // qint32's maximum, which means from their end.
    for (int i = std::min(AParaNo, ParaCount() - 1); i >= 0; --i) {
        TvqRTMeta* m =
            GetPara(i)->PreviousMetaFromPos(i == AParaNo ? APos : std::numeric_limits<qint32>::max(), AType);
        if (m) {
            AParaNo = i;
            APos = m->FPos;
            return m;
        }
    }
    return nullptr;
}
