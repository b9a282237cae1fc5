/*
 * Measures main-thread stalls with a 10 ms precise timer, keeping the longest gap between
 * consecutive ticks. A baseline monitor ticks over an idle nested event loop. The real monitor
 * starts either directly or, through an application-wide event filter, on the first Show event of
 * a widget with the watched object name. Report divides the longest stall by the baseline's
 * longest gap, with the baseline floored at 1 ms so a zero never divides.
 */
#include "app/StallReport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QWidget>

TStallMonitor::TStallMonitor() {
    FClock.start();
    FTimer.setInterval(TickMs);
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
}

void TStallMonitor::Tick() {
    const qint64 now = FClock.elapsed();
    // For example, ticks at 100, 110 and 175 ms give gaps of 10 and 65, so FLongest becomes 65.
    if (FLast >= 0)
        FLongest = std::max(FLongest, now - FLast);
    FLast = now;
}

void TStallMonitor::Start() {
    FLast = FClock.elapsed();
    FTimer.start();
}

void TStallMonitor::RunIdle(int AMs) {
    Start();
    QEventLoop loop;
    QTimer::singleShot(AMs, &loop, &QEventLoop::quit);
    // The nested loop runs until the single shot quits it after AMs, so RunIdle blocks its caller
    // for that long.
    loop.exec();
    FTimer.stop();
}

void TStallMonitor::WatchFirstShow(const QString& AObjectName) {
    FWatched = AObjectName;
    qApp->installEventFilter(this);
}

bool TStallMonitor::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // The FShownAt test makes only the first matching show count, even if another event arrives
    // before the filter is gone.
    if (AEvent->type() == QEvent::Show && FShownAt < 0 && AWatched->objectName() == FWatched &&
        AWatched->isWidgetType()) {
        FShownAt = FClock.elapsed();
        // The filter is removed on the first match, so later events pass without this check.
        qApp->removeEventFilter(this);
        Start();
    }
    return QObject::eventFilter(AWatched, AEvent);
}

double TStallMonitor::PeakMemoryMB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

QString TStallMonitor::Report(const TStallMonitor& ABaseline) const {
    const qint64 base = std::max<qint64>(1, ABaseline.LongestGapMs());
    return QStringLiteral("stall-report: baseline %1 ms, longest stall %2 ms (%3x baseline), window shown at "
                          "%4 ms, peak memory %5 MB")
        .arg(ABaseline.LongestGapMs())
        .arg(FLongest)
        .arg(double(FLongest) / double(base), 0, 'f', 1)
        .arg(FShownAt)
        .arg(PeakMemoryMB(), 0, 'f', 0);
}
