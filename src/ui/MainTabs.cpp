/*
 * Builds and runs the main window: a column of view buttons, a recent-notes bar, a stack of one
 * page per view, and a status bar with counters. The window makes few decisions itself. It
 * forwards clicks, shortcuts, keys and Ctrl+wheel to its TMainTabsVM presenter, and the presenter
 * calls back through IMainTabsHost (ShowPage, ShowRecentNotes, ApplyZoom, the dialogs) to change
 * what is shown. Every page starts as a placeholder registered with the presenter, and SetView
 * later swaps in the real view. Timers refresh the work counters, send index requests and handle
 * delayed focus, hiding and the tutorial, while Start and closeEvent decide between showing,
 * hiding, minimising and quitting.
 */
#include "ui/MainTabs.h"

#include "ui/DialogService.h"
#include "ui/HintMgr.h"
#include "ui/ObjSelect.h"
#include "ui/SpeedButtonVM.h"
#include "ui/WindowSlots.h"
#include "ui/vm/ImageVM.h"

#include "core/LocaleMgr.h"
#include "core/Prefs.h"
#include "model/NoteCT.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

// Entries are indexed by view number, since MakeButtonColumn passes the index i to SwitchView. The
// prefixes "1. " to "4. " only match the Ctrl+1 to Ctrl+4 shortcuts while search to share keep
// indices 1 to 4.
const std::array<TfMainTabs::TViewButton, TfMainTabs::ViewCount> TfMainTabs::ViewButtons = {{
    {"btTags", "", VQ_TR("Tags"), "Tag", VQ_TR("Create and reorganize tags")},
    {"btSearch", "1. ", VQ_TR("Search"), "Find", VQ_TR("Search for notes and resources")},
    {"btNote", "2. ", VQ_TR("Note"), "Note", VQ_TR("Edit the selected note, link related notes")},
    {"btGrab", "3. ", VQ_TR("Grab"), "Import", VQ_TR("Import files, text excerpts, web pages and pictures")},
    {"btShare", "4. ", VQ_TR("Share"), "Share", VQ_TR("Save a note or share it with a contact")},
    {"btConfig", "", VQ_TR("Options"), "Tool", VQ_TR("Tune the application to you needs")},
}};

namespace {

// The page of a view that is not built yet: it ignores what the window tells it.
class TEmptyView : public IvqMainView {};

// The search view's page until the search view exists: its search box, which the window puts
// the caret into, and the buttons of the actions that work from this view.
class TSearchPlaceholder : public IvqMainView {
public:
    // The box belongs to the search page as its Qt child; the placeholder only keeps a pointer to
    // it.
    explicit TSearchPlaceholder(QLineEdit* ABox) : FBox(ABox) {}
    // Only fills the box; running the query is left to whatever reacts to the text.
    void Search(const QString& AQuery) override { FBox->setText(AQuery); }
    void TakeFocus() override { FBox->setFocus(Qt::OtherFocusReason); }

private:
    QLineEdit* FBox;
};

// One note of the recent-notes bar: a dark tile with the note's picture and its name below,
// glowing while the mouse is over it or it has the keyboard focus.
class TvqRecentTile : public QWidget {
public:
    // Colours of the tile as ARGB values, with alpha in the top byte.
    static constexpr QRgb Fill = 0xFF323232;
    static constexpr QRgb BottomLine = 0x3FFFFFFF;
    static constexpr QRgb Glow = 0xFF6495ED;
    static constexpr QRgb NameColor = 0xFFF5F5F5;
    static constexpr int NameSize = 11;

