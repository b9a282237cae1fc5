/*
 * Gathers the tour's steps into one list sorted by name and gives each step a context that waits
 * for the windows to paint, then paints every visible top-level window into one screen-sized image
 * saved as PNG. Each registrar constructor runs during static initialisation, appends its step and
 * sorts again, so the list stays ordered whatever order the step files start in. A capture that
 * cannot be saved, or a modal window that never opens, is added to the failures list and does not
 * stop the tour.
 */
#include "ShotTour.h"

#include "support/ModalDriver.h"
#include "support/TestUtil.h"
#include "ui/HintMgr.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

// A function-local static is created on its first call, so registrars in other files can use it
// safely during static initialisation.
std::vector<TShotStep>& VqShotSteps() {
    static std::vector<TShotStep> steps;
    return steps;
}

TShotStepRegistrar::TShotStepRegistrar(const char* AName, std::function<void(TShotContext&)> ARun) {
    auto& steps = VqShotSteps();
    steps.push_back({QString::fromLatin1(AName), std::move(ARun)});
    // std::sort is not stable, so two steps with the same name run in no fixed order.
    std::sort(steps.begin(), steps.end(),
              [](const TShotStep& A, const TShotStep& B) { return A.Name < B.Name; });
}

TShotContext::TShotContext(TSuperCT& ASuper, TfMainTabs& AMain, IvqDialogService& ADialogs, QString AOutDir)
    : Super(ASuper), Main(AMain), Dialogs(ADialogs), FOutDir(std::move(AOutDir)) {}

TvqHintMgr* TShotContext::Hints() const {
    return TvqHintMgr::Instance();
}

namespace {

QList<QWidget*> VisibleWindows() {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowHandle())
            out << w;
    // Painted bottom up: main windows, then dialogs, then tool windows (hints) on top.
    auto layer = [](const QWidget* w) {
        const Qt::WindowType type = w->windowType();
        // Tool and tooltip windows rank 2, dialogs and modal windows rank 1, everything else 0.
        // The stable sort keeps each rank in its original order.
        return type == Qt::Tool || type == Qt::ToolTip ? 2 : (type == Qt::Dialog || w->isModal() ? 1 : 0);
    };
    std::stable_sort(out.begin(), out.end(),
                     [&](const QWidget* A, const QWidget* B) { return layer(A) < layer(B); });
    return out;
}

} // namespace

void TShotContext::Settle() {
    // The wait gives up after 5000 ms and its result is ignored, so a window that never becomes
    // exposed is still captured.
    VqWaitUntil(
        [] {
            for (QWidget* w : VisibleWindows())
                if (!w->windowHandle()->isExposed())
                    return false;
            return true;
        },
        5000);
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

void TShotContext::Capture(const QString& AName) {
    Settle();
    // The screen as a compositing desktop shows it: every visible window at its place, shaped by
    // its mask and with its opacity. The same picture offscreen and under Xvfb.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->geometry();
    const qreal dpr = screen->devicePixelRatio();
    // The size is in device pixels, so a scale of 2 gives twice as many pixels per side.
    QImage image(area.size() * dpr, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    // This backdrop shows wherever no window covers the screen.
    image.fill(QColor(0x2b, 0x3a, 0x4a));
    {
        QPainter p(&image);
        for (QWidget* w : VisibleWindows()) {
            p.save();
            p.setOpacity(w->windowOpacity());
            // Window positions are made relative to the screen's top-left corner, so a screen that
            // does not start at (0, 0) still fits the image.
            const QPoint at = w->geometry().topLeft() - area.topLeft();
            if (!w->mask().isEmpty())
                p.setClipRegion(w->mask().translated(at));
            p.drawPixmap(at, w->grab());
            p.restore();
        }
    }
    const QString path = QDir(FOutDir).filePath(AName + QStringLiteral(".png"));
    if (image.save(path))
        FWritten << path;
    else
        FFailures << QStringLiteral("could not write ") + path;
}

void TShotContext::CaptureModal(const QString& AName, const std::function<void()>& AOpen) {
    bool captured = false;
    // The hook runs while AOpen is still busy. It captures the window and closes it, and only
    // after AOpen returns does the flag show whether a modal window opened.
    VqOnNextModal([&](QWidget* AWindow) {
        Capture(AName);
        captured = true;
        AWindow->close();
    });
    AOpen();
    if (!captured)
        FFailures << AName + QStringLiteral(": no modal window opened");
}
