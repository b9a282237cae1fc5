#include "persistence/NumText.h"
#include "persistence/SQLiteDAL.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <random>

// A child saves in a loop and is killed without warning at random points; every transaction must
// then be there whole or not at all, the file intact and the sequence ahead of every key.
TEST(TCrash, KilledWritersLeaveWholeTransactions) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("crash.db"));
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> lines(1, 12);
    int committed = 0;
    for (int round = 0; round < 6; ++round) {
        QProcess child;
        child.start(VqBuildPath(QStringLiteral("tests/persistence/persistence_crash_child")), {db});
        ASSERT_TRUE(child.waitForStarted(10000));
        const int want = lines(rng);
        int seen = 0;
        QByteArray out;
        const bool reached = VqWaitUntil(
            [&] {
                out += child.readAllStandardOutput();
                seen = int(out.count('\n'));
                return seen >= want || child.state() == QProcess::NotRunning;
            },
            60000);
        ASSERT_TRUE(reached) << "child too slow";
        ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        committed += seen;
    }

    TSQLiteDAL dal;
    dal.SetDatabaseName(db);
    EXPECT_EQ(dal.Query(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
    const QStringList batches = dal.QueryListValue(
        QStringLiteral("select BIG, count(*) from TESTDO where NAME='batch' group by BIG"));
    EXPECT_GE(batches.size(), committed); // every reported commit is there ...
    for (const QString& b : batches)
        EXPECT_TRUE(b.endsWith(QStringLiteral("=5"))) << b.toStdString(); // ... and only whole ones
    const int64_t maxBatch = dal.QueryInt(QStringLiteral("select max(BIG) from TESTDO where NAME='batch'"));
    EXPECT_EQ(dal.QueryInt(QStringLiteral("select COUNT_ from TESTDO where NAME='counter'")), maxBatch);
    const int64_t seq = dal.QueryInt(QStringLiteral("select seq from vqm_seq where name='vqm_seq'"));
    EXPECT_GE(seq, dal.QueryInt(QStringLiteral("select max(uuid & 4294967295) from TESTDO")));
}