    // The tile is AWidth wide and 14 pixels taller, leaving a strip under the square picture for
    // the name. For AWidth 100 the tile is 100x114, the picture is at (5,5) sized 90x90, and the
    // name sits at y 98 to 112.
    TvqRecentTile(const TMRUTile& ATile, int AWidth, std::function<void(uint64_t)> AOnClick, QWidget* AParent)
        : QWidget(AParent), FKey(ATile.Key), FName(ATile.Name), FOnClick(std::move(AOnClick)) {
        setObjectName(QStringLiteral("tile%1").arg(ATile.Key));
        setFixedSize(AWidth, AWidth + 14);
        // Tab focus only, so a mouse click does not give the tile focus and the glow then follows
        // the hover alone.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(FName);
        setAccessibleDescription(t(QStringLiteral("Open this recent note")));
        // PictureRect reads width(), so it must be called after setFixedSize. A tile without a
        // note keeps a null pixmap, and paintEvent skips it.
        if (ATile.Note)
            FPicture =
                TImageVM::Instance().InitFromNote(PictureRect().size(), *ATile.Note, devicePixelRatioF());
        // The hint follows the mouse and goes with the tile.
        if (TvqHintMgr* hints = TvqHintMgr::Instance())
            hints->SetControlHint(this, FName, this, true);
    }
    uint64_t Key() const { return FKey; }

protected:
    // Paints from back to front: fill, bottom line, glow frame inset by 1, picture inset by 5,
    // then the name. The picture therefore never covers the 2-pixel glow.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(Fill));
        p.setPen(QColor::fromRgba(BottomLine));
        p.drawLine(0, height() - 1, width() - 1, height() - 1);
        if (FHover || hasFocus()) {
            QPen glow(QColor::fromRgba(Glow));
            glow.setWidth(2);
            p.setPen(glow);
            p.drawRect(rect().adjusted(1, 1, -1, -1));
        }
        if (!FPicture.isNull())
            p.drawPixmap(PictureRect(), FPicture);
        QFont f = font();
        f.setPixelSize(NameSize);
        p.setFont(f);
        p.setPen(QColor::fromRgba(NameColor));
        const QRect nameRect(3, height() - 16, width() - 6, 14);
        // The name is cut with an ellipsis to the rectangle's width, which is the tile width minus
        // 6, so it never wraps or overflows.
        p.drawText(nameRect, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(f).elidedText(FName, Qt::ElideRight, nameRect.width()));
    }
    void enterEvent(QEnterEvent*) override {
        FHover = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        FHover = false;
        update();
    }
    // Opens only when the left button is released inside the tile; pressing and then dragging out
    // cancels the click.
    void mouseReleaseEvent(QMouseEvent* AEvent) override {
        if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint()))
            FOnClick(FKey);
    }
    // Other keys go to the base class, so Tab and the arrow keys still move the focus.
    void keyPressEvent(QKeyEvent* AEvent) override {
        if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter ||
            AEvent->key() == Qt::Key_Space)
            FOnClick(FKey);
        else
            QWidget::keyPressEvent(AEvent);
    }

private:
    QRect PictureRect() const {
        const int side = width() - 10;
        return {5, 5, side, side};
    }
    uint64_t FKey;
    QString FName;
    std::function<void(uint64_t)> FOnClick;
    QPixmap FPicture;
    bool FHover = false;
};

} // namespace

// With no note manager, pump or dialog service, Dialogs() falls back to VqDialogs() and SelectFrom
// uses that service's list.
TfMainTabs::TfMainTabs(QWidget* AParent) : TfMainTabs(nullptr, nullptr, nullptr, AParent) {}

TfMainTabs::TfMainTabs(TNoteMgr* ANotes, TvqMessagePump* APump, IvqDialogService* ADialogs, QWidget* AParent)
    : QMainWindow(AParent), FNotes(ANotes), FDialogs(ADialogs) {
    setObjectName(QStringLiteral("TfMainTabs"));
    resize(1100, 720);
    // The presenter is made before InitializeLayout, because building the layout already registers
    // views with it and asks it for counters. It reaches the window only through IMainTabsHost.
    FVM = std::make_unique<TMainTabsVM>(static_cast<IMainTabsHost&>(*this), ANotes, APump);
    InitializeLayout();
    // Ahead of every child: Ctrl with the wheel zooms wherever the mouse is over the window.
    qApp->installEventFilter(this);
}

TfMainTabs::~TfMainTabs() {
    // The filter is removed first, so no wheel event from anywhere in the application reaches a
    // window that is being destroyed.
    qApp->removeEventFilter(this);
    // Both timers' handlers use FVM, so they are stopped before the presenter goes.
    FHide->stop();
    FForceCaret->stop();
    // The views go with the window: the presenter must not reach them any more.
    for (int i = 0; i < ViewCount; ++i)
        FVM->SetView(i, nullptr);
}

// An injected service takes precedence over the shared one.
IvqDialogService& TfMainTabs::Dialogs() const {
    return FDialogs ? *FDialogs : VqDialogs();
}

