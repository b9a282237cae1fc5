#pragma once

#include "core/Exception.h"
#include "core/TimedRecursiveMutex.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

// Bounded first-in-first-out ring between producer threads and one worker.
//
// The queue does not own the jobs' targets; T is whatever the service hands over (a pointer or a
// std::unique_ptr). PushItem moves the job in only when it is accepted, so a refused job stays
// with the caller. The ring is allocated once at full capacity: push and pop never allocate.
//
// The lock is re-entrant and timed (TvqTimedRecursiveMutex): callers walk the ring with GetItem while holding
// LockQueue, and GetItem itself takes the lock again.
template <class T>
class TvqJobQueue {
public:
    enum : int { jqOK = 0, jqTimeout = 1, jqFullOrEmpty = 2 };

    TvqJobQueue(int ACapacity, int APopTimeoutMs, int APushTimeoutMs)
        : FItems(static_cast<std::size_t>(ACapacity > 0 ? ACapacity : 1)), FPushTimeout(APushTimeoutMs),
          FPopTimeout(APopTimeoutMs) {}
    TvqJobQueue(const TvqJobQueue&) = delete;
    TvqJobQueue& operator=(const TvqJobQueue&) = delete;

    int Capacity() const { return static_cast<int>(FItems.size()); }

    // 0 queued, 1 lock not obtained in time, 2 queue full (nothing queued, AJob untouched).
    int PushItem(T& AJob) {
        std::unique_lock lock(FLock, std::defer_lock);
        if (!lock.try_lock_for(std::chrono::milliseconds(FPushTimeout)))
            return jqTimeout;
        if (FCount == Capacity())
            return jqFullOrEmpty;
        FNewest = (FNewest + 1) % Capacity();
        FItems[static_cast<std::size_t>(FNewest)] = std::move(AJob);
        ++FCount;
        return jqOK;
    }

    // 0 oldest job moved into AJob, 1 lock not obtained in time, 2 queue empty.
    int PopItem(T& AJob) {
        std::unique_lock lock(FLock, std::defer_lock);
        if (!lock.try_lock_for(std::chrono::milliseconds(FPopTimeout)))
            return jqTimeout;
        if (FCount == 0)
            return jqFullOrEmpty;
        int pos = FNewest - FCount + 1;
        if (pos < 0)
            pos += Capacity();
        AJob = std::move(FItems[static_cast<std::size_t>(pos)]);
        FItems[static_cast<std::size_t>(pos)] = T{};
        --FCount;
        return jqOK;
    }

    // The i-th queued job counted back from the newest (0 = newest). Walk with LockQueue held.
    T& GetItem(int AIndex) {
        std::lock_guard lock(FLock);
        if (AIndex < 0 || AIndex >= FCount)
            throw EvqError("Index out of bound");
        int pos = FNewest - AIndex;
        if (pos < 0)
            pos += Capacity();
        return FItems[static_cast<std::size_t>(pos)];
    }

    int Count() const {
        std::lock_guard lock(FLock);
        return FCount;
    }

    void LockQueue() const { FLock.lock(); }
    void UnlockQueue() const { FLock.unlock(); }

    void NewJob() { FCurrentJobs.fetch_add(1); }
    void EndJob() { FCurrentJobs.fetch_sub(1); }
    int GetCurrentJobs() const { return FCurrentJobs.load(); }

private:
    std::vector<T> FItems;
    int FPushTimeout;
    int FPopTimeout;
    int FCount = 0;
    int FNewest = 0;
    mutable TvqTimedRecursiveMutex FLock;
    std::atomic<int> FCurrentJobs{0};
};
