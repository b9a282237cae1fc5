/*
 * Wraps QSystemTrayIcon in TQtTrayHost, which turns activation reasons into IvqTrayHost clicks.
 * TvqTrayIcon always holds a host, the system one by default, and routes the host's OnClick to
 * HandleClick. HandleClick brings the form back or pops up the menu. Changes to visibility, hint
 * or form activity each go through Update, which registers the icon with the host again and counts
 * each registration.
 */
#include "ui/TrayIcon.h"

#include "ui/Pictures.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

class TQtTrayHost : public IvqTrayHost {
public:
    TQtTrayHost() {
        // Maps Qt activation reasons onto TClick values; a reason with no mapping is dropped, and
        // no click is reported while OnClick is unset.
        QObject::connect(&FIcon, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason AWhy) {
            if (!OnClick)
                return;
            switch (AWhy) {
            case QSystemTrayIcon::Trigger:
                OnClick(tcLeft);
                break;
            case QSystemTrayIcon::DoubleClick:
                OnClick(tcDouble);
                break;
            case QSystemTrayIcon::Context:
                OnClick(tcRight);
                break;
            case QSystemTrayIcon::MiddleClick:
                OnClick(tcMiddle);
                break;
            default:
                break;
            }
        });
    }
    bool IsAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void Register(const QIcon& AIcon, const QString& AToolTip, bool AVisible) override {
        FIcon.setIcon(AIcon);
        FIcon.setToolTip(AToolTip);
        // The icon is only made visible when the desktop has a tray, whatever AVisible asks.
        FIcon.setVisible(AVisible && IsAvailable());
    }
    void ShowMessage(const QString& ATitle, const QString& AText) override {
        // A message is silently dropped when the icon is hidden or the platform cannot show
        // messages.
        if (FIcon.isVisible() && QSystemTrayIcon::supportsMessages())
            FIcon.showMessage(ATitle, AText, QSystemTrayIcon::Information);
    }
    // Qt opens the menu on a right click itself (and some trays only ever deliver the menu).
    void SetMenu(QMenu* AMenu) override { FIcon.setContextMenu(AMenu); }
    QRect Geometry() const override { return FIcon.geometry(); }
    // Because Qt opens the context menu itself, HandleClick must not pop up a second copy on a
    // right click.
    bool OpensMenuItself() const override { return true; }

private:
    QSystemTrayIcon FIcon;
};

} // namespace

std::unique_ptr<IvqTrayHost> VqMakeSystemTrayHost() {
    return std::make_unique<TQtTrayHost>();
}

TvqTrayIcon::TvqTrayIcon(QWidget* AForm, std::unique_ptr<IvqTrayHost> AManager)
    : QObject(AForm), FForm(AForm), FBitmaps(TvqPictures::AppIcon()) {
    // A null AManager falls back to the system tray host, so FManager is never null after
    // construction.
    SetManager(AManager ? std::move(AManager) : VqMakeSystemTrayHost());
}

TvqTrayIcon::~TvqTrayIcon() = default;

QString TvqTrayIcon::Title() {
    return QStringLiteral("Tallwyn Notes");
}

void TvqTrayIcon::SetManager(std::unique_ptr<IvqTrayHost> AManager) {
    FManager = std::move(AManager);
    // The callback captures this. That holds only while the icon owns the host, which it does
    // through FManager.
    FManager->OnClick = [this](IvqTrayHost::TClick AClick) {
        HandleClick(AClick);
    };
    // The current menu, possibly null, is passed on to the new host so that replacing the host
    // keeps the menu.
    FManager->SetMenu(FPopupMenu);
    Update();
}

void TvqTrayIcon::SetPopupMenu(QMenu* AMenu) {
    FPopupMenu = AMenu;
    FManager->SetMenu(AMenu);
}

void TvqTrayIcon::SetVisible(bool AValue) {
    if (FVisible == AValue)
        return;
    FVisible = AValue;
    Update();
}

void TvqTrayIcon::SetHint(const QString& AHint) {
    if (FHint == AHint)
        return;
    FHint = AHint;
    Update();
    // The notification only appears when the hint has changed, is non-empty, and the icon is
    // visible on an available tray. Setting the same hint again returns early and shows nothing.
    if (!FHint.isEmpty() && FVisible && Available())
        FManager->ShowMessage(Title(), FHint);
}

void TvqTrayIcon::SetFormActivity(TFormActivities AValue) {
    if (FFormActivity == AValue)
        return;
    FFormActivity = AValue;
    Update();
}

void TvqTrayIcon::Update() {
    ++FRegisterCount;
    // The tool tip is always Title(); the hint is only used for the notification.
    FManager->Register(FBitmaps, Title(), FVisible);
}

void TvqTrayIcon::HandleClick(IvqTrayHost::TClick AClick) {
    switch (AClick) {
    // Left and double clicks both bring the form back, and only when the FormShowHide flag is set.
    // A middle click does nothing.
    case IvqTrayHost::tcLeft:
    case IvqTrayHost::tcDouble:
        if (FFormActivity.testFlag(FormShowHide))
            ShowForm();
        break;
    case IvqTrayHost::tcRight:
        // The menu is popped up at the cursor only for hosts that do not open it themselves.
        if (FPopupMenu && !FManager->OpensMenuItself())
            FPopupMenu->popup(QCursor::pos());
        break;
    case IvqTrayHost::tcMiddle:
        break;
    }
}

void TvqTrayIcon::ShowForm() {
    // Does nothing when the form has been destroyed, since the QPointer then reads null, or when
    // the form is already shown and not minimised.
    if (!FForm || (FForm->isVisible() && !FForm->isMinimized()))
        return;
    if (FFormActivity.testFlag(FormMove))
        PlaceBesideIcon();
    // Clears only the minimised bit, keeping a maximised state, and adds the active state.
    FForm->setWindowState((FForm->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    FForm->show();
    FForm->raise();
    FForm->activateWindow();
}

// For example, with an available area of 1920x1040 at the origin, an icon centred at (1850, 1035)
// and a 400x600 frame, x is 1919-400+1=1520 and y is 1039-600+1=440.
void TvqTrayIcon::PlaceBesideIcon() {
    const QRect icon = FManager->Geometry();
    if (!icon.isValid())
        return;
    QScreen* screen = QGuiApplication::screenAt(icon.center());
    if (!screen)
        return;
    // The task bar is on the side of the screen the icon is nearest to; the window goes beside
    // it, inside the available area.
    const QRect area = screen->availableGeometry();
    const QSize size = FForm->frameGeometry().size();
    const int x = icon.center().x() < area.center().x() ? area.left() : area.right() - size.width() + 1;
    const int y = icon.center().y() < area.center().y() ? area.top() : area.bottom() - size.height() + 1;
    // The clamp keeps the top-left corner inside the area when the frame is larger than the area.
    FForm->move(std::max(area.left(), x), std::max(area.top(), y));
}
