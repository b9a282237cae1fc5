/*
 * Holds one paragraph's model: its text, its ordered and disjoint formatting runs, its annotations
 * (metas) and its paragraph properties, and keeps runs and metas aligned with the text as it is
 * edited. Mutators open a TvqRTChangeScope on the document, change the data, then report: stored
 * content through ReportChange, look-only changes through LayoutChanged, both silent while events
 * are disabled or without a document. Text inserts and deletes shift runs and metas through
 * AdjustForInsert and AdjustForDelete and tell the document the affected range. FLock guards the
 * text for readers on other threads, and CopyToStream and InsertFromStream write and read a
 * paragraph record whose fields depend on the stream version.
 */
#include "richtext/RTPara.h"

#include "core/Exception.h"
#include "richtext/RTBinStream.h"
#include "richtext/RTTextSteps.h"
#include "richtext/RichText.h"

#include <algorithm>
#include <map>

namespace {

// Clamps in 64 bits before narrowing, so a start plus a length that would overflow qint32 still
// lands inside [ALow, AHigh]; ALow must not exceed AHigh, as std::clamp requires.
qint32 Clamp(qint64 AValue, qint64 ALow, qint64 AHigh) {
    return qint32(std::clamp(AValue, ALow, AHigh));
}

// A range read from a stream, cut to [0, ALimit); empty when nothing of it lies inside.
TvqVector ClampRange(qint32 AStart, qint32 ALength, qint32 ALimit) {
    // Example: start 5, length 10, limit 8 gives [5, 8); start -3, length 2 gives [0, 0), empty; a
    // negative length also ends empty, since the end is never below the start.
    const qint32 from = Clamp(AStart, 0, ALimit);
    const qint32 to = Clamp(qint64(AStart) + qint64(ALength), from, ALimit);
    return {from, to};
}

// FHasText rests on this: text made only of whitespace counts as no text.
bool HasNonSpace(const QString& AText) {
    for (QChar c : AText)
        if (!c.isSpace())
            return true;
    return false;
}

} // namespace

TvqRTPara::TvqRTPara(TvqRichText* ADocument) : FDocument(ADocument) {}

TvqRTPara::~TvqRTPara() = default;

// A change of stored content: the document marks itself changed (not while loading) and the view
// lays the paragraph out again. One notification per mutator call.
void TvqRTPara::ReportChange() {
    // While events are disabled or the paragraph is detached nothing is told; the change itself
    // still happened.
    if (FDisableEvents || !FDocument)
        return;
    FDocument->ParaChanged(this, true);
}

// A change of the look only (a spelling error, a search hit, a restyled preset).
void TvqRTPara::LayoutChanged() {
    if (FDisableEvents || !FDocument)
        return;
    FDocument->ParaLayoutChanged(this);
}

// Persistent metas are stored content and mark the document changed; the others only need the
// paragraph drawn again.
void TvqRTPara::MetaReport(const TvqRTMeta& AMeta) {
    if (AMeta.FPersistent)
        ReportChange();
    else
        LayoutChanged();
}

// ---------------------------------------------------------------- text

QString TvqRTPara::GetText() const {
    // A deep copy: the caller may be another thread, and no buffer is then shared with the text
    // that this paragraph's owner goes on editing.
    std::lock_guard lock(FLock);
    return QString(FText.constData(), FText.size());
}

void TvqRTPara::SetText(const QString& AText) {
    // Normalised the same way as InsertText before the comparison, so the equality test sees what
    // would be stored and an unchanged result opens no scope.
    const QString text = VqWholeCodePoints(AText);
    if (FText == text)
        return;
    TvqRTChangeScope scope(FDocument, this);
    // Taken before the write: it drives the cut below and the range reported to TextDeleted.
    const qint32 oldLen = ParaLength();
    {
        std::lock_guard lock(FLock);
        FText = text;
    }
    // Runs and metas keep their places; what would lie past the new end is cut off, since no
    // reader could place it.
    const qint32 len = ParaLength();
    if (len < oldLen) {
        std::erase_if(FRuns, [&](const TvqRTRun& r) { return r.Pos >= len; });
        for (TvqRTRun& r : FRuns)
            r.Length = std::min(r.Length, len - r.Pos);
        std::erase_if(FMetas, [&](const std::unique_ptr<TvqRTMeta>& m) { return m->FPos >= len; });
        for (auto& m : FMetas)
            m->FLength = std::min(m->FLength, len - m->FPos);
        // Only a shortening is told to the document, as the tail [len, oldLen) deleted; a text of
        // equal or greater length sends no text notification here.
        if (FDocument)
            FDocument->TextDeleted(this, len, oldLen - len);
    }
    UpdateHasText();
    ReportChange();
}

void TvqRTPara::UpdateHasText() {
    FHasText = HasNonSpace(FText);
}

void TvqRTPara::InsertText(const QString& AText, qint32 APos) {
    // Never half a surrogate pair: a stored body would turn it into a replacement character.
    InsertWholeText(VqWholeCodePoints(AText), APos);
}

void TvqRTPara::InsertWholeText(const QString& AText, qint32 APos) {
    // An empty insert opens no scope and reports nothing.
    if (AText.isEmpty())
        return;
    TvqRTChangeScope scope(FDocument, this);
    // Never between the halves of a surrogate pair either.
    const qint32 pos = VqSnapToCodePoint(FText, Clamp(APos, 0, ParaLength()));
    const QString& text = AText;
    const qint32 n = qint32(text.size());
    {
        std::lock_guard lock(FLock);
        if (FText.isEmpty())
            FText = text; // shares the buffer: what reading a body does for every paragraph
        else
            FText.insert(pos, text);
    }
    // Runs and metas are shifted before TextInserted is sent, so a listener reading them sees
    // positions that match the new text.
    AdjustForInsert(pos, n);
    if (FDocument)
        FDocument->TextInserted(this, pos, n);
    UpdateHasText();
    ReportChange();
}

