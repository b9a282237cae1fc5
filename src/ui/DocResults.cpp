/*
 * Shows the results of a note search as a list. TResultDelegate paints each row from the model's
 * TResultRowInfo: check box, tag bar, note picture, type picture, dates, stats badge, name and
 * infos. TvqResultListView turns Return, double clicks and clicks on the type picture or check box
 * into signals that carry the note key. TfDocResults stacks filter and sort buttons, a count line,
 * the list and a searching band. Before a filter or sort change it reads the current key, and
 * afterwards it selects that key again; FShowing keeps that reselection from raising
 * CurrentChanged.
 */
#include "ui/DocResults.h"

#include "core/DayCount.h"
#include "core/LocaleMgr.h"
#include "ui/FlowLayout.h"
#include "ui/Pictures.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// Pixel sizes shared by PaintRow and TypeRect; TypeRect repeats PaintRow's left-to-right sums, so
// a change to the row layout must be made in both or clicks on the type picture miss it.
constexpr int Margin = 4;
constexpr int StatsWidth = 44;
constexpr int TagBarWidth = 5;

// A band over the list while a search runs. A button, so that the keyboard reaches it too; its
// text and busy bar let the clicks through to it.
QPushButton* MakeBand(QWidget* AParent) {
    // The band is a child of this widget, not of the list, so it stays clickable while
    // SetSearching disables the list; it starts hidden.
    auto* band = new QPushButton(AParent);
    band->setObjectName(QStringLiteral("pnSearching"));
    // The same text serves as the accessible name, so a screen reader announces what a click does.
    const QString text = t(QStringLiteral("Searching notes... Click to cancel search"));
    band->setAccessibleName(text);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(12, 6, 12, 6);
    auto* label = new QLabel(text, band);
    // The label and the busy bar let mouse events pass so that every click on the band lands on
    // the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* busy = new QProgressBar(band);
    busy->setObjectName(QStringLiteral("pbSearching"));
    busy->setRange(0, 0); // busy: no known end
    busy->setTextVisible(false);
    busy->setFixedWidth(80);
    busy->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label, 1);
    row->addWidget(busy);
    band->setMinimumHeight(40);
    band->hide();
    return band;
}

} // namespace

// --- TResultDelegate -----------------------------------------------------------------------------

TResultDelegate::TResultDelegate(const TResultListModel& AModel, QObject* AParent)
    : QStyledItemDelegate(AParent), FModel(AModel) {}

// Every row has the same height, which fits the uniform item sizes set on TvqResultListView.
QSize TResultDelegate::sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex&) const {
    // The row takes the viewport's width as painted: a wide hint would only add a scroll bar.
    (void)AOption;
    return {100, TResultVM::ItemHeight};
}

// A square centred vertically at the row's left margin; for a 40-pixel row and a 16-pixel box, the
// top is 12 pixels below the row's top.
QRect TResultDelegate::CheckRect(const QRect& ARow) {
    return {ARow.left() + Margin, ARow.top() + (ARow.height() - CheckSize) / 2, CheckSize, CheckSize};
}

QRect TResultDelegate::TypeRect(const QRect& ARow) const {
    // Skips the check box (when shown), the tag bar and the note picture, each followed by Margin,
    // just as PaintRow advances x; mousePressEvent uses the same rectangle for hit tests.
    const int left = ARow.left() + Margin + (FCheckBoxes ? CheckSize + Margin : 0) + TagBarWidth + Margin +
                     PictureSize + Margin;
    return {left, ARow.top() + (ARow.height() - TypeSize) / 2, TypeSize, TypeSize};
}

QString TResultDelegate::EffectDateText(double ADays) {
    // The day count goes through VqDaysToDateTime; only the date is shown, in the current locale's
    // short format.
    return QLocale().toString(VqDaysToDateTime(ADays).date(), QLocale::ShortFormat);
}

QString TResultDelegate::LastModText(double ADays) {
    // Date and time, each in the locale's short format, joined by one space.
    const QDateTime dt = VqDaysToDateTime(ADays);
    return QLocale().toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           QLocale().toString(dt.time(), QLocale::ShortFormat);
}

