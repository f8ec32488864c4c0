// A plain voice (no processor, no row) whose amplitude envelope still decays renders its blocks
// through the steady block of a decaying note: the whole render block on the inputs it recorded,
// without the full block's reads of the stored settings. Each edit made while the note decays
// must sound exactly as it does through the full block, from the block after the edit on, in
// plain and oversampled groups, mono and stereo samples; and a decay that reaches its sustain
// goes on to the sustained steady block as through the full block.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../engine/render_test_support.h"

using namespace klvn;

namespace decaying_steady_block_test
{
constexpr int blocksBeforeEdit{60};
constexpr int blocksAfterEdit{300};

using Edit = std::function<void(test::RenderRig&, engine::Zone&, voice::Voice&)>;

struct Render
{
    std::vector<float> left;
    std::vector<float> right;
    // Blocks before the edit after which the next block was a decaying note's steady block.
    int decayingBlocksBeforeEdit{0};
    // Blocks after the edit after which the next block was a steady block of either kind.
    int decayingBlocksAfterEdit{0};
    int sustainedBlocksAfterEdit{0};
};

// A looped sine whose amplitude envelope attacks briefly, then decays over `decay` (the stored
// time, slow by default) towards 0.3, held at key 60, with `edit` applied after
// `blocksBeforeEdit` blocks.
Render renderDecayingNote(bool steadyBlocks, std::int16_t oversample, int channels,
                          const Edit& edit, float decay = 0.95f)
{
    voice::Voice::steadyBlocksAllowed = steadyBlocks;
    Render out;
    {
        test::RenderRig rig;
        auto& zone = test::addHeldSine(rig, channels, oversample);
        zone.egStorage[0].attack = 0.1f;
        zone.egStorage[0].decay = decay;
        zone.egStorage[0].sustain = 0.3f;
        auto* v = rig.play(zone, 60);
        if (v)
        {
            v->velocity = 0.7f;
            v->renderState.positionSourcesRead = true;
            for (int block = 0; block < blocksBeforeEdit; ++block)
            {
                rig.render(1, &out.left, &out.right);
                out.decayingBlocksBeforeEdit += v->steadyInputsKnown && v->steadyDecays;
            }
            if (edit)
                edit(rig, zone, *v);
            for (int block = 0; block < blocksAfterEdit; ++block)
            {
                rig.render(1, &out.left, &out.right);
                if (!v->isVoiceAssigned || !v->steadyInputsKnown)
                    continue;
                out.decayingBlocksAfterEdit += v->steadyDecays;
                out.sustainedBlocksAfterEdit += !v->steadyDecays;
            }
        }
    }
    voice::Voice::steadyBlocksAllowed = true;
    return out;
}

TEST(DecayingSteadyBlock, EveryEditDuringTheDecaySoundsAsThroughTheFullBlock)
{
    struct Case
    {
        const char* name;
        Edit edit;
    };
    const Case cases[] = {
        {"none", nullptr},
        {"decay time", test::settingEdit([](auto&, auto& z) { z.egStorage[0].decay = 0.5f; })},
        {"sustain level", test::settingEdit([](auto&, auto& z) { z.egStorage[0].sustain = 0.6f; })},
        {"decay shape", test::settingEdit([](auto&, auto& z) { z.egStorage[0].dShape = 0.5f; })},
        {"envelope rate", test::settingEdit([](auto&, auto& z) { z.egStorage[0].rateMul = 1.f; })},
        {"zone amplitude", test::settingEdit([](auto&, auto& z) { z.mapping.amplitude = -6.f; })},
        {"zone pan", test::settingEdit([](auto&, auto& z) { z.mapping.pan = 0.5f; })},
        {"output level", test::settingEdit([](auto&, auto& z) { z.outputInfo.amplitude = 0.5f; })},
        {"zone pitch offset",
         test::settingEdit([](auto&, auto& z) { z.mapping.pitchOffset = 0.5f; })},
        {"group muted",
         test::settingEdit([](auto&, auto& z) { z.parentGroup->outputInfo.muted = true; })},
        {"part tuning",
         test::settingEdit([](auto&, auto& z)
                           { z.parentGroup->parentPart->configuration.tuning = -0.2f; })},
        {"channel pitch bend",
         [](auto&, auto& z, auto&) { z.parentGroup->parentPart->setPitchBendValue(12000); }},
        {"per-note bend", [](auto&, auto&, auto& v) { v.mpeBend = 0.4f; }},
        {"note expression volume", [](auto&, auto&, auto& v)
         { v.setNoteExpression(voice::Voice::noteExpressionVolume, 0.5f); }},
        {"release", [](auto&, auto&, auto& v) { v.isGated = false; }},
        {"retrigger", [](auto&, auto&, auto& v) { v.envelopeRestartPending = true; }},
        {"quick fade", [](auto&, auto&, auto& v) { v.startFade(8); }},
        {"loop markers", test::settingEdit(
                             [](auto&, auto& z)
                             {
                                 z.variantData.variants[0].startLoop = 100;
                                 z.variantData.variants[0].endLoop = 2500;
                                 z.refreshPlayingVoices();
                             })},
    };
    for (const std::int16_t oversample : {std::int16_t{0}, std::int16_t{2}})
        for (const int channels : {1, 2})
            for (const auto& c : cases)
            {
                SCOPED_TRACE(::testing::Message() << c.name << ", oversample " << oversample
                                                  << ", channels " << channels);
                const auto steady = renderDecayingNote(true, oversample, channels, c.edit);
                const auto full = renderDecayingNote(false, oversample, channels, c.edit);
                ASSERT_GT(test::rms(steady.left), 1e-3);
                EXPECT_EQ(
                    test::firstDifferentFrame(steady.left, steady.right, full.left, full.right),
                    -1);
                // The attack and the decay before the edit ran nearly all in the decaying
                // note's block.
                EXPECT_GT(steady.decayingBlocksBeforeEdit, blocksBeforeEdit - 4);
                EXPECT_EQ(full.decayingBlocksBeforeEdit, 0);
            }
}

TEST(DecayingSteadyBlock, ADecayThatReachesItsSustainHoldsSteadyAsThroughTheFullBlock)
{
    // A short decay reaches its sustain after the edit-free start: the blocks go on from the
    // decaying note's block to the sustained one.
    for (const std::int16_t oversample : {std::int16_t{0}, std::int16_t{2}})
        for (const int channels : {1, 2})
        {
            SCOPED_TRACE(::testing::Message()
                         << "oversample " << oversample << ", channels " << channels);
            const auto steady = renderDecayingNote(true, oversample, channels, nullptr, 0.4f);
            const auto full = renderDecayingNote(false, oversample, channels, nullptr, 0.4f);
            EXPECT_EQ(test::firstDifferentFrame(steady.left, steady.right, full.left, full.right),
                      -1);
            EXPECT_GT(steady.decayingBlocksAfterEdit, 10);
            EXPECT_GT(steady.sustainedBlocksAfterEdit, 50);
        }
}
} // namespace decaying_steady_block_test
