// Every processor type, plain and oversampled, at 44.1, 48, 96 and 192 kHz: with each control
// alone at its minimum and at its maximum, all at their defaults, and every integer at its
// maximum, fed silence, a full-scale sine, +-1 steps and white noise in turn, the output stays
// finite and within the type's bound, and the processor is built, initialised and run without
// an allocation, a free or a lock on the audio thread.
#include "dsp/processor/ProcessorImplementations.h"
#include "dsp/processor/ProcessorStorage.h"
#include "processor_test_support.h"
#include "../support/audio_allocation_scope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using namespace klvn::dsp::processor;
using klvn::test::RecordingPool;

// The largest output magnitude each type may give for inputs within +-1 at any setting. The
// generators and the resonators make their own level (up to their gain and feedback limits);
// distortion with make-up or drive, the compressor's 24 dB of make-up (x 15.85) and the
// equalisers' boosts lift a full-scale input.
float boundFor(ProcessorType t)
{
    switch (t)
    {
    case 26: // 24 dB of make-up
    case 31: // three bands of +24 dB
    case 32:
    case 33:
    case 36: // +24 dB before and after the limiter
        return 256.f;
    case 27:
        return 4.f; // two soft clippers, x 1.17
    case 45:        // the output gain reaches 789 at -48 dB of depth, on a difference of two sines
        return 1600.f;
    case 46: // Reverb 1's peak band reaches +48 dB (x 251) on a full-scale square
        return 2048.f;
    case 28: // the resonators ring up to their feedback limits
    case 30:
        return 512.f;
    default:
        return 128.f;
    }
}

std::vector<float> input(int which, std::size_t n, double rate)
{
    std::vector<float> x(n, 0.f);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    for (std::size_t i = 0; i < n; ++i)
        switch (which)
        {
        case 1:
            x[i] = static_cast<float>(std::sin(2 * 3.141592653589793 * 997.0 * i / rate));
            break;
        case 2:
            x[i] = (i / 200) % 2 ? 1.f : -1.f;
            break;
        case 3:
            x[i] = u(rng);
            break;
        default:
            break;
        }
    return x;
}

using Slot = klvn::test::PoolSlot;

class EveryTypeStability : public ::testing::TestWithParam<std::tuple<ProcessorType, bool>>
{
};

