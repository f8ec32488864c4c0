// Every processor type, plain and oversampled, and every bus-effect type the factory builds, at
// 44.1, 48, 96 and 192 kHz: with each control alone at its minimum and at its maximum, all at
// their defaults, and every integer at its maximum, fed silence, a full-scale sine, +-1 steps and
// white noise in turn, the output stays finite and within the type's bound, and the effect is
// built, initialised and run without an allocation, a free or a lock on the audio thread (from
// the very first block of the process). After running, an initialisation leaves an effect that
// renders what a fresh one renders.
#include "dsp/processor/ProcessorImplementations.h"
#include "dsp/processor/ProcessorStorage.h"
#include "engine/BusEffectTypes.h"
#include "processor_test_support.h"
#include "../bus-effects/bus_effect_rig.h"
#include "../support/audio_allocation_scope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <random>
#include <vector>

namespace stability_harness_test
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
constexpr std::size_t BusFxBlock{static_cast<std::size_t>(klvn::test::BusFxRig::block)};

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
        // What an engine prepares before audio: its static tables, and those of its rate.
        klvn::dsp::prepareEngineStaticTables();
        klvn::dsp::prepareRateTables(engineRate);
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
        // No pass runs outside the audio scope first: with the tables an engine prepares before
        // its audio runs, the very first block of a process takes no lock either.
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

// The types whose initialisation keeps some running state, and what it keeps; every other
// type's initialisation leaves exactly what a fresh instance has.
const std::map<ProcessorType, const char*>& initKeeps()
{
    static const std::map<ProcessorType, const char*> keeps{
        {3, "the stage and shelf filters' states and the feedback sample (only the feedback gain "
            "and the DC blocker's coefficients are set)"},
        {15, "the delay contents (a later initialisation resets only the change detection and the "
             "gain ramps)"},
        {18, "the LFO and the ramps (only the band-split integrators clear)"},
        {19, "the filter states, the feedback samples and the LFO (only the feedback ramp is set)"},
        {20,
         "the filter coefficients, and draws a new master phase (only the integrators restart)"},
        {21, "the LFO and its shape, and the ramps glide from their flat values (the lines clear)"},
        {22,
         "the phase and the delay ramp's targets, and draws new random points (the line clears)"},
        {24, "its ramps (initialisation changes nothing)"},
        {26, "the envelope, the side-chain filter and the make-up ramp (only the window clears)"},
        {27, "the window and the filters, once a window is held"},
        {29, "the operators' phases and histories, the high-pass's state and the ramps"},
        {30, "a new random stereo spread and a feedback ramp that starts from the stored value"},
        {33, "the level ramp, which fades a new instance in from silence"},
        {35, "the held samples, the clock and the filter (initialisation changes nothing)"},
        {38, "the oscillator's phase, which runs on across initialisations"},
        {39, "the shaper's and the cuts' states (initialisation only forces new cut coefficients)"},
        {40, "the oscillators and the previous output"},
        {43, "the filters' states, the modulator's phase and the cutoffs' glides"},
        {44, "nothing, but each instance draws its own noise"},
        {45,
         "the carrier's phase, the glides and the half-band filters (only the low-pass clears)"},
        {47, "the lines, as the bus Reverb 2 does (initialisation re-derives the lengths only)"},
        {48, "the smoothed gains and the sweep, as the bus Dual Delay does"},
        {50, "the oscillators' phases, allpass registers and smoothers, and a new random drift"},
        {51, "the oscillators and the glides (initialisation sets the glides' rate only)"},
        {52, "the tilt filters' states, and each instance draws its own noise"},
        {53, "its noise stages, and each instance draws its own noise"},
    };
    return keeps;
}

class EveryTypeInitialisation : public ::testing::TestWithParam<std::tuple<ProcessorType, bool>>
{
};

