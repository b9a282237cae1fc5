#pragma once

// The main window: a column of six view buttons, the content area showing one view at a time,
// the narrow recent-notes bar on the left of the content, and the status line. What it decides
// is TMainTabsVM's; the window lays out the controls, owns the actions and timers, and forwards
// its events to the presenter.
//
//   TfMainTabs main(&notes, &pump);              // the library's note manager and message pump
//   main.SetView(TfMainTabs::vwShare, page, view); // a built view replaces its empty page
//   main.show();

#include "ui/TrayIcon.h"
#include "ui/vm/MainTabsVM.h"

#include <QFont>
#include <QMainWindow>
#include <QTimer>

#include <array>
#include <memory>

class IvqDialogService;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;
class TNoteMgr;
class TvqMessagePump;
class TvqWindowRegistry;

class TfMainTabs : public QMainWindow, private IMainTabsHost {
    Q_OBJECT
public:
    enum TView { vwTags = 0, vwSearch = 1, vwNote = 2, vwGrab = 3, vwShare = 4, vwConfig = 5 };
    static constexpr int ViewCount = TMainTabsVM::ViewCount;
    static constexpr int TopBarWidth = 50;

    struct TViewButton {
        const char* Name;    // object name of the button
        const char* Prefix;  // number prefix, added after translation
        const char* Caption; // English caption
        const char* Image;   // picture name
        const char* Hint;    // English hint
    };
    static const std::array<TViewButton, ViewCount> ViewButtons;

    // Without a library: the views and their buttons only (nothing is current).
    explicit TfMainTabs(QWidget* AParent = nullptr);
    // ADialogs null: the program's dialog service (VqDialogs()).
    TfMainTabs(TNoteMgr* ANotes, TvqMessagePump* APump, IvqDialogService* ADialogs = nullptr,
               QWidget* AParent = nullptr);
    ~TfMainTabs() override;

    TMainTabsVM& Presenter() { return *FVM; }
    void SwitchView(int AView, bool ARefresh) { FVM->SwitchView(AView, ARefresh); }
    void DisplayGUI(int AView, bool ARefresh) { FVM->DisplayGUI(AView, ARefresh); }
    int TabIndex() const { return FVM->TabIndex(); }
    // A built view takes the place of the view's empty page.
    void SetView(int AView, QWidget* APage, IvqMainView* AMainView);

    // The view's container in the content area.
    QWidget* ViewContainer(int AView) const;
    QToolButton* ViewButton(int AView) const;
    QToolButton* NavButton(bool AForward) const { return AForward ? FNavNext : FNavPrev; }
    QAction* Action(TMainAction AAction) const { return FActions[static_cast<std::size_t>(AAction)]; }
    QWidget* RecentNotesBar() const { return FTopBar; }
    // The search box of the search view's page.
    QLineEdit* SearchBox() const { return FSearchBox; }
    // The hints of the back and forward buttons, as the note view describes its history.
    void SetNavButtonHints(const QString& ABack, const QString& AForward);

    void SetStatusText(const QString& AText) override;
    QString StatusText() const;
    QString WorkCountersText() const;
    // The size of the open library ("12 notes, 3 tags").
    void SetLibraryCounts(int ANotes, int ATags);
    QString LibraryCountsText() const;
    // The indexer's report for a note or a tag.
    void OnIndexed(uint64_t AKey, bool AIsTag);
    // Every view saves what it holds (the window closes, the program ends).
    void LeaveViews() { FVM->LeaveAll(); }
    void ReleaseServices() { FVM->ReleaseServices(); }

    // --- start and close ------------------------------------------------------------------------
    // The window's first appearance. AHidden (a start with "-Hide"): it stays out of sight, in
    // the tray, or minimised on a desktop without one, so it can always be brought back.
    // Otherwise it shows and, when the preferences ask for it, offers the tutorials once the
    // program runs.
    void Start(bool AHidden);
    // tiShowTuto's tick: the welcome window once the window is visible and the program runs.
    void ShowTutoTick();
    // Ends the program without a question: the event loop stops and the shutdown sequence runs.
    void RequestQuit();
    bool Quitting() const { return FQuitting; }
    // The program has finished starting (the welcome window waits for it); unset: running.
    std::function<bool()> IsRunning;
    // How a quit is carried out; unset: the application's event loop ends.
    std::function<void()> OnQuit;
    // Where the welcome window and the other secondary windows are found.
    void SetWindows(TvqWindowRegistry* AWindows) { FWindows = AWindows; }
    TvqTrayIcon& TrayIcon() const { return *FTrayIcon; }
    QMenu* TrayMenu() const { return FTrayMenu; }

    static inline const QString CloseQuestion =
        QStringLiteral("Close Tallwyn Notes? (The grabber will not be available anymore)");
    static inline const QString PrefOfferTutorials = QStringLiteral("Pref.Ergonomics.OfferTutorials");

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void InitializeLayout();
    QWidget* MakeButtonColumn(QWidget* AParent);
    void MakeActions();
    void MakeTimers();
    void MakeTray();
    void UpdateActions();
    IvqDialogService& Dialogs() const;

    // IMainTabsHost
    void ShowPage(int AView) override;
    void ShowRecentNotes(const std::vector<TMRUTile>& ATiles, bool AVisible) override;
    void ActionsChanged() override { UpdateActions(); }
    void StartForceCaret() override { FForceCaret->start(); }
    void ShowWindow() override;
    void ToggleFullScreen() override;
    void ApplyZoom(int APercent) override;
    bool Confirm(const QString& AFormat, const QString& AArg) override;
    void ShowError(const std::exception& AError) override;
    void ShowInfo(const QString& AText) override;
    TvqDataObjectPtr SelectFrom(const std::vector<TvqDataObjectPtr>& AItems) override;
    void Quit() override;

    TNoteMgr* FNotes = nullptr;
    IvqDialogService* FDialogs = nullptr;
    std::unique_ptr<TMainTabsVM> FVM;
    // The empty pages of the views not built yet.
    std::array<std::unique_ptr<IvqMainView>, ViewCount> FEmptyViews;
    std::array<QToolButton*, ViewCount> FButtons{};
    std::array<QWidget*, ViewCount> FContainers{};
    std::array<QAction*, maCount> FActions{};
    QToolButton* FNavPrev = nullptr;
    QToolButton* FNavNext = nullptr;
    QStackedWidget* FContent = nullptr;
    QWidget* FTopBar = nullptr;
    QVBoxLayout* FTopBarTiles = nullptr;
    QLineEdit* FSearchBox = nullptr;
    QLabel* FStatusText = nullptr;
    QLabel* FWorkCounters = nullptr;
    QLabel* FLibraryCounts = nullptr;
    QFont FBaseFont;
    // Children of the window, found by name.
    QTimer* FForceCaret = nullptr;
    QTimer* FThreadStats = nullptr;
    QTimer* FIndexRequests = nullptr;
    QTimer* FShowTuto = nullptr;
    QTimer* FHide = nullptr;
    TvqTrayIcon* FTrayIcon = nullptr;
    QMenu* FTrayMenu = nullptr;
    TvqWindowRegistry* FWindows = nullptr;
    bool FQuitting = false;
};
