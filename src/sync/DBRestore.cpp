/*
 * Swaps a main and an index SQLite database for the two held in a backup archive, so that a
 * process killed at any point leaves a state the next run can finish. Perform runs Recover,
 * Extract, Verify and WriteJournal before any current file is touched. It then runs SwapIn for
 * each database, and Undo reverses a swap that went only part of the way. Recover replays SwapIn
 * from the journal's paths alone. Every stage finds its files on disk through the path helpers,
 * and the journal on disk marks that a swap began.
 */
#include "sync/DBRestore.h"

#include "sync/BackupArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <QStringList>
#include <QThread>

#include <sqlite3.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool Exists(const QString& APath) {
    return QFileInfo::exists(APath);
}

bool RenameFile(const QString& AFrom, const QString& ATo) {
    // Passes the local 8-bit encoding of both paths to std::rename; the result is true only when
    // it returned 0.
    return std::rename(QFile::encodeName(AFrom).constData(), QFile::encodeName(ATo).constData()) == 0;
}

// Renames are made durable by syncing the folder that holds them.
void SyncFolder(const QString& AFolder) {
    // A folder that cannot be opened is not synced and no error is reported, so callers go on
    // either way.
    const int fd = ::open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A database with its companions.
bool RemoveSet(const QString& ADB) {
    // A file that is absent counts as removed; the result is false only if a file that was present
    // stayed.
    bool ok = !Exists(ADB) || QFile::remove(ADB);
    // The remove is written before "&& ok" so that an earlier failure does not short-circuit the
    // removal of the next companion.
    for (const QString& c : TDBRestore::Companions())
        if (Exists(ADB + c))
            ok = QFile::remove(ADB + c) && ok;
    return ok;
}

} // namespace

// Wait defaults to a real sleep of the calling thread; it is a public member, and Extract skips
// the pause when it is empty.
TDBRestore::TDBRestore(QString AMainDB, QString AIndexDB)
    : Wait([](int AMs) { QThread::msleep(unsigned(AMs)); }), FMainDB(std::move(AMainDB)),
      FIndexDB(std::move(AIndexDB)) {}

