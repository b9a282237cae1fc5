// The VqNotes entry program.

#include "app/QuitOnSignal.h"
#include "core/LocaleMgr.h"
#include "ui/MainTabs.h"
#include "ui/SplashForm.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TallwynNotes"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tallwyn Notes"));
    QApplication::setApplicationVersion(QStringLiteral(VQ_VERSION));
    InstallQuitOnSignal(app);

    const QStringList args = app.arguments();
    const bool hide = args.contains(QStringLiteral("-Hide"));
    // Quits as soon as start-up is over and the event loop is idle: the whole process time is
    // then the start-up time.
    const bool quitWhenReady = args.contains(QStringLiteral("--quit-when-ready"));
    // Prints "ready" on standard output once the event loop runs (for scripts and tests).
    const bool readyLine = args.contains(QStringLiteral("--ready-line"));

    std::unique_ptr<TfSplash> splash;
    if (!hide) {
        splash = std::make_unique<TfSplash>();
        splash->SetMessage(t(QStringLiteral("Starting...")));
        splash->show();
        QApplication::processEvents();
    }

    TfMainTabs mainForm;
    if (!hide)
        mainForm.show();

    splash.reset();
    if (readyLine)
        QTimer::singleShot(0, &app, [] {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        });
    if (quitWhenReady)
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    QApplication::exec();
    return 0;
}
