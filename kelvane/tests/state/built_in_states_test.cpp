// The built-in states: which parts play on which channels, the names they give, the synthesizer
// state's zone sounding without a sample, and names that are not built in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../engine/sample_load_test_support.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "dsp/processor/ProcessorRegistry.h"
#include "engine/Zone.h"
#include "patch_io/PatchIO.h"
#include "selection/SelectionManager.h"
#include "json/EngineState.h"
#include "json/StreamContext.h"

namespace klvn::test
{
namespace
{
using namespace klvn::test::loading;

std::string saved(LoadRig& rig)
{
    json::ScopedStreamReason reason(json::StreamReason::DAW);
    return json::streamEngineState(rig.e, false);
}

TEST(BuiltInStates, TheSamplerStatesSetPartsChannelsAndNames)
{
    for (const bool multi : {false, true})
    {
        SCOPED_TRACE(multi);
        LoadRig rig;
        rig.call(
            [&]
            {
                rig.part(3).addGroup(std::make_unique<engine::Group>());
                EXPECT_TRUE(patch_io::initFromResourceBundle(rig.e, multi ? "InitSamplerMulti.dat"
                                                                          : "InitSampler.dat"));
            });
        for (int p = 0; p < 16; ++p)
        {
            EXPECT_EQ(rig.part(p).configuration.active, multi || p == 0) << p;
            EXPECT_EQ(rig.part(p).configuration.channel, p);
            EXPECT_TRUE(rig.part(p).groups.empty());
            EXPECT_STREQ(rig.part(p).names.name.data(), "Default Part");
        }
        EXPECT_EQ(rig.e.selectionManager->multiName, multi ? "Init 16 Part" : "Init");
        EXPECT_EQ(rig.e.audioPauseCount.load(), 0);
    }
}

TEST(BuiltInStates, TheSynthStateHoldsItsGeneratorAndFilterZone)
{
    LoadRig rig;
    rig.call([&] { EXPECT_TRUE(patch_io::initFromResourceBundle(rig.e, "InitSynth.dat")); });
    EXPECT_EQ(rig.e.selectionManager->multiName, "Init Synth");
    EXPECT_STREQ(rig.part(0).names.name.data(), "Synth");
    ASSERT_NE(rig.e.zoneAt(0, 0, 0), nullptr);
    const auto& zone = rig.zone(0, 0, 0);
    EXPECT_EQ(zone.mapping.rootKey, 66);
    EXPECT_EQ(zone.processorStorage[0].type,
              dsp::processor::fromProcessorStreamingName("osc-ebwf"));
    EXPECT_EQ(zone.processorStorage[1].type,
              dsp::processor::fromProcessorStreamingName("filt-cytomic"));
    EXPECT_FLOAT_EQ(zone.processorStorage[1].floatParams[0], -9.950418f);
    EXPECT_FLOAT_EQ(zone.processorStorage[0].mix, 0.5f);
}

TEST(BuiltInStates, ANameThatIsNotBuiltInChangesNothing)
{
    LoadRig rig;
    const auto before = saved(rig);
    rig.call([&] { EXPECT_FALSE(patch_io::initFromResourceBundle(rig.e, "initsampler.dat")); });
    EXPECT_EQ(saved(rig), before);
}
} // namespace
} // namespace klvn::test
