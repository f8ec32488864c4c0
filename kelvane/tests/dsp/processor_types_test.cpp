// Every processor type of the registry, plain and oversampled, through a whole life in a slot
// buffer: construction in place, description, initialisation across sample rates, 100 blocks of
// noise, destruction with every pool block given back.
#include "dsp/processor/ProcessorImplementations.h"
#include "dsp/processor/ProcessorStorage.h"
#include "processor_test_support.h"
#include "../support/audio_allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace processor_types_test
{
using namespace klvn::dsp::processor;
using klvn::test::RecordingPool;

// Ids 0, 4 and 17 build no processor. everyBuildableType() leaves them out through this check,
// while TypesWithoutAProcessorBuildNothing spells the same ids out, so the two lists have to
// change together.
bool isEmptyType(ProcessorType t)
{
    return t == 0 || t == 4 || t == 17;
}

using Slot = klvn::test::PoolSlot;

TEST(ProcessorTypes, TypesWithoutAProcessorBuildNothing)
{
    Slot slot;
    // Besides the empty ids, -1 and processorTypeCount lie one step outside the range
    // 0..processorTypeCount - 1, so both ends of the range check are covered.
    for (const ProcessorType t : {0, 4, 17, -1, processorTypeCount})
        for (const bool os : {false, true})
            EXPECT_EQ(slot.build(t, os, true), nullptr) << t;
    destroyProcessorInPlace(nullptr); // does nothing
}

// The fixture holds no state. Each case is one (type, oversampled) pair, and the test bodies build
// their own Slot, so nothing carries over from one case to the next.
class EveryType : public ::testing::TestWithParam<std::tuple<ProcessorType, bool>>
{
};

TEST_P(EveryType, DescribesItself)
{
    const auto [type, oversampled] = GetParam();
    Slot slot;
    // The flag is raised before the build and for every type, so a type that does not support key
    // tracking must report false in spite of it.
    slot.storage.isKeytracked = true;
    auto* p = slot.build(type, oversampled, true);
    ASSERT_NE(p, nullptr);
    // The returned base pointer must be the very start of the slot's buffer, which shows that the
    // object was constructed in place and that its Processor part sits at offset 0.
    EXPECT_EQ(static_cast<void*>(p), slot.buffer.bytes.data());
    EXPECT_EQ(p->type, type);
    // A new processor carries the rate 1.0 until its owner sets a real one, which is why the tests
    // that render set the rate before init().
    EXPECT_EQ(p->sampleRate, 1.0);
    EXPECT_EQ(p->getStreamingVersion(), getProcessorStreamingVersion(type));
    // Addresses are compared here, not values: the processor refers to the storage's own flags, so
    // the storage has to outlive it.
    EXPECT_EQ(p->deactivatedFlags, slot.storage.deactivated.data());
    EXPECT_EQ(p->temposyncFlag, &slot.storage.isTemposynced);

    // This is a copy, so it keeps the first description's counts after the metadata is rebuilt
    // further down.
    const auto d = p->getControlDescription();
    EXPECT_EQ(d.type, type);
    EXPECT_EQ(d.typeDisplayName, getProcessorName(type));
    EXPECT_EQ(d.typeShortName, getProcessorShortName(type));
    EXPECT_EQ(d.numFloatParams, getProcessorFloatParamCount(type));
    EXPECT_EQ(d.numIntParams, getProcessorIntParamCount(type));
    EXPECT_EQ(d.hasDependentParameters, p->hasDependentParameters());
    // The storage's keytrack flag reaches the processor when it supports key tracking.
    EXPECT_EQ(p->getKeytrack(), d.supportsKeytrack);
    const nxa::basic_blocks::params::ParamMetaData unused{};
    // Both sides are booleans, so the check works in two directions. With 3 float parameters,
    // entries 0 to 2 must differ from an empty description and entries from 3 on must equal one.
    for (int i = 0; i < maxProcessorFloatParams; ++i)
        EXPECT_EQ(d.floatControlDescriptions[i] == unused, i >= d.numFloatParams) << "float " << i;
    for (int i = 0; i < maxProcessorIntParams; ++i)
        EXPECT_EQ(d.intControlDescriptions[i] == unused, i >= d.numIntParams) << "int " << i;

    // Defaults land inside each parameter's range, as described for the values they sit beside
    // (a type whose integers reshape its floats' ranges sets its integers first).
    slot.floats.fill(1e9f);
    // The slot was just filled with 1e9, so a float that the reset skipped would fail the upper
    // bound below. The metadata is rebuilt after the reset because the ranges may depend on the
    // integers it has just written.
    p->resetValuesToDefaults();
    p->buildParamMetadata();
    const auto defaults = p->getControlDescription();
    for (int i = 0; i < d.numFloatParams; ++i)
    {
        EXPECT_GE(slot.floats[i], defaults.floatControlDescriptions[i].minimum) << i;
        EXPECT_LE(slot.floats[i], defaults.floatControlDescriptions[i].maximum) << i;
    }
    destroyProcessorInPlace(p);
}

TEST_P(EveryType, RunsNoiseAtEveryRateAndGivesBackItsMemory)
{
    const auto [type, oversampled] = GetParam();
    const int block = oversampled ? oversampledProcessorBlockSize : processorBlockSize;
    // Seeding with the type makes a failure repeatable and gives the plain and oversampled cases
    // the same starting sequence. The generator runs on from one rate to the next.
    std::mt19937 rng(static_cast<unsigned>(type));
    std::uniform_real_distribution<float> noise(-1.f, 1.f);
    for (const double hostRate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(hostRate);
        Slot slot;
        auto* p = slot.build(type, oversampled, false);
        ASSERT_NE(p, nullptr);
        p->resetValuesToDefaults();
        // An oversampled processor runs at twice the host's rate: 48000 becomes 96000. The rate
        // and its reciprocal are both written before onSampleRateChanged(), and init() follows
        // once the tempo source is set as well.
        const double rate = hostRate * (oversampled ? 2 : 1);
        p->sampleRate = rate;
        p->sampleRateInv = 1.0 / rate;
        p->onSampleRateChanged();
        // The processor is given the address of this variable, so it is declared in the same scope
        // and stays alive until after the processor is destroyed.
        const double tempo{120.0};
        p->setTempoSource(&tempo);
        p->init();
        p->setKeytrackPitch(0.f);
        EXPECT_GE(p->getTailLength(), 0);
        // The tail is counted in samples at the processor's own rate, so an oversampled type at a
        // 192000 Hz host may report up to 384000.
        EXPECT_LE(p->getTailLength(), static_cast<int>(rate)); // at most a second

        std::vector<float> inL(block), inR(block), outL(block), outR(block);
        bool finite = true;
        for (int b = 0; b < 100; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                inL[i] = noise(rng);
                inR[i] = noise(rng);
            }
            p->processStereo(inL.data(), inR.data(), outL.data(), outR.data(), 0.f);
            for (int i = 0; i < block; ++i)
                finite = finite && std::isfinite(outL[i]) && std::isfinite(outR[i]);
            if (p->canProcessMono())
            {
                // The mono pass runs on the same instance, so its state advances twice per block.
                // It overwrites outL, so the stereo output has to be checked first.
                p->processMonoToMono(inL.data(), outL.data(), 0.f);
                for (int i = 0; i < block; ++i)
                    finite = finite && std::isfinite(outL[i]);
            }
        }
        EXPECT_TRUE(finite);
        destroyProcessorInPlace(p);
        EXPECT_EQ(slot.pool.outstanding, 0);
    }
}

