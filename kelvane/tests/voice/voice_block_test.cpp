// A voice's block measured on the engine's output: the amplitude envelope's times in plain and
// oversampled groups and at a new rate, variant gain and pan with the pre-processor pan, processors
// in the zone's slots, a stolen voice's fade, the envelope follower, and a render that allocates
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <xmmintrin.h>

#include "../engine/render_test_support.h"
#include "../support/audio_allocation_counter.h"
#include "dsp/StaticTables.h"
#include "modulation/modulators/EnvelopeFollower.h"
#include "voice_test_processors.h"
#include "engine/EngineVoices.h"

using namespace klvn;

namespace voice_block_test
{
constexpr float unityLevel{0.5011872f};
constexpr dsp::processor::ProcessorType testType{1};

// Replaces one processor type by a gain processor for the test's life.
template <test::MonoPath path> struct GainTypeScope
{
    GainTypeScope() { dsp::processor::registerProcessorType<test::GainProcessor<path>>(testType); }
    ~GainTypeScope() { dsp::processor::setProcessorFactory(testType, nullptr); }
};

void setGainSlot(engine::Zone& z, int s, float gain, float mix = 1.f)
{
    auto& st = z.processorStorage[static_cast<std::size_t>(s)];
    st.type = testType;
    st.isActive = true;
    st.mix = mix;
    st.outputLevel = unityLevel;
    st.floatParams[0] = gain;
}

double secondsToLevel(const std::vector<float>& x, float level, bool rising, std::size_t from = 0)
{
    for (std::size_t i = from; i < x.size(); ++i)
        if (rising ? x[i] >= level : x[i] <= level)
            return static_cast<double>(i - from) / 48000.0;
    return -1.0;
}

TEST(VoiceBlock, TheAmplitudeEnvelopeShapesTheVoiceWithItsStageTimes)
{
    struct Case
    {
        std::int16_t oversample;
        float attack;
        float release;
        double attackSeconds;
        double releaseSeconds;
    };
    const Case cases[] = {{0, 0.5f, 0.25f, 0.2216, 0.0191},
                          {2, 0.5f, 0.25f, 0.2216, 0.0191},
                          {0, 0.25f, 0.5f, 0.0191, 0.2216}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "oversample " << c.oversample);
        test::RenderRig rig;
        auto& zone = rig.addZone(0, test::makeDC(0.5f, 2, 96000), c.oversample);
        zone.egStorage[0].attack = c.attack;
        zone.egStorage[0].release = c.release;
        auto* v = rig.play(zone);
        ASSERT_NE(v, nullptr);
        std::vector<float> left;
        rig.render(static_cast<int>(0.3 * 3000), &left);
        EXPECT_NEAR(secondsToLevel(left, 0.4995f, true), c.attackSeconds, 0.002);
        const auto releaseFrom = left.size();
        v->isGated = false;
        rig.render(static_cast<int>(0.3 * 3000), &left);
        EXPECT_NEAR(secondsToLevel(left, 0.0005f, false, releaseFrom), c.releaseSeconds, 0.002);
        EXPECT_FALSE(v->isVoiceAssigned);
    }
}

// A voice started again after its rate moved (a dormant voice retriggered) times its envelopes
// at the new rate, though each envelope keeps the increment of the decay it ran before: at
// 96 kHz the same decay takes twice as long in the 48 kHz output, in plain and oversampled
// groups (whose 32-sample envelopes run at twice the voice's rate).
TEST(VoiceBlock, AVoiceStartedAgainAtANewRateTimesItsEnvelopesThere)
{
    for (const std::int16_t oversample : {0, 2})
    {
        SCOPED_TRACE(::testing::Message() << "oversample " << oversample);
        test::RenderRig rig;
        auto& zone = rig.addZone(0, test::makeDC(0.5f, 2, 96000), oversample);
        auto& eg = zone.egStorage[0];
        eg.attack = 0.f;
        eg.hold = 0.f;
        eg.decay = 0.5f; // 221.6 ms
        eg.sustain = 0.f;
        // From the block that reaches the peak to the decay's half level.
        const auto halfTime = [](const std::vector<float>& x)
        {
            const auto peak = std::find_if(x.begin(), x.end(), [](float y) { return y > 0.45f; });
            return peak == x.end() ? -1.0
                                   : secondsToLevel(x, 0.25f, false,
                                                    static_cast<std::size_t>(peak - x.begin()));
        };
        auto* v = rig.play(zone);
        ASSERT_NE(v, nullptr);
        std::vector<float> first;
        rig.render(static_cast<int>(0.3 * 3000), &first);
        const double firstHalf = halfTime(first);
        ASSERT_GT(firstHalf, 0.05);
        v->setSampleRate(96000.0);
        v->isDormant = true;
        rig.e.playback->responder.restartVoiceOnKey(v, 0, 0, 60);
        std::vector<float> again;
        rig.render(static_cast<int>(0.6 * 3000), &again);
        EXPECT_NEAR(halfTime(again), 2.0 * firstHalf, 0.002);
    }
}