QWidget* TfMainTabs::MakeButtonColumn(QWidget* AParent) {
    auto* column = new QWidget(AParent);
    column->setObjectName(QStringLiteral("pnButtons"));
    column->setAccessibleName(t(QStringLiteral("Views")));
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(4, 4, 4, 4);
    TvqHintMgr* hints = TvqHintMgr::Instance();
    for (int i = 0; i < ViewCount; ++i) {
        const TViewButton& b = ViewButtons[static_cast<std::size_t>(i)];
        auto* button = new QToolButton(column);
        button->setObjectName(QString::fromLatin1(b.Name));
        const QString caption = QString::fromLatin1(b.Prefix) + t(QString::fromLatin1(b.Caption));
        button->setMinimumSize(160, 48);
        button->resize(160, 48);
        TSpeedButtonVM::InitImageButton(button, QString::fromLatin1(b.Image), 5, caption);
        button->setAccessibleName(caption);
        button->setAccessibleDescription(t(QString::fromLatin1(b.Hint)));
        if (hints)
            hints->SetControlHint(button, QString::fromLatin1(b.Hint));
        // The hint manager shows the hint, so any tooltip set earlier is cleared to leave only
        // one.
        button->setToolTip(QString());
        button->setCheckable(true);
        button->setFocusPolicy(Qt::StrongFocus);
        // A checkable button flips its own state on click. ShowPage then sets every button's check
        // from the presenter's TabIndex, so the buttons always match the page actually shown.
        connect(button, &QToolButton::clicked, this, [this, i] {
            FVM->SwitchView(i, true);
            ShowPage(FVM->TabIndex()); // a click on the pressed button keeps it pressed
        });
        col->addWidget(button);
        FButtons[static_cast<std::size_t>(i)] = button;
    }
    // Back and forward sit on the note button, after its caption.
    QToolButton* note = FButtons[vwNote];
    // The two small buttons are children of the note button. They only join its layout when that
    // layout is a box layout; otherwise they exist but are not placed.
    for (bool forward : {false, true}) {
        auto* nav = new QToolButton(note);
        nav->setObjectName(forward ? QStringLiteral("btNavNext") : QStringLiteral("btNavPrev"));
        nav->setFixedSize(22, 22);
        TSpeedButtonVM::InitImageButton(nav, forward ? QStringLiteral("Forward") : QStringLiteral("Back"), 2);
        nav->setAccessibleName(forward ? t(QStringLiteral("Forward")) : t(QStringLiteral("Back")));
        nav->setFocusPolicy(Qt::StrongFocus);
        if (auto* row = qobject_cast<QBoxLayout*>(note->layout()))
            row->addWidget(nav, 0, Qt::AlignVCenter);
        (forward ? FNavNext : FNavPrev) = nav;
    }
    if (note->layout())
        note->layout()->setContentsMargins(5, 5, 4, 5);
    col->addStretch(1);
    return column;
}

