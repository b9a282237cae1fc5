/*
 * Keeps one sync manager, backup manager and library host a process, built together on first
 * request from the installation's configuration. The manager translates its texts through t() and
 * reports to the host. A created library's file channels report to the manager, and an opened one
 * is attached to the host. A closing one is detached only when it is the library the host spans.
 */
#include "app/cli/CliSync.h"

#include "app/cli/CliConfig.h"
#include "core/AppConfig.h"
#include "core/LocaleMgr.h"
#include "model/NoteLibrary.h"
#include "sync/BackupMgr.h"
#include "sync/DOFilerClient.h"
#include "sync/SyncHost.h"
#include "sync/SyncMgr.h"

#include <memory>

namespace {

struct TCliSync {
    std::unique_ptr<TSyncMgr> Mgr;
    std::unique_ptr<TBackupMgr> Backups;
    std::unique_ptr<TSyncLibraryHost> Host;
};

// Set on the first build, so a library closing before any sync use finds it null and does nothing.
TCliSync* gSync = nullptr;

TCliSync& Instance(const TCliContext& ACtx) {
    static TCliSync sync;
    if (!sync.Mgr) {
        gSync = &sync;
        TAppConfig& config = CliAppConfig(ACtx);
        sync.Mgr = std::make_unique<TSyncMgr>(config.BinFolder(QStringLiteral("sync.cfg")));
        sync.Mgr->Translate = [](const QString& AText) {
            return t(AText);
        };
        sync.Backups = std::make_unique<TBackupMgr>(TBackupPlaces::For(config));
        sync.Host = std::make_unique<TSyncLibraryHost>(config, *sync.Backups, *sync.Mgr);
        sync.Mgr->SetHost(sync.Host.get());
    }
    return sync;
}

} // namespace

TSyncMgr& CliSyncMgr(const TCliContext& ACtx) {
    return *Instance(ACtx).Mgr;
}

TSyncLibraryHost& CliSyncHost(const TCliContext& ACtx) {
    return *Instance(ACtx).Host;
}

void CliSyncLibraryCreated(const TCliContext& ACtx, TNoteLibrary& ALib) {
    VqInstallFileChannels(ALib.Managers(), ALib.DAL(), &CliSyncMgr(ACtx));
}

void CliSyncLibraryOpened(const TCliContext& ACtx, TNoteLibrary& ALib) {
    CliSyncHost(ACtx).Attach(ALib);
}

void CliSyncLibraryClosing(TNoteLibrary& ALib) {
    // The host's global manager spans the library's controllers: it goes first.
    if (gSync && gSync->Host->Library() == &ALib)
        gSync->Host->Detach();
}