void TvqRTPara::DeleteText(qint32 APos, qint32 ACount) {
    const qint32 len = ParaLength();
    // A count reaching past the end, or qint32's maximum, deletes from the snapped start to the
    // end; otherwise the count grows by however far the start was snapped back, keeping the end at
    // clamped + ACount. Example: length 10, APos 8, ACount 5 gives n = 2.
    const qint32 clamped = Clamp(APos, 0, len);
    const qint32 pos = VqSnapToCodePoint(FText, clamped);
    qint32 n = ACount;
    if (qint64(clamped) + qint64(n) > len || n == std::numeric_limits<qint32>::max())
        n = len - pos;
    else if (n > 0)
        n += clamped - pos;
    // A zero or negative count, or a start at the end, deletes nothing and opens no scope.
    if (n <= 0)
        return;
    // An end that falls inside a surrogate pair snaps elsewhere, and the count then takes one more
    // unit.
    if (VqSnapToCodePoint(FText, pos + n) != pos + n)
        ++n; // the whole pair
    TvqRTChangeScope scope(FDocument, this);
    // Runs and metas are fitted to the deletion before the text is cut and before TextDeleted is
    // sent.
    AdjustForDelete(pos, n);
    {
        std::lock_guard lock(FLock);
        FText.remove(pos, n);
    }
    if (FDocument)
        FDocument->TextDeleted(this, pos, n);
    UpdateHasText();
    ReportChange();
}

// Each run and meta is classified against the inserted range [APos, APos + ACount): the shifting
// cases move it right by ACount, the two straddling cases (sitRightOverlap, sitEmbedded) take the
// new text into its length, and sitOutsideRight leaves it as it is.
void TvqRTPara::AdjustForInsert(qint32 APos, qint32 ACount) {
    const TvqVector v = TvqVector::FromPosLen(APos, ACount);
    TvqVector k;
    auto adjust = [&](qint32& AFrom, qint32& ALength) {
        switch (TvqVector::FromPosLen(AFrom, ALength).IntersectTypeOf(v, k)) {
        case sitOutsideLeft:
        case sitLeftOverlap:
        case sitFullOverlap:
        case sitEqual:
            AFrom += ACount;
            break;
        case sitRightOverlap:
        case sitEmbedded:
            ALength += ACount;
            break;
        case sitOutsideRight:
            break;
        }
    };
    for (TvqRTRun& r : FRuns)
        adjust(r.Pos, r.Length);
    for (auto& m : FMetas)
        adjust(m->FPos, m->FLength);
}

// Each range loses the part the deletion covers: one lying after the cut moves left by ACount, one
// whose start is cut begins at APos with the rest, one whose end is cut loses its tail, one
// holding the whole cut shrinks by ACount, and one inside the cut is removed. Example: deleting
// [3, 6) from a run [5, 10) leaves [3, 7).
void TvqRTPara::AdjustForDelete(qint32 APos, qint32 ACount) {
    const TvqVector v = TvqVector::FromPosLen(APos, ACount);
    // Returns false when the range is to be removed.
    auto adjust = [&](qint32& AFrom, qint32& ALength) {
        TvqVector k;
        switch (TvqVector::FromPosLen(AFrom, ALength).IntersectTypeOf(v, k)) {
        case sitOutsideLeft:
            AFrom -= ACount;
            break;
        case sitOutsideRight:
            break;
        case sitLeftOverlap:
            AFrom = APos;
            ALength -= k.Length();
            break;
        case sitRightOverlap:
            ALength -= k.Length();
            break;
        case sitFullOverlap:
        case sitEqual:
            return false;
        case sitEmbedded:
            ALength -= ACount;
            break;
        }
        return true;
    };
    std::erase_if(FRuns, [&](TvqRTRun& r) { return !adjust(r.Pos, r.Length); });
    std::erase_if(FMetas, [&](std::unique_ptr<TvqRTMeta>& m) { return !adjust(m->FPos, m->FLength); });
}

// Without a document or a view only the space after counts, so a detached paragraph is FSpaceAfter
// tall.
float TvqRTPara::ParaPixelHeight() const {
    float h = 0.0f;
    if (FDocument && FDocument->View())
        h = FDocument->View()->ParaLayoutHeight(this);
    return h + FSpaceAfter;
}

int TvqRTPara::AskParaNo() const {
    return FDocument ? FDocument->FindParaNo(this) : -1;
}

// Does nothing when the document cannot find the paragraph, including when there is no document.
void TvqRTPara::SelectAll() {
    const int index = AskParaNo();
    if (index >= 0)
        FDocument->SelectRange(index, 0, index, ParaLength());
}

// ---------------------------------------------------------------- runs

std::optional<TvqFontStyle> TvqRTPara::RunFlagFor(TvqFontStyles AStyles) const {
    // A run holds one flag: the first of the set. A run that would only restate the paragraph
    // style's own look is not added, so the same text reads back with the same runs.
    if (AStyles == 0)
        return std::nullopt;
    // Compared with the style's whole set: with a base of exactly bold, a bold request yields no
    // run; with a base of bold and italic, no single flag equals it, so a run is always added.
    const TvqFontStyle flag = TvqRTStylesMgr::SingleFontStyleExtract(AStyles);
    const TvqFontStyles base = FStyle ? FStyle->Font.Style : TvqFontStyles(0);
    if (vqFontStyleBit(flag) == base)
        return std::nullopt;
    return flag;
}