// A voice's life of a processor on the audio thread, after a description processor of the type
// made its reservations: built without metadata, completed, a second of blocks, destroyed, at
// each usual engine rate; the heap is never touched, the pool never grows and the output stays
// finite.
TEST_P(EveryType, AVoiceLifeNeverAllocates)
{
    const auto [type, oversampled] = GetParam();
    const int block = oversampled ? oversampledProcessorBlockSize : processorBlockSize;
    for (const double engineRate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(engineRate);
        Slot slot;
        {
            // The slot's description: plain, completed at the engine's rate.
            auto* d = slot.build(type, false, true);
            // The description is built plain even for the oversampled case, so what it reserves
            // must also cover a voice running at twice the rate. The pool checks at the end depend
            // on that.
            d->setSampleRate(engineRate);
            d->init();
            destroyProcessorInPlace(d);
        }
        slot.pool.pool.setGrowthDeferred(true);
        // The total is read after the description processor is gone and before the voice is built,
        // so any difference at the end comes from the voice.
        const auto poolBytes = slot.pool.pool.totalBytes();
        std::array<float, oversampledProcessorBlockSize> in{}, l{}, r{};
        // One impulse enters in the first block and is cleared after it, so for the rest of the
        // second the processor runs on silence with whatever state it still holds.
        in[0] = 1.f;
        const double tempo{120.0};
        bool finite = true;
        const int before = klvn::test::audioAllocations.load();
        {
            // Construction and destruction both fall inside this scope, so they are held to the
            // same rule as rendering. The expectations wait until it closes, and the loop only
            // gathers one flag.
            klvn::test::AudioScope audio;
            auto* p = slot.build(type, oversampled, false);
            p->setKeytrackPitch(-9.f);
            p->setSampleRate(engineRate * (oversampled ? 2 : 1));
            p->setTempoSource(&tempo);
            p->init();
            // Key tracking is switched on after init(), so the change reaches a processor that is
            // already running and must not allocate either.
            p->setKeytrack(true);
            // The count uses the engine rate and the plain block size in both cases, so an
            // oversampled voice renders as many blocks as a plain one. A partial last block is
            // dropped.
            for (int b = 0; b < static_cast<int>(engineRate) / processorBlockSize; ++b)
            {
                p->processStereo(in.data(), in.data(), l.data(), r.data(), -9.f);
                for (int i = 0; i < block; ++i)
                    finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
                if (p->canProcessMono())
                {
                    p->processMonoToMono(in.data(), l.data(), -9.f);
                    for (int i = 0; i < block; ++i)
                        finite = finite && std::isfinite(l[i]);
                }
                in[0] = 0.f;
            }
            destroyProcessorInPlace(p);
        }
        EXPECT_TRUE(finite);
        EXPECT_EQ(klvn::test::audioAllocations.load(), before);
        EXPECT_EQ(slot.pool.pool.totalBytes(), poolBytes);
        EXPECT_FALSE(slot.pool.pool.hasGrowthRequests());
    }
}