const QStringList& TDBRestore::Companions() {
    // Built on the first call and shared afterwards; the same suffixes are applied to each
    // database, its new file and its .bak.
    static const QStringList list{QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
    return list;
}

void TDBRestore::Step(const QString& AName) {
    if (OnStep)
        OnStep(AName);
}

void TDBRestore::RemoveNewFiles() {
    RemoveSet(NewPath(FMainDB));
    RemoveSet(NewPath(FIndexDB));
}

bool TDBRestore::Perform(const QString& AArchive) {
    FError.clear();
    if (!Exists(AArchive)) {
        FError = QStringLiteral("Not found");
        return false;
    }
    // A journal left by a killed restore is dealt with before a new one starts.
    if (!Recover())
        return false;
    if (!Extract(AArchive)) {
        RemoveNewFiles();
        return false;
    }
    Step(QStringLiteral("extracted"));
    // The main file must also hold the vqm_seq table, while the index only has to pass the
    // integrity check.
    if (!Verify(NewPath(FMainDB), true) || !Verify(NewPath(FIndexDB), false)) {
        RemoveNewFiles();
        return false;
    }
    if (!WriteJournal()) {
        RemoveNewFiles();
        return false;
    }
    Step(QStringLiteral("journal"));
    // Older backups go only now, after the journal is written: from here on a killed process is
    // finished by Recover, which moves the current files aside itself.
    RemoveSet(BakPath(FMainDB));
    RemoveSet(BakPath(FIndexDB));
    Step(QStringLiteral("old-bak-removed"));
    TSwapState mainState, indexState;
    // Main is swapped first; if it fails, && skips the index, whose state stays all false, so Undo
    // of the index does nothing.
    bool ok = SwapIn(FMainDB, mainState);
    Step(QStringLiteral("main-placed"));
    ok = ok && SwapIn(FIndexDB, indexState);
    Step(QStringLiteral("index-placed"));
    if (!ok) {
        if (FError.isEmpty())
            FError = QStringLiteral("Could not put the restored databases in place");
        // Index is undone before main, the reverse of the swap order, and RemoveNewFiles then
        // drops any extracted file that was never swapped in.
        Undo(FIndexDB, indexState);
        Undo(FMainDB, mainState);
        RemoveNewFiles();
    }
    // The journal goes on success and on failure alike: after Undo the originals are back and
    // nothing is left for Recover to finish.
    QFile::remove(JournalPath());
    SyncFolder(QFileInfo(FMainDB).absolutePath());
    Step(QStringLiteral("done"));
    return ok;
}

bool TDBRestore::Extract(const QString& AArchive) {
    TBackupArchiveReader zip;
    TBackupEntryRoles roles;
    if (!zip.Open(AArchive) || !zip.FindEntries(roles)) {
        FError = zip.Error();
        return false;
    }
    const QString folder = QFileInfo(FMainDB).absolutePath();
    const QStorageInfo disk(folder);
    // The check is skipped when the volume cannot be queried; otherwise both uncompressed sizes
    // must fit at once, e.g. 200 MB free against 150 + 80 MB refuses before anything is written.
    if (disk.isValid() && disk.bytesAvailable() >= 0 &&
        uint64_t(disk.bytesAvailable()) < roles.MainSize + roles.IndexSize) {
        FError = QStringLiteral("Not enough free disk space to restore the database");
        return false;
    }
    // Both files are extracted again on each attempt. With Attempts at 10, the default Wait adds
    // at most nine one-second pauses. FError keeps the error of the last attempt.
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        if (zip.Extract(roles.Main, NewPath(FMainDB)) && zip.Extract(roles.Index, NewPath(FIndexDB)))
            return true;
        FError = zip.Error();
        if (attempt < Attempts && Wait)
            Wait(1000);
    }
    return false;
}