namespace {

// The same cut as ApplyFontStyle on runs kept by position in a tree: used when a stream holds its
// runs out of order, where inserting into the sorted vector one by one would be quadratic.
void ApplyRunToMap(std::map<qint32, TvqRTRun>& AMap, std::optional<TvqFontStyle> AFlag, TvqVector V) {
    // Start at the first run at or after VFrom, or at the run before it when that one reaches into
    // V.
    auto it = AMap.lower_bound(V.VFrom);
    if (it != AMap.begin()) {
        auto prev = std::prev(it);
        if (prev->second.EndPos() > V.VFrom)
            it = prev;
    }
    if (AFlag && it != AMap.end() && it->second.Pos <= V.VFrom && it->second.EndPos() >= V.VTo &&
        it->second.Flag == *AFlag)
        return; // one run of that flag covers the range already
    // Every run meeting V is taken out; only the first and last matter, for their parts outside V.
    // Example: one run [2, 10) and V [4, 6) with a new flag becomes [2, 4) and [6, 10) with the
    // old flag and [4, 6) with the new one; with no flag, [4, 6) is left without a run.
    bool cut = false;
    TvqRTRun first, last;
    while (it != AMap.end() && it->second.Pos < V.VTo) {
        if (!cut)
            first = it->second;
        cut = true;
        last = it->second;
        it = AMap.erase(it);
    }
    if (cut && first.Pos < V.VFrom)
        AMap.emplace(first.Pos, TvqRTRun{first.Pos, V.VFrom - first.Pos, first.Flag});
    if (AFlag)
        AMap.emplace(V.VFrom, TvqRTRun{V.VFrom, V.Length(), *AFlag});
    if (cut && last.EndPos() > V.VTo)
        AMap.emplace(V.VTo, TvqRTRun{V.VTo, last.EndPos() - V.VTo, last.Flag});
}

} // namespace

void TvqRTPara::ApplyFontStyle(TvqFontStyles AStyles, TvqVector ARange) {
    const qint32 len = ParaLength();
    // Clamped to the text; an empty or reversed range does nothing.
    const TvqVector v{Clamp(ARange.VFrom, 0, len), Clamp(ARange.VTo, 0, len)};
    if (v.Length() <= 0)
        return;
    // Runs are ordered and disjoint, so the ones V cuts are one contiguous stretch [first, last).
    auto first = std::partition_point(FRuns.begin(), FRuns.end(),
                                      [&](const TvqRTRun& r) { return r.EndPos() <= v.VFrom; });
    auto last = first;
    while (last != FRuns.end() && last->Pos < v.VTo)
        ++last;
    // With no flag (an empty set, or the paragraph style's own look) the range is cleared of runs
    // rather than given one.
    const std::optional<TvqFontStyle> flag = RunFlagFor(AStyles);
    if (first == last && !flag)
        return; // the range already has the paragraph's own look
    if (last - first == 1 && flag && first->Pos <= v.VFrom && first->EndPos() >= v.VTo &&
        first->Flag == *flag)
        return; // one run of that flag covers the range already
    TvqRTChangeScope scope(FDocument, this);

    // At most three runs replace the cut ones: the first one's part before V, V itself when a flag
    // applies, and the last one's part after V. Example: a bold run [0, 10) with italic applied to
    // [3, 5) becomes bold [0, 3), italic [3, 5), bold [5, 10).
    TvqRTRun repl[3];
    int n = 0;
    if (first != last && first->Pos < v.VFrom)
        repl[n++] = {first->Pos, v.VFrom - first->Pos, first->Flag};
    if (flag)
        repl[n++] = {v.VFrom, v.Length(), *flag};
    if (first != last) {
        const TvqRTRun& tail = *(last - 1);
        if (tail.EndPos() > v.VTo)
            repl[n++] = {v.VTo, tail.EndPos() - v.VTo, tail.Flag};
    }

    // The index is taken before erase invalidates the iterators; when the counts match, the runs
    // are overwritten in place and the vector is not shifted twice.
    const auto at = first - FRuns.begin();
    const auto removed = last - first;
    if (removed == n) {
        std::copy(repl, repl + n, first);
    } else {
        FRuns.erase(first, last);
        FRuns.insert(FRuns.begin() + at, repl, repl + n);
    }
    ReportChange();
}

// Binary search over the ordered runs: the first run ending after APos holds it only if it also
// starts at or before it, so a position in a gap between runs gives -1.
int TvqRTPara::GetAttributesAt(qint32 APos) const {
    auto it = std::partition_point(FRuns.begin(), FRuns.end(),
                                   [&](const TvqRTRun& r) { return r.EndPos() <= APos; });
    if (it != FRuns.end() && it->Pos <= APos && APos < it->EndPos())
        return int(it - FRuns.begin());
    return -1;
}

const TvqRTRun* TvqRTPara::GetAttributedRangeAt(qint32 APos) const {
    const int i = GetAttributesAt(APos);
    return i < 0 ? nullptr : &FRuns[size_t(i)];
}

// A position under no run takes the paragraph style's font style, or none without a style.
TvqFontStyles TvqRTPara::GetCurrentStyleAtPos(qint32 APos) const {
    if (const TvqRTRun* r = GetAttributedRangeAt(APos))
        return vqFontStyleBit(r->Flag);
    return FStyle ? FStyle->Font.Style : TvqFontStyles(0);
}

void TvqRTPara::SplitAttributeAtPos(int ARunIndex, qint32 APos) {
    if (ARunIndex < 0 || ARunIndex >= RunCount())
        return;
    TvqRTRun& r = FRuns[size_t(ARunIndex)];
    // Only a position strictly inside the run splits it; at its edges there is nothing to split.
    // Example: a run [2, 8) split at 5 becomes [2, 5) and [5, 8).
    if (!(r.Pos < APos && APos < r.EndPos()))
        return;
    // The look stays the same, the stored runs do not: recorded, not reported.
    TvqRTChangeScope scope(FDocument, this);
    const TvqRTRun tail{APos, r.EndPos() - APos, r.Flag};
    r.Length = APos - r.Pos;
    FRuns.insert(FRuns.begin() + ARunIndex + 1, tail);
}

