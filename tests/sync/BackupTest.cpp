/*
 * Tests the backup manager, the archive reader and the database restore against a small main and
 * index SQLite pair in a temporary folder. SetUp builds both databases with the value 3, and Mgr()
 * returns a manager with a fixed clock and a restore wait that does nothing, so archive names are
 * predictable and retries are instant. Most tests check the values read back by VqMarkerOf, along
 * with the files in the db folder, to show which databases survived.
 */
#include "sync/BackupArchive.h"
#include "sync/BackupMgr.h"
#include "sync/DBRestore.h"

#include "SyncTestUtil.h"
#include "support/TestUtil.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace {

class BackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Places.MainDB = Dir.filePath("db/vqmnotes.db");
        Places.IndexDB = Dir.filePath("db/vqmnotes_idx.db");
        Places.BackupFolder = Dir.filePath("backup");
        Places.TempFolder = Dir.filePath("Temp");
        // Every test starts from databases made with 3, which is the value the restore tests later
        // expect to get back from a backup.
        VqMakeTestDatabases(Places.MainDB, Places.IndexDB, 3);
    }
    TBackupMgr Mgr() {
        TBackupMgr m(Places);
        // The clock is read from the fixture, so tests move time by changing Clock.
        m.Now = [this] {
            return Clock;
        };
        // Restore retries do not wait at all; ACorruptEntryIsRetriedThenRefused swaps this out to
        // count the waits.
        m.RestoreWait = [](int) {
        };
        return m;
    }
    int MainMarker() const { return VqMarkerOf(Places.MainDB, "DOCINS"); }
    int IndexMarker() const { return VqMarkerOf(Places.IndexDB, "TERMS"); }
    QStringList DBFolderFiles() const { return QDir(Dir.filePath("db")).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir Dir;
    TBackupPlaces Places;
    QDateTime Clock{QDate(2014, 2, 3), QTime(14, 5, 9)};
};