// The order matters. Actions must exist before the search placeholder's buttons use Action(). The
// nav buttons must exist before MakeActions wires them. The presenter's own InitializeLayout runs
// last, once every widget, timer and the tray are in place.
void TfMainTabs::InitializeLayout() {
    setWindowTitle(QStringLiteral("Tallwyn Notes"));
    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(MakeButtonColumn(central));

    FTopBar = new QWidget(central);
    FTopBar->setObjectName(QStringLiteral("tbTop"));
    FTopBar->setAccessibleName(t(QStringLiteral("Recent notes")));
    // Tiles are made TopBarWidth - 2 wide to fit between the layout's 1-pixel side margins.
    FTopBar->setFixedWidth(TopBarWidth);
    FTopBar->setAutoFillBackground(true);
    QPalette barPalette = FTopBar->palette();
    barPalette.setColor(QPalette::Window, QColor(0x26, 0x26, 0x26));
    FTopBar->setPalette(barPalette);
    FTopBarTiles = new QVBoxLayout(FTopBar);
    FTopBarTiles->setContentsMargins(1, 1, 1, 0);
    FTopBarTiles->setSpacing(4);
    // This stretch stays as the layout's last item. ShowRecentNotes inserts the tiles before it,
    // so they pack to the top.
    FTopBarTiles->addStretch(1);
    FTopBar->hide();
    row->addWidget(FTopBar);

    FContent = new QStackedWidget(central);
    FContent->setObjectName(QStringLiteral("pnContent"));
    FContent->setAccessibleName(t(QStringLiteral("Content")));
    for (int i = 0; i < ViewCount; ++i) {
        auto* page = new QWidget(FContent);
        page->setObjectName(QStringLiteral("pnView%1").arg(i));
        FContent->addWidget(page);
        FContainers[static_cast<std::size_t>(i)] = page;
    }
    row->addWidget(FContent, 1);
    setCentralWidget(central);
    // The unzoomed font is kept once. ApplyZoom always scales from it, so repeated zooms do not
    // compound.
    FBaseFont = FContent->font();

    FStatusText = new QLabel(this);
    FStatusText->setObjectName(QStringLiteral("lbStatus"));
    FStatusText->setAccessibleName(t(QStringLiteral("Status")));
    FStatusText->setFocusPolicy(Qt::TabFocus);
    // A long status (a note's title) is cut, never a reason for the window to grow.
    FStatusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FWorkCounters = new QLabel(this);
    FWorkCounters->setObjectName(QStringLiteral("lbWorkCounters"));
    FWorkCounters->setAccessibleName(t(QStringLiteral("Background work")));
    FWorkCounters->setAccessibleDescription(
        t(QStringLiteral("Resources waiting to be parsed > notes waiting to be indexed")));
    FLibraryCounts = new QLabel(this);
    FLibraryCounts->setObjectName(QStringLiteral("lbLibraryCounts"));
    FLibraryCounts->setAccessibleName(t(QStringLiteral("Library size")));
    statusBar()->addWidget(FStatusText, 1);
    statusBar()->addPermanentWidget(FLibraryCounts);
    statusBar()->addPermanentWidget(FWorkCounters);

    // Must come before the pages below, whose buttons take their actions from FActions.
    MakeActions();

    // The pages of the views: empty until each view is built; the search view's has its box.
    for (int i = 0; i < ViewCount; ++i) {
        if (i == vwSearch) {
            auto* page = FContainers[vwSearch];
            auto* col = new QVBoxLayout(page);
            FSearchBox = new QLineEdit(page);
            FSearchBox->setObjectName(QStringLiteral("edSearch"));
            FSearchBox->setAccessibleName(t(QStringLiteral("Search")));
            FSearchBox->setPlaceholderText(t(QStringLiteral("Search")));
            col->addWidget(FSearchBox);
            auto* actions = new QHBoxLayout();
            for (TMainAction a :
                 {maCreateBlank, maCreateSelect, maCreateTemplate, maCreateCopy, maDocDelete}) {
                auto* b = new QToolButton(page);
                b->setDefaultAction(Action(a));
                b->setToolButtonStyle(Qt::ToolButtonTextOnly);
                b->setFocusPolicy(Qt::StrongFocus);
                actions->addWidget(b);
            }
            actions->addStretch(1);
            col->addLayout(actions);
            col->addStretch(1);
            // Every view index gets a non-null placeholder from the start, so the presenter can
            // always call its view.
            FEmptyViews[vwSearch] = std::make_unique<TSearchPlaceholder>(FSearchBox);
        } else {
            FEmptyViews[static_cast<std::size_t>(i)] = std::make_unique<TEmptyView>();
        }
        FVM->SetView(i, FEmptyViews[static_cast<std::size_t>(i)].get());
    }

    // Tab order: the view buttons, the content, the status line.
    QWidget* last = nullptr;
    // After this loop, last is the final button, normally the Options button. SetView relies on
    // that when it puts a new search box after FButtons[vwConfig].
    for (QToolButton* b : FButtons) {
        if (last)
            setTabOrder(last, b);
        last = b;
        if (b == FButtons[vwNote]) {
            setTabOrder(last, FNavPrev);
            setTabOrder(FNavPrev, FNavNext);
            last = FNavNext;
        }
    }
    setTabOrder(last, FSearchBox);
    setTabOrder(FSearchBox, FStatusText);

    MakeTimers();
    MakeTray();
    FVM->InitializeLayout();
}