void TvqRTPara::ExtendRunTo(int ARunIndex, qint32 AEnd) {
    if (ARunIndex < 0 || ARunIndex >= RunCount())
        return;
    const qint32 end = Clamp(AEnd, 0, ParaLength());
    // Never shrinks a run: an end at or before its current end, after clamping to the text, does
    // nothing.
    if (end <= FRuns[size_t(ARunIndex)].EndPos())
        return;
    TvqRTChangeScope scope(FDocument, this);
    auto next = FRuns.begin() + ARunIndex + 1;
    // Later runs the new end covers entirely are erased and one it reaches into is trimmed to
    // start at the end, keeping runs disjoint. Example: runs [0, 4), [4, 6), [6, 12) and
    // ExtendRunTo(0, 8) give [0, 8) and [8, 12).
    while (next != FRuns.end() && next->Pos < end) {
        if (next->EndPos() <= end) {
            next = FRuns.erase(next);
            continue;
        }
        next->Length = next->EndPos() - end;
        next->Pos = end;
        break;
    }
    TvqRTRun& r = FRuns[size_t(ARunIndex)];
    r.Length = end - r.Pos;
    ReportChange();
}

// ---------------------------------------------------------------- style and properties

void TvqRTPara::UpdateOpacity() {
    // Checked wins over weight: a checked paragraph gets 0.6 whatever its weight; otherwise
    // critical gives 1.0, important 0.9 and anything else 0.8.
    if (IsChecked())
        FOpacity = 0.6f;
    else if (FContentWeight == pcwCritical)
        FOpacity = 1.0f;
    else if (FContentWeight == pcwImportant)
        FOpacity = 0.9f;
    else
        FOpacity = 0.8f;
}

void TvqRTPara::DropRunsRestatingStyle() {
    // Such a run would read back as no run at all, so a body would not write the same bytes twice.
    const TvqFontStyles base = FStyle ? FStyle->Font.Style : TvqFontStyles(0);
    std::erase_if(FRuns, [&](const TvqRTRun& r) { return vqFontStyleBit(r.Flag) == base; });
}

void TvqRTPara::ApplyParaStyle(const TvqRTStylePtr& AStyle) {
    // A null argument reapplies the current style, so the call also refreshes a paragraph after
    // its style's presets change.
    const TvqRTStylePtr style = AStyle ? AStyle : FStyle;
    bool changes = style != FStyle;
    if (style) {
        const TvqFontStyles base = style->Font.Style;
        // The test mirrors what the assignment below would write, the indent included (50 with a
        // visible checkbox), plus whether any run restates the style and would be dropped; when
        // nothing differs no scope is opened.
        changes = changes || FAlign != style->Align || FSeparatorStyle != style->Separator ||
                  FIndent != (CheckboxVisible() ? 50 : style->Indent) || FBackColor != style->BackColor ||
                  std::any_of(FRuns.begin(), FRuns.end(),
                              [&](const TvqRTRun& r) { return vqFontStyleBit(r.Flag) == base; });
    }
    if (!changes) {
        // The style object itself may have changed in place (new presets): look again.
        UpdateOpacity();
        LayoutChanged();
        return;
    }
    TvqRTChangeScope scope(FDocument, this);
    FStyle = style;
    UpdateOpacity();
    if (FStyle) {
        FAlign = FStyle->Align;
        FSeparatorStyle = TvqParaSeparatorStyle(FStyle->Separator);
        // A visible checkbox fixes the indent at 50 over the style's own indent.
        FIndent = CheckboxVisible() ? 50 : FStyle->Indent;
        FBackColor = FStyle->BackColor;
        DropRunsRestatingStyle();
    }
    ReportChange();
}

void TvqRTPara::SetAttr(quint64 AAttr) {
    if (FAttr == AAttr)
        return;
    TvqRTChangeScope scope(FDocument, this);
    // Opacity follows, since the checked flag is a bit of FAttr.
    FAttr = AAttr;
    UpdateOpacity();
    ReportChange();
}

// AReport false lets a caller change several things under its own scope and report once at the
// end, as the two setters below do.
void TvqRTPara::SetFlag(quint64 ABit, bool AValue, bool AReport) {
    if (((FAttr & ABit) != 0) == AValue)
        return;
    TvqRTChangeScope scope(FDocument, this);
    FAttr = AValue ? (FAttr | ABit) : (FAttr & ~ABit);
    if (AReport)
        ReportChange();
}

void TvqRTPara::SetCheckboxVisible(bool AValue) {
    if (CheckboxVisible() == AValue)
        return;
    TvqRTChangeScope scope(FDocument, this);
    SetFlag(paCheckboxVisible, AValue, false);
    // Turning the checkbox off sets the indent to 0, not to the style's indent.
    FIndent = AValue ? 50 : 0;
    UpdateOpacity();
    ReportChange();
}

void TvqRTPara::SetIsChecked(bool AValue) {
    if (IsChecked() == AValue)
        return;
    TvqRTChangeScope scope(FDocument, this);
    SetFlag(paChecked, AValue, false);
    UpdateOpacity();
    ReportChange();
}

