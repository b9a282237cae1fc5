/*
 * Tests the lock that makes one instance the first in a run-time folder. The holder stays first
 * while any other instance sees it as running, and the lock passes on when the holder is destroyed
 * or released. A restarted instance polls through a sleep callback until the lock frees or its
 * tries run out.
 */
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

TEST(SingleInstance, FirstHoldsTheLockUntilItEnds) {
    QTemporaryDir run;
    auto first = std::make_unique<TvqSingleInstance>(run.path(), QStringLiteral("VqNotes"));
    EXPECT_FALSE(first->IsAnotherInstanceRunning());
    EXPECT_TRUE(first->IsFirst());
    // Asking again changes nothing for the holder.
    EXPECT_FALSE(first->IsAnotherInstanceRunning());

    TvqSingleInstance second(run.path(), QStringLiteral("VqNotes"));
    EXPECT_TRUE(second.IsAnotherInstanceRunning());
    EXPECT_FALSE(second.IsFirst());

    first.reset();
    // Once the first is destroyed, the second takes the lock the next time it asks.
    EXPECT_FALSE(second.IsAnotherInstanceRunning());
    EXPECT_TRUE(second.IsFirst());
}

TEST(SingleInstance, RestartWaitsTwentyTimesThenGivesUp) {
    QTemporaryDir run;
    TvqSingleInstance running(run.path(), QStringLiteral("VqNotes"));
    ASSERT_FALSE(running.IsAnotherInstanceRunning());

    TvqSingleInstance restarted(run.path(), QStringLiteral("VqNotes"));
    std::vector<int> sleeps;
    // 20 tries of 1000 ms while the lock stays held: the callback sees exactly twenty sleeps of
    // 1000, and the call fails.
    EXPECT_FALSE(restarted.WaitForOtherInstanceToEnd(20, 1000, [&](int AMs) { sleeps.push_back(AMs); }));
    EXPECT_EQ(sleeps, std::vector<int>(20, 1000));

    // The old instance ends during the third wait.
    sleeps.clear();
    EXPECT_TRUE(restarted.WaitForOtherInstanceToEnd(20, 1000, [&](int AMs) {
        sleeps.push_back(AMs);
        // Releasing during the third sleep lets the next check succeed, so the wait stops after
        // three sleeps.
        if (sleeps.size() == 3)
            running.Release();
    }));
    EXPECT_EQ(sleeps.size(), 3u);
    EXPECT_TRUE(restarted.IsFirst());
}

TEST(SingleInstance, WithoutLockFileCountsProcesses) {
    // No usable run-time folder: the count by program file name decides.
    TvqSingleInstance alone(QString(), QStringLiteral("no-such-program-name"));
    // No running process has this name, so the count is zero, whether the folder is empty or
    // missing.
    EXPECT_FALSE(alone.IsAnotherInstanceRunning());
    TvqSingleInstance lockless(QStringLiteral("/nonexistent/folder"), QStringLiteral("no-such-program-name"));
    EXPECT_FALSE(lockless.IsAnotherInstanceRunning());
}