void TfMainTabs::MakeTray() {
    FTrayIcon = new TvqTrayIcon(this);
    FTrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    // Several Linux trays only ever open the menu and never report a click: the menu must be
    // able to bring the window back on its own.
    FTrayMenu = new QMenu(this);
    FTrayMenu->setObjectName(QStringLiteral("pmTray"));
    FTrayMenu->setAccessibleName(TvqTrayIcon::Title());
    QAction* open = FTrayMenu->addAction(t(QStringLiteral("Open Tallwyn Notes")));
    open->setObjectName(QStringLiteral("actTrayOpen"));
    connect(open, &QAction::triggered, FTrayIcon, &TvqTrayIcon::ShowForm);
    QAction* quit = FTrayMenu->addAction(t(QStringLiteral("Quit")));
    quit->setObjectName(QStringLiteral("actTrayQuit"));
    connect(quit, &QAction::triggered, this, &TfMainTabs::RequestQuit);
    FTrayIcon->SetPopupMenu(FTrayMenu);
}

// FActions is indexed by TMainAction. Every trigger goes to FVM->Execute, and UpdateActions later
// enables each one from the presenter. Adding the actions to the window makes their shortcuts work
// anywhere inside it.
void TfMainTabs::MakeActions() {
    struct TDef {
        TMainAction Action;
        const char* Name;
        const char* Caption;
        QList<QKeySequence> Keys;
    };
    const TDef defs[] = {
        {maDocDelete, "actDocDelete", VQ_TR("Delete"), {}},
        {maNavPrev, "actNavPrev", VQ_TR("Back"), {QKeySequence(Qt::ALT | Qt::Key_Left)}},
        {maNavNext, "actNavNext", VQ_TR("Forward"), {QKeySequence(Qt::ALT | Qt::Key_Right)}},
        {maDocInfo, "actDocInfo", VQ_TR("Information"), {}},
        {maCreateBlank, "actCreateBlank", VQ_TR("New note"), {QKeySequence(Qt::CTRL | Qt::Key_N)}},
        {maCreateTemplate, "actCreateTemplate", VQ_TR("New from the tag's template"), {}},
        {maCreateCopy, "actCreateCopy", VQ_TR("Copy the note"), {}},
        {maCreateSelect, "actCreateSelect", VQ_TR("New from a template..."), {}},
        {maFullScreen, "actFullScreen", VQ_TR("Full screen"), {QKeySequence(Qt::Key_F11)}},
        {maCapture, "actCapture", VQ_TR("Capture"), {QKeySequence(Qt::Key_F12)}},
    };
    for (const TDef& d : defs) {
        auto* a = new QAction(t(QString::fromLatin1(d.Caption)), this);
        a->setObjectName(QString::fromLatin1(d.Name));
        a->setShortcuts(d.Keys);
        connect(a, &QAction::triggered, this, [this, id = d.Action] { FVM->Execute(id); });
        addAction(a);
        FActions[static_cast<std::size_t>(d.Action)] = a;
    }
    // Not the buttons' default actions: those would write the actions' texts over the pictures.
    for (auto [nav, action] :
         {std::pair{FNavPrev, Action(maNavPrev)}, std::pair{FNavNext, Action(maNavNext)}}) {
        connect(nav, &QToolButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::enabledChanged, nav, &QWidget::setEnabled);
        // enabledChanged only reports later changes, so the current state is copied once here.
        nav->setEnabled(action->isEnabled());
    }

    // Ctrl+1 to Ctrl+4 show the numbered views; Ctrl+Plus, Ctrl+Minus and Ctrl+0 zoom.
    for (int view = vwSearch; view <= vwShare; ++view) {
        auto* a = new QAction(this);
        a->setObjectName(QStringLiteral("actView%1").arg(view));
        // Key_0 + view turns view 1 into Ctrl+1, and so on up to 4.
        a->setShortcut(QKeySequence(Qt::CTRL | (Qt::Key_0 + view)));
        connect(a, &QAction::triggered, this, [this, view] { FVM->SwitchView(view, true); });
        addAction(a);
    }
    const struct {
        const char* Name;
        QList<QKeySequence> Keys;
        int Delta;
    } zooms[] = {
        {"actZoomIn", {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}, 1},
        {"actZoomOut", {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, -1},
        {"actZoomReset", {QKeySequence(Qt::CTRL | Qt::Key_0)}, 0},
    };
    for (const auto& z : zooms) {
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(z.Name));
        a->setShortcuts(z.Keys);
        // A delta of 0 means reset. These keys pass ±1 to ZoomStep, while the wheel filter passes
        // the raw angle delta, which is a multiple of 120 on most mice.
        connect(a, &QAction::triggered, this, [this, delta = z.Delta] {
            if (delta)
                FVM->ZoomStep(delta);
            else
                FVM->ResetZoom();
        });
        addAction(a);
    }
}

