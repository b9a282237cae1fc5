#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// A re-entrant lock with timed acquisition (the standard Lockable and TimedLockable interface).
//
// std::recursive_timed_mutex would do, but libstdc++ implements try_lock_for with
// pthread_mutex_clocklock, which ThreadSanitizer does not see: every timed lock then shows up as
// "unlock of an unlocked mutex" and hides real reports. This one is built from a mutex and a
// condition variable, which every tool understands.
class TvqTimedRecursiveMutex {
public:
    TvqTimedRecursiveMutex() = default;
    TvqTimedRecursiveMutex(const TvqTimedRecursiveMutex&) = delete;
    TvqTimedRecursiveMutex& operator=(const TvqTimedRecursiveMutex&) = delete;

    void lock() {
        std::unique_lock guard(FState);
        const auto me = std::this_thread::get_id();
        FFree.wait(guard, [&] { return FDepth == 0 || FOwner == me; });
        Take(me);
    }

    bool try_lock() {
        std::unique_lock guard(FState);
        const auto me = std::this_thread::get_id();
        if (FDepth != 0 && FOwner != me)
            return false;
        Take(me);
        return true;
    }

    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& ATimeout) {
        std::unique_lock guard(FState);
        const auto me = std::this_thread::get_id();
        if (!FFree.wait_for(guard, ATimeout, [&] { return FDepth == 0 || FOwner == me; }))
            return false;
        Take(me);
        return true;
    }

    void unlock() {
        std::unique_lock guard(FState);
        if (--FDepth == 0) {
            FOwner = std::thread::id();
            guard.unlock();
            FFree.notify_one();
        }
    }

private:
    void Take(std::thread::id AMe) {
        FOwner = AMe;
        ++FDepth;
    }

    std::mutex FState;
    std::condition_variable FFree;
    std::thread::id FOwner;
    int FDepth = 0;
};
