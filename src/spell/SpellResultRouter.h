#pragma once

// The one receiver of message VqMsgSpellCheckResults. The message pump takes one handler a
// message number, but several editors may be open at once (the note editor, the template editor,
// the grabber's): each subscribes here and gets every result, keeping those of the note it shows.
//
//   TSpellResultRouter router(pump);          // registers the message once
//   auto sub = router.Subscribe([&](const TSpellCheckResults& R) { ... });
//   ...                                       // sub's destruction ends the subscription
//
// A subscription may outlive the router (windows freed after the services) and the router may
// be freed while the pump still holds its handler: either way nothing dangles.

#include "core/MessagePump.h"
#include "spell/SpellChecker.h"

#include <functional>
#include <map>
#include <memory>

class TSpellResultRouter {
public:
    using THandler = std::function<void(const TSpellCheckResults&)>;

    // Ends its subscription when destroyed; empty when default-made.
    class TSubscription {
    public:
        TSubscription() = default;
        TSubscription(TSubscription&& AOther) noexcept;
        TSubscription& operator=(TSubscription&& AOther) noexcept;
        ~TSubscription();
        void Reset();
        bool IsActive() const;

    private:
        friend class TSpellResultRouter;
        struct TState;
        TSubscription(std::weak_ptr<TState> AState, int AId) : FState(std::move(AState)), FId(AId) {}
        std::weak_ptr<TState> FState;
        int FId = 0;
    };

    // False from Registered() when the pump already had a handler for the message: then no
    // result reaches the subscribers, which a test of the start-up catches.
    explicit TSpellResultRouter(TvqMessagePump& APump);
    ~TSpellResultRouter();
    TSpellResultRouter(const TSpellResultRouter&) = delete;
    TSpellResultRouter& operator=(const TSpellResultRouter&) = delete;

    bool Registered() const { return FRegistered; }
    [[nodiscard]] TSubscription Subscribe(THandler AHandler);
    int SubscriberCount() const;
    // Hands a result to every subscriber, in the order they subscribed. A subscriber may end its
    // own or another's subscription meanwhile; an ended one is not called.
    void Dispatch(const TSpellCheckResults& AResults);

private:
    static void DispatchTo(TSubscription::TState& AState, const TSpellCheckResults& AResults);

    std::shared_ptr<TSubscription::TState> FState;
    bool FRegistered = false;
};