TEST(VoiceBlock, VariantGainAndPanAndTheMappingPanPlaceTheSignal)
{
    struct Case
    {
        int channels;
        float variantPan;
        float variantAmplitude;
        float mappingPan;
        float left;
        float right;
    };
    constexpr float s90 = 1.0045249f; // the fifth-order sine at pi/2
    const Case cases[] = {
        {1, 0.f, 1.f, 0.f, 0.35355f, 0.35355f},           // centred mono: -3 dB on both sides
        {1, 0.0005f, 1.f, 0.f, 0.35355f, 0.35355f},       // within 0.001 counts as centred
        {1, -1.f, 1.f, 0.f, 0.5f * s90, 0.f},             // mono panned hard left
        {2, 1.f, 1.f, 0.f, 0.f, 0.5f * 1.4142135f * s90}, // stereo balance hard right
        {2, 0.f, 0.5f, 0.f, 0.0625f, 0.0625f},            // amplitude is a cube law
        {1, 0.f, 1.f, 1.f, 0.f, 0.5f * s90},              // mono through the mapping pan
        {2, 0.f, 1.f, -1.f, 0.5f * 1.4142135f * s90, 0.f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "channels " << c.channels << " pan " << c.variantPan << " amplitude "
                     << c.variantAmplitude << " mapping " << c.mappingPan);
        test::RenderRig rig;
        auto& zone = rig.addZone(0, test::makeDC(0.5f, c.channels, 48000));
        auto& variant = zone.variantData.variants[0];
        variant.pan = c.variantPan;
        variant.amplitude = c.variantAmplitude;
        zone.mapping.pan = c.mappingPan;
        ASSERT_NE(rig.play(zone), nullptr);
        std::vector<float> left;
        std::vector<float> right;
        rig.render(20, &left, &right);
        EXPECT_NEAR(left.back(), c.left, 1e-4f);
        EXPECT_NEAR(right.back(), c.right, 1e-4f);
    }
}

TEST(VoiceBlock, ZoneProcessorsShapeTheVoiceAlongTheRoutingPathAndEndWithIt)
{
    GainTypeScope<test::MonoPath::none> scope;
    struct Case
    {
        std::int16_t routing;
        std::int16_t oversample;
        float expected; // slots 0 and 1 at gains 2 and 3 on a 0.25 signal
    };
    const Case cases[] = {{0, 0, 1.5f}, {0, 2, 1.5f}, {3, 0, 0.625f}, {6, 0, 0.25f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "routing " << c.routing << " oversample " << c.oversample);
        test::RenderRig rig;
        auto& zone = rig.addZone(0, test::makeDC(0.25f, 2, 48000), c.oversample);
        setGainSlot(zone, 0, 2.f);
        setGainSlot(zone, 1, 3.f);
        zone.outputInfo.procRouting = c.routing;
        auto* v = rig.play(zone);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(test::liveTestProcessors.load(), 2);
        std::vector<float> left;
        rig.render(40, &left);
        EXPECT_NEAR(left.back(), c.expected, 1e-3f);
        rig.e.playback->responder.fadeOutVoice(v);
        rig.render(40);
        EXPECT_FALSE(v->isVoiceAssigned);
        EXPECT_EQ(test::liveTestProcessors.load(), 0);
    }
}