TEST_P(EveryTypeInitialisation, LeavesWhatAFreshInstanceHas)
{
    const auto [type, oversampled] = GetParam();
    if (const auto k = initKeeps().find(type); k != initKeeps().end())
        GTEST_SKIP() << "initialisation keeps " << k->second;
    RecordingPool pool;
    // Built as a voice builds them, so that they take their pool blocks.
    klvn::test::ProcessorSlot used(type, oversampled, false, &pool, false);
    klvn::test::ProcessorSlot fresh(type, oversampled, false, &pool, false);
    const auto block = static_cast<std::size_t>(used.block);
    const auto n = static_cast<std::size_t>(used.rate / 4) / block * block;
    // Loud noise and steps through the one, then its initialisation as a group's restart makes
    // it: init, then the note's pitch.
    used.p->setKeytrackPitch(0.f);
    fresh.p->setKeytrackPitch(0.f);
    const auto noise = input(3, n, used.rate);
    const auto steps = input(2, n, used.rate);
    klvn::test::renderThrough(used, noise, false, 0.f, &steps);
    used.p->init();
    used.p->setKeytrackPitch(0.f);
    // Then both take the same sine and noise.
    auto probe = input(1, n, used.rate);
    for (std::size_t i = 0; i < n; ++i)
        probe[i] = 0.5f * probe[i] + 0.25f * noise[n - 1 - i];
    const auto a = klvn::test::renderThrough(used, probe);
    const auto b = klvn::test::renderThrough(fresh, probe);
    float worst = 0.f;
    std::size_t at = 0;
    for (std::size_t i = 0; i < a.left.size(); ++i)
    {
        const float d =
            std::max(std::abs(a.left[i] - b.left[i]), std::abs(a.right[i] - b.right[i]));
        if (d > worst)
        {
            worst = d;
            at = i;
        }
    }
    EXPECT_LE(worst, 1e-6f) << "first worst difference at sample " << at;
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

std::string typeName(const ::testing::TestParamInfo<std::tuple<ProcessorType, bool>>& info)
{
    return (std::get<1>(info.param) ? std::string("OS") : std::string("Plain")) +
           std::to_string(std::get<0>(info.param));
}
INSTANTIATE_TEST_SUITE_P(Registry, EveryTypeStability, ::testing::ValuesIn(everyType()), typeName);
INSTANTIATE_TEST_SUITE_P(Registry, EveryTypeInitialisation, ::testing::ValuesIn(everyType()),
                         typeName);

// ---- bus effects ----

using klvn::engine::AvailableBusEffects;

// The largest output magnitude of each bus-effect type for inputs within +-1 at any setting.
float busBoundFor(AvailableBusEffects t)
{
    switch (t)
    {
    case AvailableBusEffects::reverb1:
        // At its longest decay the tail piles up a second of full-scale noise, the more so at
        // 192 kHz, where the fixed delays make the room a quarter of its size at 48 kHz.
        return 1024.f;
    default:
        return 64.f;
    }
}

class EveryBusEffectStability : public ::testing::TestWithParam<AvailableBusEffects>
{
};

TEST_P(EveryBusEffectStability, StaysFiniteBoundedAndFreeOfTheHeap)
{
    const auto type = GetParam();
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        klvn::dsp::prepareEngineStaticTables();
        klvn::dsp::prepareRateTables(rate);
        klvn::test::BusFxRig rig(type, rate);
        ASSERT_TRUE(rig.effect);
        const int count = rig.effect->numParams();
        std::vector<nxa::basic_blocks::params::ParamMetaData> description;
        for (int i = 0; i < count; ++i)
            description.push_back(rig.effect->paramAt(i));
        // Settings: defaults; each parameter alone at its minimum or maximum.
        std::vector<std::pair<int, bool>> settings{{-1, false}};
        for (int i = 0; i < count; ++i)
            for (const bool atMax : {false, true})
                settings.emplace_back(i, atMax);
        const auto n = static_cast<std::size_t>(rate / 4) / BusFxBlock * BusFxBlock;
        std::vector<std::vector<float>> inputs;
        for (int w = 0; w < 4; ++w)
            inputs.push_back(input(w, n, rate));
        std::vector<float> l(n), r(n);
        float worst = 0.f;
        bool finite = true;
        const int allocations = klvn::test::audioAllocations.load();
        const int frees = klvn::test::audioFrees.load();
        const int locks = klvn::test::audioLocks.load();
        for (const auto& [index, atMax] : settings)
        {
            for (int i = 0; i < count; ++i)
                rig.param(i) = description[static_cast<std::size_t>(i)].defaultValue;
            if (index >= 0)
            {
                const auto& md = description[static_cast<std::size_t>(index)];
                rig.param(index) = atMax ? md.maximum : md.minimum;
            }
            // Initialisation clears delay lines, which is not audio-thread work for a bus.
            rig.effect->initialize(false);
            klvn::test::AudioScope audio;
            for (const auto& x : inputs)
            {
                std::copy(x.begin(), x.end(), l.begin());
                std::copy(x.begin(), x.end(), r.begin());
                for (std::size_t k = 0; k < n; k += BusFxBlock)
                    klvn::engine::processBusEffectGuarded(*rig.effect, l.data() + k, r.data() + k);
                for (std::size_t i = 0; i < n; ++i)
                {
                    finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
                    worst = std::max({worst, std::abs(l[i]), std::abs(r[i])});
                }
            }
        }
        EXPECT_TRUE(finite);
        EXPECT_LE(worst, busBoundFor(type));
        EXPECT_EQ(klvn::test::audioAllocations.load(), allocations);
        EXPECT_EQ(klvn::test::audioFrees.load(), frees);
        EXPECT_EQ(klvn::test::audioLocks.load(), locks);
    }
}

