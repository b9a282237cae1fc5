#pragma once

#include "core/Object.h"
#include "core/TimedRecursiveMutex.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

// The handler a message is delivered to. A handler bound to a receiver is guarded: once the
// receiver is gone the handler is skipped, so a late background result can never reach a freed
// view.
class TvqMsgHandler {
public:
    TvqMsgHandler() = default;

    // Unguarded: the callable must own or outlive whatever it uses.
    static TvqMsgHandler Of(std::function<void(TObject*)> ACall);

    // Guarded by a QObject that lives on the main thread.
    static TvqMsgHandler Guarded(const QObject* AReceiver, std::function<void(TObject*)> ACall);

    template <class C>
    static TvqMsgHandler Bind(C* AReceiver, void (C::*AMethod)(TObject*)) {
        return Guarded(AReceiver, [AReceiver, AMethod](TObject* AResult) { (AReceiver->*AMethod)(AResult); });
    }

    // Guarded by shared ownership, for receivers that are not QObjects.
    template <class T>
    static TvqMsgHandler Weak(const std::shared_ptr<T>& AReceiver, std::function<void(T&, TObject*)> ACall) {
        TvqMsgHandler h;
        std::weak_ptr<T> w = AReceiver;
        h.FAlive = [w] {
            return !w.expired();
        };
        h.FCall = [w, ACall = std::move(ACall)](TObject* AResult) {
            if (auto p = w.lock())
                ACall(*p, AResult);
        };
        return h;
    }

    bool IsSet() const { return static_cast<bool>(FCall); }
    bool IsReceiverAlive() const;
    // Calls the handler unless its receiver is gone; returns whether it was called.
    bool Invoke(TObject* AResult) const;

private:
    std::function<void(TObject*)> FCall;
    std::function<bool()> FAlive;
    QPointer<const QObject> FReceiver;
    bool FGuardedByQObject = false;
};

// One queued message. Owns its result when FFreeWhenProcessed is set.
class TvqMessage {
public:
    TvqMessage(std::uint8_t AMsgID, TObject* AMsgResult, bool AFreeWhenProcessed,
               TvqMsgHandler ACustomHandler);
    TvqMessage(const TvqMessage&) = delete;
    TvqMessage& operator=(const TvqMessage&) = delete;
    ~TvqMessage();

    std::uint8_t FMsgID;
    TObject* FMsgResult;
    TvqMsgHandler FCustomHandler;
    bool FFreeWhenProcessed;
};

// A payload with one text value (the package path of a forwarded command line, for example).
class TvqMsgResultString : public TObject {
public:
    explicit TvqMsgResultString(QString AValue) : Value(std::move(AValue)) {}
    QString Value;
};

// The one channel by which background threads hand results to the main thread.
//
// Any thread posts; the main thread processes, one message at a time, in posting order.
// Qt has no idle event, so posting schedules one coalesced drain on the main thread's event loop
// (a queued call to this object, which lives on the main thread): any number of posts between two
// turns of the loop cost one drain, and the drain runs ProcessMessages(-1) when the loop next
// gets to it. SetActive(true) schedules a drain too, so what was queued before activation runs
// then. Nothing is processed while the pump is inactive.
class TvqMessagePump : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TObject* ASender)>;
    using TExceptionEvent =
        std::function<void(TObject* ASender, const TvqMessage& AMessage, std::exception_ptr AError)>;
    using TSleepFn = std::function<void(int AMilliseconds)>;

    static constexpr int PostAttempts = 200;
    static constexpr int PostRetryMs = 10;

    explicit TvqMessagePump(QObject* AParent = nullptr);
    ~TvqMessagePump() override;

    void SetActive(bool AValue);
    bool IsActive() const { return FActive.load(); }

    // False, and nothing changed, when a handler is already registered for the number.
    bool RegisterMessageHandler(std::uint8_t AMsgID, TvqMsgHandler AHandler);

    // Callable from any thread. Raises "Deadlock or message queue not available" when the queue
    // lock cannot be had within PostAttempts tries; the message (and an owned result) is then freed.
    void PostMessage(std::uint8_t AMsgID, TObject* AMsgResult, bool AFreeWhenProcessed,
                     TvqMsgHandler ACustomHandler = {});
    void PostMessage(std::uint8_t AMsgID, std::unique_ptr<TObject> AMsgResult,
                     TvqMsgHandler ACustomHandler = {});

    // Main thread only. AMaxCount -1 means no limit. True when the queue is empty afterwards.
    bool ProcessMessages(int AMaxCount);

    int GetQueueSizeP() const;

    TNotifyEvent OnBeforeProcessMessages;
    TNotifyEvent OnAfterProcessMessages;
    TExceptionEvent OnProcessMessageException;

    // Holds the queue lock from outside (diagnostics and tests).
    void LockQueue() const { FQueueLock.lock(); }
    void UnlockQueue() const { FQueueLock.unlock(); }
    // Replaces the sleep between post attempts (tests make it instant).
    void SetRetrySleep(TSleepFn ASleep) { FSleep = std::move(ASleep); }

private:
    void ScheduleDrain();
    Q_INVOKABLE void Drain();

    std::atomic<bool> FActive{false};
    bool FProcessing = false;
    TvqMsgHandler FMsgRouter[256];
    std::deque<std::unique_ptr<TvqMessage>> FMsgQueue;
    mutable TvqTimedRecursiveMutex FQueueLock;
    std::atomic<bool> FDrainScheduled{false};
    TSleepFn FSleep;
};