QPixmap TResultDelegate::TypePixmap(const QString& AName, qreal ADpr) const {
    // Drawn once per name and density: an SVG rendered per row would dominate the scrolling.
    const QString key = AName + QLatin1Char('@') + QString::number(ADpr);
    auto it = FTypePictures.constFind(key);
    if (it != FTypePictures.constEnd())
        return *it;
    const QPixmap p = TvqPictures::Pixmap(AName, QSize(TypeSize, TypeSize), ADpr);
    FTypePictures.insert(key, p);
    return p;
}

void TResultDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
                            const QModelIndex& AIndex) const {
    // Saving and restoring around PaintRow keeps its pen, brush, font and hints from reaching the
    // next row, even when PaintRow throws.
    APainter->save();
    try {
        PaintRow(*APainter, AOption, AIndex);
    } catch (const std::exception&) {
        // A row that cannot be styled stays blank; the list goes on painting.
    }
    APainter->restore();
}

void TResultDelegate::PaintRow(QPainter& AP, const QStyleOptionViewItem& AOption,
                               const QModelIndex& AIndex) const {
    const TResultRowInfo* info = FModel.RowAt(AIndex.row());
    // A row without info paints nothing, not even its background.
    if (!info)
        return;
    const QRect r = AOption.rect;
    const bool selected = AOption.state & QStyle::State_Selected;
    const QPalette& pal = AOption.palette;
    // Selected rows get the highlight and odd rows the alternate base; even rows keep the view's
    // background.
    if (selected)
        AP.fillRect(r, pal.brush(QPalette::Highlight));
    else if (AIndex.row() % 2)
        AP.fillRect(r, pal.brush(QPalette::AlternateBase));
    const QColor text = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // The device's pixel ratio, or 1.0 without a device, lets pictures render sharp on dense
    // screens.
    const qreal dpr = AP.device() ? AP.device()->devicePixelRatioF() : 1.0;
    AP.setRenderHint(QPainter::Antialiasing);

    int x = r.left() + Margin;
    // The box shows the row's selection; there is no separate checked state, so ticking a box
    // means selecting the row.
    if (FCheckBoxes) {
        const QRect box = CheckRect(r);
        AP.setPen(text);
        AP.setBrush(Qt::NoBrush);
        // Shrinking by one pixel keeps the outline inside the box.
        AP.drawRect(box.adjusted(0, 0, -1, -1));
        if (selected) {
            QPainterPath tick;
            tick.moveTo(box.left() + 3, box.center().y());
            tick.lineTo(box.left() + 6, box.bottom() - 3);
            tick.lineTo(box.right() - 2, box.top() + 3);
            AP.drawPath(tick);
        }
        x += CheckSize + Margin;
    }
    // "tagrect": the primary tag's colour.
    if (info->TagColor != 0) {
        AP.setPen(Qt::NoPen);
        // Setting the alpha byte makes a colour stored without alpha draw opaque.
        AP.setBrush(QColor::fromRgba(info->TagColor | 0xFF000000u));
        AP.drawRoundedRect(QRect(x, r.top() + 4, TagBarWidth, r.height() - 8), 2, 2);
    }
    x += TagBarWidth + Margin;
    // "icon".
    if (NotePicture) {
        // NotePicture is optional, and a null pixmap is skipped; x is not advanced here because
        // TypeRect computes the type picture's place itself.
        const QPixmap pic = NotePicture(info->Key, QSize(PictureSize, PictureSize), dpr);
        if (!pic.isNull())
            AP.drawPixmap(QRect(x, r.top() + (r.height() - PictureSize) / 2, PictureSize, PictureSize), pic);
    }
    // "imgtype".
    const QRect typeRect = TypeRect(r);
    if (!info->Picture.isEmpty())
        AP.drawPixmap(typeRect, TypePixmap(info->Picture, dpr));
    // The text columns start two pixels past the margin after the type picture.
    x = typeRect.right() + Margin + 2;

    // "rightlayout": the dates; "statsrect" to its left.
    const int rightLeft = r.right() - TResultVM::RightLayoutWidth;
    QFont small = AOption.font;
    // The small font is 85% of the row font but at least 6 points: 10 points give 8.5. A font
    // sized in pixels reports -1 and so gets 6 points.
    small.setPointSizeF(std::max<qreal>(6, small.pointSizeF() * 0.85));
    QColor dim = text;
    // Secondary text uses the text colour at alpha 160 of 255.
    dim.setAlpha(160);
    AP.setFont(small);
    AP.setPen(dim);
    const QRect right(rightLeft, r.top() + 2, TResultVM::RightLayoutWidth - Margin, r.height() - 4);
    AP.drawText(right, Qt::AlignRight | Qt::AlignTop, EffectDateText(info->CreatedOn));
    AP.drawText(right, Qt::AlignRight | Qt::AlignBottom, LastModText(info->UpdatedOn));
    // The name and infos end before the dates, or before the stats badge when there is stats text.
    int textRight = rightLeft - Margin;
    if (!info->StatsText.isEmpty()) {
        // The badge is 18 pixels high, centred in the row, StatsWidth wide, and sits one margin
        // left of the dates.
        const QRect stats(rightLeft - StatsWidth - Margin, r.top() + (r.height() - 18) / 2, StatsWidth, 18);
        AP.setPen(Qt::NoPen);
        AP.setBrush(QColor(0x4C, 0xAF, 0x50));
        AP.drawRoundedRect(stats, 6, 6);
        AP.setPen(Qt::white);
        AP.drawText(stats, Qt::AlignCenter, info->StatsText);
        textRight = stats.left() - Margin;
    }

    // The name and "doctype".
    const int width = std::max(0, textRight - x);
    QFont bold = AOption.font;
    bold.setBold(true);
    AP.setFont(bold);
    AP.setPen(text);
    const QFontMetrics bm(bold);
    // The name is bold in the upper half, the infos small and dim in the lower half; both are
    // elided at the right to the same width.
    AP.drawText(QRect(x, r.top() + 3, width, r.height() / 2 - 2), Qt::AlignLeft | Qt::AlignVCenter,
                bm.elidedText(info->Name, Qt::ElideRight, width));
    AP.setFont(small);
    AP.setPen(dim);
    const QFontMetrics sm(small);
    AP.drawText(QRect(x, r.top() + r.height() / 2, width, r.height() / 2 - 3),
                Qt::AlignLeft | Qt::AlignVCenter, sm.elidedText(info->Infos, Qt::ElideRight, width));
}

