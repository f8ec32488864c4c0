// A note whose amplitude envelope waits in its delay is silent, and its voice moves its sample on
// without rendering it. Whatever else the voice runs meanwhile (an LFO or an envelope on the
// pitch, a filter, a short loop, several variants, twice the rate), the note must sound from the
// delay's end exactly as when every block of the delay renders in full.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../engine/render_test_support.h"
#include "modulation/ModulationShared.h"

using namespace klvn;
using modulation::shared::fourCharCode;

namespace delayed_envelope_test
{
constexpr std::int32_t fastSvf{1};

using test::setRow;

using ZoneSetup = std::function<void(engine::Zone&)>;

struct Case
{
    const char* name;
    ZoneSetup setup;
};

void vibrato(engine::Zone& z)
{
    z.modulatorStorage[0].rate = 2.3f;
    setRow(z, 0, "znlf", "outp", "zmap", "ptof", 0.05f);
}
void pitchEnvelope(engine::Zone& z)
{
    auto& eg2 = z.egStorage[1];
    eg2.attack = 0.3f;
    eg2.decay = 0.4f;
    eg2.sustain = 0.2f;
    setRow(z, 1, "zneg", "eg2 ", "zmap", "ptof", 0.03f);
}
void filter(engine::Zone& z)
{
    z.setProcessorType(0, fastSvf);
    auto& f = z.processorStorage[0];
    f.mix = 1.f;
    f.floatParams[0] = 2.f;
    f.floatParams[2] = 0.5f;
}
void shortLoop(engine::Zone& z)
{
    auto& v = z.variantData.variants[0];
    v.startLoop = 4800;
    v.endLoop = 5400;
}
void pannedLevel(engine::Zone& z)
{
    z.mapping.pan = -0.4f;
    setRow(z, 2, "zncc", "m1cc", "zout", "ampl", 0.2f);
    z.routingTable.routes[2].source->index = 7;
}
void unison(engine::Zone& z)
{
    z.variantData.variantPlaybackMode = 4;
    auto& second = z.variantData.variants[1];
    second = z.variantData.variants[0];
    second.pitchOffset = 7.f;
    second.amplitude = 0.5f;
    z.samplePointers[1] = z.samplePointers[0];
}
void oneShot(engine::Zone& z)
{
    // The sample ends (an eighth of a second in) while the envelope still waits.
    auto& v = z.variantData.variants[0];
    v.loopActive = false;
    v.endSample = 6000;
}

struct Render
{
    std::vector<float> left;
    std::vector<float> right;
};

// The held sine (looped 0.1 to 0.4 s), its amplitude envelope waiting about 0.22 s before its
// attack, set up further by `setup`, struck at `key` through the engine at `rate` and rendered
// for half a second.
Render renderDelayedNote(bool silencedBlocks, double rate, std::int16_t oversample, int channels,
                         std::int16_t key, const ZoneSetup& setup)
{
    voice::VoiceRenderState::silencedBlocksAllowed = silencedBlocks;
    Render out;
    {
        test::RenderRig rig(rate);
        auto& zone = test::addHeldSine(rig, channels, oversample);
        zone.mapping.keyboardRange = {0, 127, 0, 0};
        zone.egStorage[0].delay = 0.5f;
        if (setup)
            setup(zone);
        zone.onRoutingChanged();
        rig.e.processMIDI1Message(0, 0xB0, 7, 90);
        rig.e.noteOn(0, 0, key, -1, 0.8, 0.f);
        rig.render(static_cast<int>(rate / 2 / engine::blockSize), &out.left, &out.right);
    }
    voice::VoiceRenderState::silencedBlocksAllowed = true;
    return out;
}

TEST(DelayedEnvelope, ANoteSoundsFromItsDelaysEndAsThroughFullBlocks)
{
    const Case cases[] = {
        {"plain", nullptr},
        {"pitch LFO", vibrato},
        {"pitch envelope", pitchEnvelope},
        {"filter", filter},
        {"short loop", shortLoop},
        {"panned, a controller on the level", pannedLevel},
        {"two variants", unison},
        {"LFO, pitch envelope and filter",
         [](engine::Zone& z)
         {
             vibrato(z);
             pitchEnvelope(z);
             filter(z);
         }},
    };
    struct Form
    {
        double rate;
        std::int16_t oversample;
        int channels;
        std::int16_t key;
    };
    // Keys below the sample's root key (60), so that the generators render at the block's rate,
    // and at it; 44.1 kHz reads the 48 kHz sample faster. Oversampled groups render 32 frames a
    // block.
    const Form forms[] = {
        {48000.0, 0, 1, 60}, {48000.0, 0, 2, 55}, {96000.0, 0, 1, 62},
        {44100.0, 0, 2, 52}, {48000.0, 1, 1, 59}, {44100.0, 1, 2, 60},
    };
    for (const auto& c : cases)
        for (const auto& f : forms)
        {
            SCOPED_TRACE(::testing::Message()
                         << c.name << ", " << f.rate << " Hz, oversample " << f.oversample << ", "
                         << f.channels << " channels, key " << f.key);
            const auto skipped =
                renderDelayedNote(true, f.rate, f.oversample, f.channels, f.key, c.setup);
            const auto full =
                renderDelayedNote(false, f.rate, f.oversample, f.channels, f.key, c.setup);
            ASSERT_FALSE(skipped.left.empty());
            // Silent through the delay (about 0.22 s), sounding after it.
            const auto delayEnd = static_cast<std::size_t>(f.rate * 0.2);
            EXPECT_EQ(test::rms(std::vector<float>(skipped.left.begin(),
                                                   skipped.left.begin() + delayEnd)),
                      0.0);
            EXPECT_GT(test::rms(skipped.left, static_cast<std::size_t>(f.rate * 0.3)), 0.01);
            EXPECT_EQ(test::firstDifferentFrame(skipped.left, skipped.right, full.left, full.right),
                      -1);
        }
}

TEST(DelayedEnvelope, ASampleThatEndsDuringTheDelayEndsTheNoteAsThroughFullBlocks)
{
    for (const std::int16_t key : {60, 55})
    {
        SCOPED_TRACE(key);
        const auto skipped = renderDelayedNote(true, 48000.0, 0, 1, key, oneShot);
        const auto full = renderDelayedNote(false, 48000.0, 0, 1, key, oneShot);
        EXPECT_EQ(test::firstDifferentFrame(skipped.left, skipped.right, full.left, full.right),
                  -1);
    }
}
} // namespace delayed_envelope_test
