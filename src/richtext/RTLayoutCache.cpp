/*
 * Keeps one entry per document paragraph, in document order, holding its text height and, when
 * needed, a built QTextLayout. Entries start with a height estimated from font metrics and text
 * length; Ensure builds the real layout, replaces the estimate and keeps FUnmeasured and FLive
 * counting unmeasured entries and built layouts. PlaceFrom writes each paragraph's VPos as the
 * running sum of Step, and ParaAt searches those tops. UpdateMetrics turns meta ranges into
 * rectangles in document coordinates and keeps them in step with rebuilds and moves. Insert,
 * Remove and Move must mirror the document's paragraph list, because IndexOf checks an entry at
 * the paragraph's own number.
 */
#include "richtext/RTLayoutCache.h"

#include "richtext/RTStylesMgr.h"

#include <QFontMetricsF>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace {

// Line breaks inside a paragraph are stored as carriage returns; the layout breaks a line at
// U+2028 and keeps one position a character, so positions map one to one.
QString LayoutText(const QString& AText) {
    QString text = AText;
    text.replace(QLatin1Char('\r'), QChar(0x2028));
    return text;
}

// The one key shared by FFonts, FLineHeights and FAverageWidths.
QString FontKey(const TvqRTFont& AFont) {
    return AFont.Family + QLatin1Char('|') + QString::number(AFont.Size) + QLatin1Char('|') +
           QString::number(AFont.Style);
}

TvqRTFont ModelFont(const TvqRTPara& APara) {
    if (const TvqRTStylePtr& s = APara.Style())
        return s->Font;
    return TvqRTFont{vqDefaultFontFamily, vqDefaultFontSize, 0};
}

} // namespace

int TvqRTLayoutCache::IndexOf(const TvqRTPara* APara) const {
    // Returns -1 unless the entry at the paragraph's own number holds that same pointer, so a
    // paragraph not in the list, or out of step with it, is not found.
    const int index = APara ? APara->AskParaNo() : -1;
    if (index >= 0 && index < Count() && FEntries[size_t(index)].Para == APara)
        return index;
    return -1;
}

void TvqRTLayoutCache::Insert(int AIndex, const std::vector<TvqRTPara*>& AParas) {
    std::vector<TEntry> added(AParas.size());
    for (size_t i = 0; i < AParas.size(); ++i) {
        added[i].Para = AParas[i];
        added[i].TextHeight = Estimate(*AParas[i]);
    }
    // New entries have no layout and only an estimated height, so each counts as unmeasured.
    FUnmeasured += int(added.size());
    FEntries.insert(FEntries.begin() + AIndex, std::make_move_iterator(added.begin()),
                    std::make_move_iterator(added.end()));
}

void TvqRTLayoutCache::Remove(int AIndex, int ACount) {
    // The counters are adjusted before the erase, while the entries can still be read.
    for (int i = AIndex; i < AIndex + ACount; ++i) {
        if (FEntries[size_t(i)].Layout)
            --FLive;
        if (!FEntries[size_t(i)].Measured)
            --FUnmeasured;
    }
    FEntries.erase(FEntries.begin() + AIndex, FEntries.begin() + AIndex + ACount);
}

void TvqRTLayoutCache::Move(int AFrom, int ATo) {
    // Only the order changes; the layout, height and counters go along with the entry.
    TEntry e = std::move(FEntries[size_t(AFrom)]);
    FEntries.erase(FEntries.begin() + AFrom);
    FEntries.insert(FEntries.begin() + ATo, std::move(e));
}

bool TvqRTLayoutCache::SetInnerWidth(float AWidth) {
    // An exact comparison: an equal width keeps every layout. Otherwise each entry becomes
    // unmeasured, and its TextHeight keeps the old value until it is built again.
    if (AWidth == FInnerWidth)
        return false;
    FInnerWidth = AWidth;
    for (int i = 0; i < Count(); ++i)
        Invalidate(i);
    return true;
}

