#pragma once

#include "platform/InstanceLock.h"

#include <QString>

#include <functional>

// Decides whether this process is the first instance of the program for this user.
//
// The first instance holds a per-user lock file for its whole life; a later process that cannot
// get the lock knows another instance runs. Counting processes alone cannot decide this: two
// programs started at the same moment each see the other and would both step back. The count by
// the program's own file name is only the fallback when no lock file can be had at all.
class TvqSingleInstance {
public:
    using TSleepFn = std::function<void(int AMilliseconds)>;

    // ARuntimeFolder: the user's private run-time folder (empty: none available).
    TvqSingleInstance(const QString& ARuntimeFolder, QString AProgramFileName);

    // True when another instance runs. When not, this process has become the first and holds
    // the lock until it ends (or Release).
    bool IsAnotherInstanceRunning();
    // For "-Restart": tests again up to AAttempts times, sleeping AWaitMs before each new test,
    // until the other instance has ended. True when this process has become the first.
    bool WaitForOtherInstanceToEnd(int AAttempts = 20, int AWaitMs = 1000, const TSleepFn& ASleep = {});
    void Release() { FLock.Unlock(); }
    bool IsFirst() const { return FLock.IsLocked(); }

    static QString LockFileName(const QString& ARuntimeFolder);

private:
    TvqInstanceLock FLock;
    QString FProgramFileName;
};
