/*
 * A tag chip widget: it paints the tag path held by its TTagLineVM as a rounded pill and passes
 * keys, committed input-method text and clicks to that object. The view model answers through
 * signals that resize and repaint the chip, create and place its candidate list, show or hide that
 * list and sync its selection. The candidate list is a QListView created lazily by EnsureList. It
 * is parented to Container or to the chip's window, uses the view model's Candidates model and is
 * moved when its parent changes. An accessibility factory, installed once per process, presents
 * the chip to screen readers as an editable combo box.
 */
#include "ui/TagLine.h"

#include "core/LocaleMgr.h"
#include "ui/vm/TagVM.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsOpacityEffect>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QPainterPath>

namespace {

// Screen readers hear the host's name for the chip and the path it shows as its value.
class TvqTagLineAccessible : public QAccessibleWidget {
public:
    explicit TvqTagLineAccessible(TvqTagLine* ALine) : QAccessibleWidget(ALine, QAccessible::ComboBox) {}

    QString text(QAccessible::Text AType) const override {
        if (AType == QAccessible::Value)
            return static_cast<TvqTagLine*>(widget())->DisplayText();
        return QAccessibleWidget::text(AType);
    }
    // Expanded and collapsed track EditMode, so a screen reader hears the chip open while an edit
    // runs.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.expanded = static_cast<TvqTagLine*>(widget())->EditMode();
        s.collapsed = !s.expanded;
        return s;
    }
};

QAccessibleInterface* TagLineAccessibleFactory(const QString& AClassName, QObject* AObject) {
    // For any other class the factory returns null, so Qt falls back to its other factories and
    // defaults.
    if (AClassName == QLatin1String("TvqTagLine") && AObject && AObject->isWidgetType())
        return new TvqTagLineAccessible(static_cast<TvqTagLine*>(AObject));
    return nullptr;
}

void InstallTagLineAccessibility() {
    // A function-local static runs the install exactly once, however many chips are built.
    static const bool done = [] {
        QAccessible::installFactory(TagLineAccessibleFactory);
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace

TvqTagLine::TvqTagLine(QWidget* AParent) : QWidget(AParent), FVM(new TTagLineVM(this)) {
    InstallTagLineAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont f = font();
    f.setPixelSize(12);
    f.setBold(true);
    setFont(f);
    // The starting width of 100 matches FAutoWidth's initial value until AutoSize first measures
    // the text.
    resize(100, ChipHeight);

    connect(FVM, &TTagLineVM::DisplayChanged, this, &TvqTagLine::SyncDisplay);
    connect(FVM, &TTagLineVM::EditStarting, this, &TvqTagLine::EditStarting);
    connect(FVM, &TTagLineVM::PlaceList, this, &TvqTagLine::PlaceList);
    connect(FVM, &TTagLineVM::ListVisibleChanged, this, &TvqTagLine::ShowList);
    connect(FVM, &TTagLineVM::SelectionChanged, this, &TvqTagLine::ApplySelection);
    connect(FVM, &TTagLineVM::BackColorChanged, this, [this] { update(); });
    connect(FVM, &TTagLineVM::TagChanged, this, &TvqTagLine::TagChanged);
    connect(FVM, &TTagLineVM::GetInplaceTags, this, &TvqTagLine::GetInplaceTags);
}

TvqTagLine::~TvqTagLine() {
    // The list lives in another widget: it goes with the chip.
    delete FList.data();
}

void TvqTagLine::SetDelimiter(const QString& AValue) {
    // Only the first character counts: "::" sets ':' as the delimiter. An empty value is ignored.
    if (!AValue.isEmpty())
        FVM->SetDelimiter(AValue.front());
}

void TvqTagLine::SetContainer(QWidget* AContainer) {
    FContainer = AContainer;
    // setParent hides a widget, so a list that was on screen is shown again under its new parent.
    if (FList && FList->parentWidget() != ListParent()) {
        const bool shown = FList->isVisible();
        FList->setParent(ListParent());
        if (shown)
            ShowList(true);
    }
}

void TvqTagLine::AnswerWithTags(TTagMgr& ATags) {
    // ATags is captured by reference and must outlive the chip. Each call adds one more
    // connection, so every GetInplaceTags request is answered once per call.
    connect(this, &TvqTagLine::GetInplaceTags, this, [this, &ATags](const QString& AFilter) {
        TTagVM::Instance().OnGetInplaceTags(ATags, *FVM, AFilter);
    });
}

// ---------------------------------------------------------------------------------------------
// Display

int TvqTagLine::TextWidth() const {
    return fontMetrics().horizontalAdvance(FVM->DisplayText());
}

QSize TvqTagLine::sizeHint() const {
    return {FAutoWidth, ChipHeight};
}

void TvqTagLine::AutoSize() {
    // Half a height of rounded end on each side of the text, and a pixel of air.
    FAutoWidth = TextWidth() + height() + 2;
    if (FAutoWidth != width()) {
        // updateGeometry runs before the resize so that a layout holding the chip reads the new
        // sizeHint.
        updateGeometry();
        resize(FAutoWidth, height());
    }
}

void TvqTagLine::SyncDisplay() {
    AutoSize();
    update();
    // The value-change event is built only while an assistive tool is listening.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, FVM->DisplayText());
        QAccessible::updateAccessibility(&event);
    }
}

void TvqTagLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF chip = rect();
    // A radius of half the height makes each end a full half circle.
    const qreal radius = chip.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(FVM->BackColor()));
    p.drawRoundedRect(chip, radius, radius);

    const QColor textColor = QColor::fromRgba(TextColor);
    if (hasFocus()) {
        // The keyboard's place, drawn inside the chip so that no neighbour covers it.
        QPen ring(textColor, 1, Qt::DotLine);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        // The dotted ring is inset 1.5 pixels with a matching smaller radius, so it follows the
        // chip's outline inside its edge.
        p.drawRoundedRect(chip.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5, radius - 1.5);
    }
    const int margin = TagMarging();
    const QRect textBox = rect().adjusted(margin, 0, -margin, 0);
    p.setPen(textColor);
    p.setFont(font());
    p.drawText(textBox, int(FVM->TextAlignment()) | Qt::TextSingleLine, FVM->DisplayText());
    if (FVM->EditMode() && hasFocus()) {
        // The caret follows the end of the measured text, one pixel past it. The half-pixel offset
        // puts the 1-pixel line on a pixel centre, so antialiasing keeps it sharp.
        const int x = margin + TextWidth() + 1;
        p.drawLine(QPointF(x + 0.5, 4), QPointF(x + 0.5, height() - 4));
    }
}

