#include "spell/SpellResultRouter.h"

#include <vector>

struct TSpellResultRouter::TSubscription::TState {
    std::map<int, std::shared_ptr<THandler>> Handlers;
    int NextId = 1;
};

TSpellResultRouter::TSubscription::TSubscription(TSubscription&& AOther) noexcept
    : FState(std::move(AOther.FState)), FId(AOther.FId) {
    AOther.FId = 0;
}

TSpellResultRouter::TSubscription&
TSpellResultRouter::TSubscription::operator=(TSubscription&& AOther) noexcept {
    if (this != &AOther) {
        Reset();
        FState = std::move(AOther.FState);
        FId = AOther.FId;
        AOther.FId = 0;
    }
    return *this;
}

TSpellResultRouter::TSubscription::~TSubscription() {
    Reset();
}

void TSpellResultRouter::TSubscription::Reset() {
    if (auto state = FState.lock())
        state->Handlers.erase(FId);
    FState.reset();
    FId = 0;
}

bool TSpellResultRouter::TSubscription::IsActive() const {
    auto state = FState.lock();
    return state && state->Handlers.count(FId) > 0;
}

TSpellResultRouter::TSpellResultRouter(TvqMessagePump& APump)
    : FState(std::make_shared<TSubscription::TState>()) {
    // The pump keeps the state alive only as long as the router does.
    FRegistered = APump.RegisterMessageHandler(
        VqMsgSpellCheckResults, TvqMsgHandler::Weak<TSubscription::TState>(
                                    FState, [](TSubscription::TState& AState, TObject* AResult) {
                                        if (const auto* r = dynamic_cast<const TSpellCheckResults*>(AResult))
                                            DispatchTo(AState, *r);
                                    }));
}

TSpellResultRouter::~TSpellResultRouter() = default;

TSpellResultRouter::TSubscription TSpellResultRouter::Subscribe(THandler AHandler) {
    const int id = FState->NextId++;
    FState->Handlers.emplace(id, std::make_shared<THandler>(std::move(AHandler)));
    return TSubscription(FState, id);
}

int TSpellResultRouter::SubscriberCount() const {
    return int(FState->Handlers.size());
}

void TSpellResultRouter::Dispatch(const TSpellCheckResults& AResults) {
    DispatchTo(*FState, AResults);
}

void TSpellResultRouter::DispatchTo(TSubscription::TState& AState, const TSpellCheckResults& AResults) {
    // By id, looked up at each call: a handler may end subscriptions (its own, or another view's
    // that is being freed), and an ended one is never called again.
    std::vector<int> ids;
    ids.reserve(AState.Handlers.size());
    for (const auto& entry : AState.Handlers)
        ids.push_back(entry.first);
    for (const int id : ids) {
        auto it = AState.Handlers.find(id);
        if (it == AState.Handlers.end())
            continue;
        std::shared_ptr<THandler> h = it->second; // alive while it runs, even if it unsubscribes
        (*h)(AResults);
    }
}
