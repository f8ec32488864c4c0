// The stored form of one part: its effect slots travel with it, and reading a part rebuilds its
// effects from them.
#include <gtest/gtest.h>

#include <tao/json/value.hpp>

#include "../buses/bus_test_support.h"
#include "../messaging/messaging_test_support.h"
#include "json/PartJson.h"

using namespace klvn;

TEST(PartJson, EffectSlotsAreStoredAndReadBackWithTheirEffectsRebuilt)
{
    test::TestDelayRegistration registration;
    test::ManualEngine source;
    auto& from = *source.engine->patch->parts[3];
    from.setBusEffectType(source.engine.get(), 2, test::testDelayType);
    from.partEffectStorage[2].params[0] = 17.f;
    from.partEffectStorage[2].isActive = false;
    const auto stored = json::partToJson(from);
    ASSERT_EQ(stored.at("partEffectStorage").get_array().size(), 4u);

    test::ManualEngine target;
    auto& to = *target.engine->patch->parts[3];
    to.partEffectStorage[1].params[5] = 3.f; // replaced by the stored (empty) slot
    to.channelAnswers[4] = true;
    json::partFromJson(stored, to);
    EXPECT_EQ(to.partEffectStorage[2].type, test::testDelayType);
    ASSERT_NE(to.partEffects[2], nullptr);
    EXPECT_EQ(to.partEffects[2]->tailLength(), 17u) << "the stored values are kept";
    EXPECT_EQ(to.partEffects[1], nullptr);
    EXPECT_EQ(to.partEffectStorage[1].params[5], 0.f);
    EXPECT_FALSE(to.partEffectStorage[2].isActive);
    EXPECT_FALSE(to.channelAnswers[4]);

    // A part stored without slots reads with empty ones: nothing of the slot's former part
    // stays behind.
    auto bare = stored;
    bare.get_object().erase("partEffectStorage");
    json::partFromJson(bare, to);
    EXPECT_EQ(to.partEffectStorage[2].type, engine::BusEffectStorage{}.type);
    EXPECT_EQ(to.partEffects[2], nullptr);
}
