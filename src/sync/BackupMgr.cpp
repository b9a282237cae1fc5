/*
 * Makes, lists and restores the backups of the library's two databases. LoadBackupInfos fills the
 * list from the archives in the backup folder, newest first. PerformBackup makes online copies of
 * both databases in a working folder, zips them through VqWriteBackupArchive and adds the result
 * at the front of the list. RestoreBackup only restarts the program with the archive's path, and
 * PerformRestore or RecoverRestore then hand the work to TDBRestore and keep its error text. The
 * time, the synchronisation test, the restart and the restore's wait come from the function
 * members, so callers and tests can swap them.
 */
#include "sync/BackupMgr.h"

#include "core/AppConfig.h"
#include "core/Exception.h"
#include "persistence/SQLiteDAL.h"
#include "sync/BackupArchive.h"
#include "sync/DBRestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString vqBackupPrefix = QStringLiteral("backup_tallwyn_notes_");
const QString vqStampFormat = QStringLiteral("yyyyMMdd_HHmmss");

// Removes the working copies and their folder whatever happens to the archive.
class TWorkingCopies {
public:
    explicit TWorkingCopies(QString AFolder) : FFolder(std::move(AFolder)) {}
    // The files are removed before the folder, since rmdir only removes an empty folder. A folder
    // that still holds other files is left in place.
    ~TWorkingCopies() {
        for (const QString& f : Files)
            QFile::remove(f);
        QDir().rmdir(FFolder);
    }
    TWorkingCopies(const TWorkingCopies&) = delete;
    TWorkingCopies& operator=(const TWorkingCopies&) = delete;
    QStringList Files;

private:
    QString FFolder;
};

} // namespace

TBackupPlaces TBackupPlaces::For(const TAppConfig& AConfig) {
    TBackupPlaces p;
    p.MainDB = AConfig.MainDBPath();
    p.IndexDB = AConfig.IndexDBPath();
    p.BackupFolder = AConfig.InternalFolderPath(QStringLiteral("backup"));
    p.TempFolder = AConfig.TempFolder();
    return p;
}

TBackupMgr::TBackupMgr(TBackupPlaces APlaces) : FPlaces(std::move(APlaces)) {}

QString TBackupMgr::DefaultBaseName(const QDateTime& ATime) {
    return vqBackupPrefix + ATime.toString(vqStampFormat);
}

QDateTime TBackupMgr::DateOfName(const QString& AFileName, int* ASuffix) {
    // The date and time stamp, then an optional "_n" suffix, then ".zip". Any other name gives a
    // null date.
    static const QRegularExpression re(
        QStringLiteral("^backup_tallwyn_notes_(\\d{8}_\\d{6})(?:_(\\d+))?\\.zip$"));
    const auto m = re.match(AFileName);
    if (!m.hasMatch())
        return {};
    // A name without a suffix counts as 1, so it sorts after its "_2" and "_3" siblings from the
    // same second.
    if (ASuffix)
        *ASuffix = m.captured(2).isEmpty() ? 1 : m.captured(2).toInt();
    return QDateTime::fromString(m.captured(1), vqStampFormat);
}

void TBackupMgr::Sort() {
    // Newest first. For two archives from the same second, the higher suffix comes first: "_3",
    // then "_2", then the name without a suffix.
    std::stable_sort(FBackups.begin(), FBackups.end(), [](const auto& A, const auto& B) {
        if (A->FBackupDate != B->FBackupDate)
            return A->FBackupDate > B->FBackupDate;
        int sa = 0, sb = 0;
        DateOfName(QFileInfo(A->FPath).fileName(), &sa);
        DateOfName(QFileInfo(B->FPath).fileName(), &sb);
        return sa > sb;
    });
}

void TBackupMgr::LoadBackupInfos() {
    FBackups.clear();
    QDir dir(FPlaces.BackupFolder);
    // A missing folder is created and the list is left empty.
    if (!dir.exists()) {
        QDir().mkpath(FPlaces.BackupFolder);
        return;
    }
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name);
    for (const QFileInfo& fi : files) {
        TBackupArchiveReader zip;
        // A file named ".zip" that is not a readable archive does not appear in the list at all.
        if (!zip.Open(fi.absoluteFilePath()))
            continue;
        auto info = std::make_unique<TBackupInfo>();
        // The system keeps no creation time; the name carries the time the backup was made.
        info->FBackupDate = DateOfName(fi.fileName());
        // An archive whose name is not a default name is dated by its modification time.
        if (!info->FBackupDate.isValid())
            info->FBackupDate = fi.lastModified();
        info->FComment = zip.Comment();
        info->FPath = fi.absoluteFilePath();
        info->FSize = fi.size();
        FBackups.push_back(std::move(info));
    }
    Sort();
}