// ---------------------------------------------------------------------------------------------
// Editing

void TvqTagLine::StartEdit() {
    FVM->StartEdit();
}

void TvqTagLine::EditStarting() {
    // raise lifts the chip above its siblings during the edit; focus and input-method text are
    // switched on before the list is created.
    raise();
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setFocus(Qt::OtherFocusReason);
    EnsureList();
}

bool TvqTagLine::event(QEvent* AEvent) {
    switch (AEvent->type()) {
    case QEvent::ShortcutOverride: {
        auto* key = static_cast<QKeyEvent*>(AEvent);
        // Accepting the override makes Qt deliver the key as an ordinary KeyPress to the chip,
        // instead of letting a shortcut or a dialog's default button consume it.
        if (FVM->TrapsKey(key->key(), key->modifiers(), key->text())) {
            AEvent->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        // Tab would move the focus before keyPressEvent sees it.
        auto* key = static_cast<QKeyEvent*>(AEvent);
        if (FVM->EditMode() && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            keyPressEvent(key);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::event(AEvent);
}

void TvqTagLine::keyPressEvent(QKeyEvent* AEvent) {
    if (!FVM->EditMode()) {
        // F2 counts only without modifiers; the keypad flag is ignored, so F2 works whatever the
        // keypad state.
        if (AEvent->key() == Qt::Key_F2 && !(AEvent->modifiers() & ~Qt::KeypadModifier)) {
            AEvent->accept();
            Q_EMIT LeftClicked();
            return;
        }
        QWidget::keyPressEvent(AEvent);
        return;
    }
    // TrapsKey is asked before KeyPress runs, since KeyPress may end the edit and change the
    // answer. The event is accepted if either call claims the key; otherwise it goes on to the
    // parent.
    const bool trapped = FVM->TrapsKey(AEvent->key(), AEvent->modifiers(), AEvent->text());
    if (FVM->KeyPress(AEvent->key(), AEvent->modifiers(), AEvent->text()) || trapped)
        AEvent->accept();
    else
        QWidget::keyPressEvent(AEvent);
    update();
}

void TvqTagLine::inputMethodEvent(QInputMethodEvent* AEvent) {
    // Dead keys and compose sequences end here: their result is typed like a key's text.
    const QString commit = AEvent->commitString();
    // Only the committed string is used; pre-edit text from the input method is not shown.
    if (FVM->EditMode() && TTagLineVM::IsTypedText(Qt::NoModifier, commit))
        FVM->TypeText(commit);
    AEvent->accept();
}

QVariant TvqTagLine::inputMethodQuery(Qt::InputMethodQuery AQuery) const {
    switch (AQuery) {
    case Qt::ImEnabled:
        return FVM->EditMode();
    case Qt::ImCursorRectangle:
        // The rectangle matches the caret painted in paintEvent, so candidate windows open next to
        // it.
        return QRect(TagMarging() + TextWidth(), 2, 1, height() - 4);
    case Qt::ImSurroundingText:
        return FVM->EditText();
    case Qt::ImCursorPosition:
    // Cursor and anchor both sit at the end of the edit text, so the input method sees no
    // selection and always inserts at the end.
    case Qt::ImAnchorPosition:
        return int(FVM->EditText().size());
    case Qt::ImHints:
        return int(Qt::ImhNoPredictiveText);
    default:
        return QWidget::inputMethodQuery(AQuery);
    }
}

void TvqTagLine::mousePressEvent(QMouseEvent* AEvent) {
    // Taken, so that the release comes here too.
    AEvent->accept();
}

void TvqTagLine::mouseReleaseEvent(QMouseEvent* AEvent) {
    QWidget::mouseReleaseEvent(AEvent);
    // A release outside the chip cancels the click, so dragging off the chip raises no signal.
    if (!rect().contains(AEvent->position().toPoint()))
        return;
    if (AEvent->button() == Qt::LeftButton)
        Q_EMIT LeftClicked();
    else if (AEvent->button() == Qt::RightButton)
        Q_EMIT RightClicked();
}

// ---------------------------------------------------------------------------------------------
// The candidate list

QWidget* TvqTagLine::ListParent() const {
    // window() returns the chip itself when the chip has no parent, and EnsureList then declines
    // to build a list.
    return FContainer ? FContainer.data() : window();
}

QListView* TvqTagLine::EnsureList() {
    QWidget* parent = ListParent();
    if (parent == this)
        return nullptr; // a chip without a window of its own to hold it
    if (FList) {
        if (FList->parentWidget() != parent)
            FList->setParent(parent);
        return FList;
    }
    auto* list = new QListView(parent);
    list->setObjectName(QStringLiteral("TagLineCandidates"));
    list->setAccessibleName(t(QStringLiteral("Suggested tags")));
    // The model is owned by the view model, which the chip constructs with itself as parent.
    list->setModel(&FVM->Candidates());
    list->resize(ListSize);
    // Neither the list nor its viewport takes focus, so keys keep going to the chip while the list
    // is shown.
    list->setFocusPolicy(Qt::NoFocus);
    list->viewport()->setFocusPolicy(Qt::NoFocus);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setAlternatingRowColors(true);
    list->setUniformItemSizes(true);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* opacity = new QGraphicsOpacityEffect(list);
    opacity->setOpacity(0.95);
    list->setGraphicsEffect(opacity);
    list->hide();
    connect(list, &QListView::clicked, this,
            [this](const QModelIndex& AIndex) { FVM->SelectRow(AIndex.row()); });
    connect(list, &QListView::doubleClicked, this, [this](const QModelIndex& AIndex) {
        FVM->SelectRow(AIndex.row());
        FVM->AcceptSelection();
    });
    FList = list;
    // The view model may already hold a selected row; this sets the new list's selection to it at
    // once.
    ApplySelection(FVM->SelectedRow());
    return list;
}

void TvqTagLine::PlaceList() {
    QListView* list = EnsureList();
    if (!list)
        return;
    QWidget* parent = list->parentWidget();
    const QPoint anchor(TextWidth() + TagMarging(), height());
    QPoint at =
        parent->isAncestorOf(this) ? mapTo(parent, anchor) : parent->mapFromGlobal(mapToGlobal(anchor));
    // Kept inside its parent where it fits: past the right edge it is moved left, past the
    // bottom it opens above the chip.
    if (at.x() + list->width() > parent->width())
        at.setX(std::max(0, parent->width() - list->width()));
    // Suppose the chip's bottom is at y 390 in a 400-high parent: 390 + 120 overflows, and 390 −
    // 20 − 120 = 250 ≥ 0, so the list opens at 250 and ends at the chip's top. Without room above,
    // it stays below.
    if (at.y() + list->height() > parent->height() && at.y() - height() - list->height() >= 0)
        at.setY(at.y() - height() - list->height());
    list->move(at);
}

void TvqTagLine::ShowList(bool AVisible) {
    if (!AVisible) {
        if (FList)
            FList->hide();
        // Hiding the list also stops input-method text, since the edit's list is gone.
        setAttribute(Qt::WA_InputMethodEnabled, false);
        return;
    }
    QListView* list = EnsureList();
    // A hidden chip does not show its list; showEvent brings it back when the chip appears.
    if (!list || !isVisible())
        return;
    list->show();
    list->raise();
}

void TvqTagLine::ApplySelection(int ARow) {
    if (!FList)
        return;
    QItemSelectionModel* selection = FList->selectionModel();
    if (ARow < 0) {
        // A negative row clears the selection.
        selection->clear();
        return;
    }
    const QModelIndex index = FVM->Candidates().index(ARow);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    // scrollTo keeps the selected candidate in view as the arrows move through a long list.
    FList->scrollTo(index);
}

void TvqTagLine::showEvent(QShowEvent* AEvent) {
    QWidget::showEvent(AEvent);
    if (FVM->ListVisible()) {
        // The list is placed again before it is shown, since the chip may have moved while hidden.
        PlaceList();
        ShowList(true);
    }
}

void TvqTagLine::hideEvent(QHideEvent* AEvent) {
    QWidget::hideEvent(AEvent);
    // The list is not the chip's child: it would stay on screen over the next view.
    if (FList)
        FList->hide();
}