void TvqRTPara::SetAlignment(quint8 AAlign) {
    // Out-of-range values become taLeading before the comparison, so they can count as unchanged.
    const quint8 v = AAlign <= taTrailing ? AAlign : quint8(taLeading);
    if (v == FAlign)
        return;
    TvqRTChangeScope scope(FDocument, this);
    FAlign = v;
    ReportChange();
}
// Each setter below returns early on an equal value, so an unchanged property neither opens a
// scope nor marks the document changed.
void TvqRTPara::SetSeparatorStyle(TvqParaSeparatorStyle AStyle) {
    if (FSeparatorStyle == AStyle)
        return;
    TvqRTChangeScope scope(FDocument, this);
    FSeparatorStyle = AStyle;
    ReportChange();
}
void TvqRTPara::SetBackText(const QString& AText) {
    if (FBackText == AText)
        return;
    TvqRTChangeScope scope(FDocument, this);
    FBackText = AText;
    ReportChange();
}
void TvqRTPara::SetParaTitle(const QString& ATitle) {
    if (FParaTitle == ATitle)
        return;
    TvqRTChangeScope scope(FDocument, this);
    FParaTitle = ATitle;
    ReportChange();
}
void TvqRTPara::SetIndent(qint32 AIndent) {
    if (FIndent == AIndent)
        return;
    TvqRTChangeScope scope(FDocument, this);
    FIndent = AIndent;
    ReportChange();
}
void TvqRTPara::SetContentType(quint64 AType) {
    if (FContentType == AType)
        return;
    TvqRTChangeScope scope(FDocument, this);
    FContentType = AType;
    ReportChange();
}
void TvqRTPara::SetContentWeight(TvqParaContentWeight AWeight) {
    if (FContentWeight == AWeight)
        return;
    TvqRTChangeScope scope(FDocument, this);
    FContentWeight = AWeight;
    UpdateOpacity();
    ReportChange();
}
void TvqRTPara::SetExtContent(quint64 AValue) {
    if (FExtContent == AValue)
        return;
    TvqRTChangeScope scope(FDocument, this);
    FExtContent = AValue;
    ReportChange();
}
void TvqRTPara::SetExtIndex(quint16 AValue) {
    if (FExtIndex == AValue)
        return;
    TvqRTChangeScope scope(FDocument, this);
    FExtIndex = AValue;
    ReportChange();
}
void TvqRTPara::SetExtNote(const QString& AValue) {
    if (FExtNote == AValue)
        return;
    TvqRTChangeScope scope(FDocument, this);
    FExtNote = AValue;
    ReportChange();
}
void TvqRTPara::SetBackColor(quint32 AColor) {
    if (FBackColor == AColor)
        return;
    TvqRTChangeScope scope(FDocument, this);
    FBackColor = AColor;
    ReportChange();
}

TvqParaSpellCheckStatus TvqRTPara::GetSpellCheckStatus() const {
    // Read and written under FLock, like the text, so other threads can use the status.
    std::lock_guard lock(FLock);
    return FSpellCheckStatus;
}

void TvqRTPara::SetSpellCheckStatus(TvqParaSpellCheckStatus AStatus) {
    std::lock_guard lock(FLock);
    FSpellCheckStatus = AStatus;
}

// ---------------------------------------------------------------- metas

TvqRTMeta* TvqRTPara::AddMeta(int AType, qint32 APos, qint32 ALength, const QString& AText) {
    // The factory does not keep the paragraph number; looking it up would make reading a body
    // quadratic in its paragraphs.
    return ApplyMeta(TvqRTMetaFactory::Create(-1, AType, APos, ALength, AText));
}

TvqRTMeta* TvqRTPara::ApplyMeta(std::unique_ptr<TvqRTMeta> AMeta) {
    // A null meta adds nothing and returns null.
    if (!AMeta)
        return nullptr;
    // Spelling errors and search hits are not content: not recorded, not marking the note changed.
    TvqRTChangeScope scope(FDocument, AMeta->FPersistent ? this : nullptr);
    TvqRTMeta* m = AMeta.get();
    FMetas.push_back(std::move(AMeta));
    // A persistent meta reports a content change; a transient one tells the document which meta
    // arrived, unless events are disabled. The returned pointer stays owned by the paragraph.
    if (m->FPersistent)
        ReportChange();
    else if (FDocument && !FDisableEvents)
        FDocument->ParaMetaAdded(this, m);
    return m;
}

void TvqRTPara::DeleteMeta(int AIndex) {
    // Out-of-range indexes are ignored.
    if (AIndex < 0 || AIndex >= MetaCount())
        return;
    const bool persistent = FMetas[size_t(AIndex)]->FPersistent;
    TvqRTChangeScope scope(FDocument, persistent ? this : nullptr);
    FMetas.erase(FMetas.begin() + AIndex);
    if (persistent)
        ReportChange();
    else
        LayoutChanged();
}

void TvqRTPara::DeleteMeta(const TvqRTMeta* AMeta) {
    // A meta not held by this paragraph gives index -1 and so deletes nothing.
    DeleteMeta(IndexOfMeta(AMeta));
}

void TvqRTPara::DeleteMetasOfType(TvqRTMetaType AType) {
    TvqRTChangeScope scope(FDocument, nullptr); // one call, one step
    // Walks backwards so each erase leaves the indexes still to visit unchanged.
    for (int i = MetaCount() - 1; i >= 0; --i)
        if (FMetas[size_t(i)]->FMetaType == AType)
            DeleteMeta(i);
}

TvqRTMeta* TvqRTPara::GetMeta(int AIndex) const {
    return AIndex >= 0 && AIndex < MetaCount() ? FMetas[size_t(AIndex)].get() : nullptr;
}

int TvqRTPara::IndexOfMeta(const TvqRTMeta* AMeta) const {
    for (size_t i = 0; i < FMetas.size(); ++i)
        if (FMetas[i].get() == AMeta)
            return int(i);
    return -1;
}

// The first meta in stored order wins when several cover APos; the end position is excluded.
TvqRTMeta* TvqRTPara::GetMetaAtPos(qint32 APos) const {
    for (const auto& m : FMetas)
        if (m->FPos <= APos && APos < m->EndPos())
            return m.get();
    return nullptr;
}

QList<TvqRTMeta*> TvqRTPara::GetMetaAllAtPos(qint32 APos) const {
    QList<TvqRTMeta*> list;
    for (const auto& m : FMetas)
        if (m->FPos <= APos && APos < m->EndPos())
            list.append(m.get());
    return list;
}

// Unlike GetMetaAtPos, the end is included: a meta at 4 of length 3 matches positions 4 through 7.
TvqRTMeta* TvqRTPara::MetaAtPos(qint32 APos, TvqRTMetaType AType) const {
    for (const auto& m : FMetas)
        if (m->FMetaType == AType && m->FPos <= APos && APos <= m->EndPos())
            return m.get();
    return nullptr;
}

quint16 TvqRTPara::GetMetasSignatureAtPos(qint32 APos) const {
    // One bit per meta type present at APos, bit n for type n; types 16 and above do not fit a
    // quint16 and are left out. Example: types 0 and 3 present give 0x0009.
    quint16 sig = 0;
    for (const auto& m : FMetas)
        if (m->FMetaType < 16 && m->FPos <= APos && APos < m->EndPos())
            sig |= quint16(1u << m->FMetaType);
    return sig;
}

