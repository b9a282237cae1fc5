/*
 * VqOnNextModal creates a watcher owned by the application that sees every event until the first
 * Show of a modal top-level window. It then stops watching and queues the action on the
 * application, so the action runs from the dialog's own nested event loop after the show has been
 * handled, and the watcher deletes itself afterwards. VqFindButton looks a button up by object
 * name first, then by its text with mnemonic ampersands removed. VqClickButton clicks what it
 * finds, and VqPressKey sends one key to the focus widget or, failing that, the window.
 */
#include "support/ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>

namespace {

// Waits for the next modal window to show, then queues the action: it runs once the window's
// event loop turns, after the show has been fully handled.
class TModalWatch : public QObject {
public:
    explicit TModalWatch(std::function<void(QWidget*)> AAction) : QObject(qApp), FAction(std::move(AAction)) {
        qApp->installEventFilter(this);
    }

protected:
    // Every path returns false: the filter only watches, so the Show still reaches the window and
    // is handled normally.
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        if (AEvent->type() != QEvent::Show || !AWatched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(AWatched);
        if (!w->isWindow() || !w->isModal())
            return false;
        // The filter is removed before the action is queued, so an action that opens another modal
        // and arms a new watcher is seen only by that new watcher.
        qApp->removeEventFilter(this);
        // The QPointer turns null if the window is destroyed before the queued call runs; the
        // action is then skipped, but the watcher is still deleted.
        QPointer<QWidget> window(w);
        QMetaObject::invokeMethod(
            qApp,
            [this, window] {
                if (window)
                    FAction(window);
                delete this;
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    std::function<void(QWidget*)> FAction;
};

} // namespace

void VqOnNextModal(std::function<void(QWidget*)> AAction) {
    new TModalWatch(std::move(AAction));
}

QAbstractButton* VqFindButton(QWidget* AWindow, const QString& ANameOrText) {
    if (!AWindow)
        return nullptr;
    if (auto* b = AWindow->findChild<QAbstractButton*>(ANameOrText))
        return b;
    for (QAbstractButton* b : AWindow->findChildren<QAbstractButton*>())
        if (b->text().remove(QLatin1Char('&')) == ANameOrText)
            return b;
    return nullptr;
}

bool VqClickButton(QWidget* AWindow, const QString& ANameOrText) {
    QAbstractButton* b = VqFindButton(AWindow, ANameOrText);
    if (!b)
        return false;
    b->click();
    return true;
}

void VqPressKey(QWidget* AWindow, int AKey) {
    // With no focus widget inside the window, the key goes to the window itself.
    QWidget* target = AWindow->focusWidget() ? AWindow->focusWidget() : AWindow;
    QTest::keyClick(target, Qt::Key(AKey));
}