TEST(VoiceBlock, ASlotEditReachesPlayingVoicesAtTheNextBlock)
{
    GainTypeScope<test::MonoPath::none> scope;
    test::RenderRig rig;
    auto& zone = rig.addZone(0, test::makeDC(0.25f, 2, 48000));
    setGainSlot(zone, 0, 2.f);
    auto* v = rig.play(zone);
    ASSERT_NE(v, nullptr);
    rig.render(4);
    EXPECT_NEAR(rig.e.patch->busses.mainBus.output[0][15], 0.5f, 1e-4f);
    // Each edit moves the engine's tree generation, as an edit's audio half does.
    // Switched off: the processor stays built but the signal passes it.
    zone.processorStorage[0].isActive = false;
    rig.e.markTreeChanged();
    rig.render(1);
    EXPECT_NEAR(rig.e.patch->busses.mainBus.output[0][15], 0.25f, 1e-4f);
    EXPECT_EQ(test::liveTestProcessors.load(), 1);
    // A type change rebuilds the slot; type 0 empties it.
    zone.processorStorage[0].isActive = true;
    zone.processorStorage[0].type = 0;
    rig.e.markTreeChanged();
    rig.render(1);
    EXPECT_EQ(test::liveTestProcessors.load(), 0);
    setGainSlot(zone, 1, 4.f);
    rig.e.markTreeChanged();
    rig.render(3);
    EXPECT_EQ(test::liveTestProcessors.load(), 1);
    EXPECT_NEAR(rig.e.patch->busses.mainBus.output[0][15], 1.f, 1e-4f);
}

TEST(VoiceBlock, AVoiceWithProcessorsSoundsOnAfterItsSampleUntilItsEnvelopeEnds)
{
    GainTypeScope<test::MonoPath::none> scope;
    for (bool withProcessor : {false, true})
    {
        SCOPED_TRACE(withProcessor);
        test::RenderRig rig;
        auto& zone = rig.addZone(0, test::makeDC(0.25f, 2, 160));
        if (withProcessor)
            setGainSlot(zone, 0, 1.f);
        auto* v = rig.play(zone);
        rig.render(20);
        EXPECT_EQ(v->isVoiceAssigned, withProcessor);
        v->isGated = false;
        zone.egStorage[0].release = 0.f;
        rig.e.markTreeChanged(); // as the edit's audio half does
        rig.render(2);
        EXPECT_FALSE(v->isVoiceAssigned);
    }
}

TEST(VoiceBlock, AVoiceWhoseSampleEndedEndsOnceItsFilterHoldsNothing)
{
    // Processor type 1 is the state-variable filter, which can tell when its memory is empty
    // (silence in then gives exact zeros out). On a silent sample it never fills: the voice
    // ends with its sample though its envelope holds, where a processor that cannot tell keeps
    // it playing until its envelope ends (above).
    test::RenderRig rig;
    auto& zone = rig.addZone(0, test::makeDC(0.f, 1, 480));
    auto& st = zone.processorStorage[0];
    st.type = 1;
    st.isActive = true;
    st.mix = 1.f;
    st.outputLevel = unityLevel;
    auto* v = rig.play(zone);
    rig.render(20);
    EXPECT_TRUE(v->isVoiceAssigned);
    EXPECT_TRUE(v->renderState.hasProcessors());
    rig.render(12);
    EXPECT_FALSE(v->isVoiceAssigned);
    EXPECT_TRUE(v->isGated);
}

TEST(VoiceBlock, AnOversampledOneShotVoiceEndsOnceItsFilterAndDecimatorRest)
{
    // A 0.1 s sine played three octaves up, through the state-variable filter, in a group that
    // lets the voice oversample its generator (which it does at that step): with the key held,
    // the voice ends once the filter and the decimator ring out. Denormals are not flushed in
    // the test, as under an emulator that ignores the flag: the decimator's state then circles
    // below the smallest normal float, which is rest all the same.
    ASSERT_EQ(_mm_getcsr() & 0x8040u, 0u);
    test::RenderRig rig;
    auto& zone = rig.addZone(0, test::makeSine(331.0, 0.5f, 1, 0.1), 1);
    zone.mapping.keyboardRange = {0, 127, 0, 0};
    auto& st = zone.processorStorage[0];
    st.type = 1;
    st.isActive = true;
    st.mix = 1.f;
    st.outputLevel = unityLevel;
    auto* v = rig.play(zone, 96);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->generatorOversampled);
    std::vector<float> left;
    rig.render(20, &left);
    EXPECT_TRUE(v->isVoiceAssigned);
    EXPECT_GT(test::rms(left), 1e-3);
    // The sample ends after 0.0125 s at eight times its speed; a second is ample for the ring.
    rig.render(3000);
    EXPECT_FALSE(v->isVoiceAssigned);
    EXPECT_TRUE(v->isGated);
}