// --- TvqResultListView ---------------------------------------------------------------------------

TvqResultListView::TvqResultListView(QWidget* AParent) : QListView(AParent) {
    setObjectName(QStringLiteral("lvResults"));
    setAccessibleName(t(QStringLiteral("Results")));
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlternatingRowColors(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    // A double click below the last row gives an invalid index and is ignored; otherwise the row's
    // 64-bit key is sent.
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex& AIndex) {
        if (AIndex.isValid())
            Q_EMIT ActivatedKey(AIndex.data(TResultListModel::KeyRole).toULongLong());
    });
}

void TvqResultListView::SetResultDelegate(TResultDelegate* ADelegate) {
    FDelegate = ADelegate;
    setItemDelegate(ADelegate);
}

void TvqResultListView::keyPressEvent(QKeyEvent* AEvent) {
    // Return or Enter on the current row activates it and is consumed; without a current row the
    // key goes to QListView.
    if ((AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        Q_EMIT ActivatedKey(currentIndex().data(TResultListModel::KeyRole).toULongLong());
        return;
    }
    QListView::keyPressEvent(AEvent);
}

void TvqResultListView::mousePressEvent(QMouseEvent* AEvent) {
    const QModelIndex index = indexAt(AEvent->position().toPoint());
    // Only left clicks on a row get the special areas; the type picture makes the row current and
    // sends TypeClicked instead of the normal press.
    if (index.isValid() && FDelegate && AEvent->button() == Qt::LeftButton) {
        const QRect row = visualRect(index);
        const QPoint pos = AEvent->position().toPoint();
        if (FDelegate->TypeRect(row).contains(pos)) {
            setCurrentIndex(index);
            Q_EMIT TypeClicked(index.data(TResultListModel::KeyRole).toULongLong());
            return;
        }
        // The box's hit area is two pixels wider on each side than the drawn box.
        if (FDelegate->CheckBoxes() && TResultDelegate::CheckRect(row).adjusted(-2, -2, 2, 2).contains(pos)) {
            // Ticking a box is a Ctrl+click: the other selected rows stay.
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::Toggle);
            return;
        }
    }
    QListView::mousePressEvent(AEvent);
}

// --- TfDocResults --------------------------------------------------------------------------------