void TfMainTabs::MakeTimers() {
    FForceCaret = new QTimer(this);
    FThreadStats = new QTimer(this);
    FIndexRequests = new QTimer(this);
    FForceCaret->setObjectName(QStringLiteral("tiForceCaret"));
    // The caret timer is the only one here that stops itself first. It acts only while the search
    // view is shown, and then puts the caret at the end of the box's text.
    FForceCaret->setInterval(200);
    connect(FForceCaret, &QTimer::timeout, this, [this] {
        FForceCaret->stop();
        if (FVM->TabIndex() != vwSearch)
            return;
        if (IvqMainView* view = FVM->View(vwSearch))
            view->TakeFocus();
        if (FSearchBox && FSearchBox->hasFocus())
            FSearchBox->setCursorPosition(FSearchBox->text().size());
    });
    FThreadStats->setObjectName(QStringLiteral("tiThreadStats"));
    FThreadStats->setInterval(1000);
    connect(FThreadStats, &QTimer::timeout, this, [this] { FWorkCounters->setText(FVM->ThreadStatsText()); });
    FThreadStats->start();
    FIndexRequests->setObjectName(QStringLiteral("tiIndexRequests"));
    FIndexRequests->setInterval(20000);
    // Asks the presenter to send index requests every 20 seconds.
    connect(FIndexRequests, &QTimer::timeout, this, [this] { FVM->IndexRequests(); });
    FIndexRequests->start();
    FWorkCounters->setText(FVM->ThreadStatsText());

    // Not started here: Start starts it when tutorials are offered, and ShowTutoTick stops it.
    FShowTuto = new QTimer(this);
    FShowTuto->setObjectName(QStringLiteral("tiShowTuto"));
    FShowTuto->setInterval(1000);
    connect(FShowTuto, &QTimer::timeout, this, &TfMainTabs::ShowTutoTick);
    FHide = new QTimer(this);
    // Single shot; Start triggers it to hide the window shortly after start when a tray icon is
    // available.
    FHide->setObjectName(QStringLiteral("timHide"));
    FHide->setInterval(10);
    FHide->setSingleShot(true);
    connect(FHide, &QTimer::timeout, this, [this] {
        // Never shown: minimised first, so that bringing it back restores it.
        setWindowState(windowState() | Qt::WindowMinimized);
        hide();
    });
}

// Slots of TMainAction without a definition in MakeActions stay null and are skipped.
void TfMainTabs::UpdateActions() {
    for (int i = 0; i < maCount; ++i)
        if (QAction* a = FActions[static_cast<std::size_t>(i)])
            a->setEnabled(FVM->ActionEnabled(static_cast<TMainAction>(i)));
}

// An out-of-range view or a null page is ignored. For other views the page starts with no layout,
// so the first call makes a zero-margin one. The page is added to the container and then handed to
// the presenter as the view for AView.
void TfMainTabs::SetView(int AView, QWidget* APage, IvqMainView* AMainView) {
    QWidget* container = ViewContainer(AView);
    if (!container || !APage)
        return;
    auto* box = AView == vwSearch ? APage->findChild<QLineEdit*>(QStringLiteral("edSearch")) : nullptr;
    // Only a search view carrying its own "edSearch" box replaces the placeholder. Its children
    // and layout are deleted, except APage if it is already a child, and the new box takes over
    // focus, caret handling and the tab order.
    if (box) {
        // A search view with its own box replaces the placeholder's box and buttons.
        for (QWidget* w : container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w != APage)
                delete w;
        delete container->layout();
        FSearchBox = box;
        setTabOrder(FButtons[vwConfig], box);
    }
    if (!container->layout()) {
        auto* col = new QVBoxLayout(container);
        col->setContentsMargins(0, 0, 0, 0);
    }
    container->layout()->addWidget(APage);
    FVM->SetView(AView, AMainView);
}

// Returns null for an index outside 0 to ViewCount - 1; SetView and ShowPage rely on that.
QWidget* TfMainTabs::ViewContainer(int AView) const {
    return (AView >= 0 && AView < ViewCount) ? FContainers[static_cast<std::size_t>(AView)] : nullptr;
}