TEST(VoiceBlock, TheGateModeDecidesWhatHoldsTheAmplitudeEnvelope)
{
    GainTypeScope<test::MonoPath::none> scope;
    struct Case
    {
        std::int32_t gateMode;
        bool releaseTriggered;
        bool playing; // after 0.5 s with the key held and a 0.1 s sample
    };
    const Case cases[] = {
        {0, false, true},  // the key holds it
        {1, false, false}, // the key, but only until the sustain
        {2, false, false}, // one shot: attack, decay, release
        {3, false, false}, // as long as the sample plays
        {0, true, false},  // a release-triggered voice follows its sample
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << c.gateMode << " release-triggered " << c.releaseTriggered);
        test::RenderRig rig;
        auto& zone = rig.addZone(0, test::makeDC(0.25f, 2, 4800));
        setGainSlot(zone, 0, 1.f); // keeps the voice alive after its sample
        auto& aeg = zone.egStorage[0];
        aeg.gateMode = static_cast<modulation::modulators::AdsrStorage::GateMode>(c.gateMode);
        aeg.decay = 0.25f;
        aeg.sustain = 0.5f;
        aeg.release = 0.25f;
        auto* v = rig.play(zone);
        v->isReleaseTriggered = c.releaseTriggered;
        rig.render(1500);
        EXPECT_EQ(v->isVoiceAssigned, c.playing);
    }
}

TEST(VoiceBlock, ARetriggerRestartsTheAmplitudeEnvelopeFromItsLevelInBothForms)
{
    for (std::int16_t oversample : {0, 2})
    {
        SCOPED_TRACE(oversample);
        test::RenderRig rig;
        auto& zone = rig.addZone(0, test::makeDC(0.5f, 2, 96000), oversample);
        zone.egStorage[0].attack = 0.25f; // 19.1 ms
        zone.egStorage[0].release = 0.5f; // 221.6 ms
        auto* v = rig.play(zone);
        rig.render(100);
        v->isGated = false;
        std::vector<float> left;
        rig.render(150, &left); // 50 ms into the release
        const float released = left.back();
        ASSERT_LT(released, 0.45f);
        ASSERT_GT(released, 0.1f);
        v->isGated = true;
        v->envelopeRestartPending = true;
        left.clear();
        rig.render(100, &left);
        // It rises from where it was, not from 0, and is back at full level after the attack.
        EXPECT_GT(left.front(), released * 0.9f);
        EXPECT_NEAR(left.back(), 0.5f, 1e-3f);
    }
}

