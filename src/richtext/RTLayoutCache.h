#pragma once

#include "richtext/RTPara.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QTextLayout>

#include <memory>
#include <vector>

class TvqRTStylesMgr;

// The paragraph layouts of one editor control: one QTextLayout a paragraph, built on demand and
// dropped again when the paragraph is far from the view, while its height is kept. The list follows
// the document's paragraphs through the structure calls of the view (Insert, Remove, Move).
//
// Heights are either measured (the layout was built at the current width) or estimated from the
// text's length; a paragraph's top (TvqRTPara::VPos) is the sum of the spaces of those before it.
// Layout coordinates are the paragraph's own: x from the text area's left (the indent included),
// y from the paragraph's top.
class TvqRTLayoutCache {
public:
    struct TEntry {
        TvqRTPara* Para = nullptr;
        std::unique_ptr<QTextLayout> Layout;
        float TextHeight = 0.0f; // the laid-out text's height, or its estimate
        bool Measured = false;   // TextHeight comes from a layout at the current width
        quint64 Build = 0;       // which build made Layout (meta rectangles follow it)
        quint64 MetricBuild = 0; // the build and top the metas' rectangles were computed for
        float MetricTop = -1.0f;
        float PlacedStep = -1.0f; // the space the paragraph had when the tops were last placed
    };

    // The space after every paragraph's text.
    static constexpr float SpaceAfter = 6.0f;

    explicit TvqRTLayoutCache(const TvqRTStylesMgr& AStyles) : FStyles(AStyles) {}

    int Count() const { return int(FEntries.size()); }
    TEntry& At(int AIndex) { return FEntries[size_t(AIndex)]; }
    const TEntry& At(int AIndex) const { return FEntries[size_t(AIndex)]; }
    int IndexOf(const TvqRTPara* APara) const;

    void Insert(int AIndex, const std::vector<TvqRTPara*>& AParas);
    void Remove(int AIndex, int ACount);
    void Move(int AFrom, int ATo);

    // The text area's width; a change makes every height an estimate again (layouts dropped).
    float InnerWidth() const { return FInnerWidth; }
    bool SetInnerWidth(float AWidth);
    // The wrap width of a paragraph: the text area's width less its indent.
    float WrapWidth(const TvqRTPara& APara) const;

    // The paragraph's layout at the current width, built when missing. Never null.
    QTextLayout* Ensure(int AIndex);
    // Builds the layout when the height is not measured; true when the height changed.
    bool Measure(int AIndex);
    // Drops the layout; the height stays as an estimate until measured again.
    void Invalidate(int AIndex);
    void Drop(int AIndex);
    // A cheap guess of the text's height from its length and the style's font.
    float Estimate(const TvqRTPara& APara);

    // The vertical space a paragraph takes: none when hidden, its text and the space after it, or
    // half of that (rounded down) when it is empty.
    float Step(int AIndex) const;
    // Whether the paragraph's space differs from the one the tops after it were placed with.
    bool StepMoved(int AIndex) const { return Step(AIndex) != At(AIndex).PlacedStep; }
    // Recomputes the tops from paragraph AFrom on.
    void PlaceFrom(int AFrom);
    float Bottom() const;
    // The first paragraph with Top <= AY < Top + Step, hidden ones included; -1 when none.
    int ParaAt(float AY) const;

    // The rectangles covering [AFrom, ATo) of a laid-out paragraph, in its own coordinates.
    static QList<QRectF> RangeRects(const QTextLayout& ALayout, qint32 AFrom, qint32 ATo);
    // Brings the metas' rectangles (document coordinates) up to the layout and the top.
    void UpdateMetrics(int AIndex);

    // The pre-edit of an input method, shown in paragraph APara's layout at APos; none with null.
    void SetPreedit(const TvqRTPara* APara, qint32 APos, const QString& AText,
                    const QList<QTextLayout::FormatRange>& AFormats);
    const TvqRTPara* PreeditPara() const { return FPreeditPara; }
    qint32 PreeditPos() const { return FPreeditPos; }
    const QString& PreeditText() const { return FPreeditText; }

    // How many layouts were built (for tests and benchmarks) and are alive now.
    quint64 Builds() const { return FBuilds; }
    int LiveLayouts() const { return FLive; }
    // Paragraphs whose height is still an estimate.
    int Unmeasured() const { return FUnmeasured; }

    QFont FontFor(const TvqRTFont& AFont) const;
    // The style's font and colour, with the defaults when the paragraph has no style.
    QFont ParaFont(const TvqRTPara& APara) const;
    static QColor ParaColor(const TvqRTPara& APara);

private:
    std::unique_ptr<QTextLayout> BuildLayout(const TvqRTPara& APara) const;

    const TvqRTStylesMgr& FStyles;
    std::vector<TEntry> FEntries;
    float FInnerWidth = 0.0f;
    quint64 FBuilds = 0;
    int FLive = 0;
    int FUnmeasured = 0;
    mutable QHash<QString, QFont> FFonts;
    mutable QHash<QString, qreal> FLineHeights;   // by font key
    mutable QHash<QString, qreal> FAverageWidths; // by font key
    const TvqRTPara* FPreeditPara = nullptr;
    qint32 FPreeditPos = 0;
    QString FPreeditText;
    QList<QTextLayout::FormatRange> FPreeditFormats;
};
