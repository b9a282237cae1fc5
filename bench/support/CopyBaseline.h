#pragma once

// The baseline of the benchmarks that move library files: "cp -r" of the same tree, timed alone.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

// Copies AFrom to ATarget with "cp -r" once per iteration, removing the copy untimed; returns the
// seconds the copies took in all.
inline double VqTimeCopyTree(benchmark::State& AState, const QString& AFrom, const QString& ATarget) {
    double seconds = 0;
    for (auto _ : AState) {
        QElapsedTimer t;
        t.start();
        if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), AFrom, ATarget}) != 0)
            AState.SkipWithError("cp -r failed");
        seconds += t.nsecsElapsed() / 1e9;
        AState.PauseTiming();
        QDir(ATarget).removeRecursively();
        AState.ResumeTiming();
    }
    return seconds;
}