// EG2 on the zone level (+12 dB at full envelope), read as the level against the same voice
// without the row: its attack and release follow the time law in plain and oversampled voices
// alike (the oversampled voice runs its 32-sample form beside the 16-sample one).
TEST(VoiceBlock, AFurtherEnvelopeKeepsItsStageTimesInBothForms)
{
    using modulation::shared::fourCharCode;
    struct Case
    {
        std::int16_t oversample;
        float attack, release;
        double attackSeconds, releaseSeconds; // to half of the envelope's rise and fall
    };
    const Case cases[] = {{0, 0.5f, 0.5f, 0.1108, 0.1108},
                          {2, 0.5f, 0.5f, 0.1108, 0.1108},
                          {2, 0.25f, 0.75f, 0.009574, 1.1812}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "oversample " << c.oversample << " attack " << c.attack);
        const auto holdBlocks = static_cast<int>(c.attackSeconds * 3 * 3000) + 30;
        const auto releaseBlocks = static_cast<int>(c.releaseSeconds * 1.5 * 3000);
        auto render = [&](bool withRow, bool& statesAgree)
        {
            test::RenderRig rig;
            auto& zone = rig.addZone(0, test::makeDC(0.25f, 2, 5 * 48000), c.oversample);
            zone.egStorage[0].release = 1.f; // the voice sounds on through EG2's release
            auto& eg2 = zone.egStorage[1];
            eg2.attack = c.attack;
            eg2.decay = 0.f;
            eg2.sustain = 1.f;
            eg2.release = c.release;
            eg2.aShape = eg2.dShape = eg2.rShape = 0.f;
            auto& r = zone.routingTable.routes[0];
            r.source = {fourCharCode("zneg"), fourCharCode("eg2 "), 0};
            r.target = {fourCharCode("zmap"), fourCharCode("ampl"), 0};
            r.depth = withRow ? 12.f / 72.f : 0.f;
            zone.onRoutingChanged();
            zone.mapping.keyboardRange = {0, 127, 0, 0};
            rig.e.noteOn(0, 0, 60, -1, 1.0, 0.f);
            std::vector<float> left;
            const auto* v = zone.activeVoiceCount > 0 ? zone.voiceWeakPointers[0] : nullptr;
            if (!v)
                return left;
            rig.render(holdBlocks, &left);
            const auto& st = v->renderState;
            statesAgree = c.oversample != 2 ||
                          (st.envelopes32[1].stage == st.envelopes[1].stage &&
                           std::fabs(st.envelopes32[1].output - st.envelopes[1].output) < 1e-4f);
            rig.e.noteOff(0, 0, 60, -1, 0.f);
            rig.render(releaseBlocks, &left);
            return left;
        };
        bool agree{false}, unused{false};
        const auto modulated = render(true, agree);
        const auto plain = render(false, unused);
        ASSERT_EQ(modulated.size(), plain.size());
        ASSERT_FALSE(plain.empty());
        EXPECT_TRUE(agree) << "the 32-sample form ran beside the 16-sample one";
        // The envelope's value per sample, from the level difference in decibels.
        std::vector<float> eg(plain.size());
        for (std::size_t i = 0; i < eg.size(); ++i)
            eg[i] = plain[i] > 1e-6f ? 20.f * std::log10(modulated[i] / plain[i]) / 12.f : 0.f;
        const auto releaseFrom = static_cast<std::size_t>(holdBlocks) * engine::blockSize;
        EXPECT_NEAR(eg[releaseFrom - 1], 1.f, 1e-3f);
        // Within two blocks (the row is read once per block and ramps over the next one).
        const double tolerance = 0.0007 + 0.005 * c.releaseSeconds;
        EXPECT_NEAR(secondsToLevel(eg, 0.5f, true), c.attackSeconds, 0.0007);
        EXPECT_NEAR(secondsToLevel(eg, 0.5f, false, releaseFrom), c.releaseSeconds, tolerance);
    }
}

TEST(VoiceBlock, AStolenVoiceFadesOutWithoutAClick)
{
    for (std::int16_t oversample : {0, 2})
    {
        SCOPED_TRACE(oversample);
        test::RenderRig rig;
        auto& zone = rig.addZone(0, test::makeDC(1.f, 2, 96000), oversample);
        auto* v = rig.play(zone);
        std::vector<float> left;
        rig.render(30, &left);
        ASSERT_NEAR(left.back(), 1.f, 1e-3f);
        const auto from = left.size();
        rig.e.playback->responder.fadeOutVoice(v);
        rig.render(40, &left);
        EXPECT_FALSE(v->isVoiceAssigned);
        // The gain ramps to silence: no step between two samples is larger than a smooth fade
        // over the fade's blocks would take, and the sound reaches silence before it stops.
        float largestStep{0.f};
        std::size_t lastSound{from};
        for (std::size_t i = from; i < left.size(); ++i)
        {
            largestStep = std::max(largestStep, std::fabs(left[i] - left[i - 1]));
            if (std::fabs(left[i]) > 0.f)
                lastSound = i;
        }
        EXPECT_LT(largestStep, 0.03f);
        EXPECT_LT(20.0 * std::log10(std::max(1e-12f, std::fabs(left[lastSound]))), -60.0);
        EXPECT_EQ(left.back(), 0.f);
    }
}

