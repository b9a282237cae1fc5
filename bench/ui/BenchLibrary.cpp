/*
 * Builds a library by running vqnotes-cli gen into a temporary folder, then opens it through a
 * TSuperCT start-up with the executable and runtime folders pointed at temporary folders. It finds
 * the tag and note managers, and any failure along the way is fatal.
 */
#include "BenchLibrary.h"

#include "app/SuperCT.h"
#include "core/AppConfig.h"
#include "model/NoteCT.h"
#include "model/TagCT.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>

TBenchGenLibrary::TBenchGenLibrary(const QStringList& AGenArgs) {
    // The path is relative to the benchmark executable's folder, two levels up, then into src/app.
    const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/../../src/app/vqnotes-cli");
    QProcess gen;
    gen.start(cli, QStringList{QStringLiteral("--base"), FDir.path(), QStringLiteral("gen")} + AGenArgs);
    // Waits up to 600,000 ms (ten minutes); a timeout or a non-zero exit is fatal.
    if (!gen.waitForFinished(600000) || gen.exitCode() != 0)
        qFatal("vqnotes-cli gen failed: %s", gen.readAllStandardError().constData());
    TAppConfigEnv env = TAppConfigEnv::FromSystem();
    env.ExeDir = FDir.path();
    env.RuntimeFolder = FRuntime.path();
    FSuper = std::make_unique<TSuperCT>(env, QString(), QStringList{QStringLiteral("-Hide")});
    FSuper->OnShowMessage = [](const QString&) {
    };
    FSuper->LoadStartupContext();
    FSuper->LoadStartupData();
    Tags = dynamic_cast<TTagMgr*>(FSuper->Manager(TTagMgr::RegistryName));
    Notes = dynamic_cast<TNoteMgr*>(FSuper->Manager(TNoteMgr::RegistryName));
    if (!Tags || !Notes)
        qFatal("no library");
}

// The context is freed while FRuntime and FDir still exist, because members are destroyed after
// this body runs.
TBenchGenLibrary::~TBenchGenLibrary() {
    FSuper->FreeContext();
}

int VqRunViewBenchmarks(int AArgc, char** AArgv, const std::function<void()>& AFree) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    QApplication app(AArgc, AArgv);
    benchmark::Initialize(&AArgc, AArgv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // AFree runs while app is still alive, so the library is torn down before the application.
    if (AFree)
        AFree();
    return 0;
}
