// Held plain voices in set-ups beyond the one-variant zone mixed into its group: zones routed
// to buses, unison variants, generators running at twice the rate, linear and reverse
// playback, and edits made through the group's and engine's own paths. Each render through
// the steady block must be the one through the full block, sample for sample.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../engine/render_test_support.h"

using namespace klvn;

namespace
{
// The envelope has to reach its sustain within these 120 blocks, or the voice is not yet on steady
// blocks when the edit comes and the heldSteady check fails.
constexpr int blocksBeforeEdit{120};
constexpr int blocksAfterEdit{60};

using ZoneSetup = std::function<void(test::RenderRig&, engine::Zone&)>;
using Edit = std::function<void(test::RenderRig&, engine::Zone&, voice::Voice&)>;

struct Render
{
    std::vector<float> left;
    std::vector<float> right;
    bool heldSteady{false};
};

// Renders one note for 120 blocks, applies the edit between two blocks, then renders 60 more into
// the same buffers. When play gives no voice, both buffers stay empty and heldSteady stays false,
// which the caller has to rule out because two empty renders compare as equal.
Render renderHeld(bool steadyBlocks, int channels, std::int16_t oversample, std::int16_t key,
                  const ZoneSetup& setup, const Edit& edit)
{
    voice::Voice::steadyBlocksAllowed = steadyBlocks;
    Render out;
    {
        // The rig has its own scope so that it is destroyed before the flag is put back.
        test::RenderRig rig;
        auto& zone = rig.addZone(0, test::makeSine(331.0, 0.5f, channels, 0.5), oversample);
        auto& variant = zone.variantData.variants[0];
        variant.loopActive = true;
        variant.startLoop = 4800;
        variant.endLoop = 19200;
        auto& eg = zone.egStorage[0];
        eg.attack = 0.2f;
        eg.decay = 0.2f;
        eg.sustain = 0.8f;
        // Runs after the loop and envelope are in place, so a set-up can override them or copy
        // variant 0 complete with its loop. Both functions may be empty, and calling an empty
        // std::function would throw.
        if (setup)
            setup(rig, zone);
        if (auto* v = rig.play(zone, key))
        {
            v->velocity = 0.7f;
            rig.render(blocksBeforeEdit, &out.left, &out.right);
            // Read before the edit, since an edit may itself end the steady state.
            out.heldSteady = v->steadyInputsKnown;
            if (edit)
                edit(rig, zone, *v);
            rig.render(blocksAfterEdit, &out.left, &out.right);
        }
    }
    // The flag is static and outlives the render; left at false, it would carry over into whatever
    // voice test runs next.
    voice::Voice::steadyBlocksAllowed = true;
    return out;
}

// Returns the first differing frame, or -1 when there is none. Renders of unequal length count as
// differing at frame 0. The comparison is exact: a difference in the last bit is reported, and so
// is a NaN, which is unequal even to itself.
long firstDifference(const Render& a, const Render& b)
{
    if (a.left.size() != b.left.size())
        return 0;
    for (std::size_t i = 0; i < a.left.size(); ++i)
        if (a.left[i] != b.left[i] || a.right[i] != b.right[i])
            return static_cast<long>(i);
    return -1;
}

void unison(test::RenderRig&, engine::Zone& z)
{
    z.variantData.variantPlaybackMode = 4;
    auto& second = z.variantData.variants[1];
    // The whole-variant copy comes first because it would overwrite the three fields set below it;
    // it also brings over the loop that renderHeld gave variant 0.
    second = z.variantData.variants[0];
    second.pitchOffset = 7.f;
    second.amplitude = 0.5f;
    second.pan = 0.3f;
    z.samplePointers[1] = z.samplePointers[0];
}
} // namespace

