/*
 * Exercises TvqMessagePump from the outside: handlers are registered per message id or passed with
 * a single post, and posts, from any thread, queue results that run only after SetActive(true).
 * They run either through ProcessMessages, where -1 means no count limit, or through the event
 * loop. The TCounted payload counts its own destruction, so each test can check which results the
 * pump frees: owned, handled, unhandled, skipped or still queued. Other tests cover exception
 * reporting, handlers guarded by a receiver's lifetime, and giving up when the queue lock is held.
 */
#include "core/MessagePump.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A payload that counts its own destruction.
struct TCounted : TObject {
    // AFreed may be null; such a payload's destruction is simply not counted.
    explicit TCounted(int AValue, std::atomic<int>* AFreed = nullptr) : Value(AValue), Freed(AFreed) {}
    ~TCounted() override {
        if (Freed)
            ++*Freed;
    }
    int Value;
    std::atomic<int>* Freed;
};

// Only meant for handlers whose messages all carry a TCounted; the cast is not checked.
int ValueOf(TObject* AObj) {
    return static_cast<TCounted*>(AObj)->Value;
}

} // namespace

TEST(MessagePump, KeepsEachPostersOrderAcrossThreads) {
    TvqMessagePump pump;
    std::vector<int> seen;
    ASSERT_TRUE(
        pump.RegisterMessageHandler(4, TvqMsgHandler::Of([&](TObject* r) { seen.push_back(ValueOf(r)); })));
    // Each value encodes its poster, t * perThread + i: poster 2, post 7 gives 1007, and 1007 /
    // 500 gives back poster 2.
    constexpr int threads = 4, perThread = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&pump, t] {
            for (int i = 0; i < perThread; ++i)
                pump.PostMessage(4, std::make_unique<TCounted>(t * perThread + i));
        });
    for (auto& th : posters)
        th.join();
    // While inactive, posting only queues, so all 2000 messages are still waiting here.
    EXPECT_EQ(pump.GetQueueSizeP(), threads * perThread);
    pump.SetActive(true);
    EXPECT_TRUE(pump.ProcessMessages(-1));
    ASSERT_EQ(seen.size(), std::size_t(threads * perThread));
    // Starting at -1 keeps the first value of each poster above its previous one.
    std::vector<int> last(threads, -1);
    for (int v : seen) {
        const int t = v / perThread;
        // Only the order within one poster is checked; posters may interleave freely.
        EXPECT_GT(v, last[t]) << "messages of one poster came out of order";
        last[t] = v;
    }
}

TEST(MessagePump, NothingRunsWhileInactiveAndActivationDrainsFromTheEventLoop) {
    TvqMessagePump pump;
    int handled = 0;
    pump.RegisterMessageHandler(1, TvqMsgHandler::Of([&](TObject*) { ++handled; }));
    // The false marks the result as not owned, which is harmless for a null result.
    for (int i = 0; i < 3; ++i)
        pump.PostMessage(1, nullptr, false);
    // While inactive nothing is handled, yet the call still reports true.
    EXPECT_TRUE(pump.ProcessMessages(-1));
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(pump.GetQueueSizeP(), 3);

    pump.SetActive(true);
    // No ProcessMessages call follows activation: the queued messages run from the event loop
    // while VqWaitUntil waits.
    EXPECT_TRUE(VqWaitUntil([&] { return handled == 3; }));
    EXPECT_EQ(pump.GetQueueSizeP(), 0);

    // A post from another thread while active is delivered by the event loop alone.
    std::thread([&] { pump.PostMessage(1, nullptr, false); }).join();
    EXPECT_TRUE(VqWaitUntil([&] { return handled == 4; }));
}

TEST(MessagePump, CountLimitHandlerPostsAndRouting) {
    TvqMessagePump pump;
    pump.SetActive(true);
    std::vector<int> seen;
    auto record = TvqMsgHandler::Of([&](TObject* r) { seen.push_back(ValueOf(r)); });
    ASSERT_TRUE(pump.RegisterMessageHandler(2, record));
    // A second registration for the same id is refused; FAIL proves its handler is never called.
    EXPECT_FALSE(pump.RegisterMessageHandler(2, TvqMsgHandler::Of([](TObject*) { FAIL(); })));

    for (int i = 1; i <= 3; ++i)
        pump.PostMessage(2, std::make_unique<TCounted>(i));
    // With a limit of 1, one message is handled and false reports that others remain.
    EXPECT_FALSE(pump.ProcessMessages(1));
    EXPECT_EQ(seen, (std::vector<int>{1}));
    EXPECT_TRUE(pump.ProcessMessages(-1));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));

    // A handler that posts: the new message is handled in the same call, after the rest.
    seen.clear();
    // Id 9 has no registered handler; the handler given with the post handles it. Value 11 was
    // queued before 12, so the order is 10, 11, 12.
    pump.PostMessage(9, std::make_unique<TCounted>(10), TvqMsgHandler::Of([&](TObject* r) {
                         seen.push_back(ValueOf(r));
                         pump.PostMessage(2, std::make_unique<TCounted>(12));
                     }));
    pump.PostMessage(2, std::make_unique<TCounted>(11));
    EXPECT_TRUE(pump.ProcessMessages(-1));
    EXPECT_EQ(seen, (std::vector<int>{10, 11, 12}));

    // A custom handler takes the message instead of the registered one; no handler at all frees it.
    std::atomic<int> freed{0};
    int custom = 0;
    pump.PostMessage(2, std::make_unique<TCounted>(20, &freed),
                     TvqMsgHandler::Of([&](TObject*) { ++custom; }));
    // Id 200 has no handler at all; its owned result is still freed, making freed 2 with the
    // custom-handled one.
    pump.PostMessage(200, std::make_unique<TCounted>(21, &freed));
    EXPECT_TRUE(pump.ProcessMessages(-1));
    EXPECT_EQ(custom, 1);
    // The registered recorder did not run for value 20, so seen stays at three entries.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(freed, 2);
}

