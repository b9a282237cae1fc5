/*
 * Locates a command-line tool and runs it under a time limit and an output cap, reading its
 * standard output while it runs. FindTool and Run are independent: callers hand FindTool's result
 * to Run, where an empty program ends at once with Started false.
 */
#include "acquisition/ToolRunner.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

QString TvqToolRunner::FindTool(const QString& AName, const QString& AFolder, bool AOnPath) {
    if (!AFolder.isEmpty()) {
        const QString inFolder = QStandardPaths::findExecutable(AName, {AFolder});
        if (!inFolder.isEmpty())
            return inFolder;
    }
    return AOnPath ? QStandardPaths::findExecutable(AName) : QString();
}

TvqToolRun TvqToolRunner::Run(const QString& AProgram, const QStringList& AArgs,
                              const QString& AWorkingFolder, int ATimeoutMs, qint64 AMaxOutput) {
    TvqToolRun run;
    if (AProgram.isEmpty())
        return run;
    QProcess process;
    process.setProgram(AProgram);
    process.setArguments(AArgs);
    // A missing working folder, or a path that is not a folder, falls back to the temporary folder
    // instead of making the start fail.
    process.setWorkingDirectory(
        AWorkingFolder.isEmpty() || !QFileInfo(AWorkingFolder).isDir() ? QDir::tempPath() : AWorkingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(ATimeoutMs)) {
        process.kill();
        process.waitForFinished(-1);
        return run;
    }
    run.Started = true;

    // The time limit for output only starts once the process runs; the wait for the start above
    // has its own ATimeoutMs.
    const QDeadlineTimer deadline(ATimeoutMs);
    auto stop = [&] {
        process.kill();
        process.waitForFinished(-1);
    };
    for (;;) {
        if (process.bytesAvailable() > 0) {
            // Asking for one byte more than the cap leaves shows an overflow: with a cap of 10 and
            // 8 held, up to 3 bytes are read, and 11 in all means cut back to 10 and stop the
            // tool.
            run.Output += process.read(AMaxOutput - run.Output.size() + 1);
            if (run.Output.size() > AMaxOutput) {
                run.Output.truncate(AMaxOutput);
                run.Capped = true;
                stop();
                return run;
            }
            continue;
        }
        // A finished process has handed over all of its output.
        if (process.state() == QProcess::NotRunning)
            break;
        // Reached only when no output is pending and the process still runs; each wait below lasts
        // no longer than the time left, and at most a second.
        if (deadline.hasExpired()) {
            stop();
            run.TimedOut = true;
            run.Output.clear();
            return run;
        }
        // Read as the tool writes, so that a chatty tool never blocks on a full pipe.
        process.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 1000)));
    }
    process.waitForFinished(-1);
    // A crash or a kill reports -1 instead of the exit code Qt holds.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}
