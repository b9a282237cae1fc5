/*
 * Implements the instance lock with flock on a descriptor that is opened on first use and kept
 * until destruction. The lock belongs to the open file, so closing the descriptor or ending the
 * process releases it.
 */
#include "platform/InstanceLock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TvqInstanceLock::TvqInstanceLock(QString AFileName) : FFileName(std::move(AFileName)) {}

// Unlocks before closing so FLocked is false whatever happens next.
TvqInstanceLock::~TvqInstanceLock() {
    Unlock();
    if (FHandle >= 0)
        ::close(FHandle);
}

// A failed open leaves FHandle at -1, so the next call tries again; O_NOFOLLOW refuses a symbolic
// link as the final path component.
bool TvqInstanceLock::Open() {
    if (FHandle >= 0)
        return true;
    if (FFileName.isEmpty())
        return false;
    // O_CLOEXEC: a program started by this one (a restart) must not inherit the lock.
    FHandle =
        ::open(QFile::encodeName(FFileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    return FHandle >= 0;
}

bool TvqInstanceLock::IsUsable() {
    return Open();
}

bool TvqInstanceLock::TryLock() {
    if (FLocked)
        return true;
    if (!Open())
        return false;
    // LOCK_NB makes flock fail at once when another descriptor already holds the lock, instead of
    // waiting.
    FLocked = ::flock(FHandle, LOCK_EX | LOCK_NB) == 0;
    return FLocked;
}

void TvqInstanceLock::Unlock() {
    if (FLocked && FHandle >= 0)
        ::flock(FHandle, LOCK_UN);
    FLocked = false;
}