TEST(MessagePump, OwnershipOfResults) {
    TvqMessagePump pump;
    pump.SetActive(true);
    std::atomic<int> freed{0};
    // A stack object posted with false must never be deleted by the pump.
    TCounted kept(1, &freed);
    pump.PostMessage(3, &kept, false);
    pump.PostMessage(3, new TCounted(2, &freed), true);
    pump.ProcessMessages(-1);
    EXPECT_EQ(freed, 1) << "only the owned result is freed";

    // Messages still queued at destruction are freed with their owned results.
    {
        // Never activated, so the message is still queued when the destructor runs.
        TvqMessagePump other;
        other.PostMessage(3, new TCounted(3, &freed), true);
    }
    EXPECT_EQ(freed, 2);
}

TEST(MessagePump, ThrowingHandlerIsRemovedAndReported) {
    TvqMessagePump pump;
    pump.SetActive(true);
    int thrown = 0, next = 0;
    std::vector<std::string> reported;
    pump.RegisterMessageHandler(5, TvqMsgHandler::Of([&](TObject*) {
                                    ++thrown;
                                    throw std::runtime_error("boom");
                                }));
    pump.RegisterMessageHandler(6, TvqMsgHandler::Of([&](TObject*) { ++next; }));

    // Without an exception event the exception leaves ProcessMessages, but the message is gone.
    pump.PostMessage(5, nullptr, false);
    pump.PostMessage(6, nullptr, false);
    // The throw leaves the call after message 5 is dequeued, so only message 6 stays queued.
    EXPECT_THROW(pump.ProcessMessages(-1), std::runtime_error);
    EXPECT_EQ(pump.GetQueueSizeP(), 1);
    EXPECT_TRUE(pump.ProcessMessages(-1));
    // thrown reaches 2 after the repost below, so the handler for 5 stays registered.
    EXPECT_EQ(thrown, 1);
    EXPECT_EQ(next, 1);

    // With the event set the exception is reported and processing goes on.
    pump.OnProcessMessageException = [&](TObject*, const TvqMessage& m, std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            // Each report reads "id:what", here "5:boom".
            reported.push_back(std::to_string(m.FMsgID) + ":" + ex.what());
        }
    };
    pump.PostMessage(5, nullptr, false);
    pump.PostMessage(6, nullptr, false);
    EXPECT_TRUE(pump.ProcessMessages(-1));
    EXPECT_EQ(thrown, 2);
    EXPECT_EQ(next, 2);
    EXPECT_EQ(reported, (std::vector<std::string>{"5:boom"}));
}

TEST(MessagePump, HandlerOfDestroyedReceiverIsSkipped) {
    TvqMessagePump pump;
    pump.SetActive(true);
    std::atomic<int> freed{0};
    int calls = 0;
    auto* view = new QObject;
    pump.PostMessage(3, std::make_unique<TCounted>(1, &freed),
                     TvqMsgHandler::Guarded(view, [&](TObject*) { ++calls; }));
    auto owner = std::make_shared<int>(0);
    pump.PostMessage(4, std::make_unique<TCounted>(2, &freed),
                     TvqMsgHandler::Weak<int>(owner, [&](int&, TObject*) { ++calls; }));
    delete view;
    owner.reset();
    EXPECT_TRUE(pump.ProcessMessages(-1));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(freed, 2) << "the results of skipped messages are still freed";

    QObject alive;
    pump.PostMessage(3, nullptr, false, TvqMsgHandler::Guarded(&alive, [&](TObject*) { ++calls; }));
    pump.ProcessMessages(-1);
    EXPECT_EQ(calls, 1);
}

TEST(MessagePump, PostGivesUpWhenTheQueueStaysLocked) {
    TvqMessagePump pump;
    std::atomic<int> sleeps{0}, freed{0};
    // Replaces the real pause between retries; each retry asks for 10 ms.
    pump.SetRetrySleep([&](int ms) {
        EXPECT_EQ(ms, 10);
        ++sleeps;
    });
    std::atomic<bool> holding{false}, release{false};
    // The holder keeps the queue locked for the whole post attempt.
    std::thread holder([&] {
        pump.LockQueue();
        holding = true;
        while (!release)
            std::this_thread::yield();
        pump.UnlockQueue();
    });
    while (!holding)
        std::this_thread::yield();
    try {
        pump.PostMessage(1, std::make_unique<TCounted>(1, &freed));
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Deadlock or message queue not available");
    }
    release = true;
    holder.join();
    // The post gives up after 200 retries of 10 ms each. Its owned result is freed and nothing is
    // queued.
    EXPECT_EQ(sleeps, 200);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(pump.GetQueueSizeP(), 0);
}
