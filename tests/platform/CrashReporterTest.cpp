/*
 * Death tests that install the crash reporter in a child process and crash it, first with a raised
 * SIGSEGV and then with an exception escaping a thread, then read the report file from the parent.
 * Both children write to the same path, and the file ends up holding two report headers, so a
 * second report is added to the first rather than replacing it.
 */
#include "platform/CrashReporter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <stdexcept>
#include <thread>

namespace {

QString ReadText(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Declared noexcept(false) and [[noreturn]] so the throw escapes the thread function uncaught, and
// the report must then carry its message.
[[noreturn]] void ThrowUncaught() noexcept(false) {
    throw std::runtime_error("disk on fire");
}

} // namespace

TEST(CrashReporterDeathTest, WritesReportForSignalsAndUncaughtExceptions) {
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("debuglog.txt"));

    EXPECT_DEATH(
        {
            TvqCrashReporter::Install(report);
            std::raise(SIGSEGV);
        },
        "");
    QString text = ReadText(report);
    EXPECT_TRUE(text.contains(QStringLiteral("Tallwyn Notes crash report"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("SIGSEGV"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("stack:")));

    EXPECT_DEATH(
        {
            TvqCrashReporter::Install(report);
            std::thread([] { ThrowUncaught(); }).join();
        },
        "");
    text = ReadText(report);
    EXPECT_TRUE(text.contains(QStringLiteral("uncaught exception: disk on fire"))) << text.toStdString();
    // Two reports, one a crash.
    EXPECT_EQ(text.count(QStringLiteral("==== Tallwyn Notes crash report ====")), 2);
}
