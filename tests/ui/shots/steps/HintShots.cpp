// A hint over the search button of the main window.

#include "ShotTour.h"

#include "ui/HintMgr.h"
#include "ui/MainTabs.h"

#include <QApplication>
#include <QEnterEvent>
#include <QToolButton>

VQ_SHOT_STEP("040-hint", [](TShotContext& ACtx) {
    TvqHintMgr* hints = ACtx.Hints();
    QToolButton* button = ACtx.Main.ViewButton(TfMainTabs::vwSearch);
    if (!hints || !button)
        return;
    // The hint text comes from the search button's own entry in the ViewButtons table.
    hints->SetControlHint(button, QString::fromLatin1(TfMainTabs::ViewButtons[TfMainTabs::vwSearch].Hint));
    const QPoint at(button->width() / 2, button->height() / 2);
    // One point, the button's centre, is mapped to window and global coordinates, so the synthetic
    // enter event looks like a pointer arriving there.
    QEnterEvent enter(at, button->mapTo(button->window(), at), button->mapToGlobal(QPointF(at)));
    QApplication::sendEvent(button, &enter);
    ACtx.Capture(QStringLiteral("040-hint"));
    // The matching leave event, sent after the capture, lets the hint go before the next step.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
});