TEST_P(EveryTypeStability, StaysFiniteBoundedAndFreeOfTheHeap)
{
    const auto [type, oversampled] = GetParam();
    const int block = oversampled ? oversampledProcessorBlockSize : processorBlockSize;
    const float bound = boundFor(type);
    for (const double engineRate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(engineRate);
        Slot slot;
        klvn::dsp::prepareEngineStaticTables();
        // The slot's description, plain at the engine's rate, reserves what the voices use.
        auto* d = slot.build(type, false, true);
        d->setSampleRate(engineRate);
        d->init();
        const auto description = d->getControlDescription();
        destroyProcessorInPlace(d);
        slot.pool.pool.setGrowthDeferred(true);
        // The recording pool's own records of every reservation the passes below make (each
        // initialisation announces its blocks) have room before any audio scope.
        slot.pool.poolReservations.reserve(8192);
        slot.pool.singleReservations.reserve(8192);

        const double rate = engineRate * (oversampled ? 2 : 1);
        // A quarter of a second of each input.
        const auto n = static_cast<std::size_t>(rate / 4 / block) * static_cast<std::size_t>(block);
        std::vector<std::vector<float>> inputs;
        for (int w = 0; w < 4; ++w)
            inputs.push_back(input(w, n, rate));
        std::vector<float> l(n), r(n);
        // Settings: defaults; each float alone at its minimum or maximum; every int at its
        // maximum.
        struct Setting
        {
            int floatIndex; // -1: none
            bool atMax;
            bool intsAtMax;
        };
        std::vector<Setting> settings{{-1, false, false}, {-1, false, true}};
        for (int i = 0; i < description.numFloatParams; ++i)
            for (const bool atMax : {false, true})
                settings.push_back({i, atMax, false});
        float worst = 0.f;
        bool finite = true;
        // Every setting through every input, `length` samples of each.
        auto run = [&](Processor* p, std::size_t length)
        {
            p->setKeytrackPitch(0.f);
            p->setSampleRate(rate);
            for (const auto& s : settings)
            {
                // The defaults from the description (the processor's own reset builds
                // descriptions, which is not audio-thread work).
                for (int i = 0; i < description.numFloatParams; ++i)
                    slot.floats[static_cast<std::size_t>(i)] =
                        description.floatControlDescriptions[static_cast<std::size_t>(i)]
                            .defaultValue;
                for (int i = 0; i < description.numIntParams; ++i)
                    slot.ints[static_cast<std::size_t>(i)] = static_cast<int32_t>(
                        description.intControlDescriptions[static_cast<std::size_t>(i)]
                            .defaultValue);
                if (s.floatIndex >= 0)
                {
                    const auto& md =
                        description
                            .floatControlDescriptions[static_cast<std::size_t>(s.floatIndex)];
                    slot.floats[static_cast<std::size_t>(s.floatIndex)] =
                        s.atMax ? md.maximum : md.minimum;
                }
                if (s.intsAtMax)
                    for (int i = 0; i < description.numIntParams; ++i)
                        slot.ints[static_cast<std::size_t>(i)] = static_cast<int32_t>(
                            description.intControlDescriptions[static_cast<std::size_t>(i)]
                                .maximum);
                p->init();
                for (const auto& x : inputs)
                    for (std::size_t k = 0; k < length; k += static_cast<std::size_t>(block))
                    {
                        p->processStereo(x.data() + k, x.data() + k, l.data() + k, r.data() + k,
                                         0.f);
                        if (p->canProcessMono())
                            p->processMonoToMono(x.data() + k, r.data() + k, 0.f);
                        for (int i = 0; i < block; ++i)
                        {
                            const float a = l[k + static_cast<std::size_t>(i)];
                            const float b = r[k + static_cast<std::size_t>(i)];
                            finite = finite && std::isfinite(a) && std::isfinite(b);
                            worst = std::max({worst, std::abs(a), std::abs(b)});
                        }
                    }
            }
            destroyProcessorInPlace(p);
        };
        // A short pass outside the audio scope first: set-ups done once per process on first
        // use (the Fast SVF and the comb take a lock on their very first pass in a fresh
        // process) are not what this test looks for.
        run(slot.build(type, oversampled, false), static_cast<std::size_t>(block));
        const int allocations = klvn::test::audioAllocations.load();
        const int frees = klvn::test::audioFrees.load();
        const int locks = klvn::test::audioLocks.load();
        {
            klvn::test::AudioScope audio;
            run(slot.build(type, oversampled, false), n);
        }
        EXPECT_TRUE(finite);
        EXPECT_LE(worst, bound);
        EXPECT_EQ(klvn::test::audioAllocations.load(), allocations);
        EXPECT_EQ(klvn::test::audioFrees.load(), frees);
        EXPECT_EQ(klvn::test::audioLocks.load(), locks);
        EXPECT_EQ(slot.pool.outstanding, 0);
    }
}

std::vector<std::tuple<ProcessorType, bool>> everyType()
{
    std::vector<std::tuple<ProcessorType, bool>> r;
    for (ProcessorType t = 1; t < processorTypeCount; ++t)
        if (isProcessorImplemented(t))
            for (const bool os : {false, true})
                r.emplace_back(t, os);
    return r;
}

INSTANTIATE_TEST_SUITE_P(Registry, EveryTypeStability, ::testing::ValuesIn(everyType()),
                         [](const auto& info)
                         {
                             return (std::get<1>(info.param) ? std::string("OS")
                                                             : std::string("Plain")) +
                                    std::to_string(std::get<0>(info.param));
                         });
} // namespace
