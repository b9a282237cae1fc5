#pragma once

// Runs an external command-line tool (pdftotext, pdfinfo, catdoc) and collects its standard
// output. The program and its arguments go to the system as a list, never through a shell, so
// nothing in a file name is ever interpreted. Safe to use from any number of threads at once:
// every run has its own process and buffers and writes no file.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct TvqToolRun {
    bool Started = false;  // false: the program was not found or could not be started
    bool TimedOut = false; // killed at the time limit; Output is then empty
    bool Capped = false;   // the output reached the cap: Output holds its start, the tool was stopped
    int ExitCode = -1;
    QByteArray Output;
};

class TvqToolRunner {
public:
    // The program named AName (without any ".exe"): in AFolder first, then, with AOnPath, on
    // PATH. Empty when none is found.
    static QString FindTool(const QString& AName, const QString& AFolder, bool AOnPath);

    // Runs AProgram with AArgs in AWorkingFolder (empty: the system's temporary folder), without
    // standard input, its error output discarded. Waits at most ATimeoutMs, then kills it; reads
    // at most AMaxOutput bytes of its output.
    static TvqToolRun Run(const QString& AProgram, const QStringList& AArgs, const QString& AWorkingFolder,
                          int ATimeoutMs, qint64 AMaxOutput);
};
