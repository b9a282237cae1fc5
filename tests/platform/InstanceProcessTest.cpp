// VqNotes started while another instance runs: the real program against a first instance that
// is either this test (listening through the same configuration code) or another VqNotes.

#include "core/AppConfig.h"
#include "platform/SingleInstance.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

// A private profile: data, configuration and run-time folders in a temporary folder, so the
// test meets no other VqNotes of this user.
struct TProfile {
    QTemporaryDir Home;
    QString Run;
    TProfile() {
        Run = Home.filePath(QStringLiteral("run"));
        QDir().mkpath(Run);
        QFile::setPermissions(Run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment Env() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), Home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), Home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Run);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
    TAppConfigEnv ConfigEnv() const {
        TAppConfigEnv e;
        e.ProgramPath = VqProgramPath();
        e.ExeDir = Home.filePath(QStringLiteral("nowhere"));
        e.AppDataFolder = Home.filePath(QStringLiteral("data"));
        e.DocumentsFolder = Home.filePath(QStringLiteral("Documents"));
        e.UserLanguage = QStringLiteral("en");
        e.RuntimeFolder = Run;
        return e;
    }
    void Start(QProcess& AProcess, const QStringList& AArgs) const {
        AProcess.setProcessEnvironment(Env());
        AProcess.start(VqProgramPath(), AArgs);
    }
};

bool WaitForLine(QProcess& AProcess, const QByteArray& ALine, int ATimeoutMs = 60000) {
    QByteArray seen;
    return VqWaitUntil(
               [&] {
                   while (AProcess.canReadLine()) {
                       seen = AProcess.readLine().trimmed();
                       if (seen == ALine)
                           return true;
                   }
                   return AProcess.state() == QProcess::NotRunning;
               },
               ATimeoutMs) &&
           seen == ALine;
}

} // namespace

TEST(InstanceProcess, SecondStartForwardsItsCommandLineAndExits) {
    TProfile profile;
    TvqSingleInstance first(profile.Run, QStringLiteral("VqNotes"));
    ASSERT_FALSE(first.IsAnotherInstanceRunning());
    TAppConfig config(profile.ConfigEnv());
    TvqMessagePump pump;
    pump.SetActive(true);
    QStringList imported;
    TAppConfig::TCommandLineTarget target;
    target.Pump = &pump;
    target.ImportHandler = TvqMsgHandler::Of(
        [&](TObject* AResult) { imported << static_cast<TvqMsgResultString*>(AResult)->Value; });
    config.SetCommandLineTarget(target);
    ASSERT_TRUE(config.ListenToCommandLine());

    QProcess second;
    profile.Start(second, {QStringLiteral("/tmp/my notes/pack -Hide.kbn")});
    ASSERT_TRUE(
        VqWaitUntil([&] { return second.state() == QProcess::NotRunning && !imported.isEmpty(); }, 60000))
        << second.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(imported, QStringList{QStringLiteral("/tmp/my notes/pack -Hide.kbn")});
    // The forwarding process printed nothing: no splash, no start-up of its own.
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
}

TEST(InstanceProcess, SecondStartGivesUpWhenNobodyListens) {
    TProfile profile;
    // An instance that holds the lock but never listens (stuck in its start-up).
    TvqSingleInstance first(profile.Run, QStringLiteral("VqNotes"));
    ASSERT_FALSE(first.IsAnotherInstanceRunning());
    QProcess second;
    QElapsedTimer clock;
    clock.start();
    profile.Start(second, {QStringLiteral("/tmp/a.kbn")});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    // The connection attempt is bounded by its 5 s time-out (plus the start of the program).
    EXPECT_LT(clock.elapsed(), 30000);
}

TEST(InstanceProcess, TwoVqNotesLeaveOneRunning) {
    TProfile profile;
    QProcess first;
    profile.Start(first, {QStringLiteral("-Hide"), QStringLiteral("--ready-line")});
    ASSERT_TRUE(WaitForLine(first, "ready")) << first.readAllStandardError().toStdString();
    // Out of sight: in the tray, or minimised where the desktop has none (offscreen has none).
    ASSERT_TRUE(VqWaitUntil([&] { return first.canReadLine() || first.state() == QProcess::NotRunning; }));
    const QByteArray shown = first.readLine().trimmed();
    EXPECT_TRUE(shown == "window hidden" || shown == "window minimised") << shown.toStdString();

    QProcess second;
    profile.Start(second, {QStringLiteral("/tmp/pkg.kbn")});
    ASSERT_TRUE(WaitForLine(first, "import /tmp/pkg.kbn")) << first.readAllStandardError().toStdString();
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);

    // Started again without anything: the running one comes to the front.
    QProcess third;
    profile.Start(third, {});
    ASSERT_TRUE(WaitForLine(first, "activate"));
    ASSERT_TRUE(third.waitForFinished(60000));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);

    // Its lock went with it: the next start is a first instance again.
    QProcess next;
    profile.Start(
        next, {QStringLiteral("-Hide"), QStringLiteral("--quit-when-ready"), QStringLiteral("--ready-line")});
    EXPECT_TRUE(WaitForLine(next, "ready"));
    ASSERT_TRUE(next.waitForFinished(60000));
    EXPECT_EQ(next.exitCode(), 0);
}

TEST(InstanceProcess, RestartWaitsForTheOldInstance) {
    TProfile profile;
    auto old = std::make_unique<TvqSingleInstance>(profile.Run, QStringLiteral("VqNotes"));
    ASSERT_FALSE(old->IsAnotherInstanceRunning());
    QProcess restarted;
    profile.Start(restarted,
                  {QStringLiteral("-Restart"), QStringLiteral("-Hide"), QStringLiteral("--ready-line")});
    ASSERT_TRUE(restarted.waitForStarted());
    // The old instance ends; the restarted one becomes the instance instead of forwarding.
    old.reset();
    ASSERT_TRUE(WaitForLine(restarted, "ready")) << restarted.readAllStandardError().toStdString();
    restarted.terminate();
    ASSERT_TRUE(restarted.waitForFinished(30000));
    EXPECT_EQ(restarted.exitCode(), 0);
}