TEST_F(BackupTest, ArchiveNameEntriesAndCommentAndTheListNewestFirst) {
    TBackupMgr mgr = Mgr();
    // Two backups in the same second: the second gets a "_2" suffix instead of overwriting the
    // first.
    const QString first = mgr.PerformBackup("before the import").FPath;
    const QString second = mgr.PerformBackup("same second").FPath;
    EXPECT_EQ(QFileInfo(first).fileName(), "backup_tallwyn_notes_20140203_140509.zip");
    EXPECT_EQ(QFileInfo(second).fileName(), "backup_tallwyn_notes_20140203_140509_2.zip");
    // Nothing is left of the work: no part file, no working copies.
    EXPECT_EQ(QDir(Places.BackupFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"backup_tallwyn_notes_20140203_140509.zip",
                           "backup_tallwyn_notes_20140203_140509_2.zip"}));

    TBackupArchiveReader zip;
    ASSERT_TRUE(zip.Open(first));
    // The archive holds exactly the main and the index database, and the backup's text is stored
    // as the archive comment.
    EXPECT_EQ(zip.EntryCount(), 2);
    EXPECT_EQ(zip.Comment(), "before the import");
    TBackupEntryRoles roles;
    ASSERT_TRUE(zip.FindEntries(roles)) << zip.Error().toStdString();
    EXPECT_EQ(roles.MainName, "vqmnotes.db");
    EXPECT_EQ(roles.IndexName, "vqmnotes_idx.db");

    Clock = Clock.addSecs(60);
    mgr.PerformBackup("a minute later");
    // An archive that is not one, and a half-written one, are not backups.
    QFile junk(Dir.filePath("backup/junk.zip"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a zip");
    junk.close();
    QFile::copy(first, Dir.filePath("backup/backup_tallwyn_notes_20140203_150000.zip.part"));

    TBackupMgr reloaded = Mgr();
    reloaded.LoadBackupInfos();
    QStringList comments;
    for (const auto& b : reloaded.Backups())
        comments << b->FComment;
    // The list is newest first, and within the same second the "_2" archive counts as newer; the
    // oldest entry carries the clock's time and a size above zero.
    EXPECT_EQ(comments, QStringList({"a minute later", "same second", "before the import"}));
    EXPECT_EQ(reloaded.Backups().back()->FBackupDate, QDateTime(QDate(2014, 2, 3), QTime(14, 5, 9)));
    EXPECT_GT(reloaded.Backups().back()->FSize, 0);
}

TEST_F(BackupTest, LoadingMakesTheMissingFolder) {
    TBackupMgr mgr = Mgr();
    // Loading from a backup folder that does not exist creates the folder and lists nothing.
    mgr.LoadBackupInfos();
    EXPECT_TRUE(mgr.Backups().empty());
    EXPECT_TRUE(QFileInfo(Places.BackupFolder).isDir());
}

TEST_F(BackupTest, RestoreBringsBackTheBackupAndKeepsOnlyTheLatestBak) {
    TBackupMgr mgr = Mgr();
    const QString archive = mgr.PerformBackup("three").FPath;
    // The current databases are remade with 5 before restoring the backup of 3, so the ".bak"
    // copies must hold 5.
    VqMakeTestDatabases(Places.MainDB, Places.IndexDB, 5);
    ASSERT_TRUE(mgr.PerformRestore(archive)) << mgr.Error().toStdString();
    EXPECT_EQ(MainMarker(), 3);
    EXPECT_EQ(IndexMarker(), 3);
    EXPECT_EQ(VqMarkerOf(TDBRestore::BakPath(Places.MainDB), "DOCINS"), 5);

    // A second restore over databases made with 7 replaces the earlier ".bak" files, so there is
    // only ever one ".bak" per database.
    VqMakeTestDatabases(Places.MainDB, Places.IndexDB, 7);
    ASSERT_TRUE(mgr.PerformRestore(archive));
    EXPECT_EQ(MainMarker(), 3);
    EXPECT_EQ(VqMarkerOf(TDBRestore::BakPath(Places.MainDB), "DOCINS"), 7);
    EXPECT_EQ(VqMarkerOf(TDBRestore::BakPath(Places.IndexDB), "TERMS"), 7);
    EXPECT_EQ(DBFolderFiles(),
              QStringList({"vqmnotes.db", "vqmnotes.db.bak", "vqmnotes_idx.db", "vqmnotes_idx.db.bak"}));
}

TEST_F(BackupTest, TheRestoredIndexGetsNoneOfTheOldLog) {
    TBackupMgr mgr = Mgr();
    const QString archive = mgr.PerformBackup("").FPath;
    // A stale log with 4 rows is left beside the index; the restored index must not take them in,
    // while the ".bak" copy still reads them.
    VqLeaveStaleWal(Places.IndexDB, 4);
    ASSERT_TRUE(mgr.PerformRestore(archive)) << mgr.Error().toStdString();
    EXPECT_EQ(IndexMarker(), 3);
    EXPECT_EQ(VqStaleRows(Places.IndexDB, "TERMS"), 0);
    // The log went aside with its database, which still reads as it was.
    EXPECT_EQ(VqStaleRows(TDBRestore::BakPath(Places.IndexDB), "TERMS"), 4);
}

TEST_F(BackupTest, ABadArchiveChangesNothing) {
    TBackupMgr mgr = Mgr();
    TBackupArchiveReader good;
    ASSERT_TRUE(good.Open(mgr.PerformBackup("").FPath));
    TBackupEntryRoles roles;
    ASSERT_TRUE(good.FindEntries(roles));
    QByteArray mainBytes, indexBytes;
    // Entries are read with a limit of 1 << 24 bytes (16 MiB).
    ASSERT_TRUE(good.ReadEntry(roles.Main, mainBytes, 1 << 24));
    ASSERT_TRUE(good.ReadEntry(roles.Index, indexBytes, 1 << 24));
    VqMakeTestDatabases(Places.MainDB, Places.IndexDB, 5);

    const QString zipPath = Dir.filePath("in.zip");
    // Each archive below must be refused: unrelated files, no index, two candidate mains, an entry
    // escaping with "../", an entry in a subfolder, a third entry, a main that is not a database,
    // and index bytes under the main name.
    const struct {
        const char* Name;
        std::vector<std::pair<QString, QByteArray>> Entries;
    } cases[] = {
        {"zip of other files", {{"readme.txt", "hello"}, {"photo.jpg", "\xFF\xD8"}}},
        {"no index entry", {{"vqmnotes.db", mainBytes}}},
        {"two main databases", {{"vqmnotes.db", mainBytes}, {"other.db", mainBytes}}},
        {"escaping entry", {{"../x", mainBytes}, {"vqmnotes_idx.db", indexBytes}}},
        {"entry in a folder", {{"sub/vqmnotes.db", mainBytes}, {"vqmnotes_idx.db", indexBytes}}},
        {"third entry", {{"vqmnotes.db", mainBytes}, {"vqmnotes_idx.db", indexBytes}, {"x.txt", "x"}}},
        {"main is not a database", {{"vqmnotes.db", QByteArray(8192, 'x')}, {"vqmnotes_idx.db", indexBytes}}},
        {"main without its sequence", {{"vqmnotes.db", indexBytes}, {"vqmnotes_idx.db", indexBytes}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        VqMakeZip(zipPath, c.Entries);
        // After each refusal there is an error text, both databases still read 5, no extra files
        // are in the db folder, and nothing was written to "x" outside it.
        EXPECT_FALSE(mgr.PerformRestore(zipPath));
        EXPECT_FALSE(mgr.Error().isEmpty());
        EXPECT_EQ(MainMarker(), 5);
        EXPECT_EQ(IndexMarker(), 5);
        EXPECT_EQ(DBFolderFiles(), QStringList({"vqmnotes.db", "vqmnotes_idx.db"}));
        EXPECT_FALSE(QFileInfo::exists(Dir.filePath("x")));
    }
    QFile corrupt(zipPath);
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    // The first 300 bytes of a real backup make a truncated archive; it is refused, as is a path
    // that does not exist.
    corrupt.write(VqReadAll(mgr.Backups().front()->FPath).left(300)); // cut short
    corrupt.close();
    EXPECT_FALSE(mgr.PerformRestore(zipPath));
    EXPECT_FALSE(mgr.PerformRestore(Dir.filePath("missing.zip")));
    EXPECT_EQ(MainMarker(), 5);
    EXPECT_EQ(DBFolderFiles(), QStringList({"vqmnotes.db", "vqmnotes_idx.db"}));
}

TEST_F(BackupTest, ACorruptEntryIsRetriedThenRefused) {
    TBackupMgr mgr = Mgr();
    const QString archive = mgr.PerformBackup("").FPath;
    // Flip a byte inside the compressed data of the first entry: its checksum no longer matches.
    QByteArray bytes = VqReadAll(archive);
    // XOR with 0x55 changes byte 200 of the archive, which the comment above places inside the
    // first entry's compressed data.
    bytes[200] = char(bytes[200] ^ 0x55);
    const QString bad = Dir.filePath("bad.zip");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    int waits = 0;
    mgr.RestoreWait = [&](int) {
        ++waits;
    };
    EXPECT_FALSE(mgr.PerformRestore(bad));
    // The restore waits 9 times between tries before it gives up, and the databases are left
    // untouched.
    EXPECT_EQ(waits, 9);
    EXPECT_EQ(MainMarker(), 3);
    EXPECT_EQ(DBFolderFiles(), QStringList({"vqmnotes.db", "vqmnotes_idx.db"}));
}

TEST_F(BackupTest, BackupWhileTheIndexerWritesGivesIntactCopies) {
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // The writer commits batches of 50 rows, each batch in its own transaction, until stop is set,
    // so the backup runs in the middle of live writes.
    std::thread writer([&] {
        TSQLiteDAL dal;
        dal.SetDatabaseName(Places.IndexDB);
        while (!stop) {
            TSQLiteTransaction tx(dal);
            for (int i = 0; i < 50; ++i)
                dal.ExecSQL("insert into TERMS values ('w', 3)");
            tx.Commit();
            ++written;
        }
    });
    // The backup starts only after at least three batches have been committed, with up to 30
    // seconds allowed for that.
    ASSERT_TRUE(VqWaitUntil([&] { return written > 2; }, 30000));
    TBackupMgr mgr = Mgr();
    const QString archive = mgr.PerformBackup("busy").FPath;
    stop = true;
    writer.join();

    TBackupArchiveReader zip;
    TBackupEntryRoles roles;
    ASSERT_TRUE(zip.Open(archive) && zip.FindEntries(roles));
    for (int64_t idx : {roles.Main, roles.Index}) {
        const QString out = Dir.filePath("check.db");
        QFile::remove(out);
        ASSERT_TRUE(zip.Extract(idx, out)) << zip.Error().toStdString();
        TSQLiteDAL dal;
        dal.SetDatabaseName(out);
        // Each extracted copy must pass SQLite's integrity check, so it is a consistent snapshot
        // even though it was taken while writes were going on.
        EXPECT_EQ(dal.Query("pragma integrity_check"), "ok");
    }
}

// The restore is killed after each of its steps in turn; the next start then finds a usable
// library, the old one or the restored one, both databases of the same generation, and never
// the old index log replayed into the restored index.
TEST_F(BackupTest, ARestoreKilledAtAnyStepLeavesAUsableLibrary) {
    const QString archive = Mgr().PerformBackup("").FPath;
    int steps = 0;
    {
        VqMakeTestDatabases(Places.MainDB, Places.IndexDB, 5);
        // A trial restore that is not killed counts the steps reported through OnStep, and the
        // loop below then kills the child once after each step.
        TDBRestore dry(Places.MainDB, Places.IndexDB);
        dry.OnStep = [&](const QString&) {
            ++steps;
        };
        VqLeaveStaleWal(Places.IndexDB, 2);
        ASSERT_TRUE(dry.Perform(archive));
    }
    ASSERT_GE(steps, 6);
    for (int killAt = 1; killAt <= steps; ++killAt) {
        SCOPED_TRACE(killAt);
        // The db folder is emptied each round, so files left by the previous kill cannot carry
        // over into this one.
        for (const QString& f : DBFolderFiles())
            QFile::remove(Dir.filePath("db/" + f));
        VqMakeTestDatabases(Places.MainDB, Places.IndexDB, 5);
        VqLeaveStaleWal(Places.IndexDB, 2);
        QProcess child;
        // The child runs the restore and is expected to end as a crash after step killAt; its
        // error output is printed if it ends any other way.
        child.start(VqBuildPath("tests/sync/sync_restore_child"),
                    {Places.MainDB, Places.IndexDB, archive, QString::number(killAt)});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();

        // The next start.
        TDBRestore next(Places.MainDB, Places.IndexDB);
        // Recovery at the next start must succeed. Both databases must then hold the same value,
        // either the old 5 or the restored 3; a restored index must have no stale rows, and no
        // journal or new file may be left.
        EXPECT_TRUE(next.Recover());
        const int main = MainMarker(), index = IndexMarker();
        EXPECT_TRUE(main == 3 || main == 5) << main;
        EXPECT_EQ(index, main);
        if (index == 3)
            EXPECT_EQ(VqStaleRows(Places.IndexDB, "TERMS"), 0);
        EXPECT_FALSE(QFileInfo::exists(next.JournalPath()));
        EXPECT_FALSE(QFileInfo::exists(TDBRestore::NewPath(Places.MainDB)));
    }
}

} // namespace
