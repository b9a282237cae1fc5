/*
 * Picks the log file, which is a test override held under a mutex, else the crash reporter's file,
 * else "debuglog.txt" in the temporary folder. It then appends one line per call, reopening the
 * file each time.
 */
#include "core/DebugLog.h"

#include "platform/CrashReporter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <mutex>

namespace {

std::mutex GPathLock;
QString GPathOverride;

} // namespace

QString VqDebugLogPath() {
    {
        // The lock covers only the override; the crash reporter is asked outside it.
        std::lock_guard lock(GPathLock);
        if (!GPathOverride.isEmpty())
            return GPathOverride;
    }
    const QString report = TvqCrashReporter::ReportFile();
    return report.isEmpty() ? QDir::temp().filePath(QStringLiteral("debuglog.txt")) : report;
}

void VqSetDebugLogPath(const QString& APath) {
    std::lock_guard lock(GPathLock);
    GPathOverride = APath;
}

void VqAppendDebugLog(const QString& APath, const QString& AText) {
    if (APath.isEmpty())
        return;
    QFile f(APath);
    if (!f.open(QIODevice::Append | QIODevice::Text))
        return;
    // Each line starts with the UTC time in ISO format and one blank, and is written as UTF-8.
    f.write((QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QStringLiteral(" ") + AText +
             QStringLiteral("\n"))
                .toUtf8());
}

void VqWriteDebugLog(const QString& AText) {
    VqAppendDebugLog(VqDebugLogPath(), AText);
}
