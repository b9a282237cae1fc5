#pragma once

// TvqMultiCastEvent: one event, many listeners. Open views subscribe a member function of theirs
// and hear, for example, that a note was changed by another view (VqNoteUpdatedEvent).
//
//   VqNoteUpdatedEvent().Subscribe(this, &TfNoteView::OnNoteUpdated);   // once
//   ...
//   VqNoteUpdatedEvent().NotifySubscribers(*note);                      // after a change
//
// A handler is its receiver and its member function: subscribing the same pair twice keeps one.
// Receivers are QObjects or derive from TvqEventReceiver, so a receiver destroyed without
// unsubscribing is skipped (and forgotten) instead of being called on freed memory. A handler
// that raises is dropped, its error written to the debug log, and the others are still called.
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <memory>
#include <type_traits>
#include <vector>

class TNote;

// The base of a receiver that is not a QObject: its handlers die with it.
class TvqEventReceiver {
public:
    TvqEventReceiver() = default;
    TvqEventReceiver(const TvqEventReceiver&) {}
    TvqEventReceiver& operator=(const TvqEventReceiver&) { return *this; }
    std::weak_ptr<const void> AliveToken() const { return FAlive; }

private:
    std::shared_ptr<const int> FAlive = std::make_shared<const int>(0);
};

namespace vq_detail {
// Writes a dropped handler's error to the debug log.
void LogDroppedHandler(const char* AEvent, const QString& AError);
} // namespace vq_detail

template <class TArg>
class TvqMultiCastEventOf {
public:
    explicit TvqMultiCastEventOf(const char* AName = "event") : FName(AName) {}
    TvqMultiCastEventOf(const TvqMultiCastEventOf&) = delete;
    TvqMultiCastEventOf& operator=(const TvqMultiCastEventOf&) = delete;

    template <class R>
    void Subscribe(R* AReceiver, void (R::*AMethod)(TArg&)) {
        if (!AReceiver || !AMethod || Find(AReceiver, AMethod) >= 0)
            return;
        auto h = std::make_shared<THandler>();
        h->Receiver = AReceiver;
        h->Method = std::make_unique<TMethod<R>>(AMethod);
        if constexpr (std::is_base_of_v<QObject, R>) {
            h->QGuard = static_cast<const QObject*>(AReceiver);
        } else {
            static_assert(std::is_base_of_v<TvqEventReceiver, R>,
                          "a receiver is a QObject or a TvqEventReceiver, so it is skipped once gone");
            h->Token = static_cast<const TvqEventReceiver*>(AReceiver)->AliveToken();
        }
        FHandlers.push_back(std::move(h));
    }

    template <class R>
    void Unsubscribe(R* AReceiver, void (R::*AMethod)(TArg&)) {
        const int i = Find(AReceiver, AMethod);
        if (i >= 0)
            Remove(FHandlers[size_t(i)]);
    }

    // Calls every live handler in subscription order. Handlers may subscribe or unsubscribe
    // others meanwhile: one added during the call waits for the next, one removed is not called.
    void NotifySubscribers(TArg& AArg) {
        const std::vector<std::shared_ptr<THandler>> snapshot = FHandlers;
        for (const auto& h : snapshot) {
            if (h->Removed)
                continue;
            if (!h->Alive()) {
                Remove(h);
                continue;
            }
            try {
                h->Method->Call(h->Receiver, AArg);
            } catch (const std::exception& e) {
                Remove(h);
                vq_detail::LogDroppedHandler(FName, QString::fromUtf8(e.what()));
            } catch (...) {
                Remove(h);
                vq_detail::LogDroppedHandler(FName, QStringLiteral("unknown error"));
            }
        }
    }

    // The handlers subscribed, the receivers that are gone included until the next notification.
    int Count() const { return int(FHandlers.size()); }

private:
    struct TMethodBase {
        virtual ~TMethodBase() = default;
        virtual void Call(void* AReceiver, TArg& AArg) const = 0;
        virtual bool Same(const TMethodBase& AOther) const = 0;
    };
    template <class R>
    struct TMethod : TMethodBase {
        explicit TMethod(void (R::*AMethod)(TArg&)) : Method(AMethod) {}
        void Call(void* AReceiver, TArg& AArg) const override { (static_cast<R*>(AReceiver)->*Method)(AArg); }
        bool Same(const TMethodBase& AOther) const override {
            const auto* o = dynamic_cast<const TMethod*>(&AOther);
            return o && o->Method == Method;
        }
        void (R::*Method)(TArg&);
    };
    struct THandler {
        void* Receiver = nullptr;
        std::unique_ptr<TMethodBase> Method;
        QPointer<const QObject> QGuard;
        std::weak_ptr<const void> Token;
        bool Removed = false;
        bool Alive() const { return QGuard ? true : (!Token.expired()); }
    };

    template <class R>
    int Find(R* AReceiver, void (R::*AMethod)(TArg&)) const {
        const TMethod<R> probe(AMethod);
        for (size_t i = 0; i < FHandlers.size(); ++i)
            if (FHandlers[i]->Receiver == static_cast<void*>(AReceiver) && FHandlers[i]->Method->Same(probe))
                return int(i);
        return -1;
    }

    void Remove(const std::shared_ptr<THandler>& AHandler) {
        AHandler->Removed = true;
        std::erase(FHandlers, AHandler);
    }

    const char* FName;
    std::vector<std::shared_ptr<THandler>> FHandlers;
};

using TvqMultiCastEvent = TvqMultiCastEventOf<TNote>;

// Raised by every view that changes a note, so the other open views can show the change.
TvqMultiCastEvent& VqNoteUpdatedEvent();
