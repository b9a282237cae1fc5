// The VqNotes entry program: single instance, splash, then the start-up sequence of TSuperCT,
// the event loop and the shutdown.

#include "app/QuitOnSignal.h"
#include "app/SQLiteMemory.h"
#include "app/StallReport.h"
#include "app/SuperCT.h"
#include "core/AppConfig.h"
#include "platform/Shell.h"
#include "platform/SingleInstance.h"
#include "platform/System.h"
#include "ui/DialogVM.h"
#include "ui/MainTabs.h"
#include "ui/SplashForm.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace {

// Options of this program for scripts and tests; they are not part of the command line that
// is parsed or forwarded.
const QString OptQuitWhenReady = QStringLiteral("--quit-when-ready");
const QString OptReadyLine = QStringLiteral("--ready-line");
const QString OptQuitWhenIdle = QStringLiteral("--quit-when-idle");
const QString OptStallReport = QStringLiteral("--stall-report");
// How long the program must have been idle before the stall report ends the run.
constexpr int StallIdleMs = 2000;

void PrintLine(const QString& AText) {
    std::fputs(AText.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TallwynNotes"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tallwyn Notes"));
    QApplication::setApplicationVersion(QStringLiteral(VQ_VERSION));
    InstallQuitOnSignal(app);
    // The library is in memory already; SQLite's caches get a bounded share beside it.
    VqLimitSQLiteMemory(VqProgramSQLiteMemoryMB);

    QStringList args = app.arguments().mid(1);
    // Measures the longest stall of the user interface from the main window's first show until
    // the start-up's background work is done and the program has been idle a while; the
    // baseline is the longest gap of the same timer in an idle event loop before start-up.
    const bool stallReport = args.removeAll(OptStallReport) > 0;
    std::unique_ptr<TStallMonitor> stallBaseline, stallMonitor;
    if (stallReport) {
        stallBaseline = std::make_unique<TStallMonitor>();
        stallBaseline->RunIdle(1000);
        stallMonitor = std::make_unique<TStallMonitor>();
        stallMonitor->WatchFirstShow(QStringLiteral("TfMainTabs"));
    }
    // Quits as soon as start-up is over and the event loop is idle: the whole process time is
    // then the start-up time.
    // Quits once the start-up's background work (the index work left from earlier sessions) is
    // done: for scripts and tests that look at the result.
    const bool quitWhenIdle = args.removeAll(OptQuitWhenIdle) > 0;
    const bool quitWhenReady = args.removeAll(OptQuitWhenReady) > 0 || quitWhenIdle || stallReport;
    // Prints "splash" when the splash window shows, "ready" once the event loop runs, and
    // "import <path>" / "activate" for command lines handed over (for scripts and tests).
    const bool readyLine = args.removeAll(OptReadyLine) > 0;
    const QString programPath = TvqSystem::ProgramPath();
    const QString commandLine = TAppConfig::BuildCommandLine(programPath, args);
    const bool restart = !args.isEmpty() && args.front().contains(QLatin1String("-Restart"));

    TAppConfigEnv env = TAppConfigEnv::FromSystem();
    TvqSingleInstance instance(env.RuntimeFolder, TvqSystem::ProgramFileName());
    if (instance.IsAnotherInstanceRunning()) {
        if (!restart) {
            // Hand the command line to the running instance; no window of our own.
            try {
                TAppConfig config(env);
                config.RouteCommandLine(commandLine);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
            }
            return 0;
        }
        if (!instance.WaitForOtherInstanceToEnd())
            return 0;
    }

    std::unique_ptr<TfSplash> splash;
    if (args.isEmpty() || !args.front().contains(QLatin1String("-Hide"))) {
        splash = std::make_unique<TfSplash>();
        splash->show();
        QApplication::processEvents();
        if (readyLine)
            PrintLine(QStringLiteral("splash"));
    }
    TvqShell::SetOpener([](const QString& AUrl) { return QDesktopServices::openUrl(QUrl(AUrl)); });

    int exitCode = 0;
    {
        TSuperCT super(env, programPath, args);
        VqInstallAppServices(super);
        super.SetSplash(splash.get());
        // Every question and message of the program goes through the one dialog service.
        TfDialogVM dialogs;
        VqSetDialogs(&dialogs);
        // A message box would hold a scripted run forever: those get standard error.
        if (!quitWhenReady)
            super.OnShowMessage = [](const QString& AText) {
                VqDialogs().ShowInfoSys(AText);
            };
        super.OnConfirm = [quitWhenReady](const QString& AText) {
            return !quitWhenReady && VqDialogs().AskConfirm(AText);
        };
        if (readyLine)
            super.OnScriptLine = PrintLine;
        // VQ_EAGER_WINDOWS=1 makes every secondary window at start-up (to compare with making
        // each on first use).
        super.EagerWindows = qEnvironmentVariableIntValue("VQ_EAGER_WINDOWS") == 1;
        // VQ_TRACE_STARTUP=1 prints each step of the sequence with the time since the start.
        QElapsedTimer clock;
        clock.start();
        if (qEnvironmentVariableIsSet("VQ_TRACE_STARTUP"))
            super.OnTrace = [&clock](const QString& AStep) {
                std::fprintf(stderr, "%6lld ms  %s\n", static_cast<long long>(clock.elapsed()),
                             qPrintable(AStep));
            };
        try {
            if (super.LoadStartupContext() && super.StartupSequence()) {
                super.SetSplash(nullptr);
                splash.reset();
                if (readyLine)
                    QTimer::singleShot(0, &app, [&super] {
                        PrintLine(QStringLiteral("ready"));
                        // How the main window started: "-Hide" keeps it in the tray, or on the
                        // task bar without one.
                        const TfMainTabs* main = super.MainForm();
                        PrintLine(!main->isVisible()    ? QStringLiteral("window hidden")
                                  : main->isMinimized() ? QStringLiteral("window minimised")
                                                        : QStringLiteral("window shown"));
                    });
                QTimer idleCheck;
                QElapsedTimer idleFor;
                if (stallReport) {
                    idleCheck.setInterval(20);
                    QObject::connect(&idleCheck, &QTimer::timeout, &app, [&] {
                        if (!super.WorkersIdle()) {
                            idleFor.invalidate();
                        } else if (!idleFor.isValid()) {
                            idleFor.start();
                        } else if (idleFor.elapsed() >= StallIdleMs) {
                            PrintLine(stallMonitor->Report(*stallBaseline));
                            QCoreApplication::quit();
                        }
                    });
                    idleCheck.start();
                } else if (quitWhenIdle) {
                    idleCheck.setInterval(20);
                    QObject::connect(&idleCheck, &QTimer::timeout, &app, [&super] {
                        if (super.WorkersIdle())
                            QCoreApplication::quit();
                    });
                    idleCheck.start();
                } else if (quitWhenReady) {
                    QTimer::singleShot(0, &app, &QCoreApplication::quit);
                }
                QApplication::exec();
            }
        } catch (const std::exception& e) {
            // The start failed part-way: say why, keep a trace, and still shut down in order.
            const QString text =
                QStringLiteral("Tallwyn Notes could not start:\n") + QString::fromUtf8(e.what());
            std::fprintf(stderr, "%s\n", qPrintable(text));
            super.WriteDebugLog(text);
            exitCode = 1;
        }
        super.SetSplash(nullptr);
        splash.reset();
        super.FreeContext();
        VqSetDialogs(nullptr);
    }
    return exitCode;
}
