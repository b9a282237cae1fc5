#include "spell/SpellResultRouter.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(SpellResultRouter, SubscriptionsEndSafelyWhicheverGoesFirst) {
    TvqMessagePump pump;
    pump.SetActive(true);
    QStringList seen;
    auto post = [&](int APara) {
        pump.PostMessage(VqMsgSpellCheckResults, std::make_unique<TSpellCheckResults>(1, APara, "text"));
        pump.ProcessMessages(-1);
    };
    std::optional<TSpellResultRouter::TSubscription> second;
    {
        TSpellResultRouter router(pump);
        ASSERT_TRUE(router.Registered());
        // The first subscriber ends the second's subscription: the second is not called then.
        auto first = router.Subscribe([&](const TSpellCheckResults& AResults) {
            seen << QString("first %1").arg(AResults.ParaNo);
            if (AResults.ParaNo == 2)
                second->Reset();
        });
        second = router.Subscribe(
            [&](const TSpellCheckResults& AResults) { seen << QString("second %1").arg(AResults.ParaNo); });
        post(1);
        post(2);
        post(3);
        EXPECT_EQ(seen, (QStringList{"first 1", "second 1", "first 2", "first 3"}));
        EXPECT_FALSE(second->IsActive());
        second = router.Subscribe([&](const TSpellCheckResults&) { seen << "late"; });
    }
    // The router went first: its subscription ends harmlessly, and a result posted now reaches
    // no one.
    EXPECT_FALSE(second->IsActive());
    second.reset();
    post(4);
    EXPECT_EQ(seen.size(), 4);
}

} // namespace
