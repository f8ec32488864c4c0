// Client messages for tuning and omni settings.
#include "client_message_cases.h"

#include "client/TuningMessages.h"
#include "tuning/TuningProvider.h"

using namespace klvn;
using namespace klvn::test;

namespace
{
std::vector<MessageCase> tuningMessageCases()
{
    using F = MessageTree;
    return messageTable(
        {},
        {
            {ClientId::ApplyTuningStatus,
             arr({value{{"e", "mtsno"}}, value{{"e", "k"}}}),
             {},
             [](F& f)
             {
                 EXPECT_EQ(f.m.engine->runtimeConfig.tuningMode, engine::EngineTuning::MTS_NOTE_ON);
                 EXPECT_EQ(f.m.engine->runtimeConfig.tuningZoneResolution,
                           engine::EngineTuning::KEYS);
                 const auto status = f.client.withId(39);
                 // The count is asserted before status[0] is read, so a missing message 39 ends
                 // this check here instead of indexing an empty result.
                 ASSERT_EQ(status.size(), 1u);
                 EXPECT_EQ(status[0].object, arr({value{{"e", "mtsno"}}, value{{"e", "k"}}}));
             },
             true},
            {ClientId::ApplySclKbm,
             arr({"quarter tones\n2\n50.0\n100.0\n", ""}),
             {},
             [](F& f)
             {
                 // No tuning status was sent in this row: applying the scale text by itself moves
                 // the tuning mode to SCL_KBM.
                 EXPECT_EQ(f.m.engine->runtimeConfig.tuningMode, engine::EngineTuning::SCL_KBM);
                 EXPECT_EQ(f.m.engine->tuning.sclContents, "quarter tones\n2\n50.0\n100.0\n");
                 // The scale text declares two notes, 50 and 100 cents. The last one closes the
                 // period, so a period holds 2 notes.
                 EXPECT_EQ(f.m.engine->tuning.provider->notesPerPeriod(false), 2);
                 const auto texts = f.client.withId(40);
                 ASSERT_EQ(texts.size(), 1u);
                 EXPECT_EQ(texts[0].object, arr({"quarter tones\n2\n50.0\n100.0\n", ""}));
                 // Since the scale also changes the tuning mode, one status message 39 goes out
                 // beside the texts in message 40.
                 ASSERT_EQ(f.client.withId(39).size(), 1u);
             },
             true},
            {ClientId::ApplyMpeTuningAwareness,
             false,
             {},
             [](F& f) { EXPECT_FALSE(f.m.engine->runtimeConfig.mpeTuningAwareness); },
             false},
            {ClientId::ApplyPitchBendTuningAwareness,
             false,
             {},
             [](F& f) { EXPECT_FALSE(f.m.engine->runtimeConfig.pitchBendTuningAwareness); },
             false},
            {ClientId::ApplyOmniFlavor,
             value{{"e", "choct"}},
             {},
             [](F& f)
             { EXPECT_EQ(f.m.engine->runtimeConfig.omniFlavor, engine::Engine::CHANNEL_OCTAVE); },
             false},
        });
}
} // namespace

INSTANTIATE_TEST_SUITE_P(TuningMessages, EachClientMessage,
                         ::testing::ValuesIn(tuningMessageCases()), caseName);

TEST_F(ClientMessageEmptyEngine, UnknownEnumerationNamesReadAsDefaults)
{
    // Neither name is a known one, and each field falls back on its own: the mode to
    // MTS_CONTINUOUS, the zone resolution to TUNED_PITCH.
    dispatch(ClientId::ApplyTuningStatus, arr({value{{"e", "nonsense"}}, value{{"e", "??"}}}));
    EXPECT_EQ(m.engine->runtimeConfig.tuningMode, engine::EngineTuning::MTS_CONTINUOUS);
    EXPECT_EQ(m.engine->runtimeConfig.tuningZoneResolution, engine::EngineTuning::TUNED_PITCH);
    // Another flavor is sent first so that the OMNI found at the end comes from "?" being read as
    // the default and stored. If an unknown name were skipped, the flavor that "mpe" selects would
    // still be there.
    dispatch(ClientId::ApplyOmniFlavor, value{{"e", "mpe"}});
    dispatch(ClientId::ApplyOmniFlavor, value{{"e", "?"}});
    EXPECT_EQ(m.engine->runtimeConfig.omniFlavor, engine::Engine::OMNI);
}
