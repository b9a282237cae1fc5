/*
 * Reads the process's resident size from /proc/self/statm, and in TResidentPeak keeps its highest
 * value from a background thread that samples every 10 ms from construction until Stop. GrowthMB
 * and PeakMB stop the sampler first, so the figure they give is final and later calls return the
 * same value.
 */
#pragma once

// The resident memory of the benchmark's own process, for the figures that bound it.

#include <QFile>
#include <QList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

inline qint64 VqResidentBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    // The second statm field counts resident pages, so it is multiplied by the page size to give
    // bytes; an unreadable file or missing field gives 0.
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// The highest resident size seen while it lives, sampled every 10 ms.
class TResidentPeak {
public:
    TResidentPeak() : FStart(VqResidentBytes()), FPeak(FStart) {
        FThread = std::thread([this] {
            while (!FStop) {
                FPeak = std::max<qint64>(FPeak, VqResidentBytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~TResidentPeak() { Stop(); }
    TResidentPeak(const TResidentPeak&) = delete;
    TResidentPeak& operator=(const TResidentPeak&) = delete;
    double GrowthMB() {
        Stop();
        return double(FPeak - FStart) / (1 << 20);
    }
    double PeakMB() {
        Stop();
        return double(FPeak) / (1 << 20);
    }

private:
    void Stop() {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }
    qint64 FStart;
    std::atomic<qint64> FPeak;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};
