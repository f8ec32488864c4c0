// What the editor hears of the mixer: every bus's four effect slots and send storage in refresh
// order.
#include "messaging_test_support.h"

#include "../buses/bus_test_support.h"
#include "client/BusSends.h"
#include "json_records/BusEffectStorageJson.h"

#include <gtest/gtest.h>

using namespace klvn;

namespace
{
TEST(BusSends, AllBusStateGoesOutSlotsThenSendsForEachBusInAddressOrder)
{
    test::ManualEngine m;
    test::RecordingClient client;
    m.attach(client);
    // The level 0.5 has an exact binary form, so the float stored here compares equal to the
    // double read back from bus 7's payload.
    auto& part7 = m.engine->patch->busses.busByAddress(7).busSendStorage;
    part7.level = 0.5f;

    {
        std::lock_guard guard(m.engine->engineMutex);
        messaging::client::sendAllBusStateToClient(*m.engine);
    }
    std::vector<std::pair<std::int32_t, std::int64_t>> seen;
    // Messages with other ids are dropped, so the comparison fixes the order of ids 31 and 32
    // relative to each other and nothing else.
    for (const auto& msg : client.snapshot())
        if (msg.id == 31 || msg.id == 32)
            seen.emplace_back(msg.id, msg.object.get_array().at(0).as<std::int64_t>());
    std::vector<std::pair<std::int32_t, std::int64_t>> expected;
    // Each bus adds four 31s and then one 32, which makes 105 pairs for 21 buses.
    for (std::int64_t bus = 0; bus < 21; ++bus)
    {
        for (int slot = 0; slot < 4; ++slot)
            expected.emplace_back(31, bus);
        expected.emplace_back(32, bus);
    }
    EXPECT_EQ(seen, expected);

    const auto sends = client.withId(32);
    ASSERT_EQ(sends.size(), 21u);
    // There is one send message per bus in address order, so index 7 is the bus whose level was
    // changed above.
    const auto& payload = sends[7].object.get_array();
    EXPECT_EQ(payload.at(1).as<std::int64_t>(), -1);
    EXPECT_EQ(payload.at(2).at("level").as<double>(), 0.5);
    EXPECT_TRUE(payload.at(2).at("supportsSends").get_boolean());

    const auto slots = client.withId(31);
    ASSERT_EQ(slots.size(), 84u);
    // With four slot messages per bus, index 4 * 20 + 3 = 83 is the last of the 84: slot 3 of bus
    // 20.
    const auto& slot = slots[4 * 20 + 3].object.get_array();
    EXPECT_EQ(slot.at(0).as<std::int64_t>(), 20);
    EXPECT_EQ(slot.at(1).as<std::int64_t>(), -1);
    EXPECT_EQ(slot.at(2).as<std::int64_t>(), 3);
}

TEST(BusSends, EffectsRebuiltAfterAReadAreDescribedWithPlaceholdersPastTheirParameters)
{
    test::ManualEngine m;
    test::RecordingClient client;
    m.attach(client);
    test::TestDelayRegistration registration;
    auto& bus = m.engine->patch->busses.busByAddress(2);
    // The test fills in storage alone; the effect object checked at the end has to come from
    // initializeBussesAfterUnstream.
    bus.busEffectStorage[1].type = test::testDelayType;
    bus.busEffectStorage[1].params[0] = 9.f;

    {
        std::lock_guard guard(m.engine->engineMutex);
        messaging::client::initializeBussesAfterUnstream(*m.engine);
    }
    const auto slots = client.withId(31);
    ASSERT_EQ(slots.size(), 1u) << "only slots that hold an effect are described";
    json::BusEffectPayload payload;
    json::busEffectPayloadFromJson(slots[0].object, payload);
    const auto& [address, part, slot, description] = payload;
    EXPECT_EQ(address, 2);
    EXPECT_EQ(part, -1);
    EXPECT_EQ(slot, 1);
    using Kind = nxa::basic_blocks::params::ParamMetaData;
    // The test delay has a single parameter, so index 0 is described for real and indices from 1
    // up are placeholders.
    for (std::size_t i = 0; i < description.first.size(); ++i)
        EXPECT_EQ(description.first[i].type == Kind::PLACEHOLDER, i >= 1) << i;
    EXPECT_EQ(description.second.type, test::testDelayType);
    EXPECT_EQ(description.second.params[0], 9.f) << "read values are kept";
    // This needs the effect object itself, so a call that merely described the slot would fail
    // here.
    EXPECT_EQ(bus.busEffects[1]->tailLength(), 9u);
}
} // namespace
