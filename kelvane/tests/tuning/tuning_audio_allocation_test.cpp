// The tuning's audio-thread side allocates nothing: the audio halves that hand a new table over
// and switch modes, and every provider query. This file replaces the program's global allocation
// functions (see the counter's header).
#include <gtest/gtest.h>

#include <cmath>

#include "../support/audio_allocation_counter.h"

#include "../messaging/messaging_test_support.h"
#include "tuning/TuningProvider.h"

using namespace klvn;
using namespace klvn::test;

TEST(TuningAudioThread, TableHandOverAndQueriesAllocateNothing)
{
    ManualEngine m;
    auto& e = *m.engine;
    m.controller().audioRunningSnapshot = true; // audio halves wait for the next block
    using tao::json::value;
    m.dispatch(
        envelope(ClientId::ApplySclKbm, value::array({"quarter tones\n2\n50.0\n100.0\n", ""})));
    m.dispatch(envelope(ClientId::ApplyTuningStatus,
                        value::array({value{{"e", "mts"}}, value{{"e", "k"}}})));
    m.dispatch(envelope(ClientId::ApplyTuningStatus,
                        value::array({value{{"e", "sclkbm"}}, value{{"e", "k"}}})));
    ASSERT_FALSE(e.tuning.provider->isTableValid()); // nothing has reached the audio thread yet

    audioAllocations = 0;
    float sum = 0.f;
    {
        AudioScope audio;
        e.renderBlock();
        const auto& p = *e.tuning.provider;
        for (int key = -300; key < 300; ++key)
        {
            sum += static_cast<float>(p.retuneNote(0, key, false));
            sum += p.pitchOffsetForNote(0, key, key, false);
            sum += p.interpolatedPitchOffset(0, key, key, 0.3f, false);
            sum += static_cast<float>(p.notesPerPeriod(false));
        }
    }
    EXPECT_EQ(audioAllocations.load(), 0);
    EXPECT_TRUE(std::isfinite(sum));
    EXPECT_EQ(e.runtimeConfig.tuningMode, engine::EngineTuning::SCL_KBM);
    EXPECT_EQ(e.tuning.provider->getMode(), tuning::TuningProvider::Mode::STATIC_TABLE);
    EXPECT_EQ(e.tuning.provider->notesPerPeriod(false), 2);
}
