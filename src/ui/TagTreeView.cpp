/*
 * Shows a TvqTagTree's filter proxy in a QTreeView that uses the tree's own selection model, so
 * selection state lives in the tree and not in the view. The view answers the tree's
 * RevealRequested and ExpandAllRequested signals by opening nodes and repainting. A local delegate
 * paints each tag's colour as a framed square. After SetDropPrepared(true), drag events skip
 * QTreeView's handling: DragOver opens the node under the pointer and scrolls near the edges, and
 * the OnCanDrop and OnDrop callbacks decide on and carry out the drop.
 */
#include "ui/TagTreeView.h"

#include "core/LocaleMgr.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

namespace {

// Draws the colour swatch itself: a rounded square framed in grey, at the painter's resolution
// (sharp on dense screens); a tag without colour keeps an empty frame so that names line up.
class TTagNodeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints the row with its icon cleared, then draws the swatch over the decoration rectangle
    // the style reserved for it.
    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
               const QModelIndex& AIndex) const override {
        QStyleOptionViewItem opt = AOption;
        initStyleOption(&opt, AIndex);
        const QColor color = AIndex.data(TTagTreeModel::ColorRole).value<QColor>();
        // Let the style draw everything but the decoration, then the swatch in its place.
        opt.icon = QIcon();
        // Setting HasDecoration keeps a decoration rectangle even with no icon, so every name
        // starts at the same x position.
        opt.features |= QStyleOptionViewItem::HasDecoration;
        QStyledItemDelegate::paint(APainter, opt, AIndex);
        const QWidget* w = opt.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        QRectF r = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, w);
        // With the 14x14 decoration size set below, the side is 12; the 2 pixels left over form a
        // margin around the frame.
        const qreal side = std::min(r.width(), r.height()) - 2;
        // A rectangle too small to hold a visible frame gets no swatch at all.
        if (side <= 2)
            return;
        r = QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
        APainter->save();
        APainter->setRenderHint(QPainter::Antialiasing);
        APainter->setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
        APainter->setBrush(color.isValid() ? QBrush(color) : QBrush(Qt::NoBrush));
        // The half-pixel inset puts the 1-pixel pen on whole pixels, so a 12-pixel square is drawn
        // as an 11-pixel outline with crisp edges.
        APainter->drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        APainter->restore();
    }

protected:
    // Fixes the decoration size for every row, which reserves room for the swatch whatever icon
    // the model provides.
    void initStyleOption(QStyleOptionViewItem* AOption, const QModelIndex& AIndex) const override {
        QStyledItemDelegate::initStyleOption(AOption, AIndex);
        AOption->decorationSize = QSize(14, 14);
    }
};

} // namespace

TvqTagTreeView::TvqTagTreeView(TTagMgr& ATags, TNoteMgr* ANotes, QWidget* AParent)
    : QTreeView(AParent), FTree(new TvqTagTree(ATags, ANotes, this)) {
    setObjectName(QStringLiteral("tvTags"));
    setAccessibleName(t(QStringLiteral("Tags")));
    setHeaderHidden(true);
    // Every row has the same height: the view never measures rows it does not paint.
    setUniformRowHeights(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new TTagNodeDelegate(this));
    setModel(&FTree->Proxy());
    // setModel makes a selection model of its own. It is swapped for the tree's model, and the
    // unused one is deleted unless it already is the tree's.
    QItemSelectionModel* own = selectionModel();
    setSelectionModel(&FTree->Selection());
    if (own != &FTree->Selection())
        delete own;
    connect(FTree, &TvqTagTree::RevealRequested, this, &TvqTagTreeView::Reveal);
    // Expands every node, then repaints the viewport so the newly opened rows show at once.
    connect(FTree, &TvqTagTree::ExpandAllRequested, this, [this] {
        expandAll();
        viewport()->update();
    });
}

TvqTagTreeView::~TvqTagTreeView() {
    // The selection model belongs to the tree; the view must not use it while going.
    setModel(nullptr);
}

// Opens each ancestor with the view's signals blocked, so no expanded signal fires for them, then
// scrolls the node into view. An invalid index does nothing.
void TvqTagTreeView::Reveal(const QModelIndex& AIndex) {
    if (!AIndex.isValid())
        return;
    {
        const QSignalBlocker block(this);
        for (QModelIndex p = AIndex.parent(); p.isValid(); p = p.parent())
            expand(p);
    }
    scrollTo(AIndex);
    viewport()->update();
}

void TvqTagTreeView::SetDropPrepared(bool AValue) {
    FDropPrepared = AValue;
    setAcceptDrops(AValue);
    viewport()->setAcceptDrops(AValue);
    // The drop indicator is hidden while prepared, so no line is drawn between rows during a drag.
    setDropIndicatorShown(!AValue);
    setDragDropMode(AValue ? QAbstractItemView::DragDrop : QAbstractItemView::NoDragDrop);
    // The tree scrolls by itself while dragging; the view's own scrolling would fight it.
    setAutoScroll(!AValue);
}

// For example, with a viewport 480 pixels high, a point below y 384 scrolls down by DragScrollStep
// and one above y 96 scrolls up. An index outside any row does nothing, including no scrolling.
void TvqTagTreeView::DragOver(QPoint AViewportPos) {
    const QModelIndex index = indexAt(AViewportPos);
    if (!index.isValid())
        return;
    {
        const QSignalBlocker block(this);
        expand(index);
    }
    const int h = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    if (AViewportPos.y() > 0.8 * h)
        bar->setValue(bar->value() + DragScrollStep);
    else if (AViewportPos.y() < 0.2 * h)
        bar->setValue(bar->value() - DragScrollStep);
}

// Once prepared, every entering drag is accepted so that move events keep arriving; the real
// decision is made for each node in dragMoveEvent.
void TvqTagTreeView::dragEnterEvent(QDragEnterEvent* AEvent) {
    if (!FDropPrepared) {
        QTreeView::dragEnterEvent(AEvent);
        return;
    }
    AEvent->acceptProposedAction();
}

void TvqTagTreeView::dragMoveEvent(QDragMoveEvent* AEvent) {
    if (!FDropPrepared) {
        QTreeView::dragMoveEvent(AEvent);
        return;
    }
    const QPoint pos = AEvent->position().toPoint();
    DragOver(pos);
    const QModelIndex index = indexAt(pos);
    // With OnCanDrop unset, every position is ignored, so nothing can be dropped until a callback
    // is installed.
    if (index.isValid() && OnCanDrop && OnCanDrop(index, AEvent->mimeData()))
        AEvent->acceptProposedAction();
    else
        AEvent->ignore();
}

void TvqTagTreeView::dropEvent(QDropEvent* AEvent) {
    if (!FDropPrepared) {
        QTreeView::dropEvent(AEvent);
        return;
    }
    const QModelIndex index = indexAt(AEvent->position().toPoint());
    // The test is made again at the drop point because the pointer may have moved since the last
    // move event. OnDrop is optional, so a drop can be accepted with no action taken.
    if (index.isValid() && OnCanDrop && OnCanDrop(index, AEvent->mimeData())) {
        AEvent->acceptProposedAction();
        if (OnDrop)
            OnDrop(index, AEvent->mimeData());
    } else {
        AEvent->ignore();
    }
}
