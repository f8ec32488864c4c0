// A host note handed to the process call is heard: the real engine as the call's target, one
// zone over a sine generated in memory, the main output measured for level and pitch at three
// engine rates and four host block patterns, the release against the envelope's law, and sixteen
// parts answering sixteen MIDI channels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "front_test_support.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "client/EngineServicesFactory.h"
#include "sample/Sample.h"

namespace
{
/// Levels a test sets on the sine zone, its group and its part.
struct ZoneLevels
{
    float mappingDb{0.f};    // the zone's mapping level in dB
    float outputLevel{1.f};  // the zone's linear output level
    float partLevel{1.f};    // the part's level (its gain is the cube)
    float releaseTime{0.5f}; // the amplitude envelope's normalised release time
};

struct HostNoteRig
{
    explicit HostNoteRig(double rate = 48000.0, const ZoneLevels& levels = {}, bool sine = true)
    {
        engine->messageController->stop();
        engine->messageController->hostEventsEnabled.store(true);
        engine->setSampleRate(rate);
        if (!sine)
            return;

        auto s = std::make_shared<klvn::sample::Sample>();
        s->frameCount = 96000;
        s->channels = 1;
        s->sampleRate = 48000;
        s->allocateFloatChannel(0, s->frameCount);
        for (std::uint32_t i = 0; i < s->frameCount; ++i)
            s->getFloatChannelData(0)[i] =
                0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * i / 48000.0));

        auto& zone = addZone(0, 69, std::move(s));
        zone.mapping.amplitude = levels.mappingDb;
        zone.outputInfo.amplitude = levels.outputLevel;
        zone.egStorage[0].release = levels.releaseTime;
        engine->patch->parts[0]->configuration.level = levels.partLevel;
        engine->markTreeChanged();
        engine->onPartConfigurationUpdated();
    }

    /// A zone over the whole keyboard playing `sample`, in a new group of part `p`.
    klvn::engine::Zone& addZone(std::size_t p, std::int16_t rootKey,
                                std::shared_ptr<klvn::sample::Sample> sample)
    {
        auto& part = *engine->patch->parts[p];
        part.configuration.active = true;
        auto group = std::make_unique<klvn::engine::Group>();
        auto zone = klvn::test::sampledZone(0, 127, rootKey, std::move(sample));
        auto& z = *zone;
        group->addZone(std::move(zone));
        part.addGroup(std::move(group));
        return z;
    }

    /// One host buffer of `frames`; appends the main output's left channel.
    void process(std::uint32_t frames, const klvn::test::EventList& in, std::vector<float>& left)
    {
        klvn::test::HostBuffers buffers(frames);
        frontState.process(*engine, *engine, buffers, in);
        left.insert(left.end(), buffers.samples[0].begin(), buffers.samples[0].end());
    }

    std::unique_ptr<klvn::engine::Engine> engine{
        std::make_unique<klvn::engine::Engine>(klvn::messaging::client::makeEngineServices())};
    klvn::test::FrontState frontState;
};

double hostNoteRms(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double s{0.0};
    for (std::size_t i = from; i < to; ++i)
        s += static_cast<double>(x[i]) * x[i];
    return std::sqrt(s / static_cast<double>(to - from));
}

double hostNoteFrequency(const std::vector<float>& x, std::size_t from, std::size_t to,
                         double rate = 48000.0)
{
    double first{-1.0}, last{-1.0};
    int crossings{0};
    for (std::size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.f && x[i] >= 0.f)
        {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    return crossings > 0 ? rate * crossings / (last - first) : 0.0;
}

TEST(HostNoteRender, AHostNoteThroughTheProcessCallIsHeardAtItsPitchUntilReleased)
{
    HostNoteRig rig;
    std::vector<float> left;
    klvn::test::EventList on;
    on.noteOn(100, 69);
    rig.process(512, on, left);
    for (int b = 0; b < 20; ++b)
        rig.process(480, {}, left);
    EXPECT_LT(hostNoteRms(left, 0, 96), 1e-6) << "silent before the note's frame";
    EXPECT_GT(hostNoteRms(left, 2000, left.size()), 0.05);
    EXPECT_NEAR(hostNoteFrequency(left, 2000, left.size()), 440.0, 1.0);

    klvn::test::EventList off;
    off.noteOff(0, 69);
    rig.process(480, off, left);
    const auto released = left.size();
    for (int b = 0; b < 100; ++b)
        rig.process(480, {}, left);
    EXPECT_LT(hostNoteRms(left, left.size() - 4800, left.size()), 1e-4);
    EXPECT_GT(released, 0u);
}

/// The free-running envelope time law, in seconds, for a normalised time.
double envelopeLawSeconds(double x)
{
    return 2.0 * (std::exp(9.4335641860962 * x) - 1.0) / 1000.0;
}

/// Host buffer sizes: a fixed size, or (0) seeded random sizes of 1 to 700 frames.
struct BlockPattern
{
    explicit BlockPattern(std::uint32_t fixed) : fixed(fixed) {}
    std::uint32_t next() { return fixed > 0 ? fixed : sizes(random); }
    std::uint32_t fixed;
    std::mt19937 random{7};
    std::uniform_int_distribution<std::uint32_t> sizes{1, 700};
};

TEST(HostNoteRender, TheRootKeySoundsAtTheSamplePitchAndTheLevelLawAtEveryRateAndBlockSize)
{
    // A 440 Hz sine at 0.5 recorded at 48 kHz, played at its root key with velocity 0.8.
    const ZoneLevels levels{-6.f, 0.9f, 0.8f};
    const double velocityGain = 0.6 * 0.8 + (1.0 - 0.6); // the group's default sensitivity 0.6
    const double voiceGain = std::pow(velocityGain * levels.outputLevel, 3.0);
    const double monoToStereo = std::sqrt(0.5); // a mono voice is panned centre at -3 dB
    const double expectedRms = 0.5 / std::sqrt(2.0) * std::pow(10.0, levels.mappingDb / 20.0) *
                               voiceGain * monoToStereo * std::pow(levels.partLevel, 3.0);
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const std::uint32_t block : {1u, 16u, 333u, 0u})
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, host block " << block);
            HostNoteRig rig(rate, levels);
            BlockPattern pattern(block);
            std::vector<float> left;
            klvn::test::EventList on;
            on.noteOn(0, 69);
            rig.process(pattern.next(), on, left);
            const auto total = static_cast<std::size_t>(rate * 1.5);
            while (left.size() < total)
                rig.process(pattern.next(), {}, left);
            const auto from = static_cast<std::size_t>(rate * 0.2);
            const double f = hostNoteFrequency(left, from, left.size(), rate);
            EXPECT_NEAR(1200.0 * std::log2(f / 440.0), 0.0, 0.1) << f << " Hz";
            EXPECT_NEAR(hostNoteRms(left, from, left.size()), expectedRms, expectedRms * 2e-3);
        }
}