QToolButton* TfMainTabs::ViewButton(int AView) const {
    return (AView >= 0 && AView < ViewCount) ? FButtons[static_cast<std::size_t>(AView)] : nullptr;
}

void TfMainTabs::SetNavButtonHints(const QString& ABack, const QString& AForward) {
    TvqHintMgr* hints = TvqHintMgr::Instance();
    // Each nav button gets its text both as accessible description and as hover hint.
    for (auto [button, text] : {std::pair{FNavPrev, ABack}, std::pair{FNavNext, AForward}}) {
        button->setAccessibleDescription(text);
        if (hints)
            hints->SetControlHint(button, text);
    }
}

void TfMainTabs::SetStatusText(const QString& AText) {
    FStatusText->setText(AText);
}

QString TfMainTabs::StatusText() const {
    return FStatusText->text();
}

QString TfMainTabs::WorkCountersText() const {
    return FWorkCounters->text();
}

// Only exactly 1 takes the singular, so 0 gives "0 notes". For example (1, 3) gives "1 note, 3
// tags".
void TfMainTabs::SetLibraryCounts(int ANotes, int ATags) {
    const QString notes =
        ANotes == 1 ? t(QStringLiteral("1 note")) : t(QStringLiteral("%1 notes")).arg(ANotes);
    const QString tags = ATags == 1 ? t(QStringLiteral("1 tag")) : t(QStringLiteral("%1 tags")).arg(ATags);
    FLibraryCounts->setText(notes + QStringLiteral(", ") + tags);
}

QString TfMainTabs::LibraryCountsText() const {
    return FLibraryCounts->text();
}

void TfMainTabs::OnIndexed(uint64_t AKey, bool AIsTag) {
    if (AIsTag)
        FVM->OnTagIndexed(AKey);
    else
        FVM->OnNoteIndexed(AKey);
}

// --- events -----------------------------------------------------------------------------------

bool TfMainTabs::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // The filter is installed on the application, so it sees wheel events for every widget of
    // every window. Only widgets whose top window is this one are handled. A Ctrl+wheel there is
    // always swallowed, even one with no vertical delta, so children never scroll while Ctrl is
    // held.
    if (AEvent->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(AEvent);
        auto* widget = qobject_cast<QWidget*>(AWatched);
        if ((wheel->modifiers() & Qt::ControlModifier) && widget && widget->window() == this) {
            if (const int delta = wheel->angleDelta().y())
                FVM->ZoomStep(delta);
            return true;
        }
    }
    return QMainWindow::eventFilter(AWatched, AEvent);
}

void TfMainTabs::keyPressEvent(QKeyEvent* AEvent) {
    // The presenter gets the key first; if it does not handle it, normal handling goes on.
    if (FVM->RouteDocumentKey(AEvent->key(), int(AEvent->modifiers())))
        return;
    QMainWindow::keyPressEvent(AEvent);
}

// --- IMainTabsHost ----------------------------------------------------------------------------

void TfMainTabs::ShowPage(int AView) {
    // An out-of-range AView unchecks every button and leaves the current page shown.
    for (int i = 0; i < ViewCount; ++i)
        FButtons[static_cast<std::size_t>(i)]->setChecked(i == AView);
    if (QWidget* page = ViewContainer(AView))
        FContent->setCurrentWidget(page);
}

