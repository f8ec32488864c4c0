// Held plain voices whose steady blocks meet the sample's edges: loops at the sample's end, tiny
// and empty loops, counted loops that run out, samples and play regions that end while the
// envelope sustains, 16-bit and float data, under a variant gain, at twice the rate and
// oversampled. Every block must sound and read its position sources as through the full block,
// with the direct steady block adding four frames at a time or eight.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "../engine/render_test_support.h"
#include "dsp/SamplePlayback.h"

using namespace klvn;

namespace
{
using ZoneSetup = std::function<void(engine::Zone&)>;
using Edit = std::function<void(engine::Zone&, voice::Voice&)>;

struct BlockRecord
{
    float sources[4]{};
    bool playing{false};
    bool direct{false};
    bool steady{false};
};

struct Render
{
    std::vector<float> left;
    std::vector<float> right;
    std::vector<BlockRecord> blocks;
};

// A 16-bit sample of `frames` frames: a sine of 331 Hz at half scale.
std::shared_ptr<sample::Sample> makeInt16Sine(std::uint32_t frames, int channels)
{
    return test::makeInt16Sample(
        frames, channels,
        [](int c, std::uint32_t i)
        {
            return static_cast<std::int16_t>(
                16000.0 * std::sin(2.0 * 3.14159265358979 * 331.0 * (i + 7 * c) / 48000.0));
        });
}

// A note held at `key` over a sample of `frames` frames, set up by `setup`, `edit` applied after
// `editBlock` blocks, `blocks` blocks in all; each block's output and position sources recorded.
Render renderNote(bool steadyBlocks, bool int16, int channels, std::uint32_t frames,
                  std::int16_t oversample, std::int16_t key, const ZoneSetup& setup,
                  int blocks = 900, int editBlock = -1, const Edit& edit = nullptr)
{
    voice::Voice::steadyBlocksAllowed = steadyBlocks;
    Render out;
    {
        test::RenderRig rig;
        auto sample =
            int16 ? makeInt16Sine(frames, channels)
                  : test::makeSample(
                        frames, channels,
                        [](int c, std::uint32_t i)
                        { return 0.5f * static_cast<float>(std::sin(0.0433 * (i + 5 * c))); });
        auto& zone = rig.addZone(0, sample, oversample);
        auto& eg = zone.egStorage[0];
        eg.attack = 0.f;
        eg.decay = 0.f;
        eg.sustain = 0.8f;
        if (setup)
            setup(zone);
        auto* v = rig.play(zone, key);
        if (v)
        {
            v->velocity = 0.7f;
            // The position sources worked out in every block, as for a row that reads them:
            // the steady and the full block must agree on them.
            v->renderState.positionSourcesRead = true;
            for (int b = 0; b < blocks; ++b)
            {
                if (b == editBlock && edit && v->isVoiceAssigned)
                    edit(zone, *v);
                BlockRecord r;
                r.steady = v->steadyInputsKnown;
                rig.render(1, &out.left, &out.right);
                const auto& rs = v->renderState;
                r.sources[0] = rs.loopPositionSource;
                r.sources[1] = rs.samplePositionSource;
                r.sources[2] = rs.inLoopSource;
                r.sources[3] = rs.loopProgressSource;
                r.playing = v->isVoiceAssigned && v->isVoicePlaying;
                r.direct = rs.steadyPlan.direct != nullptr;
                out.blocks.push_back(r);
            }
        }
    }
    voice::Voice::steadyBlocksAllowed = true;
    return out;
}

// The first block where the renders differ in audio, position sources or playing; -1 if none.
long firstDifferentBlock(const Render& a, const Render& b)
{
    if (a.blocks.size() != b.blocks.size())
        return 0;
    for (std::size_t k = 0; k < a.blocks.size(); ++k)
    {
        for (std::size_t i = k * engine::blockSize; i < (k + 1) * engine::blockSize; ++i)
            if (a.left[i] != b.left[i] || a.right[i] != b.right[i])
                return static_cast<long>(k);
        for (int s = 0; s < 4; ++s)
            if (a.blocks[k].sources[s] != b.blocks[k].sources[s])
                return static_cast<long>(k);
        if (a.blocks[k].playing != b.blocks[k].playing)
            return static_cast<long>(k);
    }
    return -1;
}

// The first sample where two renders of the same length differ; -1 if none.
long firstDifferentSample(const std::vector<float>& a, const std::vector<float>& b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return static_cast<long>(i);
    return -1;
}

struct EdgeCase
{
    const char* name;
    std::uint32_t frames;
    ZoneSetup setup;
    int editBlock{-1};
    Edit edit{};
};

void loopAt(engine::Zone& z, std::int64_t start, std::int64_t end, std::int32_t mode = 0,
            std::int32_t count = 0)
{
    auto& v = z.variantData.variants[0];
    v.loopActive = true;
    v.startLoop = start;
    v.endLoop = end;
    v.loopMode = mode;
    v.loopCountWhenCounted = count;
}

const EdgeCase edgeCases[] = {
    {"loop at the sample's end", 6000, [](auto& z) { loopAt(z, 6000 - 40, 6000); }},
    {"empty loop", 6000, [](auto& z) { loopAt(z, 3000, 3000); }},
    {"counted loop that runs out", 9000, [](auto& z) { loopAt(z, 1000, 1600, 2, 6); }},
    {"sample ends", 5003, nullptr},
    {"sample ends under a variant gain", 5003,
     [](auto& z) { z.variantData.variants[0].amplitude = 0.7f; }},
    {"reverse, looped", 6000,
     [](auto& z)
     {
         loopAt(z, 2000, 2500);
         z.variantData.variants[0].playReverse = true;
     }},
    {"linear interpolation, loop at the end", 6000,
     [](auto& z)
     {
         loopAt(z, 6000 - 40, 6000);
         z.variantData.variants[0].interpolationType = 1;
     }},
    {"play end edited before the position", 20000, nullptr, 300,
     [](auto& z, auto&)
     {
         z.variantData.variants[0].endSample = 1000;
         z.refreshPlayingVoices();
     }},
    {"loop moved behind the position", 20000, [](auto& z) { loopAt(z, 4000, 8000); }, 600,
     [](auto& z, auto&)
     {
         loopAt(z, 100, 133);
         z.refreshPlayingVoices();
     }},
};
} // namespace