TEST(HostNoteRender, ANoteOffReleasesAlongTheAmplitudeEnvelopeLaw)
{
    // Release 0.5 is about 222 ms, 0.6 about 574 ms; with the default straight shape the level
    // falls linearly.
    for (const float release : {0.5f, 0.6f})
    {
        SCOPED_TRACE(release);
        ZoneLevels levels;
        levels.releaseTime = release;
        HostNoteRig rig(48000.0, levels);
        BlockPattern pattern(333);
        std::vector<float> left;
        klvn::test::EventList on;
        on.noteOn(0, 69);
        rig.process(480, on, left);
        while (left.size() < 24000)
            rig.process(pattern.next(), {}, left);
        // 1200 frames are eleven periods of the 440 Hz sine, so a window's RMS carries no ripple.
        constexpr std::size_t window = 1200;
        const double held = hostNoteRms(left, left.size() - window, left.size());
        klvn::test::EventList off;
        off.noteOff(0, 69);
        const auto releasedAt = left.size();
        const double seconds = envelopeLawSeconds(release);
        rig.process(pattern.next(), off, left);
        while (left.size() < releasedAt + static_cast<std::size_t>(48000.0 * (seconds + 0.2)))
            rig.process(pattern.next(), {}, left);
        for (const double at : {0.25, 0.5, 0.75})
        {
            // The RMS over a window of a linearly falling level L at its centre, falling by d
            // across it, is sqrt(L^2 + d^2 / 12).
            const double d = static_cast<double>(window) / (48000.0 * seconds);
            const double level = 1.0 - at;
            const auto centre = releasedAt + static_cast<std::size_t>(48000.0 * seconds * at);
            EXPECT_NEAR(hostNoteRms(left, centre - window / 2, centre + window / 2) / held,
                        std::sqrt(level * level + d * d / 12.0), 0.005)
                << "at " << at << " of the release";
        }
        const auto end = releasedAt + static_cast<std::size_t>(48000.0 * seconds) + 64;
        EXPECT_LT(hostNoteRms(left, end, end + window), 1e-5 * held) << "silent once released";
        EXPECT_GT(hostNoteRms(left, end - 2 * window, end - window), 0.01 * held)
            << "still sounding shortly before the release time";
    }
}

TEST(HostNoteRender, SixteenPartsOnSixteenChannelsPlayAloneAndTogether)
{
    // Part p listens to channel p and plays a stereo constant of 0.01 (p + 1) at full velocity,
    // so each channel alone gives exactly its own part's level and all of them the sum.
    auto render = [](int onlyChannel)
    {
        HostNoteRig rig(48000.0, {}, false);
        for (std::size_t p = 0; p < 16; ++p)
        {
            auto s = std::make_shared<klvn::sample::Sample>();
            s->frameCount = 96000;
            s->channels = 2;
            s->sampleRate = 48000;
            s->allocateFloatChannel(0, s->frameCount);
            s->allocateFloatChannel(1, s->frameCount);
            const float value = 0.01f * static_cast<float>(p + 1);
            std::fill_n(s->getFloatChannelData(0), s->frameCount, value);
            std::fill_n(s->getFloatChannelData(1), s->frameCount, value);
            rig.addZone(p, 60, std::move(s));
            rig.engine->patch->parts[p]->configuration.channel = static_cast<std::int16_t>(p);
        }
        rig.engine->markTreeChanged();
        rig.engine->onPartConfigurationUpdated();
        klvn::test::EventList on;
        for (int c = 0; c < 16; ++c)
            if (onlyChannel < 0 || onlyChannel == c)
                on.midi(0, static_cast<std::uint8_t>(0x90 | c), 60, 127);
        std::vector<float> left;
        rig.process(256, on, left);
        for (int b = 0; b < 20; ++b)
            rig.process(256, {}, left);
        return left.back();
    };
    for (int c = 0; c < 16; ++c)
        EXPECT_NEAR(render(c), 0.01f * static_cast<float>(c + 1), 1e-5f) << "channel " << c;
    EXPECT_NEAR(render(-1), 0.01f * 136.f, 1e-4f);
}
} // namespace