TEST(SteadyBlockSetups, SetUpsAndEditsSoundAsThroughTheFullBlock)
{
    struct SetupCase
    {
        const char* name;
        ZoneSetup setup;
        std::int16_t oversample{0};
        std::int16_t key{60};
    };
    const SetupCase setups[] = {
        {"into the group", nullptr},
        {"routed to the main bus", [](auto&, auto& z) { z.outputInfo.routeTo = 0; }},
        {"routed to part bus 1", [](auto&, auto& z) { z.outputInfo.routeTo = 1; }},
        {"routed to part bus 1, oversampled", [](auto&, auto& z) { z.outputInfo.routeTo = 1; }, 2},
        {"unison of two variants", unison},
        {"unison, oversampled", unison, 2},
        {"generators at twice the rate", nullptr, 1, 96},
        {"linear interpolation",
         [](auto&, auto& z) { z.variantData.variants[0].interpolationType = 1; }},
        {"reverse", [](auto&, auto& z) { z.variantData.variants[0].playReverse = true; }},
        {"alternating loop", [](auto&, auto& z) { z.variantData.variants[0].loopDirection = 1; }},
    };
    struct EditCase
    {
        const char* name;
        Edit edit;
    };
    const EditCase edits[] = {
        {"none", nullptr},
        {"another group soloed",
         [](auto& rig, auto&, auto&)
         {
             // The added zone has a silent sample and is never played, so it contributes no sound
             // of its own.
             auto& other = rig.addZone(0, test::makeDC(0.f, 1, 4800));
             other.parentGroup->outputInfo.soloed = true;
         }},
        {"gate mode one-shot", [](auto&, auto& z, auto&)
         { z.egStorage[0].gateMode = modulation::modulators::AdsrStorage::GateMode::o; }},
        {"release time, then release",
         [](auto&, auto& z, auto& v)
         {
             // The new time is in place before the gate drops, so the release starts with it.
             z.egStorage[0].release = 0.1f;
             v.isGated = false;
         }},
        {"decay and attack times",
         [](auto&, auto& z, auto&)
         {
             z.egStorage[0].decay = 0.6f;
             z.egStorage[0].attack = 0.5f;
         }},
        {"envelope rate", [](auto&, auto& z, auto&) { z.egStorage[0].rateMul = 1.f; }},
        {"zone bend range with a bend held",
         [](auto&, auto& z, auto&)
         {
             z.parentGroup->parentPart->setPitchBendValue(12000);
             z.mapping.pbUp = 7;
         }},
        {"sample rate", [](auto& rig, auto&, auto&) { rig.e.setSampleRate(44100.0); }},
        {"loop off",
         [](auto&, auto& z, auto&)
         {
             z.variantData.variants[0].loopActive = false;
             z.refreshPlayingVoices();
         }},
        {"second variant's offset",
         [](auto&, auto& z, auto&) { z.variantData.variants[1].pitchOffset = 5.f; }},
        {"zone routed elsewhere", [](auto&, auto& z, auto&) { z.outputInfo.routeTo = 2; }},
        {"legato glide",
         [](auto& rig, auto& z, auto& v)
         {
             z.parentGroup->outputInfo.glideTime = 0.2f;
             rig.e.voiceManagerResponder.setVoicePitchLegato(&v, 0, 67, true);
         }},
        {"smoothed per-note bend",
         [](auto& rig, auto& z, auto& v)
         {
             z.parentGroup->parentPart->configuration.mpePitchSmoothing = 20;
             v.mpeBendSmoother.lengthBlocks = 60.f;
             v.mpeBendSmoother.lengthReciprocal = 1.f / 60.f;
             rig.e.voiceManagerResponder.setVoiceMPEChannelPitchBend(&v, 8192 + 2048);
         }},
    };
    // Ten set-ups, thirteen edits and two channel counts make 260 cases of two renders each.
    for (const int channels : {1, 2})
        for (const auto& s : setups)
        {
            for (const auto& e : edits)
            {
                SCOPED_TRACE(::testing::Message()
                             << s.name << ", edit " << e.name << ", channels " << channels);
                const auto steady =
                    renderHeld(true, channels, s.oversample, s.key, s.setup, e.edit);
                const auto full = renderHeld(false, channels, s.oversample, s.key, s.setup, e.edit);
                ASSERT_FALSE(full.left.empty());
                // Without this, a voice that never entered the steady state would use the full
                // block in both renders and match trivially.
                EXPECT_TRUE(steady.heldSteady);
                EXPECT_EQ(firstDifference(steady, full), -1);
            }
        }
}