float TvqRTLayoutCache::WrapWidth(const TvqRTPara& APara) const {
    // A text area narrower than the indent still lays out one character a line, never a hang.
    return std::max(FInnerWidth - float(APara.Indent()), 1.0f);
}

QFont TvqRTLayoutCache::FontFor(const TvqRTFont& AFont) const {
    const QString key = FontKey(AFont);
    auto it = FFonts.constFind(key);
    if (it != FFonts.constEnd())
        return *it;
    QFont f(AFont.Family);
    // Sizes are rounded to whole pixels with a minimum of 1, so a size of 0.4 gives 1.
    f.setPixelSize(std::max(1, int(std::lround(AFont.Size))));
    f.setBold(AFont.Style & vqFontStyleBit(fsBold));
    f.setItalic(AFont.Style & vqFontStyleBit(fsItalic));
    f.setUnderline(AFont.Style & vqFontStyleBit(fsUnderline));
    f.setStrikeOut(AFont.Style & vqFontStyleBit(fsStrikeOut));
    FFonts.insert(key, f);
    return f;
}

QFont TvqRTLayoutCache::ParaFont(const TvqRTPara& APara) const {
    return FontFor(ModelFont(APara));
}

QColor TvqRTLayoutCache::ParaColor(const TvqRTPara& APara) {
    const quint32 argb = APara.Style() ? APara.Style()->Color : vqDefaultFontColor;
    return QColor::fromRgba(argb);
}