void TfMainTabs::ShowRecentNotes(const std::vector<TMRUTile>& ATiles, bool AVisible) {
    // The tiles are rebuilt whole; a click on one reaches here only through the message pump,
    // after its own event has returned.
    while (FTopBarTiles->count() > 1) {
        // Removes every item but the final stretch. Tiles are hidden at once but deleted later,
        // since one of them may still be inside its own event.
        QLayoutItem* item = FTopBarTiles->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (AVisible) {
        // Inserting at 0, 1, 2 and so on keeps ATiles' order from top to bottom above the stretch.
        // With AVisible false the old tiles are still removed and the bar is hidden.
        int at = 0;
        for (const TMRUTile& tile : ATiles)
            FTopBarTiles->insertWidget(
                at++, new TvqRecentTile(
                          tile, TopBarWidth - 2, [this](uint64_t AKey) { FVM->OnMRUClick(AKey); }, FTopBar));
    }
    FTopBar->setVisible(AVisible);
}

void TfMainTabs::ShowWindow() {
    // Only un-hides; a minimised window stays minimised.
    if (isHidden())
        show();
}

void TfMainTabs::ToggleFullScreen() {
    // Switches between maximised and normal, not the window system's full-screen state.
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void TfMainTabs::ApplyZoom(int APercent) {
    // The content grows inside the window, which keeps its size.
    const QSize keep = size();
    QFont f = FBaseFont;
    // Point-sized fonts scale exactly: 9 pt at 125 percent gives 11.25 pt. Pixel-sized fonts use
    // integer division with a floor of 1: 12 px at 110 percent gives 13 px.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(FBaseFont.pointSizeF() * APercent / 100.0);
    else
        f.setPixelSize(std::max(1, FBaseFont.pixelSize() * APercent / 100));
    FContent->setFont(f);
    // A larger font can make the layout enlarge the window, so its earlier size is put back.
    resize(keep);
}

bool TfMainTabs::Confirm(const QString& AFormat, const QString& AArg) {
    return Dialogs().AskConfirm(AFormat, AArg);
}

void TfMainTabs::ShowError(const std::exception& AError) {
    Dialogs().ShowException(AError);
}

void TfMainTabs::ShowInfo(const QString& AText) {
    Dialogs().ShowInfo(FContent, AText);
}

TvqDataObjectPtr TfMainTabs::SelectFrom(const std::vector<TvqDataObjectPtr>& AItems) {
    // An injected dialog service, or no note manager, uses the service's plain list. Otherwise the
    // items are gathered by key into a query over the notes and offered in the object selection
    // window.
    if (FDialogs || !FNotes)
        return Dialogs().SelectFromList(FContent, AItems);
    TvqGarbageCollector gc;
    auto list = TvqDOCollection::CreateQuery(FNotes->Notes, &gc);
    for (const auto& o : AItems)
        list->Add(o->Key(), o);
    TfObjSelect select(this);
    return select.SelectObject(*list, t(QStringLiteral("Choose a template")));
}

void TfMainTabs::Quit() {
    RequestQuit();
}

// --- start and close --------------------------------------------------------------------------

void TfMainTabs::Start(bool AHidden) {
    // The tray hint is set on every start, hidden or not.
    FTrayIcon->SetHint(t(QStringLiteral("Click to open Tallwyn Notes")));
    if (AHidden) {
        // Without a notification area a hidden window could only come back through a second
        // start: the task bar keeps a minimised one reachable.
        if (FTrayIcon->Available())
            FHide->start();
        else
            showMinimized();
        return;
    }
    show();
    const IPrefReader* prefs = FVM->Prefs();
    // The tutorial is only offered when the window is shown at start, and only when the preference
    // is on.
    if (prefs && prefs->GetBool(PrefOfferTutorials, false))
        FShowTuto->start();
}

void TfMainTabs::ShowTutoTick() {
    // Keeps ticking each second until the window is visible and IsRunning, if set, reports true.
    // It then stops and shows the welcome window once, if there is one.
    if (!isVisible() || (IsRunning && !IsRunning()))
        return;
    FShowTuto->stop();
    if (QWidget* welcome = FWindows ? FWindows->Window(TvqWindow::Welcome) : nullptr) {
        welcome->show();
        welcome->raise();
        welcome->activateWindow();
    }
}

void TfMainTabs::RequestQuit() {
    // Set before quitting, so that the close events caused by the quit are accepted without a
    // question.
    FQuitting = true;
    if (OnQuit)
        OnQuit();
    else
        QCoreApplication::quit();
}

void TfMainTabs::closeEvent(QCloseEvent* AEvent) {
    // Only the user's own close (the window's close button, Alt+F4) asks. A quit, a logout or a
    // signal closes the windows itself: a question would hold it up, and a No would cancel it.
    if (FQuitting || !AEvent->spontaneous()) {
        AEvent->accept();
        return;
    }
    // Saves before asking, so the current work is saved whatever the answer is.
    FVM->SaveBeforeClose();
    if (Dialogs().AskConfirm(CloseQuestion)) {
        AEvent->accept();
        RequestQuit();
    } else {
        // The program keeps running for the grabber's hot key.
        AEvent->ignore();
        showMinimized();
    }
}