TEST(SteadyBlockEdges, SampleEdgesSoundAndReadAsThroughTheFullBlock)
{
    struct Form
    {
        const char* name;
        std::int16_t oversample;
        std::int16_t key;
    };
    const Form forms[] = {{"plain", 0, 60}, {"oversampled", 2, 60}, {"twice the rate", 1, 96}};
    for (const bool wide : {true, false})
    {
        if (!voice::VoiceRenderState::setWideSteadyBlocks(wide))
            continue;
        for (const bool int16 : {false, true})
            for (const int channels : {1, 2})
                for (const auto& f : forms)
                    for (const auto& c : edgeCases)
                    {
                        SCOPED_TRACE(::testing::Message()
                                     << c.name << ", " << f.name << ", channels " << channels
                                     << (int16 ? ", 16-bit" : ", float")
                                     << (wide ? ", eight lanes" : ", four lanes"));
                        const auto steady =
                            renderNote(true, int16, channels, c.frames, f.oversample, f.key,
                                       c.setup, 900, c.editBlock, c.edit);
                        const auto full = renderNote(false, int16, channels, c.frames, f.oversample,
                                                     f.key, c.setup, 900, c.editBlock, c.edit);
                        ASSERT_FALSE(full.blocks.empty());
                        int steadyBlocks{0};
                        for (const auto& b : steady.blocks)
                            steadyBlocks += b.steady ? 1 : 0;
                        EXPECT_GT(steadyBlocks, 10);
                        const long at = firstDifferentBlock(steady, full);
                        EXPECT_EQ(at, -1);
                        if (at >= 0)
                        {
                            const auto& s = steady.blocks[static_cast<std::size_t>(at)];
                            const auto& u = full.blocks[static_cast<std::size_t>(at)];
                            ADD_FAILURE()
                                << "block " << at << " steady " << s.steady << " direct "
                                << s.direct << " sources " << s.sources[0] << " " << s.sources[1]
                                << " " << s.sources[2] << " " << s.sources[3] << " vs "
                                << u.sources[0] << " " << u.sources[1] << " " << u.sources[2] << " "
                                << u.sources[3] << " playing " << s.playing << " vs " << u.playing;
                        }
                    }
    }
    voice::VoiceRenderState::setWideSteadyBlocks(true);
}

