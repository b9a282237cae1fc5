/*
 * Lays out items left to right in lines that wrap where the width runs out. Arrange is the one
 * pass behind both heightForWidth, which only measures, and setGeometry, which places the items.
 * Each line is gathered first, and its items are then centred vertically on the line's tallest
 * height. The layout owns the items in FItems: addItem appends them, takeAt removes them, and both
 * invalidate the cached geometry. sizeHint asks for a single line while minimumSize asks only for
 * the widest item, so a narrow parent makes the layout wrap rather than grow.
 */
#include "ui/FlowLayout.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace {

// A row of buttons that wraps itself is as high as the width it gets makes it.
int HeightAt(const QLayoutItem* AItem, int AWidth) {
    return AItem->hasHeightForWidth() ? AItem->heightForWidth(AWidth) : AItem->sizeHint().height();
}

} // namespace

TvqFlowLayout::TvqFlowLayout(QWidget* AParent, int ASpacing) : QLayout(AParent) {
    if (ASpacing >= 0)
        setSpacing(ASpacing);
}

TvqFlowLayout::~TvqFlowLayout() {
    // takeAt returns null once the list is empty, which ends the loop; the layout deletes every
    // item it still holds.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TvqFlowLayout::addItem(QLayoutItem* AItem) {
    FItems.append(AItem);
    invalidate();
}

int TvqFlowLayout::count() const {
    return int(FItems.size());
}

QLayoutItem* TvqFlowLayout::itemAt(int AIndex) const {
    return AIndex >= 0 && AIndex < FItems.size() ? FItems.at(AIndex) : nullptr;
}

QLayoutItem* TvqFlowLayout::takeAt(int AIndex) {
    if (AIndex < 0 || AIndex >= FItems.size())
        return nullptr;
    QLayoutItem* item = FItems.takeAt(AIndex);
    invalidate();
    return item;
}

Qt::Orientations TvqFlowLayout::expandingDirections() const {
    // With no expanding direction the layout asks for no spare space, and items keep at most their
    // hinted widths.
    return {};
}

bool TvqFlowLayout::hasHeightForWidth() const {
    return true;
}

int TvqFlowLayout::heightForWidth(int AWidth) const {
    // The height of 0 is never read: measuring uses only the width and the left and top edges, and
    // sets no geometry.
    return Arrange(QRect(0, 0, AWidth, 0), true);
}

QSize TvqFlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : FItems)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TvqFlowLayout::sizeHint() const {
    // Everything on one line.
    int width = 0, height = 0, shown = 0;
    for (const QLayoutItem* item : FItems) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        width += s.width();
        height = std::max(height, s.height());
        ++shown;
    }
    // Spacing goes only between shown items: three items 50 wide with spacing 6 give 3*50 + 2*6 =
    // 162, before margins.
    if (shown > 1)
        width += (shown - 1) * HorizontalSpacing();
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void TvqFlowLayout::setGeometry(const QRect& ARect) {
    QLayout::setGeometry(ARect);
    Arrange(ARect, false);
}

int TvqFlowLayout::HorizontalSpacing() const {
    if (spacing() >= 0)
        return spacing();
    const QWidget* w = parentWidget();
    // Without a fixed spacing the parent's style supplies it; with no parent, or a negative
    // metric, 6 pixels is used.
    const int s = w ? w->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, w) : -1;
    return s >= 0 ? s : 6;
}

int TvqFlowLayout::VerticalSpacing() const {
    if (spacing() >= 0)
        return spacing();
    const QWidget* w = parentWidget();
    const int s = w ? w->style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, w) : -1;
    return s >= 0 ? s : 6;
}

int TvqFlowLayout::Arrange(const QRect& ARect, bool AMeasure) const {
    const QRect area = ARect.marginsRemoved(contentsMargins());
    const int across = HorizontalSpacing(), down = VerticalSpacing();
    int y = area.top();
    // One line at a time, so that the items of a line can be centred on its height.
    int first = 0;
    while (first < FItems.size()) {
        int x = area.left(), lineHeight = 0, last = first;
        for (; last < FItems.size(); ++last) {
            const QLayoutItem* item = FItems.at(last);
            if (item->isEmpty())
                continue;
            // An item gets its hinted width, cut to the area width but never below its own
            // minimum. Hint 300, minimum 80 and area 200 give 200; with a minimum of 250 the item
            // gets 250 and overflows the area.
            const int w =
                std::min(item->sizeHint().width(), std::max(item->minimumSize().width(), area.width()));
            // The first shown item of a line always goes on it, even when too wide, so every line
            // holds at least one item and the outer loop always moves on.
            if (x > area.left() && x + w > area.left() + area.width())
                break;
            x += w + across;
            lineHeight = std::max(lineHeight, HeightAt(item, w));
        }
        if (lineHeight == 0 && last >= FItems.size())
            break; // only hidden items were left
        if (!AMeasure) {
            x = area.left();
            for (int i = first; i < last; ++i) {
                QLayoutItem* item = FItems.at(i);
                if (item->isEmpty())
                    continue;
                const int w =
                    std::min(item->sizeHint().width(), std::max(item->minimumSize().width(), area.width()));
                const int h = std::min(HeightAt(item, w), lineHeight);
                item->setGeometry(QRect(x, y + (lineHeight - h) / 2, w, h));
                x += w + across;
            }
        }
        y += lineHeight + down;
        first = last;
    }
    // y ends one vertical spacing past the last line, so that spacing is taken back; when no line
    // was laid out, the used height is 0.
    const int used = y > area.top() ? y - down - area.top() : 0;
    const QMargins m = contentsMargins();
    return used + m.top() + m.bottom();
}
