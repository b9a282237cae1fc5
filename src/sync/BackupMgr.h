#pragma once

// The backups of the library's two databases, kept as zip archives in the internal folder
// "backup", and the restore of one of them at the next start.
//
//   TBackupMgr mgr(TBackupPlaces::For(config));
//   mgr.LoadBackupInfos();                          // newest first
//   const TBackupInfo& b = mgr.PerformBackup("before the import");
//   mgr.RestoreBackup(b);                           // restarts the program with the archive
//   ...                                             // which, early in the next start, calls
//   mgr.PerformRestore(archive);                    // before any database is open

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TAppConfig;

struct TBackupInfo {
    QDateTime FBackupDate;
    QString FComment;
    QString FPath; // the archive
    int64_t FSize = 0;
};

// Where the databases and the archives are.
struct TBackupPlaces {
    QString MainDB, IndexDB;
    QString BackupFolder; // the archives
    QString TempFolder;   // working copies of archives made for another folder
    static TBackupPlaces For(const TAppConfig& AConfig);
};

class TBackupMgr {
public:
    explicit TBackupMgr(TBackupPlaces APlaces);

    const std::vector<std::unique_ptr<TBackupInfo>>& Backups() const { return FBackups; }
    const TBackupPlaces& Places() const { return FPlaces; }
    const QLocale& Fmt() const { return FFmt; }

    // Reads the archives of the backup folder (creating the folder when it is missing); an
    // archive that cannot be read is left out.
    void LoadBackupInfos();
    // Makes an archive of both databases and puts it at the front of the list. Without a target
    // it goes to the backup folder under the default name (the time of day, then "_2", "_3" ...
    // for more in the same second); with one, to ATargetPath + ".zip". Raises on failure, leaving
    // neither the archive nor the working copies behind.
    const TBackupInfo& PerformBackup(const QString& AComment, const QString& ATargetPath = QString(),
                                     const std::function<void(double)>& AProgress = {});
    // Asks for the restore of the archive at the next start and restarts the program. Raises
    // "Not found" and "Synchronization is active".
    void RestoreBackup(const TBackupInfo& AInfo);
    // Replaces both databases by the archive's; false (Error() tells why) leaves them as they were.
    bool PerformRestore(const QString& AArchive);
    // Finishes or undoes a restore that an ended process left half done.
    bool RecoverRestore();
    const QString& Error() const { return FError; }

    // "backup_tallwyn_notes_yyyymmdd_hhnnss" for the time given.
    static QString DefaultBaseName(const QDateTime& ATime);
    // The time written in a default archive name (null when the name is not one).
    static QDateTime DateOfName(const QString& AFileName, int* ASuffix = nullptr);

    // What the program plugs in; the defaults suit a library nobody synchronises.
    std::function<QDateTime()> Now = [] {
        return QDateTime::currentDateTime();
    };
    std::function<bool()> IsSynchronised = [] {
        return false;
    };
    std::function<bool(const QStringList& AParams)> Restart;
    std::function<void(int AMilliseconds)> RestoreWait; // empty: the restore's own (1 s)

private:
    QString UniqueBase(const QDateTime& ATime) const;
    void Sort();

    QLocale FFmt{QLocale::English, QLocale::UnitedStates};
    std::vector<std::unique_ptr<TBackupInfo>> FBackups;
    TBackupPlaces FPlaces;
    QString FError;
};
