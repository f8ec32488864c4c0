// The synth core: what a fresh engine holds, and the settings with their checks and clamps.
#include "SynthTestSupport.h"

#include "tamsel/buffers/BufferPool.h"
#include "tamsel/dsp/BeatClock.h"
#include "tamsel/dsp/Tuning.h"
#include "tamsel/files/FilePool.h"
#include "tamsel/midi/MidiState.h"

#include <cmath>
#include <limits>

namespace synth_test
{
namespace
{
using sfz::Synth;

// These start values are what other tests calculate with, such as 48 kHz for the playhead
// threshold and 64 voices for the rebuild check.
TEST(SynthCore, FreshEngineHoldsItsStartState)
{
    Engine engine;
    auto& impl = engine.impl();
    EXPECT_EQ(impl.numVoices, 64);
    EXPECT_EQ(impl.voiceManager.size(), 64u);
    EXPECT_EQ(engine.synth->getSampleRate(), 48000.0f);
    EXPECT_EQ(engine.synth->getSamplesPerBlock(), 1024);
    EXPECT_FLOAT_EQ(engine.synth->getVolume(), -7.35f);

    // Before any load there is one output with just its main bus, which passes its signal on at
    // full gain.
    ASSERT_EQ(impl.effectBuses.size(), 1u);
    ASSERT_EQ(impl.effectBuses[0].size(), 1u);
    ASSERT_NE(impl.effectBuses[0][0], nullptr);
    EXPECT_EQ(impl.effectBuses[0][0]->getGainToMain(), 1.0f);
    EXPECT_EQ(impl.effectBuses[0][0]->getInputs().getNumFrames(), 1024u);

    const auto& midiState = impl.resources.getMidiState();
    // Controllers 7, 10 and 11 start at values of their own; controller 1 stands for the rest,
    // which start at 0.
    EXPECT_FLOAT_EQ(midiState.controllerValue(7), 100.0f / 127.0f);
    EXPECT_FLOAT_EQ(midiState.controllerValue(10), 0.5f);
    EXPECT_FLOAT_EQ(midiState.controllerValue(11), 1.0f);
    EXPECT_FLOAT_EQ(midiState.controllerValue(1), 0.0f);
    EXPECT_FLOAT_EQ(impl.defaultCCValues[7], 100.0f / 127.0f);

    const std::vector<std::pair<std::uint16_t, std::string>> labels{
        {7, "Volume"}, {10, "Pan"}, {11, "Expression"}};
    EXPECT_EQ(impl.ccLabels, labels);
    EXPECT_TRUE(impl.layers.empty());
    EXPECT_EQ(impl.numOutputs, 1u);
}

// Mode 0 sets the live quality and mode 1 the freewheeling one. Any other mode fails a check and
// changes neither.
TEST(SynthCore, QualitiesAreCheckedClampedAndStoredPerMode)
{
    struct Case
    {
        // live and freewheeling are the values expected after the call. check is the condition
        // text in the log, or null when the call must stay silent.
        bool oscillator;
        int mode;
        int quality;
        int live;
        int freewheeling;
        const char* check;
    };
    // Untouched settings show their defaults: 2 and 10 for samples, 1 and 3 for oscillators.
    // Quality 12 is reported and stored as 10, which equals the default, so the next case with 4
    // proves that mode 1 really stores.
    const Case cases[] = {
        {false, 0, 5, 5, 10, nullptr},
        {false, 1, 12, 2, 10, "quality >= 0 && quality <= 10"},
        {false, 1, 4, 2, 4, nullptr},
        {false, 0, -3, 0, 10, "quality >= 0 && quality <= 10"},
        {false, 2, 4, 2, 10, "false"},
        {true, 0, 2, 2, 3, nullptr},
        {true, 1, 7, 1, 3, "quality >= 0 && quality <= 3"},
        {true, -1, 1, 1, 3, "false"},
    };
    for (const auto& c : cases)
    {
        Engine engine;
        const auto log = captureLog(
            [&]
            {
                if (c.oscillator)
                    engine.synth->setOscillatorQuality(c.mode, c.quality);
                else
                    engine.synth->setSampleQuality(c.mode, c.quality);
            });
        const auto& config = engine.impl().resources.getSynthConfig();
        const int live = c.oscillator ? config.liveOscillatorQuality : config.liveSampleQuality;
        const int freewheeling =
            c.oscillator ? config.freewheelingOscillatorQuality : config.freewheelingSampleQuality;
        // The cases have no name, so the trace prints their inputs with a failure.
        SCOPED_TRACE(testing::Message() << c.oscillator << " " << c.mode << " " << c.quality);
        EXPECT_EQ(live, c.live);
        EXPECT_EQ(freewheeling, c.freewheeling);
        if (c.check == nullptr)
            EXPECT_EQ(log, "");
        else
            EXPECT_EQ(countLines(log, std::string("Check failed: ") + c.check), 1) << log;
    }
}

TEST(SynthCore, FreewheelingIsLoggedOnChangeOnly)
{
    Engine engine;
    const auto log = captureLog(
        [&]
        {
            engine.synth->enableFreewheeling();
            engine.synth->enableFreewheeling();
            engine.synth->disableFreewheeling();
            engine.synth->disableFreewheeling();
        });
    // Four calls give two lines, since a repeated call finds the state already set.
    EXPECT_EQ(log, "Enabling freewheeling\nDisabling freewheeling\n");
    EXPECT_FALSE(engine.impl().resources.getSynthConfig().freewheeling);
}

TEST(SynthCore, VolumeIsClampedToItsRange)
{
    Engine engine;
    // NaN has its own case because it compares false with both limits, so a plain clamp would let
    // it through. Here it must end at the lowest volume.
    const std::pair<float, float> cases[] = {
        {60.0f, 48.0f},
        {-200.0f, -144.0f},
        {-3.5f, -3.5f},
        {std::numeric_limits<float>::quiet_NaN(), -144.0f},
    };
    for (const auto& [given, stored] : cases)
    {
        engine.synth->setVolume(given);
        EXPECT_EQ(engine.synth->getVolume(), stored) << given;
    }
}

TEST(SynthCore, VoiceCountRebuildsVoicesOnlyWhenItChanges)
{
    Engine engine;
    auto& impl = engine.impl();
    // Set before the rebuild, so that the new voices must take over 44100 and not the starting
    // 48000.
    engine.synth->setSampleRate(44100.0f);
    // The address tells whether the voices were rebuilt. It is compared while the count is still
    // 64 and not used after the count changes.
    const sfz::Voice* first = &impl.voiceManager[0];
    engine.synth->setNumVoices(64);
    EXPECT_EQ(&impl.voiceManager[0], first);

    engine.synth->setNumVoices(8);
    EXPECT_EQ(impl.numVoices, 8);
    ASSERT_EQ(impl.voiceManager.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
    {
        EXPECT_TRUE(impl.voiceManager[i].isFree());
        EXPECT_EQ(impl.voiceManager[i].getSampleRate(), 44100.0f);
    }
}

TEST(SynthCore, BlockSizeReachesVoicesResourcesAndBuses)
{
    Engine engine;
    auto& impl = engine.impl();
    // The fx1 effect gives output 0 a second bus, so the loop below covers more than the main bus.
    // No bus number is skipped, hence no null slot.
    ASSERT_TRUE(engine.load("<effect> bus=fx1 type=gain <region> sample=*sine"));

    engine.synth->setSamplesPerBlock(8192);
    EXPECT_EQ(impl.samplesPerBlock, 8192);
    EXPECT_EQ(impl.voiceManager[0].getSamplesPerBlock(), 8192);
    EXPECT_EQ(impl.resources.getBufferPool().getBlockSize(), 8192u);
    EXPECT_EQ(impl.resources.getMidiState().samplesPerBlock(), 8192);
    for (const auto& bus : impl.effectBuses[0])
    {
        ASSERT_NE(bus, nullptr);
        EXPECT_EQ(bus->getInputs().getNumFrames(), 8192u);
        EXPECT_EQ(bus->getOutputs().getNumFrames(), 8192u);
    }

    // A host that announces more than the engine renders at once does not stop it.
    const auto log = captureLog([&] { engine.synth->setSamplesPerBlock(20000); });
    // The check reports the oversized block once and execution goes on.
    EXPECT_EQ(countLines(log, "Check failed: samplesPerBlock <= config::maxBlockSize"), 1);
    EXPECT_EQ(impl.samplesPerBlock, 8192);
}

TEST(SynthCore, SampleRateReachesVoicesResourcesAndBuses)
{
    Engine engine;
    auto& impl = engine.impl();
    engine.synth->setSampleRate(96000.0f);
    EXPECT_EQ(impl.sampleRate, 96000.0f);
    // Index 63 is the last of the 64 voices, so the rate has to reach the end of the list.
    EXPECT_EQ(impl.voiceManager[63].getSampleRate(), 96000.0f);
    EXPECT_EQ(impl.resources.getMidiState().sampleRate(), 96000.0f);
    EXPECT_DOUBLE_EQ(impl.resources.getBeatClock().getSamplePeriod(), 1.0 / 96000.0);
}

TEST(SynthCore, StretchTuningIsCheckedAndRemovedAtZero)
{
    Engine engine;
    // A reference to the optional itself, so that both later calls are seen through it.
    auto& stretch = engine.impl().resources.getStretchTuning();
    // The ratio 1.5 is reported and then limited to 1, so the stored tuning equals the one made
    // for 1.0.
    const auto log = captureLog([&] { engine.synth->setStretchTuning(1.5f); });
    EXPECT_EQ(countLines(log, "Check failed: ratio >= 0.0f && ratio <= 1.0f"), 1);
    ASSERT_TRUE(stretch.has_value());
    EXPECT_EQ(*stretch, sfz::makeStretchTuning(1.0f));

    // Zero empties the optional; it does not store a tuning with ratio 0.
    engine.synth->setStretchTuning(0.0f);
    EXPECT_FALSE(stretch.has_value());
}

TEST(SynthCore, PlayheadMovesOnlyBeyondSixteenFramesOfBeats)
{
    Engine engine;
    auto& impl = engine.impl();
    // 120 beats per minute at 48 kHz: 16 frames are 16 * 2 / 48000 beats.
    const double sixteenFrames = 16.0 * 2.0 / 48000.0;
    // Sixteen frames are about 0.00067 beats. Half of that counts as jitter and leaves the flag
    // alone, while the jump to bar 2 sets it.
    engine.synth->timePosition(0, 0, sixteenFrames * 0.5);
    EXPECT_FALSE(impl.playheadMoved);
    engine.synth->timePosition(0, 2, 0.0);
    EXPECT_TRUE(impl.playheadMoved);
}

TEST(SynthCore, AllSoundOffKeepsTheInstrument)
{
    Engine engine;
    ASSERT_TRUE(engine.load("<group> group=2 polyphony=3 <region> sample=*sine"));
    engine.synth->allSoundOff();
    EXPECT_EQ(engine.numRegions(), 1u);
    // The group is looked up by its number, and the limit of 3 shows that its settings were not
    // reset along with the voices.
    const auto* group = engine.impl().voiceManager.getPolyphonyGroup(2);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getPolyphonyLimit(), 3);
}
} // namespace
} // namespace synth_test
