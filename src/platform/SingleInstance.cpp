/*
 * Decides whether another copy of the program runs by trying the lock file in the user's run-time
 * folder. When the lock reports itself unusable, it counts this user's processes by program file
 * name instead. WaitForOtherInstanceToEnd repeats that test after each sleep, so a restarted
 * process can take the lock once the old one ends.
 */
#include "platform/SingleInstance.h"

#include "platform/System.h"

#include <chrono>
#include <thread>

TvqSingleInstance::TvqSingleInstance(const QString& ARuntimeFolder, QString AProgramFileName)
    : FLock(LockFileName(ARuntimeFolder)), FProgramFileName(std::move(AProgramFileName)) {}

QString TvqSingleInstance::LockFileName(const QString& ARuntimeFolder) {
    if (ARuntimeFolder.isEmpty())
        return {};
    return ARuntimeFolder + QStringLiteral("/TallwynNotes.lock");
}

bool TvqSingleInstance::IsAnotherInstanceRunning() {
    if (FLock.IsUsable())
        return !FLock.TryLock();
    // The count includes this process, so only a count above one means another copy runs.
    return TvqSystem::CountProcessByExeName(FProgramFileName) > 1;
}

bool TvqSingleInstance::WaitForOtherInstanceToEnd(int AAttempts, int AWaitMs, const TSleepFn& ASleep) {
    for (int i = 0; i < AAttempts; ++i) {
        if (ASleep)
            ASleep(AWaitMs);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(AWaitMs));
        if (!IsAnotherInstanceRunning())
            return true;
    }
    return false;
}
