/*
 * Keeps one configuration and one language manager a process, made on first request and dropped
 * together by CliReleaseConfig. The language manager is built from the configuration's resource
 * and dictionary folders, so asking for it first creates the configuration too. A --base folder
 * only replaces the executable folder of the system environment.
 */
#include "app/cli/CliConfig.h"

#include "core/AppConfig.h"
#include "core/LocaleMgr.h"

#include <QDir>

#include <memory>

namespace {

std::unique_ptr<TAppConfig> GConfig;
std::unique_ptr<TLocaleMgr> GLocaleMgr;

TAppConfigEnv CliEnv(const TCliContext& ACtx) {
    TAppConfigEnv env = TAppConfigEnv::FromSystem();
    if (!ACtx.BaseDir.isEmpty())
        env.ExeDir = QDir(ACtx.BaseDir).absolutePath();
    return env;
}

} // namespace

TAppConfig& CliAppConfig(const TCliContext& ACtx) {
    if (!GConfig)
        GConfig = std::make_unique<TAppConfig>(CliEnv(ACtx));
    return *GConfig;
}

TLocaleMgr& CliLocaleMgr(const TCliContext& ACtx) {
    if (!GLocaleMgr) {
        const TAppConfig& config = CliAppConfig(ACtx);
        GLocaleMgr = std::make_unique<TLocaleMgr>(config.ResFolder(), config.DictFolder());
    }
    return *GLocaleMgr;
}

void CliReleaseConfig() {
    // The language manager goes before the configuration whose folders it was made from.
    GLocaleMgr.reset();
    GConfig.reset();
}

int CliPrepareBase(TCliContext& ACtx) {
    if (ACtx.BaseDir.isEmpty())
        return cliOK;
    try {
        if (TAppConfig::CreatePortableInstallation(ACtx.BaseDir, CliEnv(ACtx)))
            ACtx.Err() << "created a portable installation in " << QDir(ACtx.BaseDir).absolutePath() << "\n";
    } catch (const std::exception& e) {
        ACtx.Err() << "error: " << QString::fromUtf8(e.what()) << "\n";
        return cliFailed;
    }
    ACtx.Err().flush();
    return cliOK;
}
