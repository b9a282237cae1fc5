#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// Runs the event loop until the condition holds or the time-out passes; returns the condition.
// Waits on events, never sleeps a fixed time.
inline bool VqWaitUntil(const std::function<bool()>& ACondition, int ATimeoutMs = 5000) {
    QDeadlineTimer deadline(ATimeoutMs);
    while (!ACondition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// A path inside the build folder (VQ_BUILD_DIR is set for every test); an absolute path as it is.
inline QString VqBuildPath(const QString& ARelative) {
    if (QDir::isAbsolutePath(ARelative))
        return ARelative;
    return QString::fromLocal8Bit(qgetenv("VQ_BUILD_DIR")) + QLatin1Char('/') + ARelative;
}

// The programs of the build, where CMake put them (definitions of the test targets).
#ifdef VQ_CLI_PATH
inline QString VqCliPath() {
    return QString::fromUtf8(VQ_CLI_PATH);
}
inline QString VqProgramPath() {
    return QString::fromUtf8(VQ_PROGRAM_PATH);
}
#endif

// Puts an environment variable back as it was when the guard goes, however the test ends (a
// failed ASSERT returns early).
class TVqEnvGuard {
public:
    explicit TVqEnvGuard(const char* AName)
        : FName(AName), FWasSet(qEnvironmentVariableIsSet(AName)), FSaved(qgetenv(AName)) {}
    ~TVqEnvGuard() {
        if (FWasSet)
            qputenv(FName, FSaved);
        else
            qunsetenv(FName);
    }
    TVqEnvGuard(const TVqEnvGuard&) = delete;
    TVqEnvGuard& operator=(const TVqEnvGuard&) = delete;

private:
    const char* FName;
    bool FWasSet;
    QByteArray FSaved;
};

struct TVqRun {
    int ExitCode = -1;
    QProcess::ExitStatus Status = QProcess::CrashExit;
    QString Out, Err;
};

// Runs a program of the build (path relative to the build folder) offscreen and waits for it.
inline TVqRun VqRunProgram(const QString& AProgram, const QStringList& AArgs, int ATimeoutMs = 60000,
                           const QProcessEnvironment& AEnv = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    QProcessEnvironment env = AEnv;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(VqBuildPath(AProgram), AArgs);
    TVqRun r;
    if (!p.waitForStarted(ATimeoutMs) || !p.waitForFinished(ATimeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.Err = QStringLiteral("did not finish");
        return r;
    }
    r.ExitCode = p.exitCode();
    r.Status = p.exitStatus();
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// VqNotes keeps one instance a user: a test that starts it gives it a profile of its own (home
// and XDG folders inside AHome), so it meets no other running VqNotes and leaves nothing in the
// real home folder.
inline QProcessEnvironment VqPrivateProfile(const QTemporaryDir& AHome) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), AHome.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), AHome.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), AHome.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), AHome.path());
    return env;
}
