// The main window's start: the welcome window offered to a new user, and the window brought
// back from the tray after a hidden start.

#include "ShotTour.h"

#include "app/SuperCT.h"
#include "ui/MainTabs.h"
#include "ui/WindowSlots.h"

#include <QAction>
#include <QMenu>
#include <QScreen>

#include <algorithm>

VQ_SHOT_STEP("016-welcome", [](TShotContext& ACtx) {
    QWidget* welcome = ACtx.Super.Windows().Window(TvqWindow::Welcome);
    if (!welcome)
        return;
    welcome->show();
    // Over the middle of the main window, as a window manager places a new dialog.
    QRect at = welcome->rect();
    at.moveCenter(ACtx.Main.geometry().center());
    if (QScreen* screen = ACtx.Main.screen()) {
        const QRect area = screen->availableGeometry();
        at.moveRight(std::min(at.right(), area.right()));
        at.moveBottom(std::min(at.bottom(), area.bottom()));
        at.moveLeft(std::max(at.left(), area.left()));
        at.moveTop(std::max(at.top(), area.top()));
    }
    welcome->move(at.topLeft());
    welcome->raise();
    ACtx.Capture(QStringLiteral("016-welcome"));
    welcome->close();
});

VQ_SHOT_STEP("017-restored-from-tray", [](TShotContext& ACtx) {
    // What a hidden start leaves (minimised and out of sight), then the tray's "Open" item.
    ACtx.Main.setWindowState(ACtx.Main.windowState() | Qt::WindowMinimized);
    ACtx.Main.hide();
    ACtx.Settle();
    if (QMenu* menu = ACtx.Main.TrayMenu())
        menu->actions().value(0)->trigger();
    ACtx.Capture(QStringLiteral("017-restored-from-tray"));
});