namespace
{
// One random edit, drawn from `pick`, with its values from `value` (0..1).
void randomEdit(test::RenderRig& rig, std::vector<engine::Zone*>& zones,
                std::vector<voice::Voice*>& voices, int pick, float value, int which)
{
    auto& z = *zones[static_cast<std::size_t>(which) % zones.size()];
    voice::Voice* v =
        voices.empty() ? nullptr : voices[static_cast<std::size_t>(which) % voices.size()];
    if (v && !v->isVoiceAssigned)
        v = nullptr;
    switch (pick)
    {
    case 0:
        z.mapping.amplitude = -12.f * value;
        break;
    case 1:
        z.mapping.pan = value < 0.5f ? 0.f : value - 0.75f;
        break;
    case 2:
        z.outputInfo.amplitude = 0.3f + value;
        break;
    case 3:
        z.outputInfo.pan = value < 0.5f ? 0.f : value - 0.75f;
        break;
    case 4:
        z.mapping.pitchOffset = value - 0.5f;
        break;
    case 5:
        z.variantData.variants[0].pitchOffset = 2.f * value - 1.f;
        break;
    case 6:
        if (v)
            v->mpeBend = value - 0.5f;
        break;
    case 7:
        if (v)
            v->setNoteExpression(voice::Voice::noteExpressionVolume, 0.5f + value);
        break;
    case 8:
        if (v)
            v->setNoteExpression(voice::Voice::noteExpressionPan, value < 0.5f ? 0.5f : value);
        break;
    case 9:
    {
        auto& var = z.variantData.variants[0];
        var.loopActive = true;
        var.startLoop = static_cast<std::int64_t>(value * 8000.f);
        var.endLoop = var.startLoop + 1 + static_cast<std::int64_t>(value * 3000.f);
        z.refreshPlayingVoices();
        break;
    }
    case 10:
        z.variantData.variants[0].endSample = static_cast<std::int64_t>(6000 + value * 10000.f);
        z.refreshPlayingVoices();
        break;
    case 11:
        z.parentGroup->outputInfo.muted = value < 0.3f;
        break;
    case 12:
        z.parentGroup->parentPart->configuration.tuning = value - 0.5f;
        break;
    case 13:
        z.parentGroup->parentPart->setPitchBendValue(static_cast<int32_t>(value * 16383.f));
        break;
    case 14:
        z.egStorage[0].sustain = 0.3f + 0.6f * value;
        break;
    case 15:
    {
        auto* w = rig.play(z, static_cast<std::int16_t>(48 + static_cast<int>(value * 30.f)));
        if (w)
        {
            w->velocity = 0.5f + 0.4f * value;
            voices.push_back(w);
        }
        break;
    }
    case 16:
        if (v)
            v->isGated = false;
        break;
    case 17:
        z.outputInfo.routeTo = value < 0.5f ? -1 : static_cast<std::int16_t>(value < 0.75f ? 0 : 1);
        break;
    case 18:
        if (v)
            v->startFade(4);
        break;
    case 19:
        z.variantData.variants[0].amplitude = value < 0.5f ? 1.f : value;
        break;
    default:
        break; // no edit: the voices hold
    }
}

// Three zones in two groups (one oversampled), mono and stereo, a variant under a gain; random
// edits at random blocks, the same in both renders.
std::vector<float> renderRandomEdits(bool steadyBlocks, unsigned seed, int& steadySeen)
{
    voice::Voice::steadyBlocksAllowed = steadyBlocks;
    std::vector<float> out;
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.f, 1.f);
        test::RenderRig rig;
        std::vector<engine::Zone*> zones;
        zones.push_back(&rig.addZone(0, test::makeSine(331.0, 0.5f, 1, 1.0)));
        zones.push_back(&rig.addZone(0, test::makeSine(220.0, 0.4f, 2, 1.0), 2));
        zones.push_back(&rig.addZoneTo(*zones[0]->parentGroup, makeInt16Sine(40000, 2)));
        for (auto* z : zones)
        {
            z->egStorage[0].attack = 0.f;
            z->egStorage[0].decay = 0.f;
            z->egStorage[0].sustain = 0.8f;
            z->variantData.variants[0].loopActive = true;
            z->variantData.variants[0].startLoop = 3000;
            z->variantData.variants[0].endLoop = 9000;
        }
        zones[2]->variantData.variants[0].amplitude = 0.8f;
        zones[2]->variantData.variants[0].interpolationType = 1;
        std::vector<voice::Voice*> voices;
        for (auto* z : zones)
            if (auto* v = rig.play(*z, 60))
                voices.push_back(v);
        std::vector<float> right;
        for (int b = 0; b < 1500; ++b)
        {
            if (unit(random) < 0.04f)
            {
                const int pick = static_cast<int>(unit(random) * 24.f);
                randomEdit(rig, zones, voices, pick, unit(random),
                           static_cast<int>(unit(random) * 7.f));
            }
            for (auto* v : voices)
                steadySeen += v->isVoiceAssigned && v->steadyInputsKnown ? 1 : 0;
            rig.render(1, &out, &right);
        }
        out.insert(out.end(), right.begin(), right.end());
    }
    voice::Voice::steadyBlocksAllowed = true;
    return out;
}
} // namespace

