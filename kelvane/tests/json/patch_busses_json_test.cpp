// The stored form of the mixer: one bus and the bus set, their defaults, a round trip through an
// engine state, and the reader's limits.
#include <gtest/gtest.h>

#include <string>

#include <tao/json/from_string.hpp>
#include <tao/json/to_string.hpp>
#include <tao/json/value.hpp>

#include "../messaging/messaging_test_support.h"
#include "json_records/BusSendStorageJson.h"
#include "json/EngineState.h"
#include "json/PatchBussesJson.h"
#include "json_records/StreamContext.h"

using namespace klvn;
using tao::json::value;

namespace
{
std::string save(const engine::Engine& e)
{
    json::ScopedStreamReason reason(json::StreamReason::DAW);
    return json::streamEngineState(e, false);
}

TEST(PatchBussesJson, AFreshPartBusWritesItsDefaultsOnly)
{
    engine::Patch::Busses busses;
    EXPECT_EQ(tao::json::to_string(json::busToJson(busses.partBusses[4])),
              R"({"busEffectStorage":[{},{},{},{}],"busSendStorage":{"auxLocation":[{},{},{},{}],)"
              R"("pluginOutputBus":0,"sendLevels":[0.0,0.0,0.0,0.0],"supportsSends":true}})");
    const auto set = json::bussesToJson(busses);
    EXPECT_EQ(set.at("partBusses").get_array().size(), 16u);
    EXPECT_EQ(set.at("auxBusses").get_array().size(), 4u);
    EXPECT_FALSE(set.at("mainBus").at("busSendStorage").at("supportsSends").get_boolean());
}

TEST(PatchBussesJson, TheMixerSurvivesAnEngineStateAndItsDerivedFlagsFollow)
{
    test::ManualEngine source;
    auto& from = source.engine->patch->busses;
    auto& sends = from.busByAddress(3).busSendStorage;
    sends.sendLevels = {0.f, 0.5f, 0.f, 0.f};
    sends.auxLocation[1] = engine::Bus::BusSendStorage::pre_fx;
    sends.recomputeHasSends();
    from.busByAddress(18).busSendStorage.solo = true;
    from.busByAddress(7).busSendStorage.pluginOutputBus = 4;
    from.busByAddress(7).busSendStorage.level = 0.25f;
    from.mainBus.busEffectStorage[2].type = engine::AvailableBusEffects::flanger;
    from.mainBus.busEffectStorage[2].params[3] = 0.75f;
    // The version a built flanger's slot holds: reading the state builds one, which stores it.
    from.mainBus.busEffectStorage[2].streamingVersion = 1;
    const auto text = save(*source.engine);

    test::ManualEngine target;
    json::unstreamEngineState(*target.engine, text, false);
    EXPECT_EQ(save(*target.engine), text);
    auto& to = target.engine->patch->busses;
    EXPECT_TRUE(to.busByAddress(3).busSendStorage.hasSends);
    EXPECT_EQ(to.busByAddress(3).busSendStorage.auxLocation[1],
              engine::Bus::BusSendStorage::pre_fx);
    EXPECT_EQ(to.busByAddress(7).busSendStorage.level, 0.25f);
    EXPECT_TRUE(to.usedOutputs[4]);
    EXPECT_EQ(to.outputRouting[6], 4);
    for (std::int16_t a = 1; a <= 20; ++a)
        EXPECT_EQ(to.busByAddress(a).soloMuted, a != 18) << a;
    EXPECT_FALSE(to.mainBus.soloMuted);
    EXPECT_EQ(to.mainBus.busEffectStorage[2].params[3], 0.75f);
}

TEST(PatchBussesJson, TheReaderTakesWhatFitsAndRecomputesWhatIsDerived)
{
    engine::Patch::Busses busses;
    auto& bus = busses.partBusses[0];
    bus.busSendStorage.sendLevels[2] = 0.5f;
    bus.busSendStorage.recomputeHasSends();
    // A bus without its send storage keeps it; the flag follows the levels it holds.
    json::busFromJson(value::object({}), bus);
    EXPECT_TRUE(bus.busSendStorage.hasSends);
    json::busFromJson(value{{"busSendStorage", value{{"sendLevels", value::array({0, 0, 0, 0})}}}},
                      bus);
    EXPECT_FALSE(bus.busSendStorage.hasSends);

    // Seventeen part buses: the last is ignored; two aux buses fill the first two.
    value parts = tao::json::empty_array;
    for (int i = 0; i < 17; ++i)
        parts.get_array().push_back(
            value{{"busSendStorage", value{{"level", 0.01 * (i + 1)}, {"mute", true}}}});
    value aux = value::array({value{{"busSendStorage", value{{"solo", true}}}},
                              value{{"busSendStorage", value{{"pan", -0.5}}}}});
    json::bussesFromJson(value{{"partBusses", parts}, {"auxBusses", aux}}, busses);
    EXPECT_FLOAT_EQ(busses.partBusses[15].busSendStorage.level, 0.16f);
    EXPECT_TRUE(busses.partBusses[15].busSendStorage.mute);
    EXPECT_TRUE(busses.auxBusses[0].busSendStorage.solo);
    EXPECT_EQ(busses.auxBusses[1].busSendStorage.pan, -0.5f);
    EXPECT_FALSE(busses.auxBusses[2].busSendStorage.solo);
    EXPECT_TRUE(busses.partBusses[3].soloMuted);
    EXPECT_FALSE(busses.auxBusses[0].soloMuted);

    // Values of the wrong kind are refused.
    for (const auto& bad :
         {value("x"), value{{"mainBus", 3}}, value{{"partBusses", value::object({})}},
          value{{"auxBusses", value::array({value{{"busEffectStorage", 1}}})}}})
        EXPECT_ANY_THROW(json::bussesFromJson(bad, busses)) << tao::json::to_string(bad);
}

TEST(PatchBussesJson, AListingReadLeavesTheBusesAtTheirDefaults)
{
    test::ManualEngine source;
    source.engine->patch->busses.busByAddress(2).busSendStorage.mute = true;
    const auto document = tao::json::from_string(save(*source.engine));
    test::ManualEngine target;
    {
        json::ScopedStreamReason reason(json::StreamReason::LISTING);
        json::engineStateFromJson(document, *target.engine);
    }
    EXPECT_FALSE(target.engine->patch->busses.busByAddress(2).busSendStorage.mute);
    json::engineStateFromJson(document, *target.engine);
    EXPECT_TRUE(target.engine->patch->busses.busByAddress(2).busSendStorage.mute);
}
} // namespace
