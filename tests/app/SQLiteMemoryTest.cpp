// The program's limit on SQLite's memory must hold for the case it was made for: one long write
// transaction on a connection that asked for a page cache far larger than the limit.

#include "app/SQLiteMemory.h"

#include "persistence/SQLiteDB.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

// Removes the process-wide limit whatever the test does: the other tests of this program run
// without one.
struct TLimitGuard {
    ~TLimitGuard() { VqLimitSQLiteMemory(0); }
};

// The growth of SQLite's memory over one transaction that writes 32 MB on a connection with a
// 256 MB cache (as the indexer's), in megabytes.
double GrowthOfALargeWriteMB(const QString& APath) {
    TSQLiteDatabase db;
    db.Open(APath);
    db.Exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    db.Exec(QStringLiteral("PRAGMA cache_size=-262144"));
    db.Exec(QStringLiteral("create table T (ID integer primary key, B blob)"));
    const sqlite3_int64 before = sqlite3_memory_used();
    sqlite3_memory_highwater(1);
    db.Exec(QStringLiteral("with recursive C(I) as (select 1 union all select I + 1 from C where I < 4000) "
                           "insert into T select I, randomblob(8000) from C"));
    const sqlite3_int64 peak = sqlite3_memory_highwater(0);
    // Everything written is there: the limit recycles the cache, it never drops a page.
    TSQLiteStatement count = db.Prepare(QStringLiteral("select count(*) from T where length(B) = 8000"));
    EXPECT_TRUE(count.Step());
    EXPECT_EQ(count.ColumnInt64(0), 4000);
    return double(peak - before) / (1024.0 * 1024.0);
}

} // namespace

TEST(SQLiteMemory, ALargeWriteStaysNearTheLimitAndKeepsItsRows) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TLimitGuard guard;

    VqLimitSQLiteMemory(0);
    const double unlimited = GrowthOfALargeWriteMB(dir.filePath(QStringLiteral("free.db")));
    // The case is real: without a limit the cache keeps every page the transaction wrote.
    EXPECT_GT(unlimited, 24.0);

    EXPECT_EQ(VqLimitSQLiteMemory(8), 0);
    const double limited = GrowthOfALargeWriteMB(dir.filePath(QStringLiteral("limited.db")));
    EXPECT_LT(limited, 12.0) << "without a limit: " << unlimited << " MB";
    // The limit in force is what was asked for.
    EXPECT_EQ(VqLimitSQLiteMemory(0), int64_t(8) * 1024 * 1024);
}

// With a rollback journal, a transaction larger than what the limit leaves writes pages into the
// database file before its commit (after syncing the journal); the window's connection must not.
TEST(SQLiteMemory, TheWindowsConnectionKeepsItsTransactionInMemoryUnderTheLimit) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TLimitGuard guard;
    VqLimitSQLiteMemory(4);
    for (const bool keep : {false, true}) {
        const QString path = dir.filePath(keep ? QStringLiteral("kept.db") : QStringLiteral("spilled.db"));
        TSQLiteDatabase db;
        db.Open(path);
        if (keep)
            VqKeepWritesInMemory(db);
        db.Exec(QStringLiteral("create table T (ID integer primary key, B blob)"));
        const qint64 before = QFileInfo(path).size();
        db.BeginTransaction();
        db.Exec(
            QStringLiteral("with recursive C(I) as (select 1 union all select I + 1 from C where I < 2000) "
                           "insert into T select I, randomblob(8000) from C"));
        const qint64 during = QFileInfo(path).size();
        db.Commit();
        if (keep)
            EXPECT_EQ(during, before) << "pages reached the file before the commit";
        else
            EXPECT_GT(during, before) << "the case no longer spills: the test shows nothing";
        TSQLiteStatement count = db.Prepare(QStringLiteral("select count(*) from T"));
        EXPECT_TRUE(count.Step());
        EXPECT_EQ(count.ColumnInt64(0), 2000);
    }
}