// Tests the rectangles the view last stored; a meta with no rectangles is never hit.
TvqRTMeta* TvqRTPara::GetMetaAt(const QPointF& APoint) const {
    for (const auto& m : FMetas)
        for (const QRectF& r : m->FMetric)
            if (r.contains(APoint))
                return m.get();
    return nullptr;
}

// Hidden paragraphs yield nothing. Of the metas of AType starting at or after APos, the lowest
// start wins; on a tie the first stored is kept.
TvqRTMeta* TvqRTPara::NextMetaFromPos(qint32 APos, TvqRTMetaType AType) const {
    if (IsHidden())
        return nullptr;
    TvqRTMeta* best = nullptr;
    for (const auto& m : FMetas)
        if (m->FMetaType == AType && m->FPos >= APos && (!best || m->FPos < best->FPos))
            best = m.get();
    return best;
}

// Mirror of NextMetaFromPos: the highest start at or before APos wins, the first stored on a tie.
TvqRTMeta* TvqRTPara::PreviousMetaFromPos(qint32 APos, TvqRTMetaType AType) const {
    if (IsHidden())
        return nullptr;
    TvqRTMeta* best = nullptr;
    for (const auto& m : FMetas)
        if (m->FMetaType == AType && m->FPos <= APos && (!best || m->FPos > best->FPos))
            best = m.get();
    return best;
}

QList<TvqRTTextChunk> TvqRTPara::GetTextMetaChunks(TvqRTMetaTypes ATypes) const {
    // ATypes 0 selects every type; otherwise bit n selects type n.
    std::vector<TvqRTMeta*> metas;
    for (const auto& m : FMetas)
        if (ATypes == 0 || (m->FMetaType < 16 && (ATypes & (1u << m->FMetaType))))
            metas.push_back(m.get());
    // A stable sort keeps stored order among metas starting together, so the first stored of them
    // becomes the chunk and the rest are skipped.
    std::stable_sort(metas.begin(), metas.end(),
                     [](const TvqRTMeta* a, const TvqRTMeta* b) { return a->FPos < b->FPos; });
    QList<TvqRTTextChunk> chunks;
    const qint32 len = ParaLength();
    size_t i = 0;
    qint32 c = 0;
    while (c < len) {
        // Overlapped metas and empty ones would never advance the walk.
        while (i < metas.size() && (metas[i]->FPos < c || metas[i]->FLength <= 0))
            ++i;
        // Example: text of 10 and one meta at 3 of length 4 give [0, 3) plain, [3, 7) with the
        // meta and [7, 10) plain; a meta starting inside another one's chunk is passed over.
        if (i < metas.size() && metas[i]->FPos == c) {
            // A meta reaching past the text is cut at the text's end.
            const qint32 end = std::min<qint64>(len, qint64(c) + metas[i]->FLength);
            chunks.append({FText.mid(c, end - c), metas[i]});
            c = end;
            ++i;
        } else {
            const qint32 next = i < metas.size() ? std::min(len, metas[i]->FPos) : len;
            chunks.append({FText.mid(c, next - c), nullptr});
            c = next;
        }
    }
    return chunks;
}

void TvqRTPara::SplitMetaAtPos(int AMetaIndex, qint32 APos) {
    TvqRTMeta* m = GetMeta(AMetaIndex);
    // Only a position strictly inside the meta splits it. Example: a meta [2, 9) split at 5 keeps
    // [2, 5) and the clone takes [5, 9), appended after every other meta; nothing is reported, as
    // the covered text is the same.
    if (!m || !(m->FPos < APos && APos < m->EndPos()))
        return;
    TvqRTChangeScope scope(FDocument, m->FPersistent ? this : nullptr);
    auto copy = CloneMeta(AMetaIndex);
    copy->FLength = m->EndPos() - APos;
    copy->FPos = APos;
    m->FLength = APos - m->FPos;
    FMetas.push_back(std::move(copy));
}

std::unique_ptr<TvqRTMeta> TvqRTPara::CloneMeta(int AMetaIndex) const {
    const TvqRTMeta* m = GetMeta(AMetaIndex);
    return m ? m->Clone() : nullptr;
}

void TvqRTPara::SetMetaText(TvqRTMeta* AMeta, const QString& AText) {
    // A meta not held by this paragraph is ignored before its text is read.
    if (IndexOfMeta(AMeta) < 0 || AMeta->FText == AText)
        return;
    TvqRTChangeScope scope(FDocument, AMeta->FPersistent ? this : nullptr);
    AMeta->FText = AText;
    MetaReport(*AMeta);
}

// ---------------------------------------------------------------- whole-paragraph operations

void TvqRTPara::AppendFrom(const TvqRTPara& ASource) {
    // Appending a paragraph to itself is ignored.
    if (&ASource == this)
        return;
    TvqRTChangeScope scope(FDocument, this);
    // Source positions move by this paragraph's old length: a source run at 0 of length 3 appended
    // to 10 characters lands at 10.
    const qint32 shift = ParaLength();
    {
        std::lock_guard lock(FLock);
        FText += ASource.FText;
    }
    // The source's runs all lie behind this paragraph's text: appended in order, still sorted.
    for (const TvqRTRun& r : ASource.FRuns)
        FRuns.push_back({r.Pos + shift, r.Length, r.Flag});
    // Metas are cloned, transient ones included, so the source keeps its own.
    for (const auto& m : ASource.FMetas) {
        std::unique_ptr<TvqRTMeta> copy = m->Clone();
        copy->FPos += shift;
        FMetas.push_back(std::move(copy));
    }
    // The source's runs may restate this paragraph's style, which can differ from the source's;
    // such runs are dropped.
    DropRunsRestatingStyle();
    UpdateHasText();
    ReportChange();
}

