// Backups of the library's databases from the command line: make one, list them, restore one.

#include "app/cli/CliConfig.h"
#include "app/cli/CliLibrary.h"
#include "app/cli/CliRegistry.h"

#include "core/AppConfig.h"
#include "platform/InstanceLock.h"
#include "platform/SingleInstance.h"
#include "sync/BackupMgr.h"

#include <QFileInfo>

namespace {

// Backup and Restore get their manager here, so the restore recovery runs before either one reads
// the databases. BackupList builds its own manager without this step, because it only loads the
// list of archives.
TBackupMgr CliBackupMgr(const TCliContext& ACtx) {
    TBackupMgr mgr(TBackupPlaces::For(CliAppConfig(ACtx)));
    // Whatever a killed restore left is settled before the databases are read.
    mgr.RecoverRestore();
    return mgr;
}

int Backup(TCliContext& ACtx) {
    QString comment;
    const QStringList& a = ACtx.Args;
    // Only the exact form --comment TEXT is accepted, and no arguments means an empty comment. Any
    // other argument list is a usage error.
    if (a.size() == 2 && a[0] == QLatin1String("--comment"))
        comment = a[1];
    else if (!a.isEmpty())
        return ACtx.UsageError();
    return CliGuarded(ACtx, [&] {
        TBackupMgr mgr = CliBackupMgr(ACtx);
        const TBackupInfo& info = mgr.PerformBackup(comment);
        // The path of the new archive is the only output.
        ACtx.Out() << info.FPath << "\n";
        return int(cliOK);
    });
}

int BackupList(TCliContext& ACtx) {
    return CliGuarded(ACtx, [&] {
        TBackupMgr mgr(TBackupPlaces::For(CliAppConfig(ACtx)));
        mgr.LoadBackupInfos();
        // Each backup prints one tab-separated line: date, size in the units FSize holds, path and
        // comment.
        for (const auto& b : mgr.Backups())
            ACtx.Out() << b->FBackupDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << "\t" << b->FSize
                       << "\t" << b->FPath << "\t" << b->FComment << "\n";
        return int(cliOK);
    });
}

// The program keeps its databases open: replacing them under it would lose its next writes.
bool ProgramRuns(const TCliContext& ACtx) {
    const QString lockFile = TvqSingleInstance::LockFileName(CliAppConfig(ACtx).Env().RuntimeFolder);
    // With no lock file name to check, the program counts as not running.
    if (lockFile.isEmpty())
        return false;
    TvqInstanceLock lock(lockFile);
    // A usable lock that cannot be taken means another process holds it. A lock that cannot be
    // used at all counts as not running, so the restore goes ahead.
    return lock.IsUsable() && !lock.TryLock();
}

int Restore(TCliContext& ACtx) {
    const QString archive = QFileInfo(ACtx.Args[0]).absoluteFilePath();
    // This check runs before the manager is built, so neither the recovery step nor the restore
    // touches the databases while the program holds them.
    if (ProgramRuns(ACtx)) {
        ACtx.Err() << "error: Tallwyn Notes is running: close it before restoring a backup\n";
        return cliFailed;
    }
    return CliGuarded(ACtx, [&] {
        TBackupMgr mgr = CliBackupMgr(ACtx);
        // The restore is refused while synchronisation is active, after recovery has already run.
        if (mgr.IsSynchronised()) {
            ACtx.Err() << "error: Synchronization is active\n";
            return int(cliFailed);
        }
        // A failed restore prints the manager's own error text and exits with cliFailed.
        if (!mgr.PerformRestore(archive)) {
            ACtx.Err() << "error: The database could not be restored: " << mgr.Error() << "\n";
            return int(cliFailed);
        }
        ACtx.Out() << "The database has been restored\n";
        return int(cliOK);
    });
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("backup"), QStringLiteral("[--comment TEXT]"),
               QStringLiteral("back up both databases to a zip archive in the backup folder"), Backup, 0, 2);
VQ_CLI_COMMAND(QStringLiteral("backup list"), QString(), QStringLiteral("list the backups, newest first"),
               BackupList, 0, 0);
VQ_CLI_COMMAND(QStringLiteral("restore"), QStringLiteral("ZIP"),
               QStringLiteral("replace both databases by those of a backup archive"), Restore, 1, 1);
