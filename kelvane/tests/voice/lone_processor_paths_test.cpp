// Every processor type alone in a slot of a mono voice on the linear path, rendered the way the
// engine picks for it and through the type's own block. The zones' filter batches take such a
// slot's block when its type offers a batched one: with the batches on, every voice must sound
// sample for sample as with each running its own block. A mono voice panned ahead of a lone
// linear processor takes the pan after it: it must sound, within -120 dBFS, as with a row on the
// pan, which keeps the pan ahead. Types that sit only in a group's slots run there, where neither
// applies. Oversampled and not, notes held until they hold steady and then released.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "../engine/render_test_support.h"
#include "dsp/processor/ProcessorRegistry.h"
#include "modulation/ModulationShared.h"
#include <nxa/voice_effects/core/EffectBlocks.h>

using namespace klvn;
using modulation::shared::fourCharCode;

namespace lone_processor_paths_test
{
namespace proc = dsp::processor;

// A tone with eight harmonics of 220 Hz and a little noise, looped in its middle, half a second
// long: every processor type has something in its band to work on.
std::shared_ptr<sample::Sample> richTone()
{
    std::uint32_t noise{12345u};
    return test::makeSample(
        24000, 1,
        [&](int, std::uint32_t i)
        {
            double x{0.0};
            for (int h = 1; h <= 8; ++h)
                x += std::sin(2.0 * std::numbers::pi * 220.0 * h * i / 48000.0) / h;
            noise = noise * 1664525u + 1013904223u;
            const double n = static_cast<double>(noise >> 8) / 16777216.0;
            return static_cast<float>(0.25 * x + 0.05 * (n - 0.5));
        });
}

struct Render
{
    proc::ProcessorType type;
    std::int16_t oversample;
    bool batches{true};
    float pan{0.f};
    bool rowOnPan{false};
};

// Three notes of the tone through `r.type` alone in one slot (slot `type` mod 4) of its zone, or
// in the group's first slot for a type that sits only there, held until their envelopes sustain
// and then released. Left and right in turn.
std::vector<float> renderLone(const Render& r)
{
    // The effects that draw random values (the modulation effects' starting phases, the noise
    // generators) draw the sequences of the first render in every render.
    nxa::voice_effects::core::EffectRandom::seedCounter =
        nxa::voice_effects::core::EffectRandom::firstSeed;
    return test::renderBothChannels(
        r.batches,
        [&](test::RenderRig& rig, std::vector<float>& left, std::vector<float>& right)
        {
            // Looped as the held sine, under shorter stages: most of each note holds steady.
            auto& zone = test::holdSine(rig.addZone(0, richTone(), r.oversample));
            zone.mapping.keyboardRange = {0, 127, 0, 0};
            zone.mapping.rootKey = 57;
            zone.mapping.pan = r.pan;
            auto& eg = zone.egStorage[0];
            eg.attack = 0.01f;
            eg.decay = 0.05f;
            eg.release = 0.05f;
            if (proc::getProcessorGroupOnly(r.type))
                zone.parentGroup->setProcessorType(0, r.type);
            else
                zone.setProcessorType(r.type % 4, r.type);
            if (r.rowOnPan)
            {
                auto& row = zone.routingTable.routes[0];
                row.source = {fourCharCode("zncc"), fourCharCode("m1cc"), 7};
                row.target = {fourCharCode("zmap"), fourCharCode("pan "), 0};
                row.depth = 0.f;
            }
            zone.onRoutingChanged();
            rig.e.markTreeChanged();
            for (const int key : {45, 57, 64})
                rig.e.noteOn(0, 0, static_cast<std::int16_t>(key), -1, 0.8, 0.f);
            rig.render(400, &left, &right);
            for (const int key : {45, 57, 64})
                rig.e.noteOff(0, 0, static_cast<std::int16_t>(key), -1, 0.0);
            rig.render(150, &left, &right);
        });
}

// The first frame at which two renders differ (-1: none) and their largest difference.
struct Difference
{
    long first{-1};
    double peak{0.0};
};

Difference differenceOf(const std::vector<float>& a, const std::vector<float>& b)
{
    Difference d;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    {
        // Compared bit for bit: a NaN or a zero of the other sign differs too.
        if (std::memcmp(&a[i], &b[i], sizeof(float)) == 0)
            continue;
        if (d.first < 0)
            d.first = static_cast<long>(i);
        d.peak = std::max(d.peak, static_cast<double>(std::fabs(a[i] - b[i])));
    }
    return d;
}

class LoneProcessorPaths : public ::testing::TestWithParam<proc::ProcessorType>
{
};

TEST_P(LoneProcessorPaths, SoundsAsThroughItsOwnBlock)
{
    const proc::ProcessorType t = GetParam();
    for (const std::int16_t oversample : {std::int16_t{0}, std::int16_t{2}})
    {
        SCOPED_TRACE(::testing::Message()
                     << proc::getProcessorName(t) << ", oversample " << oversample);
        const auto own = renderLone({t, oversample, false});
        const auto picked = renderLone({t, oversample, true});
        ASSERT_EQ(own.size(), picked.size());
        ASSERT_TRUE(test::allFinite(picked));
        if (proc::isProcessorImplemented(t))
        {
            EXPECT_GT(test::rms(own), 1e-4);
        }
        const auto batched = differenceOf(own, picked);
        EXPECT_EQ(batched.first, -1)
            << "batched: first difference at sample " << batched.first << " (of each channel's "
            << own.size() / 2 << "), peak " << batched.peak;

        const auto panAhead = renderLone({t, oversample, true, 0.4f, true});
        const auto panPicked = renderLone({t, oversample, true, 0.4f, false});
        const auto panned = differenceOf(panAhead, panPicked);
        EXPECT_LE(panned.peak, 1e-6) << "panned: first difference at sample " << panned.first;
    }
}

// Every type number, the empty slot and the two that build nothing among them.
INSTANTIATE_TEST_SUITE_P(EveryType, LoneProcessorPaths,
                         ::testing::Range(proc::ProcessorType{0}, proc::processorTypeCount),
                         [](const ::testing::TestParamInfo<proc::ProcessorType>& info)
                         {
                             std::string name = "type" + std::to_string(info.param) + "_";
                             for (const char c : proc::getProcessorName(info.param))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });
} // namespace lone_processor_paths_test