void TvqRTPara::CopyContentFrom(const TvqRTPara& ASource) {
    if (&ASource == this)
        return;
    TvqRTChangeScope scope(FDocument, this);
    {
        std::lock_guard lock(FLock);
        FText = ASource.FText;
    }
    // Only the checkbox and checked bits come from the source; every other attribute bit stays
    // this paragraph's.
    FAttr = (FAttr & ~quint64(paCheckboxVisible | paChecked)) |
            (ASource.FAttr & quint64(paCheckboxVisible | paChecked));
    FRuns = ASource.FRuns;
    // Metas are replaced, not merged, by clones of the source's, transient ones included.
    FMetas.clear();
    for (const auto& m : ASource.FMetas)
        FMetas.push_back(m->Clone());
    // ApplyParaStyle takes over the source style's alignment, separator, indent and colour and
    // drops runs restating it; a source without a style keeps this paragraph's own.
    ApplyParaStyle(ASource.FStyle);
    UpdateOpacity();
    UpdateHasText();
    ReportChange();
}

void TvqRTPara::ResetFromRecord(const QByteArray& ARecord) {
    {
        std::lock_guard lock(FLock);
        FText.clear();
    }
    FRuns.clear();
    FMetas.clear();
    // Every stored field returns to its default so the record reads as into a new, empty
    // paragraph: position 0 and an empty text make InsertFromStream apply the record's style.
    FAttr = 0;
    FParaType = pctText;
    FAlign = taLeading;
    FContentWeight = pcwNormal;
    FContentType = 0;
    FSeparatorStyle = pssNone;
    FBackText.clear();
    FParaTitle.clear();
    FHasText = false;
    FExtContent = 0;
    FIndent = 0;
    FBackColor = 0;
    FExtIndex = 0;
    FExtNote.clear();
    TvqBinReader r(ARecord);
    // Read with the current body version, the layout Record writes.
    InsertFromStream(0, r, vqBodyStreamVersion);
}

// ---------------------------------------------------------------- stream

qsizetype TvqRTPara::MinRecordSize(int AVersion) {
    // attr, style name, alignment, separator, weight, back text, content type, text, two counts
    qsizetype n = 8 + 1 + 4 + 4 + 1 + 1 + 8 + 1 + 4 + 4;
    // Example: version 7 gives 36 + 1 + 1 + 8 + 8 + 3 = 57 bytes.
    if (AVersion >= 2)
        n += 1;
    if (AVersion >= 3)
        n += 1;
    if (AVersion >= 4)
        n += 8;
    if (AVersion >= 6)
        n += 8;
    if (AVersion >= 7)
        n += 3;
    return n;
}

QByteArray TvqRTPara::Record() const {
    QByteArray out;
    TvqBinWriter w(out);
    // The whole paragraph, as ResetFromRecord reads it back.
    CopyToStream(0, ParaLength(), w);
    return out;
}

void TvqRTPara::CopyToStream(qint32 AFrom, qint32 ALength, TvqBinWriter& W) const {
    const qint32 len = ParaLength();
    // The slice is clamped to the text: AFrom 5 and ALength 100 on 8 characters write [5, 8).
    const qint32 from = Clamp(AFrom, 0, len);
    const qint32 to = Clamp(qint64(from) + qint64(ALength), from, len);
    const TvqVector slice{from, to};

    // The field order matches what InsertFromStream reads at the newest version: type, external
    // fields, attributes, style name, title, alignment, separator, weight, back text, content
    // type, indent, colour, text.
    W.WriteByte(FParaType);
    W.WriteUInt64(FExtContent);
    W.WriteUInt16(FExtIndex);
    W.WriteString(FExtNote);
    W.WriteUInt64(FAttr);
    W.WriteString(StyleName());
    W.WriteString(FParaTitle);
    W.WriteInt32(FAlign);
    W.WriteInt32(FSeparatorStyle);
    W.WriteByte(FContentWeight);
    W.WriteString(FBackText);
    W.WriteUInt64(FContentType);
    W.WriteInt32(FIndent);
    W.WriteUInt32(FBackColor);
    // The whole text is written without taking a substring when the slice covers all of it.
    W.WriteString(from == 0 && to == len ? FText : FText.mid(from, to - from));

    TvqVector k;
    // Each count precedes its records, so each list is walked twice: once to count the pieces
    // inside the slice, once to write them.
    qint32 count = 0;
    for (const TvqRTRun& r : FRuns) {
        r.Range().IntersectTypeOf(slice, k);
        if (k.Length() > 0)
            ++count;
    }
    W.WriteInt32(count);
    for (const TvqRTRun& r : FRuns) {
        r.Range().IntersectTypeOf(slice, k);
        if (k.Length() <= 0)
            continue;
        // Positions are relative to the slice start, and a run crossing the slice edge is written
        // as its part inside only.
        W.WriteInt32(k.VFrom - from);
        W.WriteInt32(k.Length());
        // Written as a code, which InsertFromStream from version 5 on decodes with
        // SingleFontStyleDecode.
        W.WriteInt32(r.Flag);
    }

    count = 0;
    for (const auto& m : FMetas) {
        TvqVector::FromPosLen(m->FPos, m->FLength).IntersectTypeOf(slice, k);
        // Transient metas are left out of both the count and the records.
        if (m->FPersistent && k.Length() > 0)
            ++count;
    }
    W.WriteInt32(count);
    for (const auto& m : FMetas) {
        TvqVector::FromPosLen(m->FPos, m->FLength).IntersectTypeOf(slice, k);
        if (!m->FPersistent || k.Length() <= 0)
            continue;
        W.WriteInt32(m->FMetaType);
        W.WriteInt32(k.VFrom - from);
        W.WriteInt32(k.Length());
        W.WriteString(m->FText);
    }
}

