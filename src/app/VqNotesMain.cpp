// The VqNotes entry program.

#include "app/QuitOnSignal.h"
#include "core/AppConfig.h"
#include "core/LocaleMgr.h"
#include "core/MessagePump.h"
#include "platform/CrashReporter.h"
#include "platform/Shell.h"
#include "platform/SingleInstance.h"
#include "platform/System.h"
#include "ui/MainTabs.h"
#include "ui/SplashForm.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace {

// Options of this program for scripts and tests; they are not part of the command line that
// is parsed or forwarded.
const QString OptQuitWhenReady = QStringLiteral("--quit-when-ready");
const QString OptReadyLine = QStringLiteral("--ready-line");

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

    QStringList args = app.arguments().mid(1);
    // Quits as soon as start-up is over and the event loop is idle: the whole process time is
    // then the start-up time.
    const bool quitWhenReady = args.removeAll(OptQuitWhenReady) > 0;
    // Prints "ready" on standard output once the event loop runs, and "import <path>" for each
    // package handed over (for scripts and tests).
    const bool readyLine = args.removeAll(OptReadyLine) > 0;
    const QString programPath = TvqSystem::ProgramPath();
    const QString commandLine = TAppConfig::BuildCommandLine(programPath, args);
    const bool restart = !args.isEmpty() && args.front() == QLatin1String("-Restart");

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

    const bool hide = args.contains(QStringLiteral("-Hide"));
    std::unique_ptr<TfSplash> splash;
    if (!hide) {
        splash = std::make_unique<TfSplash>();
        splash->show();
        QApplication::processEvents();
    }
    auto splashMessage = [&splash](const QString& AText) {
        if (!splash)
            return;
        splash->SetMessage(t(AText));
        splash->raise();
        splash->repaint();
        QApplication::processEvents();
    };

    std::unique_ptr<TAppConfig> config;
    try {
        config = std::make_unique<TAppConfig>(env);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Tallwyn Notes could not start:\n%s\n", e.what());
        return 1;
    }
    TvqCrashReporter::Install(config->TempFolder(QStringLiteral("debuglog.txt")));
    config->ParseCommandLine(commandLine);
    TvqShell::SetOpener([](const QString& AUrl) { return QDesktopServices::openUrl(QUrl(AUrl)); });
    TvqShell::RegisterFileType(QStringLiteral("kbn"), programPath, QStringLiteral("Tallwyn Notes"));

    TLocaleMgr localeMgr(config->ResFolder(), config->DictFolder());
    splashMessage(QStringLiteral("Starting..."));
    localeMgr.InitGUILanguage();
    splashMessage(QStringLiteral("Initializing..."));

    TvqMessagePump pump;
    TfMainTabs mainForm;
    const bool startHidden = config->GetSessionValue(QStringLiteral("StartHidden")) == QLatin1String("True");
    config->SetSessionValue(QStringLiteral("StartHidden"), QString());
    if (!startHidden)
        mainForm.show();

    TAppConfig::TCommandLineTarget target;
    target.Pump = &pump;
    target.ShowMainForm = [&mainForm] {
        if (!mainForm.isVisible())
            mainForm.show();
    };
    target.ImportHandler = TvqMsgHandler::Guarded(&mainForm, [&mainForm, readyLine](TObject* AResult) {
        auto* path = dynamic_cast<TvqMsgResultString*>(AResult);
        if (!path)
            return;
        // The package import itself lives in the share view.
        mainForm.DisplayGUI(TfMainTabs::vwShare, true);
        if (readyLine)
            PrintLine(QStringLiteral("import ") + path->Value);
    });
    target.Activate = [&mainForm, readyLine] {
        if (mainForm.isMinimized())
            mainForm.showNormal();
        mainForm.show();
        mainForm.raise();
        mainForm.activateWindow();
        if (readyLine)
            PrintLine(QStringLiteral("activate"));
    };
    config->SetCommandLineTarget(std::move(target));
    pump.SetActive(true);
    config->ExecuteCommandLine();
    if (!config->ListenToCommandLine())
        std::fprintf(stderr, "Tallwyn Notes: later starts cannot hand over their command line (%s)\n",
                     qPrintable(config->PipePath()));

    splashMessage(QStringLiteral("Starting..."));
    splash.reset();
    if (readyLine)
        QTimer::singleShot(0, &app, [] { PrintLine(QStringLiteral("ready")); });
    if (quitWhenReady)
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    QApplication::exec();
    config->StopCommandLineListener();
    return 0;
}