TEST(VoiceBlock, TheFollowerTracksTheBlockPeakWithItsGain)
{
    dsp::initializeDbTable();
    modulation::modulators::EnvFollowerStorage st;
    st.attack = 0.f;
    st.release = 0.2f;
    st.gain = 0.f;
    modulation::modulators::EnvelopeFollower f;
    f.start(&st, 48000.0);
    float square[16];
    for (int k = 0; k < 16; ++k)
        square[k] = (k / 4) % 2 ? -1.f : 1.f;
    for (int b = 0; b < 10; ++b)
        f.followMono<16>(square);
    EXPECT_NEAR(f.outputs[0], 1.f, 1e-6f);
    EXPECT_EQ(f.outputs[1], 0.f);
    // +6 dB doubles what it reports; silence falls away with the release time.
    st.gain = 6.0206f;
    f.followMono<16>(square);
    EXPECT_NEAR(f.outputs[0], 2.f, 1e-3f);
    const float silence[16]{};
    for (int b = 0; b < 600; ++b) // 0.2 s
        f.followMono<16>(silence);
    EXPECT_NEAR(f.outputs[0], 2.f * std::exp(-1.f), 0.02f);
}

// Out of the optimiser's sight, so that an allocation and its free are not folded away.
void* volatile keptPointer{nullptr};

TEST(AudioThreadCounter, CountsEveryAllocationAndLockKindOnTheMarkedThreadOnly)
{
#if KLVN_TEST_WRAPS_LIBC
    std::mutex mutex;
    std::shared_mutex shared;
    std::condition_variable condition;
    struct alignas(64) Wide
    {
        float lanes[16];
    };
    auto exercise = [&]
    {
        keptPointer = std::malloc(24);
        keptPointer = std::realloc(keptPointer, 48);
        std::free(keptPointer);
        keptPointer = std::calloc(4, 8);
        std::free(keptPointer);
        keptPointer = std::aligned_alloc(64, 128);
        std::free(keptPointer);
        Wide* w = new Wide;
        keptPointer = w;
        delete w;
        {
            std::lock_guard<std::mutex> hold(mutex);
        }
        if (mutex.try_lock())
            mutex.unlock();
        {
            std::shared_lock<std::shared_mutex> read(shared);
        }
        {
            std::unique_lock<std::shared_mutex> write(shared);
        }
        std::unique_lock<std::mutex> wait(mutex);
        condition.wait_for(wait, std::chrono::microseconds(1));
    };
    const int allocations = test::audioAllocations.load();
    const int frees = test::audioFrees.load();
    const int locks = test::audioLocks.load();
    std::thread([&] { exercise(); }).join();
    EXPECT_EQ(test::audioAllocations.load(), allocations) << "an unmarked thread counts nothing";
    EXPECT_EQ(test::audioLocks.load(), locks);
    {
        test::AudioScope audio;
        exercise();
    }
    EXPECT_EQ(test::audioAllocations.load() - allocations, 5); // malloc realloc calloc aligned new
    EXPECT_EQ(test::audioFrees.load() - frees, 4);
    // lock, trylock, shared lock, exclusive lock, the waiter's lock and its timed wait.
    EXPECT_EQ(test::audioLocks.load() - locks, 6);
#else
    GTEST_SKIP() << "the sanitizer runtime owns the allocator and the locks";
#endif
}

TEST(VoiceBlock, RenderingNotesWithProcessorsAllocatesNothing)
{
    GainTypeScope<test::MonoPath::keepsMono> scope;
    test::RenderRig rig;
    auto& zone = rig.addZone(0, test::makeSine(440.0, 0.5f, 1, 1.0), 2);
    setGainSlot(zone, 0, 2.f);
    setGainSlot(zone, 2, 0.5f, 0.5f);
    zone.outputInfo.procRouting = 4;
    zone.egStorage[0].release = 0.1f;
    rig.render(4); // warm-up
    test::audioAllocations = 0;
    test::audioLocks = 0;
    {
        test::AudioScope audio;
        for (int n = 0; n < 8; ++n)
        {
            auto* v = rig.play(zone, static_cast<std::int16_t>(48 + n));
            rig.render(10);
            if (n % 2)
                rig.e.playback->responder.fadeOutVoice(v);
            else if (v)
                v->isGated = false;
        }
        rig.render(200);
    }
    EXPECT_EQ(test::audioAllocations.load(), 0);
    EXPECT_EQ(test::audioLocks.load(), 0);
    EXPECT_EQ(test::liveTestProcessors.load(), 0);
}
} // namespace voice_block_test