TfDocResults::TfDocResults(TResultListModel& AModel, QWidget* AParent) : QWidget(AParent), FModel(AModel) {
    setObjectName(QStringLiteral("TfDocResults"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    // The filters stay together; the sort buttons wrap below them when the list is narrow.
    auto* bar = new TvqFlowLayout();
    auto* filterGroup = new QWidget(this);
    auto* filterRow = new QHBoxLayout(filterGroup);
    filterRow->setContentsMargins(0, 0, 6, 0);
    bar->addWidget(filterGroup);
    struct TFilterDef {
        int Filter;
        const char* Name;
        const char* Caption;
    };
    // Positions, not the Filter field, give the bits: button i stands for bit 1 << i in the
    // model's filter mask, which FilterButton, SyncButtons and ApplyFilters all use.
    const TFilterDef filters[] = {
        {TResultListModel::dfNotes, "btFilterNotes", VQ_TR("Notes")},
        {TResultListModel::dfWeb, "btFilterWeb", VQ_TR("Web")},
        {TResultListModel::dfFiles, "btFilterFiles", VQ_TR("Files")},
        {TResultListModel::dfElements, "btFilterElements", VQ_TR("Elements")},
    };
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(filterGroup);
        b->setObjectName(QString::fromLatin1(filters[i].Name));
        b->setText(t(QString::fromLatin1(filters[i].Caption)));
        b->setAccessibleName(b->text());
        b->setCheckable(true);
        b->setFocusPolicy(Qt::StrongFocus);
        // Any toggle rebuilds the whole mask from all four buttons.
        connect(b, &QToolButton::toggled, this, [this] { ApplyFilters(); });
        filterRow->addWidget(b);
        FFilters[i] = b;
    }
    struct TSortDef {
        TResultListModel::TSort Sort;
        const char* Name;
        const char* Caption;
    };
    // SortButton finds a button by its sort value minus one, so this order must follow the TSort
    // values from 1 upward.
    const TSortDef sorts[] = {
        {TResultListModel::rsTitle, "btSortTitle", VQ_TR("Sort by title")},
        {TResultListModel::rsDate, "btSortDate", VQ_TR("Sort by date")},
        {TResultListModel::rsRelevance, "btSortRelevance", VQ_TR("Sort by relevance")},
    };
    for (int i = 0; i < 3; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(sorts[i].Name));
        b->setText(t(QString::fromLatin1(sorts[i].Caption)));
        b->setAccessibleName(b->text());
        b->setFocusPolicy(Qt::StrongFocus);
        const TResultListModel::TSort sort = sorts[i].Sort;
        connect(b, &QToolButton::clicked, this, [this, sort] {
            // Resorting moves rows, so the current key is read first and shown again afterwards.
            const std::uint64_t current = CurrentKey();
            FModel.SetSort(sort);
            ShowCurrent(current);
        });
        bar->addWidget(b);
        FSorts[i] = b;
    }
    col->addLayout(bar);

    // The model supplies the count text and updates it through CountLineChanged.
    FCount = new QLabel(FModel.CountLine(), this);
    FCount->setObjectName(QStringLiteral("lbCount"));
    FCount->setAccessibleName(t(QStringLiteral("Result count")));
    // Tab focus lets keyboard users reach and hear the count.
    FCount->setFocusPolicy(Qt::TabFocus);
    // A long line wraps rather than widening the window.
    FCount->setWordWrap(true);
    connect(&FModel, &TResultListModel::CountLineChanged, FCount, &QLabel::setText);
    col->addWidget(FCount);

    FList = new TvqResultListView(this);
    FList->setModel(&FModel);
    // The delegate is parented to the list and goes with it.
    FDelegate = new TResultDelegate(FModel, FList);
    FList->SetResultDelegate(FDelegate);
    col->addWidget(FList, 1);
    connect(FList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& ACur) {
                // FShowing mutes the signal while ShowCurrent moves the current row; no current
                // row is sent as key 0.
                if (!FShowing)
                    Q_EMIT CurrentChanged(ACur.isValid() ? ACur.data(TResultListModel::KeyRole).toULongLong()
                                                         : 0);
            });
    connect(FList, &TvqResultListView::ActivatedKey, this, &TfDocResults::Activated);
    connect(FList, &TvqResultListView::TypeClicked, this, &TfDocResults::OpenRequested);

    auto* band = MakeBand(this);
    connect(band, &QPushButton::clicked, this, &TfDocResults::CancelRequested);
    FBand = band;
    // The filter follows the list's moves and resizes so the band keeps covering it.
    FList->installEventFilter(this);
    // The list starts in multi-selection with check boxes.
    SetSelectorMode(false);
    SyncButtons();
}