std::unique_ptr<QTextLayout> TvqRTLayoutCache::BuildLayout(const TvqRTPara& APara) const {
    // The paragraph style's font is the base; each run overrides its range with the font the style
    // manager gives for the style name and the run's flag.
    auto layout = std::make_unique<QTextLayout>(LayoutText(APara.GetText()), ParaFont(APara));
    QTextOption option;
    switch (APara.Alignment()) {
    case taCenter:
        option.setAlignment(Qt::AlignHCenter);
        break;
    case taTrailing:
        option.setAlignment(Qt::AlignRight);
        break;
    default:
        option.setAlignment(Qt::AlignLeft);
    }
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);

    QList<QTextLayout::FormatRange> formats;
    if (!APara.Runs().empty()) {
        const QString styleName = APara.StyleName();
        formats.reserve(qsizetype(APara.Runs().size()));
        for (const TvqRTRun& r : APara.Runs()) {
            QTextLayout::FormatRange range;
            range.start = r.Pos;
            range.length = r.Length;
            range.format.setFont(FontFor(FStyles.GetStyledFont(styleName, r.Flag)));
            formats.append(range);
        }
    }
    if (&APara == FPreeditPara && !FPreeditText.isEmpty()) {
        layout->setPreeditArea(FPreeditPos, FPreeditText);
        // Formats name positions of the text with the pre-edit in it.
        for (QTextLayout::FormatRange& f : formats) {
            if (f.start >= FPreeditPos)
                f.start += int(FPreeditText.size());
            else if (f.start + f.length > FPreeditPos)
                f.length += int(FPreeditText.size());
        }
        // Pre-edit formats are relative to the pre-edit's start, so each is shifted by
        // FPreeditPos.
        for (QTextLayout::FormatRange f : FPreeditFormats) {
            f.start += FPreeditPos;
            formats.append(f);
        }
    }
    if (!formats.isEmpty())
        layout->setFormats(formats);

    const qreal width = WrapWidth(APara);
    qreal y = 0;
    layout->beginLayout();
    // Lines are stacked top to bottom at the paragraph's indent, so y ends as the paragraph's text
    // height.
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(APara.Indent(), y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

QTextLayout* TvqRTLayoutCache::Ensure(int AIndex) {
    TEntry& e = FEntries[size_t(AIndex)];
    if (!e.Layout) {
        e.Layout = BuildLayout(*e.Para);
        // The build number lets UpdateMetrics tell when its rectangles were made from an older
        // layout.
        e.Build = ++FBuilds;
        ++FLive;
        float h = 0.0f;
        // The height is the bottom of the last line, or 0 when the layout has no lines.
        if (const int n = e.Layout->lineCount(); n > 0) {
            const QTextLine last = e.Layout->lineAt(n - 1);
            h = float(last.y() + last.height());
        }
        e.TextHeight = h;
        if (!e.Measured)
            --FUnmeasured;
        e.Measured = true;
    }
    return e.Layout.get();
}

// Builds only an unmeasured entry, and returns true only when the real height differs from the
// estimate, so callers know whether the positions below need placing again.
bool TvqRTLayoutCache::Measure(int AIndex) {
    TEntry& e = FEntries[size_t(AIndex)];
    if (e.Measured)
        return false;
    const float before = e.TextHeight;
    Ensure(AIndex);
    return e.TextHeight != before;
}

void TvqRTLayoutCache::Invalidate(int AIndex) {
    // Drop alone frees the layout and keeps the height as measured; Invalidate also marks the
    // height stale.
    Drop(AIndex);
    TEntry& e = FEntries[size_t(AIndex)];
    if (e.Measured)
        ++FUnmeasured;
    e.Measured = false;
}

void TvqRTLayoutCache::Drop(int AIndex) {
    TEntry& e = FEntries[size_t(AIndex)];
    if (e.Layout) {
        e.Layout.reset();
        --FLive;
    }
}

// Example: a line height of 16, an average width of 8 and a wrap width of 200 give 25 characters a
// line. Sixty characters with one '\r' give ceil(60/25) = 3 lines plus 1, and 4 × 16 = 64.
float TvqRTLayoutCache::Estimate(const TvqRTPara& APara) {
    const TvqRTFont model = ModelFont(APara);
    const QString key = FontKey(model);
    auto it = FLineHeights.constFind(key);
    if (it == FLineHeights.constEnd()) {
        const QFontMetricsF fm(FontFor(model));
        it = FLineHeights.insert(key, fm.height());
        // The average width is at least 1, so the division below never divides by zero.
        FAverageWidths.insert(key, std::max<qreal>(fm.averageCharWidth(), 1.0));
    }
    const qreal line = *it;
    const qreal perLine = std::max<qreal>(std::floor(WrapWidth(APara) / FAverageWidths.value(key)), 1.0);
    const QString text = APara.GetText();
    const qreal lines = std::max<qreal>(std::ceil(qreal(text.size()) / perLine), 1.0) + text.count(u'\r');
    return float(lines * line);
}

float TvqRTLayoutCache::Step(int AIndex) const {
    const TEntry& e = FEntries[size_t(AIndex)];
    // A hidden paragraph takes no height, so it shares its top with the next one.
    if (e.Para->IsHidden())
        return 0.0f;
    const float full = e.TextHeight + SpaceAfter;
    // An empty paragraph takes half its full step, rounded down: a height of 16 and SpaceAfter 6
    // give 11.
    return e.Para->HasText() ? full : std::floor(full / 2.0f);
}

void TvqRTLayoutCache::PlaceFrom(int AFrom) {
    if (AFrom < 0)
        AFrom = 0;
    float y = 0.0f;
    // Placing starts below the previous paragraph, which must already be placed. An AFrom past the
    // end places nothing.
    if (AFrom > 0 && AFrom <= Count())
        y = FEntries[size_t(AFrom - 1)].Para->VPos() + Step(AFrom - 1);
    for (int i = AFrom; i < Count(); ++i) {
        TEntry& e = FEntries[size_t(i)];
        e.Para->SetVPos(y);
        e.PlacedStep = Step(i);
        y += e.PlacedStep;
    }
}

float TvqRTLayoutCache::Bottom() const {
    if (FEntries.empty())
        return 0.0f;
    return FEntries.back().Para->VPos() + Step(Count() - 1);
}

// The binary search needs tops that never decrease, which PlaceFrom guarantees; an AY above the
// first top or below the last bottom gives -1.
int TvqRTLayoutCache::ParaAt(float AY) const {
    // Tops never decrease: the first paragraph whose bottom lies below AY is the candidate.
    auto it = std::upper_bound(FEntries.begin(), FEntries.end(), AY,
                               [](float y, const TEntry& e) { return y < e.Para->VPos(); });
    // Hidden (zero-height) paragraphs share their top with the next one: walk back to the first.
    int i = int(it - FEntries.begin()) - 1;
    while (i > 0 && FEntries[size_t(i - 1)].Para->VPos() == FEntries[size_t(i)].Para->VPos())
        --i;
    for (; i >= 0 && i < Count(); ++i) {
        const float top = FEntries[size_t(i)].Para->VPos();
        if (top > AY)
            break;
        if (AY < top + Step(i))
            return i;
    }
    return -1;
}

// A non-empty range that starts exactly where a wrapped line ends skips that line and starts on
// the next. An empty range, such as a caret, gives one zero-width rectangle on the first line
// containing it.
QList<QRectF> TvqRTLayoutCache::RangeRects(const QTextLayout& ALayout, qint32 AFrom, qint32 ATo) {
    QList<QRectF> rects;
    for (int i = 0; i < ALayout.lineCount(); ++i) {
        const QTextLine line = ALayout.lineAt(i);
        const int start = line.textStart();
        const int end = start + line.textLength();
        const bool last = i == ALayout.lineCount() - 1;
        if (ATo < start || AFrom > end || (AFrom == end && !last && AFrom != ATo))
            continue;
        const qint32 from = std::max(AFrom, qint32(start));
        const qint32 to = std::min(ATo, qint32(end));
        qreal x1 = line.cursorToX(from);
        qreal x2 = line.cursorToX(to);
        if (x2 < x1)
            std::swap(x1, x2); // right-to-left text
        rects.append(QRectF(x1, line.y(), x2 - x1, line.height()));
        if (AFrom == ATo)
            break;
    }
    return rects;
}

// Rectangles are computed again only when the layout was rebuilt since they were last made.
// Otherwise they are shifted by the change in the paragraph's top; without a layout or earlier
// rectangles, nothing changes.
void TvqRTLayoutCache::UpdateMetrics(int AIndex) {
    TEntry& e = FEntries[size_t(AIndex)];
    TvqRTPara* p = e.Para;
    if (p->MetaCount() == 0)
        return;
    const float top = p->VPos();
    if (e.Layout && e.MetricBuild != e.Build) {
        for (int m = 0; m < p->MetaCount(); ++m) {
            TvqRTMeta* meta = p->GetMeta(m);
            QList<QRectF> rects =
                meta->FLength > 0 ? RangeRects(*e.Layout, meta->FPos, meta->EndPos()) : QList<QRectF>();
            for (QRectF& r : rects)
                r.translate(0, top);
            meta->FMetric = rects;
        }
        e.MetricBuild = e.Build;
        e.MetricTop = top;
    } else if (e.MetricTop != top && e.MetricTop >= 0) {
        const float dy = top - e.MetricTop;
        for (int m = 0; m < p->MetaCount(); ++m)
            for (QRectF& r : p->GetMeta(m)->FMetric)
                r.translate(0, dy);
        e.MetricTop = top;
    }
}

// An empty AText clears the pre-edit. The old and the new paragraph are both invalidated, so one
// loses the pre-edit and the other gets it on the next Ensure.
void TvqRTLayoutCache::SetPreedit(const TvqRTPara* APara, qint32 APos, const QString& AText,
                                  const QList<QTextLayout::FormatRange>& AFormats) {
    const TvqRTPara* before = FPreeditPara;
    FPreeditPara = AText.isEmpty() ? nullptr : APara;
    FPreeditPos = APos;
    FPreeditText = AText;
    FPreeditFormats = AFormats;
    for (const TvqRTPara* p : {before, FPreeditPara})
        if (const int i = IndexOf(p); i >= 0)
            Invalidate(i);
}
