#pragma once

#include <QString>

// Writes a report file when the process dies of an uncaught exception or a fatal signal
// (segmentation fault, bus error, illegal instruction, arithmetic error, abort). The report holds
// the time, the cause and a stack trace; each crash appends one report.
class TvqCrashReporter {
public:
    // Installs the handlers (once; later calls only change the report file).
    static void Install(const QString& AReportFile);
    static QString ReportFile();
};