QToolButton* TfDocResults::FilterButton(int AFilter) const {
    // Only a single bit matches: 4 returns the third button, while 0 or a combined mask returns
    // null.
    for (int i = 0; i < 4; ++i)
        if ((1 << i) == AFilter)
            return FFilters[i];
    return nullptr;
}

QToolButton* TfDocResults::SortButton(TResultListModel::TSort ASort) const {
    // A sort value of 1 gives the first button; values outside 1 to 3 give null.
    const int i = int(ASort) - 1;
    return i >= 0 && i < 3 ? FSorts[i] : nullptr;
}

void TfDocResults::SyncButtons() {
    for (int i = 0; i < 4; ++i) {
        // Blocking signals keeps setChecked from firing toggled, which would run ApplyFilters and
        // write the mask back to the model.
        const QSignalBlocker block(FFilters[i]);
        FFilters[i]->setChecked((FModel.Filters() & (1 << i)) != 0);
    }
}

void TfDocResults::ApplyFilters() {
    int filters = 0;
    for (int i = 0; i < 4; ++i)
        if (FFilters[i]->isChecked())
            filters |= 1 << i;
    const std::uint64_t current = CurrentKey();
    FModel.SetFilters(filters);
    ShowCurrent(current);
}

void TfDocResults::SetSelectorMode(bool ASelector) {
    // Selector mode allows one row and no boxes; otherwise rows are multi-selected with boxes. The
    // repaint is needed because TypeRect moves when the boxes come or go.
    FList->setSelectionMode(ASelector ? QAbstractItemView::SingleSelection
                                      : QAbstractItemView::ExtendedSelection);
    FDelegate->SetCheckBoxes(!ASelector);
    FList->viewport()->update();
}

void TfDocResults::SetSearching(bool AOn) {
    FList->setEnabled(!AOn);
    FBand->setVisible(AOn);
    if (AOn) {
        // The band is placed again on showing, then raised above the list.
        PlaceBand();
        FBand->raise();
    }
}

bool TfDocResults::Searching() const {
    // The band's visibility is the only searching state.
    return FBand->isVisible();
}

void TfDocResults::PlaceBand() {
    const QRect list = FList->geometry();
    const int h = FBand->sizeHint().height();
    // The band is inset 8 pixels inside the list, with its width clamped at zero: a 300-pixel list
    // at (0, 50) gets a 284-pixel band at (8, 58).
    FBand->setGeometry(list.left() + 8, list.top() + 8, std::max(0, list.width() - 16), h);
}

void TfDocResults::resizeEvent(QResizeEvent* AEvent) {
    QWidget::resizeEvent(AEvent);
    PlaceBand();
}

bool TfDocResults::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == FList && (AEvent->type() == QEvent::Resize || AEvent->type() == QEvent::Move))
        PlaceBand();
    // Events are only observed, never consumed.
    return QWidget::eventFilter(AWatched, AEvent);
}

void TfDocResults::ShowCurrent(std::uint64_t AKey) {
    // A key of 0 or a key not in the list clears the selection; either way CurrentChanged stays
    // silent.
    FShowing = true;
    const int row = AKey ? FModel.RowOfKey(AKey) : -1;
    if (row >= 0) {
        const QModelIndex index = FModel.index(row);
        // ClearAndSelect drops any other selected rows.
        FList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        FList->scrollTo(index);
    } else {
        FList->selectionModel()->clear();
    }
    FShowing = false;
}

std::uint64_t TfDocResults::CurrentKey() const {
    const QModelIndex cur = FList->currentIndex();
    // 0 stands for no current row, as ShowCurrent reads it.
    return cur.isValid() ? cur.data(TResultListModel::KeyRole).toULongLong() : 0;
}

std::vector<std::uint64_t> TfDocResults::SelectedKeys() const {
    std::vector<std::uint64_t> keys;
    // Keys come in the selection model's order, which need not be row order.
    for (const QModelIndex& i : FList->selectionModel()->selectedRows())
        keys.push_back(i.data(TResultListModel::KeyRole).toULongLong());
    return keys;
}
