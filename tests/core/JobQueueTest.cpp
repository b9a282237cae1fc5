/*
 * Tests TvqJobQueue, a fixed-size ring of jobs guarded by a lock that is waited on with timeouts.
 * PushItem moves a unique_ptr job out of the caller only on success, and PopItem hands back the
 * oldest job. Both return 0 on success, 1 when the lock could not be taken in time, and 2 when the
 * ring is full or empty. GetItem indexes from the newest job, and NewJob and EndJob keep a
 * separate count of jobs in progress.
 */
#include "core/JobQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using TQueue = TvqJobQueue<std::unique_ptr<std::string>>;

namespace {
std::unique_ptr<std::string> Job(const char* AText) {
    return std::make_unique<std::string>(AText);
}

std::string Pop(TQueue& AQueue) {
    std::unique_ptr<std::string> j;
    const int rc = AQueue.PopItem(j);
    // Turns a failed pop into rc followed by its code, so one string comparison checks both the
    // job and the return code.
    return rc == 0 ? *j : "rc" + std::to_string(rc);
}
} // namespace

TEST(JobQueue, FullEmptyOrderAndWrapAround) {
    TQueue q(3, 200, 200);
    EXPECT_EQ(Pop(q), "rc2");
    for (const char* s : {"A", "B", "C"}) {
        auto j = Job(s);
        ASSERT_EQ(q.PushItem(j), 0);
        EXPECT_EQ(j, nullptr);
    }
    // Index 0 is the newest job and Count()-1 the oldest, the reverse of pop order.
    EXPECT_EQ(*q.GetItem(0), "C");
    EXPECT_EQ(*q.GetItem(2), "A");
    auto refused = Job("D");
    // 2 on a push means full, the same code a pop gives on an empty ring.
    EXPECT_EQ(q.PushItem(refused), 2);
    ASSERT_NE(refused, nullptr) << "a refused job stays with the caller";
    EXPECT_EQ(*refused, "D");
    EXPECT_EQ(q.Count(), 3);
    EXPECT_EQ(Pop(q), "A");
    EXPECT_EQ(Pop(q), "B");
    EXPECT_EQ(Pop(q), "C");
    EXPECT_EQ(Pop(q), "rc2");

    // Around the end of the ring.
    TQueue r(3, 200, 200);
    auto a = Job("A"), b = Job("B"), c = Job("C"), d = Job("D");
    r.PushItem(a);
    r.PushItem(b);
    EXPECT_EQ(Pop(r), "A");
    r.PushItem(c);
    r.PushItem(d);
    // After one pop and two pushes the jobs wrap past the end of the three slots, yet indexing and
    // pop order still follow age: B, C, D from oldest.
    EXPECT_EQ(*r.GetItem(0), "D");
    EXPECT_EQ(*r.GetItem(2), "B");
    EXPECT_EQ(Pop(r), "B");
    EXPECT_EQ(Pop(r), "C");
    EXPECT_EQ(Pop(r), "D");
}

TEST(JobQueue, GetItemOutOfRangeRaisesAndReleasesTheLock) {
    TQueue q(4, 0, 0);
    auto a = Job("A");
    q.PushItem(a);
    try {
        // With one job stored only index 0 is valid; both 1 and -1 throw.
        q.GetItem(1);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Index out of bound");
    }
    EXPECT_THROW(q.GetItem(-1), std::exception);
    // Another thread gets the lock at once: nothing was left held.
    int rc = -1;
    std::thread([&] {
        auto b = Job("B");
        rc = q.PushItem(b);
    }).join();
    EXPECT_EQ(rc, 0);

    // Walking under LockQueue works on the holding thread (the lock is re-entrant).
    q.LockQueue();
    EXPECT_EQ(*q.GetItem(0), "B");
    EXPECT_EQ(*q.GetItem(1), "A");
    q.UnlockQueue();
}

TEST(JobQueue, TimeoutWhileAnotherThreadHoldsTheLock) {
    // Short waits of 5 make the calls below give up quickly while the holder thread keeps the
    // lock.
    TQueue q(2, 5, 5);
    auto a = Job("A");
    q.PushItem(a);
    std::atomic<bool> holding{false}, release{false};
    std::thread holder([&] {
        q.LockQueue();
        holding = true;
        while (!release)
            std::this_thread::yield();
        q.UnlockQueue();
    });
    while (!holding)
        std::this_thread::yield();
    std::unique_ptr<std::string> out;
    // The pop gives up with 1, not 2, even though a job is stored: the lock wait ran out before
    // the ring was looked at.
    EXPECT_EQ(q.PopItem(out), 1);
    auto b = Job("B");
    EXPECT_EQ(q.PushItem(b), 1);
    // A push that timed out also leaves the job with the caller.
    EXPECT_NE(b, nullptr);
    release = true;
    holder.join();
    EXPECT_EQ(q.Count(), 1);
    EXPECT_EQ(Pop(q), "A");
}

TEST(JobQueue, CurrentJobsCounter) {
    TQueue q(1, 0, 0);
    EXPECT_EQ(q.GetCurrentJobs(), 0);
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] {
            for (int k = 0; k < 1000; ++k)
                q.NewJob();
            for (int k = 0; k < 999; ++k)
                q.EndJob();
        });
    for (auto& t : ts)
        t.join();
    // Each thread adds 1000 and removes 999, so four threads leave 4; a lost update between
    // threads would show as a different number.
    EXPECT_EQ(q.GetCurrentJobs(), 4);
}

// Several producers and one consumer: every job arrives exactly once and each producer's jobs
// arrive in order. Also run under the tsan preset.
TEST(JobQueue, MultiProducerStress) {
    constexpr int producers = 4, perProducer = 5000;
    // Raw pointers as jobs, each pointing to its own slot in values, whose number p*5000+i tells
    // the producer and its sequence.
    TvqJobQueue<int*> q(64, 200, 200);
    std::vector<int> values(producers * perProducer);
    std::atomic<int> done{0};
    std::vector<std::thread> ts;
    for (int p = 0; p < producers; ++p)
        ts.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                int* job = &values[static_cast<std::size_t>(p * perProducer + i)];
                *job = p * perProducer + i;
                // A full ring or a lock timeout makes the producer retry, so no job is dropped.
                while (q.PushItem(job) != 0)
                    std::this_thread::yield();
            }
            ++done;
        });
    std::vector<int> last(producers, -1);
    int received = 0;
    while (received < producers * perProducer) {
        int* job = nullptr;
        const int rc = q.PopItem(job);
        if (rc != 0) {
            std::this_thread::yield();
            continue;
        }
        q.NewJob();
        const int p = *job / perProducer;
        // Numbers rise within each producer, so a value above the last one seen from that producer
        // proves order and no repeat, and the received count proves nothing was lost.
        ASSERT_GT(*job, last[static_cast<std::size_t>(p)]);
        last[static_cast<std::size_t>(p)] = *job;
        ++received;
        q.EndJob();
    }
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(done, producers);
    EXPECT_EQ(q.Count(), 0);
    // Every NewJob the consumer made was matched by an EndJob.
    EXPECT_EQ(q.GetCurrentJobs(), 0);
}