TEST(SteadyBlockEdges, RandomEditsSoundAsThroughTheFullBlock)
{
    for (const bool wide : {true, false})
    {
        if (!voice::VoiceRenderState::setWideSteadyBlocks(wide))
            continue;
        for (unsigned seed = 1; seed <= 40; ++seed)
        {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << (wide ? ", eight" : ", four"));
            int steadySeen{0};
            int none{0};
            const auto steady = renderRandomEdits(true, seed, steadySeen);
            const auto full = renderRandomEdits(false, seed, none);
            // Most voice blocks between the edits hold steady.
            EXPECT_GT(steadySeen, 500);
            EXPECT_EQ(none, 0);
            ASSERT_EQ(steady.size(), full.size());
            EXPECT_EQ(firstDifferentSample(steady, full), -1);
        }
    }
    voice::VoiceRenderState::setWideSteadyBlocks(true);
}

// The kernels' plain blocks (planned once per increment, block size and loop state) and their
// eight-lane forms give a held voice's steady blocks what the full kernel gives, at the sample's
// edges too (the float sinc's vector form sums in another order and is left out).
TEST(SteadyBlockEdges, PlannedKernelBlocksSoundAsTheFullKernel)
{
    const std::int32_t interpolations[] = {dsp::interpolationLinear, dsp::interpolationCubic,
                                           dsp::interpolationHold, dsp::interpolationSinc};
    for (const bool int16 : {false, true})
        for (const auto interpolation : interpolations)
        {
            if (!int16 && interpolation == dsp::interpolationSinc)
                continue;
            for (const int channels : {1, 2})
                for (const auto& c : edgeCases)
                {
                    SCOPED_TRACE(::testing::Message()
                                 << c.name << ", interpolation " << interpolation << ", channels "
                                 << channels << (int16 ? ", 16-bit" : ", float"));
                    const ZoneSetup setup = [&](engine::Zone& z)
                    {
                        if (c.setup)
                            c.setup(z);
                        z.variantData.variants[0].interpolationType = interpolation;
                    };
                    std::vector<Render> renders;
                    for (const auto paths :
                         {dsp::PlaybackPaths::fullKernel, dsp::PlaybackPaths::plainBlocks,
                          dsp::PlaybackPaths::vectorRuns})
                    {
                        if (!dsp::setPlaybackPaths(paths))
                            continue;
                        renders.push_back(renderNote(true, int16, channels, c.frames, 0, 60, setup,
                                                     900, c.editBlock, c.edit));
                    }
                    dsp::setPlaybackPaths(dsp::PlaybackPaths::vectorRuns);
                    for (std::size_t k = 1; k < renders.size(); ++k)
                        EXPECT_EQ(firstDifferentBlock(renders[0], renders[k]), -1) << "paths " << k;
                }
        }
    dsp::setPlaybackPaths(dsp::PlaybackPaths::vectorRuns);
}

