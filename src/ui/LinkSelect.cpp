/*
 * Offers the note link types allowed between two note type constraints in a modal list and returns
 * the one chosen. Entries walks the NoteLinkInfos table by type and direction and keeps each pair
 * whose from and to constraints fit. SelectLinkForNote fills the list with these pairs and stores
 * the type, direction and translated comment in item roles, which the delegate draws as two lines.
 * It then sizes the window to the number of entries and runs the dialog; double-clicking an item
 * accepts it.
 */
#include "ui/LinkSelect.h"

#include "ui/SpeedButtonVM.h"

#include "core/LocaleMgr.h"

#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Roles past Qt::UserRole hold each item's link type, its direction (1 is the reverse direction)
// and its translated comment.
enum : int { RoleType = Qt::UserRole + 1, RoleDirection, RoleComment };

// ntcAny on either side matches anything: an entry limited to one type fits a wanted ntcAny, and
// an ntcAny entry fits any wanted type.
bool Fits(TNoteTypeConstraint AEntry, TNoteTypeConstraint AWanted) {
    return AEntry == ntcAny || AWanted == ntcAny || AEntry == AWanted;
}

// Two lines an entry: the name in bold, the description below in grey, both indented further for
// the reverse direction.
class TTitleCommentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // Every row has the same fixed size, matching the size hint set on each item and the
        // list's uniform item sizes.
        return {TfLinkSelect::WindowWidth - 40, TfLinkSelect::ItemHeight};
    }

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
               const QModelIndex& AIndex) const override {
        QStyleOptionViewItem opt = AOption;
        initStyleOption(&opt, AIndex);
        // The text is cleared so the style draws only the background and selection; the two lines
        // are then drawn by hand.
        opt.text.clear();
        const QWidget* w = opt.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, APainter, w);
        const bool reverse = AIndex.data(RoleDirection).toInt() == 1;
        const QRect r = opt.rect;
        const bool selected = opt.state & QStyle::State_Selected;
        const QPalette::ColorGroup group =
            opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        APainter->save();
        QFont title = opt.font;
        title.setBold(true);
        APainter->setFont(title);
        APainter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        const int titleLeft = reverse ? 12 : 4;
        APainter->drawText(
            QRect(r.left() + titleLeft, r.top() + 2, r.width() - titleLeft - 4, r.height() / 2 - 2),
            Qt::AlignLeft | Qt::AlignVCenter, AIndex.data(Qt::DisplayRole).toString());
        QFont comment = opt.font;
        // The comment font is 85% of the item font but never below 6 points: 10 points gives 8.5.
        comment.setPointSizeF(std::max(6.0, comment.pointSizeF() * 0.85));
        APainter->setFont(comment);
        QColor c = opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        c.setAlphaF(0.7f);
        APainter->setPen(c);
        const int commentLeft = reverse ? 24 : 16;
        const QString text = AIndex.data(RoleComment).toString();
        const QFontMetrics fm(comment);
        // The comment fills the lower half of the row and is elided on the right to the width left
        // after its indent.
        APainter->drawText(QRect(r.left() + commentLeft, r.top() + r.height() / 2,
                                 r.width() - commentLeft - 4, r.height() / 2 - 2),
                           Qt::AlignLeft | Qt::AlignVCenter,
                           fm.elidedText(text, Qt::ElideRight, r.width() - commentLeft - 4));
        APainter->restore();
    }
};

} // namespace

TfLinkSelect::TfLinkSelect(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("TfLinkSelect"));
    setWindowTitle(t(QStringLiteral("Select a link type")));
    setAccessibleName(windowTitle());
    // The starting height fits 12 rows of 40; SelectLinkForNote resizes the window to the real
    // count.
    resize(WindowWidth, 40 * 12 + ExtraHeight);
    FList = new QListWidget(this);
    FList->setObjectName(QStringLiteral("lbLinks"));
    FList->setAccessibleName(t(QStringLiteral("Link types")));
    FList->setItemDelegate(new TTitleCommentDelegate(FList));
    FList->setUniformItemSizes(true);
    TSpeedButtonVM::LayOutSelector(this, FList, 8);
    connect(FList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

TfLinkSelect::~TfLinkSelect() = default;

std::vector<TLinkInfo> TfLinkSelect::Entries(TNoteTypeConstraint AFrom, TNoteTypeConstraint ATo) {
    std::vector<TLinkInfo> out;
    for (int type = 0; type < vqNoteLinkTypeCount; ++type) {
        // Version links are never offered.
        if (type == nltVersion)
            continue;
        for (int dir = 0; dir < 2; ++dir) {
            // Related links are listed in one direction only.
            if (dir == 1 && type == nltRelated)
                continue;
            const TNoteLinkInfo& info = NoteLinkInfos[type][dir];
            if (Fits(info.FromType, AFrom) && Fits(info.ToType, ATo))
                out.push_back({TNoteLinkType(type), dir});
        }
    }
    return out;
}

std::optional<TLinkInfo> TfLinkSelect::SelectLinkForNote(TNoteTypeConstraint AFrom, TNoteTypeConstraint ATo) {
    // The list is refilled at every call, so one dialog can serve repeated choices.
    FList->clear();
    const std::vector<TLinkInfo> entries = Entries(AFrom, ATo);
    for (const TLinkInfo& e : entries) {
        auto* item = new QListWidgetItem(TNoteLink::NameWithDirection(e.LinkType, e.Direction), FList);
        const QString comment = t(QString::fromLatin1(NoteLinkInfos[e.LinkType][e.Direction].Comment));
        item->setData(RoleType, int(e.LinkType));
        item->setData(RoleDirection, e.Direction);
        item->setData(RoleComment, comment);
        item->setData(Qt::AccessibleDescriptionRole, comment);
        item->setSizeHint(QSize(WindowWidth - 40, ItemHeight));
        // The forward related link is preselected when it fits the constraints.
        if (e == TLinkInfo{nltRelated, 0})
            FList->setCurrentItem(item);
    }
    // With 5 entries the window is 5 * ItemHeight + ExtraHeight high.
    resize(WindowWidth, ItemHeight * int(entries.size()) + ExtraHeight);
    FList->setFocus();
    std::optional<TLinkInfo> result;
    // Any close other than accept, or an accept with nothing selected, returns an empty optional.
    if (exec() == QDialog::Accepted) {
        const QList<QListWidgetItem*> selected = FList->selectedItems();
        if (!selected.isEmpty())
            result = TLinkInfo{TNoteLinkType(selected.front()->data(RoleType).toInt()),
                               selected.front()->data(RoleDirection).toInt()};
    }
    return result;
}
