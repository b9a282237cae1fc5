// Runs the real programs as a user would.

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {} // namespace

// Starts the notes program hidden, asks it to quit once ready, and allows 60 seconds. A private
// profile in a temporary home keeps it off the user's real settings; stderr is shown on failure.
TEST(AppSmoke, VqNotesStartsHiddenAndQuitsCleanly) {
    QTemporaryDir home;
    const TVqRun r =
        VqRunProgram(VqProgramPath(), {QStringLiteral("-Hide"), QStringLiteral("--quit-when-ready")}, 60000,
                     VqPrivateProfile(home));
    EXPECT_EQ(r.Status, QProcess::NormalExit) << r.Err.toStdString();
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
}

TEST(AppSmoke, VqNotesQuitsCleanlyOnSigterm) {
    QProcess p;
    QTemporaryDir home;
    QProcessEnvironment env = VqPrivateProfile(home);
    // The offscreen platform lets the GUI program run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(VqProgramPath(), {QStringLiteral("-Hide"), QStringLiteral("--ready-line")});
    ASSERT_TRUE(p.waitForStarted());
    // The program prints "ready" once its event loop runs; only then is the signal handler sure
    // to be in place.
    ASSERT_TRUE(VqWaitUntil([&] { return p.canReadLine() || p.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(p.readLine().trimmed(), QByteArray("ready"));
    // QProcess::terminate sends SIGTERM on Unix. A normal exit with code 0 shows the signal led to
    // an orderly shutdown rather than the process being killed by it.
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

TEST(AppSmoke, CliHelpVersionAndErrors) {
    TVqRun r = VqRunProgram(VqCliPath(), {QStringLiteral("--version")});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(r.Out.startsWith(QStringLiteral("vqnotes-cli "))) << r.Out.toStdString();

    r = VqRunProgram(VqCliPath(), {QStringLiteral("--help")});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(r.Out.contains(QStringLiteral("Usage: vqnotes-cli")));

    // Both an unknown command and --base without its folder are usage errors with exit code 2.
    r = VqRunProgram(VqCliPath(), {QStringLiteral("no-such-command")});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("unknown command")));

    r = VqRunProgram(VqCliPath(), {QStringLiteral("--base")});
    EXPECT_EQ(r.ExitCode, 2);
}