bool TDBRestore::Verify(const QString& APath, bool AMain) {
    sqlite3* db = nullptr;
    // A failed open leaves ok false, so neither query runs; the handle is still closed below, as
    // SQLite expects even after a failed open.
    bool ok = sqlite3_open_v2(QFile::encodeName(APath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
              SQLITE_OK;
    // Returns the first column of the first row as text, or an empty string when preparing or
    // stepping fails, so a failed query reads as a failed check.
    auto first = [&](const char* ASQL) {
        QString value;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, ASQL, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return value;
    };
    ok = ok && first("pragma quick_check") == QLatin1String("ok");
    // count(*) gives "1" only when the table exists, because table names in sqlite_master are
    // unique.
    ok = ok && (!AMain || first("select count(*) from sqlite_master where type='table' and name='vqm_seq'") ==
                              QLatin1String("1"));
    sqlite3_close_v2(db);
    // Opening may have made companions of the new file; they must not travel with it.
    for (const QString& c : Companions())
        QFile::remove(APath + c);
    if (!ok)
        FError = QStringLiteral("The archive does not hold a valid database: ") + QFileInfo(APath).fileName();
    return ok;
}

bool TDBRestore::WriteJournal() {
    // QSaveFile writes to a temporary file and renames it over the journal on commit, so Recover
    // never reads a half-written journal.
    QSaveFile f(JournalPath());
    if (!f.open(QIODevice::WriteOnly)) {
        FError = QStringLiteral("Could not write ") + JournalPath();
        return false;
    }
    // One key=value line per path; Recover reads them back by these prefixes.
    f.write(QStringLiteral("main=%1\nindex=%2\n").arg(FMainDB, FIndexDB).toUtf8());
    if (!f.commit()) {
        FError = QStringLiteral("Could not write ") + JournalPath();
        return false;
    }
    // The folder sync makes the journal's rename durable before the first current file is moved.
    SyncFolder(QFileInfo(FMainDB).absolutePath());
    return true;
}

// Each step looks at what is on the disk, so that the next start can run it again from wherever a
// killed process stopped: a present new file means the swap of this database is not finished; a
// present current file then has not been moved aside yet.
bool TDBRestore::SwapIn(const QString& ADB, TSwapState& AState) {
    const QString fresh = NewPath(ADB), bak = BakPath(ADB);
    // With no new file, the file was either already renamed in or never extracted, and the
    // database counts as placed only if its current file exists. E.g. killed after "main-placed",
    // Recover finds no new main file but a main file present, and goes on to the index.
    if (!Exists(fresh))
        return Exists(ADB);
    if (Exists(ADB)) {
        // An older .bak set is cleared first so that none of its companions stays beside this
        // backup.
        RemoveSet(bak);
        if (!RenameFile(ADB, bak)) {
            FError = QStringLiteral("Could not move aside ") + ADB;
            return false;
        }
        AState.MovedAside = true;
        Step(QStringLiteral("aside:") + QFileInfo(ADB).fileName());
    }
    // Companions move even when there was no current file, so none of them is left to be replayed
    // into the new file.
    for (const QString& c : Companions())
        if (Exists(ADB + c)) {
            QFile::remove(bak + c);
            if (!RenameFile(ADB + c, bak + c)) {
                FError = QStringLiteral("Could not move aside ") + ADB + c;
                return false;
            }
            Step(QStringLiteral("aside:") + QFileInfo(ADB + c).fileName());
        }
    if (!RenameFile(fresh, ADB)) {
        FError = QStringLiteral("Could not put in place ") + ADB;
        return false;
    }
    AState.Placed = true;
    return true;
}

void TDBRestore::Undo(const QString& ADB, const TSwapState& AState) {
    const QString bak = BakPath(ADB);
    // The restored file goes back to its new name, where RemoveNewFiles then removes it.
    if (AState.Placed)
        RenameFile(ADB, NewPath(ADB));
    // Nothing was moved aside when there was no current file, so there is nothing to bring back.
    if (!AState.MovedAside)
        return;
    for (const QString& c : Companions())
        if (Exists(bak + c))
            RenameFile(bak + c, ADB + c);
    RenameFile(bak, ADB);
}

bool TDBRestore::Recover() {
    if (!Exists(JournalPath())) {
        // An extraction that never reached the journal: the current files were never touched.
        RemoveNewFiles();
        return true;
    }
    QFile f(JournalPath());
    if (f.open(QIODevice::ReadOnly)) {
        // Lines other than main= and index= are ignored; a journal that cannot be opened leaves
        // the constructor's paths in use.
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QString l = QString::fromUtf8(line);
            if (l.startsWith(QLatin1String("main=")))
                FMainDB = l.mid(5);
            else if (l.startsWith(QLatin1String("index=")))
                FIndexDB = l.mid(6);
        }
    }
    TSwapState mainState, indexState;
    // SwapIn resumes each database from whatever the disk shows; && skips the index once main
    // fails.
    bool ok = SwapIn(FMainDB, mainState) && SwapIn(FIndexDB, indexState);
    if (!ok) {
        // A new file has gone missing: the database that could not be finished gets its previous
        // file back, so that no start ever finds the library empty.
        for (const QString& db : {FMainDB, FIndexDB})
            if (!Exists(db) && Exists(BakPath(db))) {
                for (const QString& c : Companions())
                    if (Exists(BakPath(db) + c))
                        RenameFile(BakPath(db) + c, db + c);
                RenameFile(BakPath(db), db);
            }
        // Success then means only that some main database file exists.
        ok = Exists(FMainDB);
    }
    // Cleanup runs whatever the outcome, so a failed recovery is not attempted again from the same
    // journal.
    RemoveNewFiles();
    QFile::remove(JournalPath());
    SyncFolder(QFileInfo(FMainDB).absolutePath());
    return ok;
}