std::vector<std::tuple<ProcessorType, bool>> everyBuildableType()
{
    std::vector<std::tuple<ProcessorType, bool>> v;
    for (ProcessorType t = 0; t < processorTypeCount; ++t)
        if (!isEmptyType(t))
            for (const bool os : {false, true})
                v.emplace_back(t, os);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Registry, EveryType, ::testing::ValuesIn(everyBuildableType()),
                         [](const auto& info) {
                             // Names must be unique within the suite: type 26 gives "26" when
                             // plain and "OS26" when oversampled.
                             return (std::get<1>(info.param) ? "OS" : "") +
                                    std::to_string(std::get<0>(info.param));
                         });

// The types whose sound is not built yet still describe their effects' parameters, so that
// stored values keep their ranges (slot edits clamp to them) and the editor shows their texts.
TEST(ProcessorTypes, TypesWithoutTheirSoundDescribeTheirEffectsParameters)
{
    struct Case
    {
        ProcessorType type;
        int index; // float parameter; -1 - n for integer parameter n
        bool keytracked;
        const char* name;
        float minimum, maximum, defaultValue;
        float shown; // a value whose text is checked
        const char* shownAs;
    };
    // Frequencies are stored in semitones from 440 Hz: 12 reads 440 * 2^(12/12) = 880 Hz and -12
    // reads 220 Hz. Rows that repeat an index with keytracked set check that the range and the
    // unit of the text change with it.
    const Case cases[] = {
        {26, 0, false, "Threshold", -48.f, 0.f, 0.f, -12.f, "-12.00 dB"},
        {26, 1, false, "Ratio", 1.f, 12.f, 2.f, 2.f, "2.00:1"},
        {26, 2, false, "Attack", 0.000001f, 0.1f, 0.01f, 0.01f, "10.00 ms"},
        {26, 6, false, "Tilt Freq", -60.f, 70.f, 0.f, 12.f, "880.00 Hz"},
        {26, 6, true, "Tilt Freq", -48.f, 48.f, 0.f, 12.f, "12.00 semitones"},
        {26, -1, false, "Detector", 0.f, 1.f, 0.f, 1.f, "RMS"},
        {27, 3, false, "Center Freq", -60.f, 70.f, 0.f, 0.f, "440.00 Hz"},
        {27, 3, true, "Center Freq Offset", -48.f, 96.f, 0.f, -12.f, "-12.00 semitones"},
        {27, 4, false, "Resonance", 0.f, 1.f, 0.7f, 0.7f, "0.70"},
        {27, -1, false, "Mode", 0.f, 1.f, 0.f, 1.f, "BP"},
        {31, 1, false, "Freq 1", -60.f, 70.f, -18.f, -12.f, "220.00 Hz"},
        {31, 6, false, "Gain 3", -24.f, 24.f, 0.f, 3.f, "3.00 dB"},
        {31, 8, false, "BW 3", 0.0833333f, 5.f, 1.f, 2.f, "2.00 octaves"},
        {33, 2, false, "Freq 2", -5.f, 5.f, 0.f, 1.f, "1.00 octaves"},
        {33, -2, false, "Preset 2", 0.f, 12.f, 0.f, 7.f, "Formant A1"},
        {36, 3, false, "Slew Rate", -60.f, 70.f, 0.f, 0.f, "440.00 Hz"},
        {36, 6, false, "Post BW", 0.f, 2.f, 1.f, 1.f, "1.00 octaves"},
        {40, 1, false, "Coarse", -1000.f, 1000.f, 0.f, 25.f, "25.00 hz"},
        {40, 1, true, "Coarse Offset", -48.f, 48.f, 0.f, 7.f, "7.00 semitones"},
        {40, -1, false, "Stereo", 0.f, 1.f, 0.f, 1.f, "On"},
        {49, 0, false, "Threshold", -96.f, 0.f, -24.f, -24.f, "-24.00 dB"},
        {49, 3, false, "Ring Modulation Amount", 0.f, 1.f, 0.5f, 0.5f, "50.00 %"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.name);
        Slot slot;
        slot.storage.isKeytracked = c.keytracked;
        auto* p = slot.build(c.type, false, true);
        ASSERT_NE(p, nullptr);
        const auto d = p->getControlDescription();
        // Integer parameters are offset by one because 0 has no negative: -1 selects integer 0,
        // and -2 selects -1 - (-2) = 1, which is "Preset 2" of type 33.
        const auto& md = c.index >= 0 ? d.floatControlDescriptions[c.index]
                                      : d.intControlDescriptions[-1 - c.index];
        EXPECT_EQ(md.name, c.name);
        EXPECT_FLOAT_EQ(md.minimum, c.minimum);
        EXPECT_FLOAT_EQ(md.maximum, c.maximum);
        EXPECT_FLOAT_EQ(md.defaultValue, c.defaultValue);
        // A value without a text becomes "none", so it fails as a readable mismatch instead of
        // reading an empty optional.
        EXPECT_EQ(md.formatValueForDisplay(c.shown).value_or("none"), c.shownAs);
        // The values a reset writes are the described defaults.
        p->resetValuesToDefaults();
        EXPECT_FLOAT_EQ(c.index >= 0 ? slot.floats[c.index]
                                     : static_cast<float>(slot.ints[-1 - c.index]),
                        c.defaultValue);
        destroyProcessorInPlace(p);
    }
}

} // namespace processor_types_test