// Bus-effect types whose initialisation keeps only their block smoothing (the mix, width,
// feedback and similar ramps, which a new effect fades in from 0) and otherwise starts afresh:
// the dual delay and the floaty delay (which also keeps its play head and write positions, over
// lines it clears). Their check warms the fresh effect through as many blocks first.
bool busInitKeepsOnlySmoothing(AvailableBusEffects t)
{
    return t == AvailableBusEffects::delay || t == AvailableBusEffects::floatydelay;
}

// Bus-effect types whose initialisation keeps, by design, what runs on: Reverb 2 its lines (it
// re-derives the lengths only), the phaser its LFO, the rotary speaker its horn and drum, the
// flanger its ramps (each voice's sweep and delay glide on from where they stood while the
// phases restart), its feedback low-pass and its width gains.
const char* busInitKeeps(AvailableBusEffects t)
{
    switch (t)
    {
    case AvailableBusEffects::reverb2:
        return "its lines";
    case AvailableBusEffects::phaser:
        return "its LFO's phase and random draws";
    case AvailableBusEffects::rotaryspeaker:
        return "the horn's and the drum's angles";
    case AvailableBusEffects::nimbus:
        return "the granular engine's recording and the frames carried to the next block";
    case AvailableBusEffects::flanger:
        return "its ramps, its feedback low-pass and its width gains";
    default:
        return nullptr;
    }
}

TEST_P(EveryBusEffectStability, InitialisationLeavesWhatAFreshEffectHas)
{
    const auto type = GetParam();
    if (const char* keeps = busInitKeeps(type))
        GTEST_SKIP() << "initialisation keeps " << keeps;
    const double rate = 48000.0;
    klvn::test::BusFxRig used(type, rate), fresh(type, rate);
    ASSERT_TRUE(used.effect && fresh.effect);
    const auto n = static_cast<std::size_t>(rate / 4) / BusFxBlock * BusFxBlock;
    const auto noise = input(3, n, rate);
    used.render({noise, input(2, n, rate)});
    used.effect->initialize(false);
    if (busInitKeepsOnlySmoothing(type))
        fresh.settle(static_cast<int>(n / BusFxBlock));
    auto probe = input(1, n, rate);
    for (std::size_t i = 0; i < n; ++i)
        probe[i] = 0.5f * probe[i] + 0.25f * noise[n - 1 - i];
    const auto a = used.render({probe, probe});
    const auto b = fresh.render({probe, probe});
    float worst = 0.f;
    std::size_t first = a.left.size();
    for (std::size_t i = 0; i < a.left.size(); ++i)
    {
        const float d =
            std::max(std::abs(a.left[i] - b.left[i]), std::abs(a.right[i] - b.right[i]));
        if (d > 1e-6f && first == a.left.size())
            first = i;
        worst = std::max(worst, d);
    }
    EXPECT_LE(worst, 1e-6f) << "first difference at sample " << first;
}

// The granular effect resets its rate converters in place: a new rate or an initialisation of a
// running effect takes nothing from the heap and gives nothing back.
TEST(BusEffectReset, GranularEffectResetsWithoutTheHeap)
{
    klvn::test::BusFxRig rig(AvailableBusEffects::nimbus, 48000.0);
    ASSERT_TRUE(rig.effect);
    const auto n = static_cast<std::size_t>(4800) / BusFxBlock * BusFxBlock;
    rig.render({input(3, n, 48000.0), input(1, n, 48000.0)});
    auto l = input(3, n, 96000.0), r = input(1, n, 96000.0);
    const int allocations = klvn::test::audioAllocations.load();
    const int frees = klvn::test::audioFrees.load();
    {
        klvn::test::AudioScope audio;
        rig.effect->sampleRate = 96000.0;
        rig.effect->sampleRateInv = 1.0 / 96000.0;
        rig.effect->onSampleRateChanged();
        rig.effect->initialize(false);
        for (std::size_t k = 0; k < n; k += BusFxBlock)
            rig.effect->process(l.data() + k, r.data() + k);
    }
    EXPECT_EQ(klvn::test::audioAllocations.load(), allocations);
    EXPECT_EQ(klvn::test::audioFrees.load(), frees);
}

// Every type the shipped factory table builds, so that a new type is swept as soon as it has a
// builder.
std::vector<AvailableBusEffects> everyBusEffect()
{
    std::vector<AvailableBusEffects> r;
    for (int t = 1; t < klvn::engine::numBusEffectTypes; ++t)
        if (klvn::engine::builtInBusEffectFactory(static_cast<AvailableBusEffects>(t)))
            r.push_back(static_cast<AvailableBusEffects>(t));
    return r;
}

INSTANTIATE_TEST_SUITE_P(Factory, EveryBusEffectStability, ::testing::ValuesIn(everyBusEffect()),
                         [](const auto& info) {
                             return std::string(
                                 klvn::engine::BusEffectStorage::streamingNameOf(info.param));
                         });
} // namespace stability_harness_test
