// A held plain voice renders its sustained blocks through a shorter steady block. Each edit made
// while the note sustains must sound exactly as it does through the full block: the same samples
// from the block after the edit on, in plain and oversampled groups, mono and stereo samples.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

#include "../engine/render_test_support.h"
#include "voice_test_processors.h"
#include "engine/EngineVoices.h"

using namespace klvn;

namespace steady_block_test
{
// Counted in blocks, not frames: the edit falls on frame 120 * engine::blockSize. The envelope
// must have reached its sustain by then, which heldSteadyBeforeEdit confirms.
constexpr int blocksBeforeEdit{120};
constexpr int blocksAfterEdit{60};
constexpr dsp::processor::ProcessorType testType{1};

using ZoneSetup = std::function<void(test::RenderRig&, engine::Zone&)>;
using Edit = std::function<void(test::RenderRig&, engine::Zone&, voice::Voice&)>;

struct Render
{
    std::vector<float> left;
    std::vector<float> right;
    bool heldSteadyBeforeEdit{false};
};

// A looped sine under an envelope that reaches its sustain early, set up further by `setup`,
// held at `key`, with `edit` applied after `blocksBeforeEdit` blocks.
Render renderHeldNote(bool steadyBlocks, std::int16_t oversample, int channels, const Edit& edit,
                      const ZoneSetup& setup = nullptr, std::int16_t key = 60)
{
    // The switch is static, shared by all voices, so it is set before the rig exists and restored
    // only after the inner scope has destroyed it. Each render thus runs wholly under one setting.
    voice::Voice::steadyBlocksAllowed = steadyBlocks;
    Render out;
    {
        test::RenderRig rig;
        auto& zone = test::addHeldSine(rig, channels, oversample);
        if (setup)
            setup(rig, zone);
        auto* v = rig.play(zone, key);
        if (v)
        {
            v->velocity = 0.7f;
            // The position sources worked out in every block, as for a row that reads them:
            // the steady and the full block must agree on them.
            v->renderState.positionSourcesRead = true;
            rig.render(blocksBeforeEdit, &out.left, &out.right);
            out.heldSteadyBeforeEdit = v->steadyInputsKnown;
            if (edit)
                edit(rig, zone, *v);
            rig.render(blocksAfterEdit, &out.left, &out.right);
        }
    }
    voice::Voice::steadyBlocksAllowed = true;
    return out;
}

// The first frame at or after `from` where the renders differ (`from` when their lengths do), or
// -1.
long firstDifference(const Render& a, const Render& b, std::size_t from)
{
    if (a.left.size() != b.left.size())
        return static_cast<long>(from);
    // The right channel is indexed by the left one's length, so both must hold equally many
    // frames. The comparison has no tolerance, and a NaN counts as a difference even against a
    // NaN.
    for (std::size_t i = from; i < a.left.size() && i < b.left.size(); ++i)
        if (a.left[i] != b.left[i] || a.right[i] != b.right[i])
            return static_cast<long>(i);
    return -1;
}

// Registers the gain processor for the life of a test and clears the slot in its destructor, which
// also runs when a failed ASSERT returns early. A type left registered would still be there for
// later tests.
struct GainTypeScope
{
    GainTypeScope()
    {
        dsp::processor::registerProcessorType<test::GainProcessor<test::MonoPath::none>>(testType);
    }
    ~GainTypeScope() { dsp::processor::setProcessorFactory(testType, nullptr); }
};
// Builds a second variant as a copy of the first, then sets it apart in pitch, level and pan. The
// copy has to precede those three writes or it would undo them. The sample pointer is assigned as
// well because it lives in the zone's own array, outside the variant.
void unison(test::RenderRig&, engine::Zone& z)
{
    z.variantData.variantPlaybackMode = 4;
    auto& second = z.variantData.variants[1];
    second = z.variantData.variants[0];
    second.pitchOffset = 7.f;
    second.amplitude = 0.5f;
    second.pan = 0.3f;
    z.samplePointers[1] = z.samplePointers[0];
}

// Compares three renders per edit. Steady against full shows that the shorter path is exact;
// steady against an unedited render shows that the edit was heard, and not before its frame, since
// an edit without effect would pass the first comparison for nothing. Twenty-four edits, two
// oversample settings and two channel counts give 96 cases.
TEST(SteadyBlock, EveryEditDuringTheSustainSoundsAsThroughTheFullBlock)
{
    GainTypeScope scope;
    struct Case
    {
        const char* name;
        Edit edit;
        // The edit changes the very block after it (else only some later one).
        bool heardAtOnce{true};
    };
    // settingEdit adapts a change that needs only the rig and the zone to the three-argument Edit;
    // entries that act on the voice itself are plain lambdas. An entry ends in false when its
    // effect may come later than the first block after the edit.
    const Case cases[] = {
        {"zone amplitude", test::settingEdit([](auto&, auto& z) { z.mapping.amplitude = -6.f; })},
        {"zone pan", test::settingEdit([](auto&, auto& z) { z.mapping.pan = 0.5f; })},
        {"output level", test::settingEdit([](auto&, auto& z) { z.outputInfo.amplitude = 0.5f; })},
        {"output pan", test::settingEdit([](auto&, auto& z) { z.outputInfo.pan = -0.5f; })},
        {"zone pitch offset", test::settingEdit([](auto&, auto& z) { z.mapping.pitchOffset = 0.5f; })},
        {"root key", test::settingEdit([](auto&, auto& z) { z.mapping.rootKey = 62; })},
        {"variant pitch offset",
         test::settingEdit([](auto&, auto& z) { z.variantData.variants[0].pitchOffset = -0.3f; })},
        {"group muted", test::settingEdit([](auto&, auto& z) { z.parentGroup->outputInfo.muted = true; })},
        {"velocity sensitivity",
         test::settingEdit([](auto&, auto& z) { z.parentGroup->outputInfo.velocitySensitivity = 1.f; })},
        {"group tuning", test::settingEdit([](auto&, auto& z) { z.parentGroup->outputInfo.tuning = 0.25f; })},
        {"part tuning",
         test::settingEdit([](auto&, auto& z) { z.parentGroup->parentPart->configuration.tuning = -0.2f; })},
        {"channel pitch bend",
         [](auto&, auto& z, auto&) { z.parentGroup->parentPart->setPitchBendValue(12000); }},
        {"per-note bend", [](auto&, auto&, auto& v) { v.mpeBend = 0.4f; }},
        // The voice's rate is set once at its allocation; a later change is seen all the same.
        {"the voice's own rate", [](auto&, auto&, auto& v) { v.setSampleRate(44100.0); }},
        {"note expression volume", [](auto&, auto&, auto& v)
         { v.setNoteExpression(voice::Voice::noteExpressionVolume, 0.5f); }},
        {"note expression tuning", [](auto&, auto&, auto& v)
         { v.setNoteExpression(voice::Voice::noteExpressionTuning, 0.7f); }},
        {"note expression pan",
         [](auto&, auto&, auto& v) { v.setNoteExpression(voice::Voice::noteExpressionPan, 0.9f); }},
        {"sustain level", test::settingEdit([](auto&, auto& z) { z.egStorage[0].sustain = 0.4f; })},
        // The release starts its line from the sustain level.
        {"release", [](auto&, auto&, auto& v) { v.isGated = false; }, false},
        {"retrigger", [](auto&, auto&, auto& v) { v.envelopeRestartPending = true; }},
        {"quick fade", [](auto&, auto&, auto& v) { v.startFade(8); }},
        {"legato key change",
         [](auto&, auto&, auto& v)
         {
             // Both keys are written before the pitch is recalculated, so either field already
             // reads 64, four semitones above the held 60.
             v.noteKey = 64;
             v.key = 64;
             v.calculateVoicePitch();
         }},
        {"processor switched on",
         test::settingEdit([](auto&, auto& z)
         {
             // Selects the type that GainTypeScope registered. The zone gains an active processor
             // while its note sounds, and as heardAtOnce is left true, the change has to be heard
             // in the very next block.
             auto& st = z.processorStorage[0];
             st.type = testType;
             st.isActive = true;
             st.mix = 1.f;
             st.outputLevel = 0.5011872f;
             st.floatParams[0] = 2.f;
         })},
        {"loop markers",
         test::settingEdit([](auto&, auto& z)
         {
             // Start and end are both in place before the refresh, so it never meets the new start
             // with the old end.
             z.variantData.variants[0].startLoop = 100;
             z.variantData.variants[0].endLoop = 2500;
             z.refreshPlayingVoices();
         }),
         false},
    };
    for (const std::int16_t oversample : {std::int16_t{0}, std::int16_t{2}})
        for (const int channels : {1, 2})
        {
            // One baseline serves all the edits of this combination. It is asserted to be steady
            // because the comparisons below say nothing about the steady block otherwise.
            const auto untouched = renderHeldNote(true, oversample, channels, nullptr);
            ASSERT_TRUE(untouched.heldSteadyBeforeEdit);
            EXPECT_EQ(
                firstDifference(untouched, renderHeldNote(false, oversample, channels, nullptr), 0),
                -1);
            // Taking 16 frames as an example block size, this is 120 * 16 = 1920, and an edit
            // marked heardAtOnce must first differ within frames 1920 to 1935.
            const std::size_t editFrame = blocksBeforeEdit * engine::blockSize;
            for (const auto& c : cases)
            {
                SCOPED_TRACE(::testing::Message() << c.name << ", oversample " << oversample
                                                  << ", channels " << channels);
                const auto steady = renderHeldNote(true, oversample, channels, c.edit);
                const auto full = renderHeldNote(false, oversample, channels, c.edit);
                EXPECT_TRUE(steady.heldSteadyBeforeEdit);
                EXPECT_EQ(firstDifference(steady, full, 0), -1);
                const long heard = firstDifference(steady, untouched, 0);
                // Catches three failures: -1 when the edit changed nothing, 0 when the lengths
                // differ, and an earlier frame when the two renders already part before the edit.
                ASSERT_GE(heard, static_cast<long>(editFrame));
                if (c.heardAtOnce)
                    EXPECT_LT(heard, static_cast<long>(editFrame + engine::blockSize));
            }
        }
}

// Each pass is checked against fixed numbers, not against the other pass. The sample has 4800
// frames, so frame 4000 lies inside it and frame 4900 a hundred frames past its end; 0.35355 is
// 0.5 / sqrt(2). A steady block must not keep the voice assigned merely because its envelope is
// still holding.
TEST(SteadyBlock, AHeldVoiceThatEndsItsSampleStopsAsThroughTheFullBlock)
{
    // An unlooped sample ends while the envelope holds its sustain.
    for (const bool steadyBlocks : {true, false})
    {
        voice::Voice::steadyBlocksAllowed = steadyBlocks;
        test::RenderRig rig;
        auto& zone = rig.addZone(0, test::makeDC(0.5f, 1, 4800));
        auto* v = rig.play(zone);
        ASSERT_NE(v, nullptr);
        std::vector<float> left;
        // Must yield more than 4900 frames for the reads below, so a block needs at least 13
        // frames: 400 * 12 is only 4800.
        rig.render(400, &left);
        EXPECT_FALSE(v->isVoiceAssigned);
        EXPECT_NEAR(left[4000], 0.35355f, 1e-4f);
        EXPECT_EQ(left[4900], 0.f);
        voice::Voice::steadyBlocksAllowed = true;
    }
}

// Held plain voices in set-ups beyond the one-variant zone mixed into its group: zones routed
// to buses, unison variants, generators running at twice the rate, linear and reverse
// playback, and edits made through the group's and engine's own paths.
TEST(SteadyBlockSetups, SetUpsAndEditsSoundAsThroughTheFullBlock)
{
    // An entry gives its oversample and key only when they depart from 0 and 60; key 96 is three
    // octaves above that default.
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
    // Every edit is applied to every set-up, even where it has little to act on. Only the unison
    // set-ups fill variant slot 1, for instance; in the others the offset written there need only
    // leave both renders equal.
    const EditCase edits[] = {
        {"none", nullptr},
        {"another group soloed",
         [](auto& rig, auto&, auto&)
         {
             auto& other = rig.addZone(0, test::makeDC(0.f, 1, 4800));
             other.parentGroup->outputInfo.soloed = true;
         }},
        {"gate mode one-shot", test::settingEdit(
                                   [](auto&, auto& z) {
                                       z.egStorage[0].gateMode =
                                           modulation::modulators::AdsrStorage::GateMode::OneShot;
                                   })},
        {"release time, then release",
         [](auto&, auto& z, auto& v)
         {
             z.egStorage[0].release = 0.1f;
             v.isGated = false;
         }},
        {"decay and attack times", test::settingEdit(
                                       [](auto&, auto& z)
                                       {
                                           z.egStorage[0].decay = 0.6f;
                                           z.egStorage[0].attack = 0.5f;
                                       })},
        {"envelope rate", test::settingEdit([](auto&, auto& z) { z.egStorage[0].rateMul = 1.f; })},
        {"zone bend range with a bend held", test::settingEdit(
                                                 [](auto&, auto& z)
                                                 {
                                                     // 12000 lies 3808 above the 14-bit MIDI centre of
                                                     // 8192. With the bend at its centre, a new range
                                                     // would have nothing to scale and the case would
                                                     // prove nothing.
                                                     z.parentGroup->parentPart->setPitchBendValue(
                                                         12000);
                                                     z.mapping.pbUp = 7;
                                                 })},
        {"sample rate", [](auto& rig, auto&, auto&) { rig.e.setSampleRate(44100.0); }},
        {"loop off", test::settingEdit(
                         [](auto&, auto& z)
                         {
                             z.variantData.variants[0].loopActive = false;
                             z.refreshPlayingVoices();
                         })},
        {"second variant's offset",
         test::settingEdit([](auto&, auto& z) { z.variantData.variants[1].pitchOffset = 5.f; })},
        {"zone routed elsewhere",
         test::settingEdit([](auto&, auto& z) { z.outputInfo.routeTo = 2; })},
        {"legato glide",
         [](auto& rig, auto& z, auto& v)
         {
             z.parentGroup->outputInfo.glideTime = 0.2f;
             rig.e.playback->responder.setVoiceKeyPitchLegato(&v, 0, 67, true);
         }},
        {"smoothed per-note bend",
         [](auto& rig, auto& z, auto& v)
         {
             z.parentGroup->parentPart->configuration.mpePitchSmoothing = 20;
             // The length and its reciprocal are separate fields and must agree. 60 blocks equal
             // blocksAfterEdit, so a ramp of that length fills the rest of the render. The bend is
             // 2048 above the centre of 8192, a quarter of the upward travel.
             v.mpeBendSmoother.lengthBlocks = 60.f;
             v.mpeBendSmoother.lengthReciprocal = 1.f / 60.f;
             rig.e.playback->responder.setVoiceMemberPitchBend(&v, 8192 + 2048);
         }},
    };
    for (const int channels : {1, 2})
        for (const auto& s : setups)
        {
            for (const auto& e : edits)
            {
                SCOPED_TRACE(::testing::Message()
                             << s.name << ", edit " << e.name << ", channels " << channels);
                const auto steady =
                    renderHeldNote(true, s.oversample, channels, e.edit, s.setup, s.key);
                const auto full =
                    renderHeldNote(false, s.oversample, channels, e.edit, s.setup, s.key);
                // Two empty renders would compare as equal, so the match below counts only once
                // there is audio. A failure here ends the test, while the EXPECTs let the
                // remaining cases run.
                ASSERT_FALSE(full.left.empty());
                EXPECT_TRUE(steady.heldSteadyBeforeEdit);
                EXPECT_EQ(firstDifference(steady, full, 0), -1);
            }
        }
}

// A held voice of one centred generator whose variant mix leaves its signal as it is (but for
// the variant's gain) renders its steady blocks directly into the zone's mix; any other mix of
// variants takes the general steady block. Either way the audio and the position sources (which the
// modulation matrix reads at the next full block) are bit for bit those of the full block, with
// four lanes or eight.
TEST(SteadyBlockVariants, EveryVariantMixSoundsAsThroughTheFullBlock)
{
    // Returns a set-up with `count` variants in all, variant 0 included, of which only the last
    // takes `pan`. With variants(3, 0.6f), variant 1 gets offset 4 and pan 0, and variant 2 gets
    // offset 8 and pan 0.6. The inner lambda captures by value because it is called after this one
    // has returned.
    auto variants = [](int count, float pan)
    {
        return [=](test::RenderRig&, engine::Zone& z)
        {
            z.variantData.variantPlaybackMode = 4;
            for (int k = 1; k < count; ++k)
            {
                auto& next = z.variantData.variants[static_cast<std::size_t>(k)];
                next = z.variantData.variants[0];
                next.pitchOffset = 4.f * static_cast<float>(k);
                next.pan = k == count - 1 ? pan : 0.f;
                z.samplePointers[static_cast<std::size_t>(k)] = z.samplePointers[0];
            }
        };
    };
    struct SetupCase
    {
        const char* name;
        ZoneSetup setup;
        // The steady blocks render directly.
        bool direct;
        std::int16_t oversample{0};
        std::int16_t key{60};
    };
    // `direct` is true just where a single unpanned variant plays in an unpanned zone. A gain on
    // the variant or a higher rate keeps it; a pan on the variant or the zone, or a second
    // variant, even a centred one, rules it out.
    const SetupCase setups[] = {
        {"one variant", nullptr, true},
        {"one variant, oversampled", nullptr, true, 2},
        {"one variant at twice the rate", nullptr, true, 1, 96},
        // In its second pass over a short loop when the sources are recorded.
        {"one variant, a counted loop",
         [](auto&, auto& z)
         {
             // The loop is 600 frames long, so 40 passes come to 24000 frames, which keeps the
             // count from running out early in the note.
             auto& v = z.variantData.variants[0];
             v.startLoop = 1000;
             v.endLoop = 1600;
             v.loopMode = 2;
             v.loopCountWhenCounted = 40;
         },
         true},
        {"one variant, quieter", [](auto&, auto& z) { z.variantData.variants[0].amplitude = 0.7f; },
         true},
        {"one variant, quieter, oversampled",
         [](auto&, auto& z) { z.variantData.variants[0].amplitude = 0.7f; }, true, 2},
        {"one variant, quieter, at twice the rate",
         [](auto&, auto& z) { z.variantData.variants[0].amplitude = 0.7f; }, true, 1, 96},
        {"one variant, normalised",
         [](auto&, auto& z) { z.variantData.variants[0].normalizationAmplitude = 1.3f; }, true},
        {"one variant, panned", [](auto&, auto& z) { z.variantData.variants[0].pan = -0.4f; },
         false},
        {"one variant, the zone panned", [](auto&, auto& z) { z.mapping.pan = 0.25f; }, false},
        {"two centred variants", variants(2, 0.f), false},
        {"three variants, the last panned", variants(3, 0.6f), false},
        {"three variants, oversampled", variants(3, 0.6f), false, 2},
        {"a stereo variant beside a mono one",
         [](auto&, auto& z)
         {
             z.variantData.variantPlaybackMode = 4;
             auto& second = z.variantData.variants[1];
             second = z.variantData.variants[0];
             second.pitchOffset = 3.f;
             // Takes the opposite of the first sample's channel count, so both passes of the
             // channel loop get one mono and one stereo variant.
             const int channels = z.samplePointers[0]->channels == 1 ? 2 : 1;
             z.samplePointers[1] = test::makeSine(440.0, 0.4f, channels, 0.5);
         },
         false},
    };
    for (const bool wide : {true, false})
    {
        // A width that is refused is skipped, not failed, so the eight-lane pass runs only where
        // it can be switched on.
        if (!voice::VoiceRenderState::setWideSteadyBlocks(wide))
            continue;
        for (const int channels : {1, 2})
            for (const auto& s : setups)
            {
                SCOPED_TRACE(::testing::Message() << s.name << ", channels " << channels
                                                  << (wide ? ", eight lanes" : ", four lanes"));
                struct Sources
                {
                    bool direct{false};
                    // Filled in the order loop position, sample position, in-loop, loop progress;
                    // the counted-loop check below reads the last one as index 3.
                    float values[4]{};
                };
                // Makes an Edit that changes nothing and only copies the voice's state at the
                // moment of the edit, after 120 blocks. It writes through a reference, so the
                // Sources passed in must outlive the render.
                auto record = [](Sources& to)
                {
                    return [&to](test::RenderRig&, engine::Zone&, voice::Voice& v)
                    {
                        const auto& rs = v.renderState;
                        to = {rs.steadyPlan.direct != nullptr,
                              {rs.loopPositionSource, rs.samplePositionSource, rs.inLoopSource,
                               rs.loopProgressSource}};
                    };
                };
                Sources steadySources;
                Sources fullSources;
                const auto steady = renderHeldNote(true, s.oversample, channels,
                                                   record(steadySources), s.setup, s.key);
                const auto full = renderHeldNote(false, s.oversample, channels, record(fullSources),
                                                 s.setup, s.key);
                ASSERT_FALSE(full.left.empty());
                EXPECT_TRUE(steady.heldSteadyBeforeEdit);
                // Equal sound alone would not show which route ran. Only the steady render's flag
                // is checked; the full one's is recorded but not compared.
                EXPECT_EQ(steadySources.direct, s.direct);
                EXPECT_EQ(firstDifference(steady, full, 0), -1);
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(steadySources.values[k], fullSources.values[k]) << "source " << k;
                // Guards against both renders agreeing on a progress of 0. The case is picked by
                // the end of its name, so renaming it would silently drop this check.
                if (std::string_view{s.name}.ends_with("counted loop"))
                    EXPECT_GT(steadySources.values[3], 0.f);
            }
    }
    // The setting is static, and the loop ends on four lanes, which later tests would otherwise
    // inherit.
    voice::VoiceRenderState::setWideSteadyBlocks(true);
}

} // namespace steady_block_test