namespace
{
// A zone of a looped sine whose amplitude envelope sustains at once: its voices hold steady.
engine::Zone& addSustainedLoopZone(test::RenderRig& rig)
{
    auto& z = rig.addZone(0, test::makeSine(331.0, 0.05f, 1, 1.0));
    z.egStorage[0].attack = 0.f;
    z.egStorage[0].decay = 0.f;
    z.egStorage[0].sustain = 0.8f;
    z.variantData.variants[0].loopActive = true;
    z.variantData.variants[0].startLoop = 3000;
    z.variantData.variants[0].endLoop = 9000;
    return z;
}

// `play(rig, out)` rendered on a sustained loop zone with steady blocks and without: every sample
// is the same, and the first render's voices held steady `heldSteady` times (what `play` counts
// of its voices' `steadyInputsKnown`).
void expectSteadyAsFull(
    const std::function<int(test::RenderRig&, engine::Zone&, std::vector<float>&)>& play,
    int heldSteady)
{
    auto render = [&play](bool steadyBlocks, int& held)
    {
        voice::Voice::steadyBlocksAllowed = steadyBlocks;
        std::vector<float> out;
        {
            test::RenderRig rig;
            held = play(rig, addSustainedLoopZone(rig), out);
        }
        voice::Voice::steadyBlocksAllowed = true;
        return out;
    };
    int held{0};
    int ignored{0};
    const auto steady = render(true, held);
    EXPECT_EQ(held, heldSteady);
    const auto full = render(false, ignored);
    ASSERT_EQ(steady.size(), full.size());
    EXPECT_EQ(firstDifferentSample(steady, full), -1);
}
} // namespace

// A zone full of held voices: a settings edit reaches every one of them (the zone, not each
// voice, sees the change), the voices started last among them.
TEST(SteadyBlockEdges, AnEditReachesEveryHeldVoiceOfACrowdedZone)
{
    expectSteadyAsFull(
        [](test::RenderRig& rig, engine::Zone& z, std::vector<float>& out)
        {
            std::vector<voice::Voice*> voices;
            for (int k = 0; k < 96; ++k)
            {
                voices.push_back(rig.play(z, static_cast<std::int16_t>(20 + k)));
                rig.render(2, &out);
            }
            rig.render(100, &out);
            int heldSteady = 0;
            for (auto* v : voices)
                heldSteady += v && v->steadyInputsKnown ? 1 : 0;
            z.mapping.amplitude = -3.f;
            rig.render(20, &out);
            z.parentGroup->parentPart->configuration.tuning = 0.3f;
            rig.render(20, &out);
            return heldSteady;
        },
        96);
}