void TvqRTPara::InsertFromStream(qint32 APos, TvqBinReader& R, int AVersion) {
    TvqRTChangeScope scope(FDocument, this);
    const qint32 pos = Clamp(APos, 0, ParaLength());
    // Runs and metas crossing the insert point are split there first, so each piece lies wholly
    // before or after it.
    if (pos > 0) {
        // Backwards, since a split inserts the new run right after the one split.
        for (int i = RunCount() - 1; i >= 0; --i)
            SplitAttributeAtPos(i, pos);
        for (int i = MetaCount() - 1; i >= 0; --i)
            SplitMetaAtPos(i, pos);
    }
    // Taken before any text is inserted: only a record read into an empty paragraph at position 0
    // sets the style.
    const bool wasEmpty = FText.isEmpty();

    if (AVersion >= 2)
        R.ReadByte(); // the paragraph type: text is the only kind
    FParaType = pctText;
    if (AVersion >= 4)
        FExtContent = R.ReadUInt64();
    if (AVersion >= 7) {
        FExtIndex = R.ReadUInt16();
        FExtNote = R.ReadString();
    }
    FAttr = R.ReadUInt64();
    const QString styleName = R.ReadString();
    if (pos == 0 && wasEmpty) {
        // The style is applied where its name stands, so that the paragraph's own alignment,
        // separator, indent and colour stored after it win over the style's.
        TvqRTStylePtr style = FDocument ? FDocument->StyleMgr().StyleByName(styleName) : nullptr;
        // An unknown style name, or a detached paragraph, ends the read with an error; fields
        // assigned before it stay set.
        if (!style)
            throw EvqError(vqMsgStyleNotFound + styleName.toStdString());
        ApplyParaStyle(style);
    }
    if (AVersion >= 3)
        FParaTitle = R.ReadString();
    const qint32 align = R.ReadInt32();
    // Out-of-range alignment, separator and weight values fall back to taLeading, pssNone and
    // pcwNormal.
    FAlign = align >= taCenter && align <= taTrailing ? quint8(align) : quint8(taLeading);
    const qint32 sep = R.ReadInt32();
    FSeparatorStyle = sep >= pssNone && sep <= pssDash ? TvqParaSeparatorStyle(sep) : pssNone;
    const quint8 weight = R.ReadByte();
    FContentWeight = weight <= pcwDoNotIndex ? TvqParaContentWeight(weight) : pcwNormal;
    FBackText = R.ReadString();
    FContentType = R.ReadUInt64();
    // Records from version 6 on carry indent and colour; older ones keep the style's values set
    // above, or the current ones.
    if (AVersion >= 6) {
        FIndent = R.ReadInt32();
        FBackColor = R.ReadUInt32();
    }
    const QString text = R.ReadString();
    // Run and meta ranges are checked against the record's own text length, then moved by pos into
    // the paragraph.
    const qint32 textLen = qint32(text.size());
    InsertWholeText(text, pos); // decoded from UTF-8: no lone surrogate

    // ReadCount gets each record's minimum size: 12 bytes (three int32) from version 5, 9 before,
    // when a style name stands in place of the code.
    const qint32 runCount = R.ReadCount(AVersion >= 5 ? 12 : 9);
    std::vector<std::pair<TvqVector, TvqFontStyles>> records;
    records.reserve(size_t(runCount));
    for (qint32 i = 0; i < runCount; ++i) {
        const qint32 start = R.ReadInt32();
        const qint32 length = R.ReadInt32();
        TvqFontStyles styles = 0;
        bool known = true;
        if (AVersion >= 5) {
            const qint32 code = R.ReadInt32();
            known = code >= -1 && code <= fsStrikeOut; // other codes are never written: ignore them
            styles = TvqRTStylesMgr::SingleFontStyleDecode(code);
        } else {
            const QString name = R.ReadString();
            const TvqRTStylePtr s = FDocument ? FDocument->StyleMgr().StyleByName(name) : nullptr;
            // Before version 5 a run names a style and takes its font style; an unknown name, or a
            // style without font style, is skipped.
            known = s && s->Font.Style != 0;
            styles = s ? s->Font.Style : TvqFontStyles(0);
        }
        const TvqVector range = ClampRange(start, length, textLen);
        // Empty or out-of-range runs are dropped. Example: start 8, length 4, a 10-character
        // record text and pos 5 give [13, 15).
        if (known && range.Length() > 0)
            records.push_back({{range.VFrom + pos, range.VTo + pos}, styles});
    }
    // Runs as this program writes them come in order behind every run the paragraph has: each is
    // an append. Any other order goes through a tree so that hostile bytes stay n log n.
    bool ordered = true;
    // Example: with existing runs ending at 6, records [6, 8) then [9, 12) are ordered, while [9,
    // 12) then [6, 8) are not, since 6 < 12.
    qint32 end = FRuns.empty() ? 0 : FRuns.back().EndPos();
    for (const auto& [range, styles] : records) {
        ordered = ordered && range.VFrom >= end;
        end = range.VTo;
    }
    if (ordered) {
        // In order, each ApplyFontStyle call works at the end of the vector.
        for (const auto& [range, styles] : records)
            ApplyFontStyle(styles, range);
    } else {
        // Keyed by start position, unique because non-empty runs are disjoint; walking the tree
        // yields the runs sorted again.
        std::map<qint32, TvqRTRun> tree;
        for (const TvqRTRun& r : FRuns)
            tree.emplace(r.Pos, r);
        for (const auto& [range, styles] : records)
            ApplyRunToMap(tree, RunFlagFor(styles), range);
        FRuns.clear();
        FRuns.reserve(tree.size());
        for (const auto& [p, r] : tree)
            FRuns.push_back(r);
    }

    // A meta record's minimum is 13 bytes: three int32 and a string.
    const qint32 metaCount = R.ReadCount(13);
    for (qint32 i = 0; i < metaCount; ++i) {
        const qint32 type = R.ReadInt32();
        const qint32 start = R.ReadInt32();
        const qint32 length = R.ReadInt32();
        const QString metaText = R.ReadString();
        const TvqVector range = ClampRange(start, length, textLen);
        if (range.Length() > 0)
            AddMeta(type, range.VFrom + pos, range.Length(), metaText);
    }

    // Opacity is recomputed from the attributes and weight read above.
    UpdateOpacity();
    ReportChange();
}
