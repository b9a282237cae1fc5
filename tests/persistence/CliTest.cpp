/*
 * Runs the command-line tool as a separate program on a database built here, whose only key
 * carries sequence 5 while the sequence table holds 0. "db check" reports that mismatch and exits
 * 1. "db backup" writes a copy into a folder that does not exist yet, and with the copy's sequence
 * raised to 5 its check passes. A missing database fails the check without being created, and a
 * backup without a target exits 2.
 */
#include "persistence/SQLiteDAL.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

TEST(TDbCli, BackupAndCheck) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("lib.db"));
    {
        TSQLiteDAL dal;
        dal.SetDatabaseName(db);
        dal.SetSeqTableName(QStringLiteral("vqm_seq"));
        dal.ExecSQL(QStringLiteral("create table T (uuid uint64 primary key)"));
        dal.ExecSQL(QStringLiteral("insert into T values (72057598332895237)")); // its sequence number is 5
    }
    const QString cli = VqCliPath();
    TVqRun r = VqRunProgram(cli, {"db", "check", db});
    EXPECT_EQ(r.ExitCode, 1) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.contains(QStringLiteral("sequence: 0, highest key sequence: 5 (T)")))
        << r.Out.toStdString();

    const QString copy = dir.filePath(QStringLiteral("copies/lib.db"));
    r = VqRunProgram(cli, {"db", "backup", db, copy});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    {
        TSQLiteDAL dal;
        dal.SetDatabaseName(copy);
        dal.ExecSQL(QStringLiteral("update vqm_seq set seq=5"));
    }
    r = VqRunProgram(cli, {"db", "check", copy});
    EXPECT_EQ(r.ExitCode, 0) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.contains(QStringLiteral("integrity: ok")));

    r = VqRunProgram(cli, {"db", "check", dir.filePath(QStringLiteral("missing.db"))});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.db"))));
    r = VqRunProgram(cli, {"db", "backup", db});
    EXPECT_EQ(r.ExitCode, 2);
}
