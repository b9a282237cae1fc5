#pragma once

#include <QString>

// An exclusive lock on a file, held by the first instance for its whole life. The system drops
// it when the process ends, however it ends, so it is never stale. Two programs started at the
// same moment cannot both get it.
class TvqInstanceLock {
public:
    explicit TvqInstanceLock(QString AFileName);
    TvqInstanceLock(const TvqInstanceLock&) = delete;
    TvqInstanceLock& operator=(const TvqInstanceLock&) = delete;
    ~TvqInstanceLock();

    // Takes the lock without waiting; true when this object holds it (also when it already did).
    bool TryLock();
    void Unlock();
    bool IsLocked() const { return FHandle >= 0 && FLocked; }
    // False when the lock file cannot be opened at all (the folder is missing or not ours).
    bool IsUsable();
    const QString& FileName() const { return FFileName; }

private:
    bool Open();

    QString FFileName;
    int FHandle = -1;
    bool FLocked = false;
};
