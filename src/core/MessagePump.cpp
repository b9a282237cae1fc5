/*
 * Queues messages from any thread and runs their handlers on the pump's own thread. PostMessage
 * appends under a mutex it tries a bounded number of times, then requests one queued Drain call.
 * Drain runs ProcessMessages, which takes messages one at a time and passes each result to the
 * message's own handler or to the one registered for its ID. A handler may be tied to a receiver
 * object or an alive check, and is then skipped once that is gone. A message deletes its result
 * object only when told to free it.
 */
#include "core/MessagePump.h"

#include "core/Exception.h"

#include <QMetaObject>
#include <QtGlobal>

#include <chrono>
#include <thread>

TvqMsgHandler TvqMsgHandler::Of(std::function<void(TObject*)> ACall) {
    TvqMsgHandler h;
    h.FCall = std::move(ACall);
    return h;
}

TvqMsgHandler TvqMsgHandler::Guarded(const QObject* AReceiver, std::function<void(TObject*)> ACall) {
    TvqMsgHandler h;
    h.FCall = std::move(ACall);
    h.FReceiver = AReceiver;
    h.FGuardedByQObject = true;
    return h;
}

bool TvqMsgHandler::IsReceiverAlive() const {
    // A Guarded handler is skipped once its receiver has been destroyed; one with an alive check
    // is skipped when the check returns false.
    if (FGuardedByQObject && FReceiver.isNull())
        return false;
    if (FAlive && !FAlive())
        return false;
    return true;
}

bool TvqMsgHandler::Invoke(TObject* AResult) const {
    // ProcessMessages ignores this result, so a message with no usable handler is simply dropped.
    if (!FCall || !IsReceiverAlive())
        return false;
    FCall(AResult);
    return true;
}

TvqMessage::TvqMessage(std::uint8_t AMsgID, TObject* AMsgResult, bool AFreeWhenProcessed,
                       TvqMsgHandler ACustomHandler)
    : FMsgID(AMsgID), FMsgResult(AMsgResult), FCustomHandler(std::move(ACustomHandler)),
      FFreeWhenProcessed(AFreeWhenProcessed) {}

TvqMessage::~TvqMessage() {
    // Without AFreeWhenProcessed the poster keeps ownership of the result.
    if (FFreeWhenProcessed)
        delete FMsgResult;
}

TvqMessagePump::TvqMessagePump(QObject* AParent)
    : QObject(AParent), FSleep([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

TvqMessagePump::~TvqMessagePump() {
    std::lock_guard lock(FQueueLock);
    // Pending messages are destroyed without running their handlers, deleting results they own.
    FMsgQueue.clear();
}

void TvqMessagePump::SetActive(bool AValue) {
    FActive.store(AValue);
    // Turning the pump on drains what was posted while it was off; turning it off only makes
    // ProcessMessages return early.
    if (AValue)
        ScheduleDrain();
}

bool TvqMessagePump::RegisterMessageHandler(std::uint8_t AMsgID, TvqMsgHandler AHandler) {
    // The first registration for an ID stays; a later one is refused with false.
    if (FMsgRouter[AMsgID].IsSet())
        return false;
    FMsgRouter[AMsgID] = std::move(AHandler);
    return true;
}

void TvqMessagePump::PostMessage(std::uint8_t AMsgID, std::unique_ptr<TObject> AMsgResult,
                                 TvqMsgHandler ACustomHandler) {
    // The released object goes into a message that deletes it once processed.
    PostMessage(AMsgID, AMsgResult.release(), true, std::move(ACustomHandler));
}

void TvqMessagePump::PostMessage(std::uint8_t AMsgID, TObject* AMsgResult, bool AFreeWhenProcessed,
                                 TvqMsgHandler ACustomHandler) {
    auto msg =
        std::make_unique<TvqMessage>(AMsgID, AMsgResult, AFreeWhenProcessed, std::move(ACustomHandler));
    bool locked = false;
    // try_lock with sleeps between attempts bounds the wait to about PostAttempts times
    // PostRetryMs instead of blocking.
    for (int attempt = 0; attempt < PostAttempts; ++attempt) {
        if (FQueueLock.try_lock()) {
            locked = true;
            break;
        }
        FSleep(PostRetryMs);
    }
    if (!locked)
        throw EvqError("Deadlock or message queue not available");
    FMsgQueue.push_back(std::move(msg));
    FQueueLock.unlock();
    ScheduleDrain();
}

void TvqMessagePump::ScheduleDrain() {
    // Only the first post since the last Drain queues a call; later posts rely on that pending
    // one.
    if (FDrainScheduled.exchange(true))
        return;
    // Queued to this object's thread (the main thread), whichever thread posts. Queued by name,
    // so the call object is made and freed inside Qt: nothing of ours is handed between the
    // threads by Qt's own locks, which the thread sanitizer cannot see.
    QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
}

void TvqMessagePump::Drain() {
    // Cleared before processing, so a post made by a handler requests another Drain.
    FDrainScheduled.store(false);
    try {
        ProcessMessages(-1);
    } catch (const std::exception& e) {
        // Exceptions must not cross Qt's event loop: report, and come back for what is left.
        qCritical("Unhandled exception in a message handler: %s", e.what());
        ScheduleDrain();
    } catch (...) {
        qCritical("Unhandled exception in a message handler");
        ScheduleDrain();
    }
}

int TvqMessagePump::GetQueueSizeP() const {
    std::lock_guard lock(FQueueLock);
    return static_cast<int>(FMsgQueue.size());
}

bool TvqMessagePump::ProcessMessages(int AMaxCount) {
    // Returns true without doing anything when inactive, already processing or empty; the
    // FProcessing check stops a handler's nested call from running later messages before its own
    // ends.
    if (!FActive.load() || FProcessing || GetQueueSizeP() == 0)
        return true;

    struct TProcessingGuard {
        bool& Flag;
        explicit TProcessingGuard(bool& AFlag) : Flag(AFlag) { Flag = true; }
        // Resets the flag also when a handler's exception leaves the loop.
        ~TProcessingGuard() { Flag = false; }
    } guard(FProcessing);

    if (OnBeforeProcessMessages)
        OnBeforeProcessMessages(nullptr);

    int processed = 0;
    std::size_t remaining = 0;
    do {
        // The message leaves the queue before its handler runs: a handler that raises is never
        // found at the head again, and a handler that posts appends behind the rest.
        std::unique_ptr<TvqMessage> msg;
        {
            std::lock_guard lock(FQueueLock);
            if (FMsgQueue.empty())
                break;
            msg = std::move(FMsgQueue.front());
            FMsgQueue.pop_front();
        }
        const TvqMsgHandler& handler =
            msg->FCustomHandler.IsSet() ? msg->FCustomHandler : FMsgRouter[msg->FMsgID];
        try {
            handler.Invoke(msg->FMsgResult);
        } catch (...) {
            if (!OnProcessMessageException)
                throw;
            OnProcessMessageException(nullptr, *msg, std::current_exception());
        }
        ++processed;
        msg.reset();
        {
            std::lock_guard lock(FQueueLock);
            remaining = FMsgQueue.size();
        }
    } while (remaining > 0 && (AMaxCount == -1 || processed < AMaxCount));

    // The after-hook runs only when at least one message was handled.
    if (OnAfterProcessMessages && processed > 0)
        OnAfterProcessMessages(nullptr);
    return remaining == 0;
}
