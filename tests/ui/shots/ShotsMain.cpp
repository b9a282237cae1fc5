// vq-shots --base DIR --out OUTDIR [--only NAME,...]
// vq-shots --list
//
// Starts the program on the portable installation of DIR (made by vqnotes-cli --base DIR gen),
// through its real start-up, and runs the tour of tests/ui/shots/steps, one PNG a picture in
// OUTDIR. Prints each file written; the exit code is 0 when every step could be captured.

#include "ShotTour.h"

#include "app/SuperCT.h"
#include "core/AppConfig.h"
#include "ui/DialogVM.h"
#include "ui/MainTabs.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

int Usage() {
    std::fputs("usage: vq-shots --base DIR --out OUTDIR [--only NAME,...] | --list\n", stderr);
    return 2;
}

// The main window inside the screen, whatever its scale.
void FitToScreen(QWidget& AWindow) {
    const QRect avail = AWindow.screen()->availableGeometry();
    AWindow.resize(std::min(AWindow.width(), avail.width()), std::min(AWindow.height(), avail.height()));
    AWindow.move(avail.topLeft());
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TallwynNotes"));
    QString base, out;
    QStringList only;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == QLatin1String("--base") && hasValue)
            base = args[++i];
        else if (args[i] == QLatin1String("--out") && hasValue)
            out = args[++i];
        else if (args[i] == QLatin1String("--only") && hasValue)
            only = args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (args[i] == QLatin1String("--list") && args.size() == 1) {
            for (const TShotStep& step : VqShotSteps())
                std::printf("%s\n", qPrintable(step.Name));
            return 0;
        } else
            return Usage();
    }
    if (base.isEmpty() || out.isEmpty() || !QDir().mkpath(out))
        return Usage();

    // The installation of --base, and a run-time folder of its own: a VqNotes that runs meanwhile
    // is neither asked nor disturbed.
    QTemporaryDir runtime;
    TAppConfigEnv env = TAppConfigEnv::FromSystem();
    env.ExeDir = QDir(base).absolutePath();
    env.RuntimeFolder = runtime.path();

    int failures = 0;
    {
        TSuperCT super(env, QString(), {});
        VqInstallAppServices(super);
        TfDialogVM dialogs;
        VqSetDialogs(&dialogs);
        super.OnShowMessage = [](const QString& AText) {
            std::fprintf(stderr, "%s\n", qPrintable(AText));
        };
        try {
            if (!super.LoadStartupContext() || !super.StartupSequence())
                throw EvqError("the start-up stopped");
            TfMainTabs& main = *super.MainForm();
            // The welcome window has a step of its own; its offer must not pop up over the others.
            if (auto* offer = main.findChild<QTimer*>(QStringLiteral("tiShowTuto")))
                offer->stop();
            FitToScreen(main);
            main.show();
            TShotContext ctx(super, main, dialogs, out);
            QTimer::singleShot(0, &app, [&] {
                for (const TShotStep& step : VqShotSteps())
                    if (only.isEmpty() || only.contains(step.Name))
                        step.Run(ctx);
                QApplication::quit();
            });
            QApplication::exec();
            for (const QString& path : ctx.Written())
                std::printf("%s\n", qPrintable(path));
            for (const QString& f : ctx.Failures())
                std::fprintf(stderr, "vq-shots: %s\n", qPrintable(f));
            failures = int(ctx.Failures().size());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vq-shots: %s\n", e.what());
            failures = 1;
        }
        super.FreeContext();
        VqSetDialogs(nullptr);
    }
    return failures == 0 ? 0 : 1;
}