// Each of the zone's source flags is among the settings its held voices' steady blocks are
// compared on: turning any one on under a held voice, and off again, is seen by the zone in the
// next block.
TEST(SteadyBlockEdges, EverySourceFlagOfTheZoneIsComparedUnderAHeldVoice)
{
    test::RenderRig rig;
    auto& z = addSustainedLoopZone(rig);
    auto* v = rig.play(z, 60);
    ASSERT_NE(v, nullptr);
    std::vector<float> out;
    rig.render(100, &out);
    ASSERT_TRUE(v->steadyInputsKnown);
    for (std::size_t f = 0; f < z.sourceUse.size(); ++f)
    {
        SCOPED_TRACE(f);
        ASSERT_NE(z.steadySettingWords(), nullptr);
        const auto before = *z.steadySettingWords();
        const bool was = z.sourceUse[f];
        z.sourceUse[f] = !was;
        rig.render(2, &out);
        EXPECT_NE(*z.steadySettingWords(), before);
        z.sourceUse[f] = was;
        rig.render(2, &out);
        EXPECT_EQ(*z.steadySettingWords(), before);
    }
}

// Held voices each playing one of a zone's four variants: an edit of a variant's pitch offset
// reaches the held voices that play it, a voice started later on another variant among them,
// and an edit of a variant no voice plays changes nothing; as through the full block.
TEST(SteadyBlockEdges, AnEditOfAVariantReachesTheHeldVoicesThatPlayIt)
{
    expectSteadyAsFull(
        [](test::RenderRig& rig, engine::Zone& z, std::vector<float>& out)
        {
            for (std::size_t k = 1; k < 4; ++k)
            {
                z.variantData.variants[k] = z.variantData.variants[0];
                z.samplePointers[k] = z.samplePointers[0];
            }
            // As an edit's audio half leaves it: a playing voice reads the pitch's stored
            // settings again.
            const auto edit = [&](std::size_t variant, float offset)
            {
                z.variantData.variants[variant].pitchOffset = offset;
                rig.e.markTreeChanged();
                rig.render(20, &out);
            };
            auto* first = rig.play(z, 60, 2);
            rig.render(100, &out);
            int heldSteady = first && first->steadyInputsKnown ? 1 : 0;
            edit(2, 0.3f);
            edit(0, -0.4f);
            auto* later = rig.play(z, 64, 3);
            rig.render(100, &out);
            heldSteady += later && later->steadyInputsKnown ? 1 : 0;
            edit(3, -0.2f);
            edit(2, 0.1f);
            edit(1, 0.5f);
            return heldSteady;
        },
        2);
}

// An edit of the play mode of the variant a held voice plays, while the note is held, decides
// how the note's envelopes follow its release: "normal" releases with the note, "on release"
// stays gated while its looped sample plays. The voice has a filter, so that its blocks read
// the settings they keep from the stored ones rather than the zone's each block.
TEST(SteadyBlockEdges, AnEditOfAVariantsPlayModeDecidesHowTheHeldNoteReleases)
{
    struct Case
    {
        const char* name;
        std::int32_t before;
        std::int32_t after;
        bool soundsAfterRelease;
    };
    for (const auto& c : {Case{"normal, then on release", 0, 1, true},
                          Case{"on release, then normal", 1, 0, false}})
    {
        SCOPED_TRACE(c.name);
        test::RenderRig rig;
        auto& z = addSustainedLoopZone(rig);
        z.egStorage[0].release = 0.f;
        z.setProcessorType(0, 1);
        z.processorStorage[0].floatParams[0] = 40.f;
        z.variantData.variants[0].playMode = c.before;
        auto* v = rig.play(z, 60);
        ASSERT_NE(v, nullptr);
        std::vector<float> out;
        rig.render(200, &out);
        // As an edit's audio half leaves it.
        z.variantData.variants[0].playMode = c.after;
        rig.e.markTreeChanged();
        out.clear();
        rig.render(100, &out);
        const double held = test::rms(out);
        ASSERT_GT(held, 1e-3);
        v->isGated = false;
        rig.render(300, &out);
        out.clear();
        rig.render(100, &out);
        if (c.soundsAfterRelease)
            EXPECT_GT(test::rms(out), 0.5 * held);
        else
            EXPECT_LT(test::rms(out), 1e-4 * held);
    }
}
