#pragma once

// TvqTrayIcon: the program's icon in the desktop's notification area. A click brings the main
// window back (from the tray, from the minimised state); its menu opens the window or ends the
// program. The notification area itself sits behind IvqTrayHost, so a desktop without one (and
// the tests) just pass another host.
//
//   auto* tray = new TvqTrayIcon(&mainWindow);     // the window is the one brought back
//   tray->SetPopupMenu(menu);
//   tray->SetHint(t("Click to open Tallwyn Notes")); // shown once as a notification
//   if (!tray->Available()) mainWindow.showMinimized();

#include <QFlags>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QWidget;

// What the icon asks of the notification area.
class IvqTrayHost {
public:
    enum TClick { tcLeft, tcDouble, tcRight, tcMiddle };
    virtual ~IvqTrayHost() = default;
    // Whether the desktop has a notification area at all.
    virtual bool IsAvailable() const = 0;
    // Registers (or updates) the icon with the shell.
    virtual void Register(const QIcon& AIcon, const QString& AToolTip, bool AVisible) = 0;
    // A notification near the icon.
    virtual void ShowMessage(const QString& ATitle, const QString& AText) = 0;
    // The menu opened by a right click (several trays open it themselves and send no click).
    virtual void SetMenu(QMenu* AMenu) = 0;
    // Where the icon is on the screen; invalid when the platform does not tell.
    virtual QRect Geometry() const = 0;
    // The host opens the menu on a right click itself.
    virtual bool OpensMenuItself() const { return false; }
    // Raised for every click on the icon.
    std::function<void(TClick)> OnClick;
};

// The desktop's notification area through QSystemTrayIcon.
std::unique_ptr<IvqTrayHost> VqMakeSystemTrayHost();

class TvqTrayIcon : public QObject {
    Q_OBJECT
public:
    enum TFormActivity { FormShowHide = 0x1, FormPopup = 0x2, FormMove = 0x4 };
    Q_DECLARE_FLAGS(TFormActivities, TFormActivity)

    // AForm: the window a click brings back (its parent too). AManager null: the system's tray.
    explicit TvqTrayIcon(QWidget* AForm, std::unique_ptr<IvqTrayHost> AManager = nullptr);
    ~TvqTrayIcon() override;

    // Another notification area (tests, a desktop that changed); the icon registers with it.
    void SetManager(std::unique_ptr<IvqTrayHost> AManager);
    IvqTrayHost& Manager() const { return *FManager; }
    bool Available() const { return FManager->IsAvailable(); }

    void SetPopupMenu(QMenu* AMenu);
    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetVisible(bool AValue);
    bool Visible() const { return FVisible; }
    // A new non-empty hint is shown once as a notification titled with the program's title.
    void SetHint(const QString& AHint);
    const QString& Hint() const { return FHint; }
    void SetFormActivity(TFormActivities AValue);
    TFormActivities FormActivity() const { return FFormActivity; }
    const QIcon& Bitmaps() const { return FBitmaps; }
    // The tool tip: the program's title.
    static QString Title();

    // A click as the host reports it.
    void HandleClick(IvqTrayHost::TClick AClick);
    // Makes the window visible, normal and active; nothing when it already is.
    void ShowForm();
    // How many times the icon was registered with the shell (each change re-registers it).
    int RegisterCount() const { return FRegisterCount; }

private:
    void Update();
    void PlaceBesideIcon();

    QPointer<QWidget> FForm;
    std::unique_ptr<IvqTrayHost> FManager;
    QMenu* FPopupMenu = nullptr; // the main window's, which outlives the icon
    bool FVisible = true;
    QString FHint;
    QIcon FBitmaps;
    TFormActivities FFormActivity = FormShowHide;
    int FRegisterCount = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TvqTrayIcon::TFormActivities)
