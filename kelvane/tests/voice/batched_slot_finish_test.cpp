// Held voices whose filter slot waits in a lane batch end their blocks once the batch ran, with
// the slot's mix and output level and the voice's output stages. At every mix (full wet, full
// dry, a value between, a mix a row moves), with a held or a moved level, centred and panned, in
// notes that keep decaying under a settled filter, and after edits of the zone's output level and
// sustain, they must sound sample for sample as when each voice runs its own filter.
#include <gtest/gtest.h>

#include <vector>

#include "../engine/render_test_support.h"
#include "modulation/ModulationShared.h"

using namespace klvn;
using modulation::shared::fourCharCode;

namespace batched_slot_finish_test
{
constexpr std::int32_t fastSvf{1};

struct Setting
{
    const char* name;
    float mix;
    float outputLevel;
    float pan;
    /// The first LFO on the slot's mix (depth), and a controller on its level (depth).
    float mixRowDepth{0.f};
    float levelRowDepth{0.f};
    /// An edit of the slot while the notes are held, and one that follows it later (either
    /// may be null).
    void (*edit)(engine::Zone&){nullptr};
    void (*later)(engine::Zone&){nullptr};
    /// How the note's zone differs from the held sine before the notes start (may be null).
    void (*shape)(engine::Zone&){nullptr};
};

// Each edit moves the engine's tree generation, as an edit's audio half does.
void applyEdit(test::RenderRig& rig, engine::Zone& zone, void (*edit)(engine::Zone&))
{
    if (!edit)
        return;
    edit(zone);
    rig.e.markTreeChanged();
}

void setRow(engine::Zone& z, std::size_t row, const char* sourceGroup, const char* source,
            std::uint32_t sourceIndex, const char* target, float depth)
{
    auto& r = z.routingTable.routes[row];
    r.source = {fourCharCode(sourceGroup), fourCharCode(source), sourceIndex};
    r.target = {fourCharCode("proc"), fourCharCode(target), 0};
    r.depth = depth;
}

// A note that keeps decaying for seconds, so its voices never hold steady, with the filter's
// cutoff under the controller: they take moving-target blocks, whose filter settles while the
// controller holds and glides once when it moves.
void decayUnderCutoffRow(engine::Zone& z)
{
    z.egStorage[0].decay = 20.f;
    z.egStorage[0].sustain = 0.f;
    setRow(z, 2, "zncc", "m1cc", 7, "fp 0", 0.3f);
}

// Three held notes of the looped sine through a lowpass slot set as `s`, with the filter batches
// on or off; the controller moves once while they are held, with the slot's edit, and its later
// edit follows. Left and right in turn.
std::vector<float> renderHeldNotes(const Setting& s, std::int16_t oversample, bool batches)
{
    return test::renderBothChannels(
        batches,
        [&](test::RenderRig& rig, std::vector<float>& left, std::vector<float>& right)
        {
            auto& zone = test::addHeldSine(rig, 1, oversample);
            zone.mapping.keyboardRange = {0, 127, 0, 0};
            zone.outputInfo.pan = s.pan;
            zone.setProcessorType(0, fastSvf);
            auto& filter = zone.processorStorage[0];
            filter.mix = s.mix;
            filter.outputLevel = s.outputLevel;
            filter.floatParams[0] = -10.f;
            filter.floatParams[2] = 0.5f;
            if (s.mixRowDepth != 0.f)
                setRow(zone, 0, "znlf", "outp", 0, "mix ", s.mixRowDepth);
            if (s.levelRowDepth != 0.f)
                setRow(zone, 1, "zncc", "m1cc", 7, "oldb", s.levelRowDepth);
            if (s.shape)
                s.shape(zone);
            zone.onRoutingChanged();
            rig.e.processMIDI1Message(0, 0xB0, 7, 40);
            for (const int key : {48, 60, 67})
                rig.e.noteOn(0, 0, static_cast<std::int16_t>(key), -1, 0.8, 0.f);
            rig.render(200, &left, &right);
            rig.e.processMIDI1Message(0, 0xB0, 7, 100);
            applyEdit(rig, zone, s.edit);
            rig.render(50, &left, &right);
            applyEdit(rig, zone, s.later);
            rig.render(50, &left, &right);
        });
}

TEST(BatchedSlotFinish, EveryMixLevelAndPanSoundsAsEachVoiceAlone)
{
    const Setting settings[]{
        {"full wet", 1.f, 0.5011872f, 0.f},
        {"full dry", 0.f, 0.5011872f, 0.f},
        {"between, a level below unity", 0.35f, 0.4f, 0.f},
        {"full wet, panned", 1.f, 0.6f, -0.6f},
        {"between, panned", 0.7f, 0.5011872f, 0.4f},
        {"a mix moved by a row", 0.5f, 0.5011872f, 0.f, 0.4f},
        {"a mix moved by a row, panned", 0.5f, 0.5011872f, 0.3f, 0.4f},
        {"full wet, the level moved by a row", 1.f, 0.5f, 0.f, 0.f, 0.3f},
        {"full wet, switched off and on again", 1.f, 0.5011872f, 0.f, 0.f, 0.f,
         [](engine::Zone& z) { z.processorStorage[0].isActive = false; },
         [](engine::Zone& z) { z.processorStorage[0].isActive = true; }},
        {"between, made stereo and mono again", 0.6f, 0.5011872f, 0.f, 0.f, 0.f,
         [](engine::Zone& z) { z.processorStorage[0].intParams[0] = 1; },
         [](engine::Zone& z) { z.processorStorage[0].intParams[0] = 0; }},
        {"full wet, another filter type and then none", 1.f, 0.5011872f, 0.f, 0.f, 0.f,
         [](engine::Zone& z) { z.setProcessorType(0, 2); },
         [](engine::Zone& z) { z.setProcessorType(0, 0); }},
        {"between, panned, a decaying note, the cutoff under a controller", 0.7f, 0.5011872f, -0.5f,
         0.f, 0.f, nullptr, nullptr, decayUnderCutoffRow},
        {"full wet, centred, a decaying note, the cutoff under a controller", 1.f, 0.5011872f, 0.f,
         0.f, 0.f, nullptr, nullptr, decayUnderCutoffRow},
        {"between, the mix and level edited and then back", 0.6f, 0.5011872f, 0.f, 0.f, 0.f,
         [](engine::Zone& z)
         {
             z.processorStorage[0].mix = 0.25f;
             z.processorStorage[0].outputLevel = 0.7f;
         },
         [](engine::Zone& z)
         {
             z.processorStorage[0].mix = 0.6f;
             z.processorStorage[0].outputLevel = 0.5011872f;
         }},
        // The held blocks after each edit end on the zone's new output gain and sustain level.
        {"full wet, panned, the zone's level and sustain edited and then back", 1.f, 0.5011872f,
         0.3f, 0.f, 0.f,
         [](engine::Zone& z)
         {
             z.outputInfo.amplitude = 0.6f;
             z.egStorage[0].sustain = 0.5f;
         },
         [](engine::Zone& z)
         {
             z.outputInfo.amplitude = 1.f;
             z.egStorage[0].sustain = 1.f;
         }},
    };
    for (const std::int16_t oversample : {std::int16_t{0}, std::int16_t{2}})
        for (const auto& s : settings)
        {
            SCOPED_TRACE(::testing::Message() << s.name << ", oversample " << oversample);
            const auto alone = renderHeldNotes(s, oversample, false);
            const auto batched = renderHeldNotes(s, oversample, true);
            ASSERT_GT(test::rms(alone), 1e-3);
            EXPECT_TRUE(alone == batched);
        }
}
} // namespace batched_slot_finish_test
