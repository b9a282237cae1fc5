#pragma once

// How responsive the user interface stays while a library loads: a 10 ms timer on the main
// thread whose longest gap between two ticks is the longest stall the user could have felt.
//
//   TStallMonitor baseline;  baseline.RunIdle(1000);         // the loop doing nothing
//   TStallMonitor monitor;   monitor.WatchFirstShow("TfMainTabs");
//   ... start-up, event loop ...
//   monitor.Report(baseline) -> "stall-report: baseline 11 ms, longest stall 64 ms (5.8x), ..."

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class TStallMonitor : public QObject {
public:
    static constexpr int TickMs = 10;

    TStallMonitor();
    // Ticks for AMs of an otherwise idle event loop (the baseline).
    void RunIdle(int AMs);
    // Starts ticking when the first widget of that object name is shown.
    void WatchFirstShow(const QString& AObjectName);
    // Starts ticking now.
    void Start();

    qint64 LongestGapMs() const { return FLongest; }
    // Milliseconds from the monitor's creation to the first show; -1 before it.
    qint64 ShownAtMs() const { return FShownAt; }
    QString Report(const TStallMonitor& ABaseline) const;
    // The process's peak resident memory, in megabytes (0 where the system does not say).
    static double PeakMemoryMB();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void Tick();

    QElapsedTimer FClock;
    QTimer FTimer;
    QString FWatched;
    qint64 FLast = -1;
    qint64 FLongest = 0;
    qint64 FShownAt = -1;
};