QString TBackupMgr::UniqueBase(const QDateTime& ATime) const {
    const QString first = QDir(FPlaces.BackupFolder).filePath(DefaultBaseName(ATime));
    // A base counts as taken if it has an archive, a part file, or a working folder of the same
    // name.
    auto taken = [](const QString& ABase) {
        return QFileInfo::exists(ABase + QStringLiteral(".zip")) ||
               QFileInfo::exists(ABase + QStringLiteral(".zip.part")) || QFileInfo::exists(ABase);
    };
    QString base = first;
    // Example: if the default base is taken, "_2" is tried next, then "_3", and so on until one is
    // free.
    for (int n = 2; taken(base); ++n)
        base = first + QLatin1Char('_') + QString::number(n);
    return base;
}

const TBackupInfo& TBackupMgr::PerformBackup(const QString& AComment, const QString& ATargetPath,
                                             const std::function<void(double)>& AProgress) {
    const QDateTime now = Now();
    QString base, work;
    if (ATargetPath.isEmpty()) {
        if (!QDir().mkpath(FPlaces.BackupFolder))
            throw EvqError("Could not create the folder " + FPlaces.BackupFolder.toStdString());
        base = UniqueBase(now);
        work = base;
    } else {
        // Example: both "x.zip" and "x" give the base "x". The working folder then goes into the
        // temp folder, under the base's file name.
        base = ATargetPath.endsWith(QLatin1String(".zip")) ? ATargetPath.chopped(4) : ATargetPath;
        work = QDir(FPlaces.TempFolder).filePath(QFileInfo(base).fileName());
    }
    // A library whose index was never written still has one, empty, as every start makes it.
    if (!QFileInfo(FPlaces.MainDB).isFile())
        throw EvqError("Database not found: " + FPlaces.MainDB.toStdString());
    if (!QDir().mkpath(work))
        throw EvqError("Could not create the folder " + work.toStdString());
    TWorkingCopies copies(work);
    std::vector<TBackupArchiveFile> files;
    // Both databases are copied by their file names on disk, which become the entry names that
    // FindEntries tells apart by the "_idx.db" ending.
    for (const QString& db : {FPlaces.MainDB, FPlaces.IndexDB}) {
        const QString name = QFileInfo(db).fileName();
        const QString copy = QDir(work).filePath(name);
        copies.Files << copy;
        // The online copy reads a consistent state while the indexer goes on writing.
        TSQLiteDAL dal;
        dal.SetDatabaseName(db);
        dal.BackupTo(copy);
        files.push_back({copy, name});
    }
    // Progress starts at 0 only once both copies are made, since the copying step reports nothing.
    if (AProgress)
        AProgress(0.0);
    VqWriteBackupArchive(base + QStringLiteral(".zip"), files, AComment, vqBackupDeflateLevel, AProgress);
    auto info = std::make_unique<TBackupInfo>();
    info->FBackupDate = now;
    info->FComment = AComment;
    info->FPath = QFileInfo(base + QStringLiteral(".zip")).absoluteFilePath();
    info->FSize = QFileInfo(info->FPath).size();
    // It is inserted at the front without sorting, because it is the newest backup.
    FBackups.insert(FBackups.begin(), std::move(info));
    return *FBackups.front();
}

void TBackupMgr::RestoreBackup(const TBackupInfo& AInfo) {
    if (!QFileInfo(AInfo.FPath).isFile())
        throw EvqError("Not found");
    // An unset IsSynchronised counts as not synchronised.
    if (IsSynchronised && IsSynchronised())
        throw EvqError("Synchronization is active");
    // The archive path goes to the restarted program after "-RestoreDatabase". Without a Restart
    // function, this always raises.
    if (!Restart || !Restart({QStringLiteral("-RestoreDatabase"), AInfo.FPath}))
        throw EvqError("The application could not be restarted");
}

bool TBackupMgr::PerformRestore(const QString& AArchive) {
    TDBRestore restore(FPlaces.MainDB, FPlaces.IndexDB);
    // Only a set RestoreWait replaces the restore's own wait.
    if (RestoreWait)
        restore.Wait = RestoreWait;
    const bool ok = restore.Perform(AArchive);
    // The restore's error text is copied on success too, so Error() always describes the last
    // call.
    FError = restore.Error();
    return ok;
}

bool TBackupMgr::RecoverRestore() {
    TDBRestore restore(FPlaces.MainDB, FPlaces.IndexDB);
    const bool ok = restore.Recover();
    FError = restore.Error();
    return ok;
}
