// Playing an instrument through the engine: notes, controllers, pedals and switches are sent to
// a Synth over generated WAV samples, and the rendered audio is measured for pitch, level and
// onset.
#include "SynthTestSupport.h"

#include "tamsel/midi/MidiState.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{
using synth_test::TempDir;

constexpr int sampleRate = 48000;
constexpr int blockSize = 256;
/// 128 frames per cycle, so a one-second sample holds whole cycles and loops without a seam.
constexpr double baseFrequency = 375.0;

struct Rendered
{
    std::vector<float> left;
    std::vector<float> right;
};

/// A mono 16-bit sine sample of `frames` frames.
audio_test::ByteVector sineWav(double frequency, std::size_t frames = sampleRate)
{
    return audio_test::wav16(1, sampleRate, audio_test::sine16(frames, 1, frequency, sampleRate));
}

class Player
{
  public:
    Player()
    {
        synth.setSampleRate(static_cast<float>(sampleRate));
        synth.setSamplesPerBlock(blockSize);
        synth.setVolume(0.0f);
        // Offline rendering: every block waits for the sample data its voices stream, so the
        // audio does not depend on the loader threads' timing.
        (void)synth_test::captureLog([this] { synth.enableFreewheeling(); });
    }

    void writeSample(const std::string& name, const audio_test::ByteVector& bytes)
    {
        dir.write(name, bytes);
    }

    void load(const std::string& text)
    {
        ASSERT_TRUE(synth.loadSfzString(dir.path("instrument.sfz"), text)) << text;
    }

    /// Renders `frames` frames (whole blocks, the last one shorter) and appends them.
    Rendered& render(std::size_t frames)
    {
        std::vector<float> left(blockSize);
        std::vector<float> right(blockSize);
        while (frames > 0)
        {
            const std::size_t n = std::min<std::size_t>(frames, blockSize);
            renderOneBlock(n, left.data(), right.data());
            frames -= n;
        }
        return out;
    }

    void renderOneBlock(std::size_t n, float* left, float* right)
    {
        synth.renderBlock(sfz::AudioSpan<float>({left, right}, n));
        out.left.insert(out.left.end(), left, left + n);
        out.right.insert(out.right.end(), right, right + n);
    }

    /// Forgets the audio rendered so far.
    void clearOutput() { out = {}; }

    /// The folder of the instrument and its samples.
    std::filesystem::path folder() const { return dir.path("instrument.sfz").parent_path(); }

  private:
    // Goes last, after the engine stopped reading its samples.
    TempDir dir;

  public:
    sfz::Synth synth;
    Rendered out;
};

double rms(const std::vector<float>& samples, std::size_t begin, std::size_t end)
{
    end = std::min(end, samples.size());
    if (begin >= end)
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(end - begin));
}

double toDb(double ratio)
{
    return 20.0 * std::log10(ratio);
}

/// The frequency from the rising zero crossings in [begin, end), interpolated between frames;
/// 0 with fewer than three crossings.
double measureFrequency(const std::vector<float>& samples, std::size_t begin, std::size_t end)
{
    end = std::min(end, samples.size());
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = begin + 1; i < end; ++i)
    {
        const float a = samples[i - 1];
        const float b = samples[i];
        if (a < 0.0f && b >= 0.0f)
        {
            const double at = double(i - 1) + double(-a) / double(b - a);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 3)
        return 0.0;
    return double(crossings - 1) * sampleRate / (last - first);
}

bool allFinite(const std::vector<float>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float v) { return std::isfinite(v); });
}

double keyFrequency(int key, int center = 69)
{
    return baseFrequency * std::pow(2.0, (key - center) / 12.0);
}

const std::string loopedSine = "<region> sample=sine.wav lokey=0 hikey=127 pitch_keycenter=69 "
                               "loop_mode=loop_continuous loop_start=0 loop_end=47999 "
                               "ampeg_release=0.01\n";

TEST(SynthPlay, EveryKeyRendersFiniteAudioAtItsPitch)
{
    Player player;
    player.writeSample("sine.wav", sineWav(baseFrequency));
    player.load(loopedSine);

    for (int key = 0; key < 128; ++key)
    {
        const double expected = keyFrequency(key);
        // At least twenty cycles after the first 20 ms.
        const auto frames =
            static_cast<std::size_t>(std::max(12000.0, 960.0 + 20.0 * sampleRate / expected));
        player.clearOutput();
        player.synth.noteOn(0, key, 1.0f);
        const Rendered& out = player.render(frames);
        player.synth.noteOff(0, key, 0.0f);
        player.render(4800);
        EXPECT_EQ(player.synth.getNumActiveVoices(), 0) << "key " << key;

        ASSERT_TRUE(allFinite(out.left) && allFinite(out.right)) << "key " << key;
        EXPECT_GT(rms(out.left, 960, frames), 0.05) << "key " << key;
        const double measured = measureFrequency(out.left, 960, frames);
        EXPECT_NEAR(measured / expected, 1.0, 0.003)
            << "key " << key << ": " << measured << " Hz, expected " << expected;
    }
}

TEST(SynthPlay, VelocityAndControllersSetTheLevel)
{
    Player player;
    player.writeSample("sine.wav", sineWav(baseFrequency));
    player.load("<group> sample=sine.wav loop_mode=loop_continuous loop_start=0 loop_end=47999 "
                "ampeg_release=0.01\n"
                "<region> key=69\n"
                "<region> key=80 volume_oncc20=-12\n");

    // The level of one note, held for 0.1 s, after the controller took `cc20`.
    const auto levelOf = [&](int key, float velocity, float cc20)
    {
        player.synth.controllerChange(0, 20, cc20);
        player.clearOutput();
        player.synth.noteOn(0, key, velocity);
        player.render(4800);
        player.synth.noteOff(0, key, 0.0f);
        const double level = rms(player.out.left, 1200, 4800);
        player.render(4800);
        return level;
    };

    const double full = levelOf(69, 1.0f, 0.0f);
    ASSERT_GT(full, 0.05);
    struct Case
    {
        int key;
        float velocity;
        float cc20;
        double expectedDb; // relative to key 69 at full velocity
    };
    const double halfVelocity = 64.0 / 127.0;
    const Case cases[] = {
        {69, float(halfVelocity), 0.0f, toDb(halfVelocity * halfVelocity)},
        {69, 1.0f, 1.0f, 0.0}, // this region has no controller on its volume
        {80, 1.0f, 0.0f, 0.0},
        {80, 1.0f, 0.5f, -6.0},
        {80, 1.0f, 1.0f, -12.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(toDb(levelOf(c.key, c.velocity, c.cc20) / full), c.expectedDb, 0.3)
            << "key " << c.key << " velocity " << c.velocity << " cc20 " << c.cc20;

    // A change while the note holds moves its level.
    player.synth.controllerChange(0, 20, 0.0f);
    player.clearOutput();
    player.synth.noteOn(0, 80, 1.0f);
    player.render(4800);
    player.synth.controllerChange(0, 20, 1.0f);
    player.render(9600);
    EXPECT_NEAR(toDb(rms(player.out.left, 9600, 14400) / rms(player.out.left, 1200, 4800)), -12.0,
                0.3);
}

TEST(SynthPlay, BendAndAftertouchReachTheVoicesAsTheirControllers)
{
    Player player;
    player.writeSample("sine.wav", sineWav(baseFrequency));
    player.load("<group> sample=sine.wav loop_mode=loop_continuous loop_start=0 loop_end=47999 "
                "ampeg_release=0.005\n"
                "<region> key=69\n"
                "<region> key=70 pitch_keycenter=70 volume_oncc129=-12\n"
                "<region> key=71 pitch_keycenter=71 volume_oncc130=-12\n");

    // Pitch and level of `key` held through 0.1 s after `event` ran (the first 50 ms skipped).
    struct Measure
    {
        double frequency;
        double level;
    };
    const auto hold = [&](int key, const auto& event)
    {
        player.clearOutput();
        player.synth.noteOn(0, key, 1.0f);
        player.render(blockSize);
        event();
        player.render(4800);
        player.synth.noteOff(0, key, 0.0f);
        const Measure m{measureFrequency(player.out.left, 2400, 4800),
                        rms(player.out.left, 2400, 4800)};
        player.render(2400);
        return m;
    };
    const Measure plain = hold(69, [] {});

    const double bentUp = hold(69, [&] { player.synth.pitchBend(0, 1.0f); }).frequency;
    EXPECT_NEAR(bentUp / plain.frequency, std::pow(2.0, 2.0 / 12.0), 0.003);
    const double bentDown = hold(69, [&] { player.synth.pitchBend(0, -0.5f); }).frequency;
    EXPECT_NEAR(bentDown / plain.frequency, std::pow(2.0, -1.0 / 12.0), 0.003);
    player.synth.pitchBend(0, 0.0f);

    const double pressed = hold(70, [&] { player.synth.channelAftertouch(0, 1.0f); }).level;
    EXPECT_NEAR(toDb(pressed / plain.level), -12.0, 0.3);
    player.synth.channelAftertouch(0, 0.0f);

    const double thisNote = hold(71, [&] { player.synth.polyAftertouch(0, 71, 1.0f); }).level;
    EXPECT_NEAR(toDb(thisNote / plain.level), -12.0, 0.3);
}

// `bend_step` rounds the bend to whole steps; `bend_smooth` makes the pitch glide to a new bend
// over about that many milliseconds instead of jumping.
TEST(SynthPlay, BendStepsRoundTheBendAndSmoothingGlidesToIt)
{
    Player player;
    player.writeSample("sine.wav", sineWav(baseFrequency));
    player.load("<group> sample=sine.wav loop_mode=loop_continuous loop_start=0 loop_end=47999 "
                "pitch_keycenter=69 ampeg_release=0.005\n"
                "<region> key=69\n"
                "<region> key=70 bend_step=100 pitch_keycenter=70\n"
                "<region> key=71 bend_smooth=50 pitch_keycenter=71\n");
    const auto cents = [](double ratio) { return 1200.0 * std::log2(ratio); };

    struct Case
    {
        int key;
        float bend;
        double centsEarly; // 5..15 ms after the bend
        double centsLate;  // 400..500 ms after
    };
    // bend_up 200: 0.3 is 60 cents, 0.2 is 40 cents; steps of 100 make them 100 and 0.
    const Case cases[] = {
        {69, 0.3f, 60.0, 60.0},
        {70, 0.3f, 100.0, 100.0},
        {70, 0.2f, 0.0, 0.0},
        {71, 1.0f, 0.0, 200.0}, // checked below: early well short of 200
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " bend " << c.bend);
        player.synth.pitchBend(0, 0.0f);
        player.clearOutput();
        player.synth.noteOn(0, c.key, 1.0f);
        player.render(4800);
        const double plain = measureFrequency(player.out.left, 1200, 4800);
        player.synth.pitchBend(0, c.bend);
        player.render(24000);
        player.synth.noteOff(0, c.key, 0.0f);
        player.render(2400);
        const auto& left = player.out.left;
        const double early = cents(measureFrequency(left, 4800 + 240, 4800 + 720) / plain);
        const double late = cents(measureFrequency(left, 4800 + 19200, 4800 + 24000) / plain);
        EXPECT_NEAR(late, c.centsLate, 2.0);
        if (c.key == 71)
            EXPECT_LT(early, 100.0);
        else
            EXPECT_NEAR(early, c.centsEarly, 3.0);
    }
    player.synth.pitchBend(0, 0.0f);
}

/// Amplitude of the component at `frequency` in [begin, end) (a single-bin DFT).
double amplitudeAt(const std::vector<float>& x, std::size_t begin, std::size_t end,
                   double frequency)
{
    double re = 0.0, im = 0.0;
    for (std::size_t i = begin; i < end; ++i)
    {
        const double w = 2.0 * std::numbers::pi * frequency * double(i) / sampleRate;
        re += x[i] * std::cos(w);
        im -= x[i] * std::sin(w);
    }
    return 2.0 * std::hypot(re, im) / double(end - begin);
}

// Wave generators with several oscillators: unison copies spread over the detune, each at the
// level that keeps the sum as loud as one; ring modulation by a copy an octave up, which moves
// the sound to the sum and difference of the two frequencies; frequency modulation, whose side
// bands follow the Bessel functions of its index.
TEST(SynthPlay, GeneratorsPlayDetunedUnisonRingAndFrequencyModulation)
{
    struct Case
    {
        const char* opcodes;
        std::vector<std::pair<double, double>> components; // Hz, amplitude relative to one sine
    };
    const double down = 440.0 * std::exp2(-1.0 / 12.0), up = 440.0 * std::exp2(1.0 / 12.0);
    const double third = 1.0 / std::sqrt(3.0);
    const double fifth = std::exp2(7.0 / 12.0);
    const Case cases[] = {
        {"", {{440.0, 1.0}, {down, 0.0}, {1320.0, 0.0}}},
        {"oscillator_multi=3 oscillator_detune=100", {{down, third}, {440.0, third}, {up, third}}},
        {"oscillator_mode=1 oscillator_detune=1200 oscillator_mod_depth=100",
         {{440.0, 0.5}, {1320.0, 0.5}, {880.0, 0.0}}},
        // Frequency modulation of index 1 by a modulator a fifth up: the carrier at J0(1), the
        // first side bands at J1(1) and the second at J2(1).
        {"oscillator_mode=2 oscillator_detune=700 oscillator_mod_depth=100",
         {{440.0, 0.7652},
          {440.0 * fifth + 440.0, 0.4401},
          {440.0 * fifth - 440.0, 0.4401},
          {2.0 * 440.0 * fifth + 440.0, 0.1149}}},
        {"oscillator_mode=2 oscillator_detune=700 oscillator_mod_depth=0",
         {{440.0, 1.0}, {440.0 * fifth + 440.0, 0.0}}},
    };
    double single = 0.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.opcodes);
        Player player;
        player.load(std::string("<region> sample=*sine key=69 ampeg_release=0.01 ") + c.opcodes +
                    "\n");
        player.synth.noteOn(0, 69, 1.0f);
        player.render(30000);
        const auto& left = player.out.left;
        if (single == 0.0)
            single = amplitudeAt(left, 4800, 28800, 440.0);
        ASSERT_GT(single, 0.01);
        for (const auto& [frequency, relative] : c.components)
            EXPECT_NEAR(amplitudeAt(left, 4800, 28800, frequency) / single, relative, 0.03)
                << frequency << " Hz";
    }
}

// A sample plays the same from a path of any length the file system opens: up to 4,095 bytes,
// which with the terminator fill PATH_MAX. A path one byte longer cannot be opened, and its
// region is removed.
TEST(SynthPlay, SamplesPlayFromPathsAsLongAsTheFileSystemOpens)
{
    std::size_t regions = 0;
    std::string log;
    const auto play = [&](std::size_t length)
    {
        Player player;
        // Folders of 200 bytes below the instrument's, then a file name of what is left.
        std::string relative;
        std::size_t left = length - player.folder().string().size() - 1;
        for (; left > 250; left -= 201)
            relative += std::string(200, 'd') + "/";
        relative += std::string(left - 4, 's') + ".wav";
        const auto path = player.folder() / relative;
        EXPECT_EQ(path.string().size(), length);
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (!error)
            player.writeSample(relative, sineWav(baseFrequency));
        log = synth_test::captureLog(
            [&] { player.load("<region> sample=" + relative + " pitch_keycenter=69\n"); });
        regions = player.synth.getImpl().layers.size();
        player.synth.noteOn(0, 69, 1.0f);
        return player.render(12000).left;
    };

    const std::vector<float> reference = play(200);
    ASSERT_EQ(regions, 1u);
    ASSERT_GT(rms(reference, 960, reference.size()), 0.05);
    EXPECT_NEAR(measureFrequency(reference, 960, reference.size()), baseFrequency, 1.0);
    for (const std::size_t length : {1023u, 1024u, 2000u, 4095u})
    {
        SCOPED_TRACE(testing::Message() << "a path of " << length << " bytes");
        const std::vector<float> played = play(length);
        EXPECT_EQ(regions, 1u) << log.substr(0, 300);
        EXPECT_TRUE(played == reference) << "the sample plays as from a short path";
    }
    (void)play(4096);
    EXPECT_EQ(regions, 0u) << log;
    EXPECT_NE(log.find("Removing the region with sample"), std::string::npos) << log;
}

TEST(SynthPlay, LoopModesAndReleasesEndTheSoundWhereTheyShould)
{
    struct Case
    {
        const char* opcodes;
        std::size_t noteOffAt;
        std::size_t soundingUntil; // sound up to here...
        std::size_t silentFrom;    // ...and silence from here
    };
    // The sample lasts 4800 frames (0.1 s) and has a loop over its whole length.
    const Case cases[] = {
        {"loop_mode=no_loop ampeg_release=0.01", 20000, 4600, 5000},
        {"loop_mode=no_loop ampeg_release=0.01", 1200, 1100, 1200 + 960},
        {"loop_mode=one_shot ampeg_release=0.01", 1200, 4600, 5000},
        {"loop_mode=loop_continuous ampeg_release=0.01", 20000, 19900, 20000 + 960},
        {"loop_mode=loop_continuous ampeg_release=0.2", 12000, 12000 + 960, 12000 + 14400},
        {"loop_mode=loop_sustain ampeg_release=0.01", 20000, 19900, 20000 + 960},
    };
    for (const Case& c : cases)
    {
        Player player;
        player.writeSample("sine.wav", sineWav(baseFrequency, 4800));
        player.load(std::string("<region> sample=sine.wav loop_start=0 loop_end=4799 ") +
                    c.opcodes + "\n");
        player.synth.noteOn(0, 60, 1.0f);
        player.render(c.noteOffAt);
        player.synth.noteOff(0, 60, 0.5f);
        player.render(30000 - c.noteOffAt);
        const auto& left = player.out.left;
        EXPECT_GT(rms(left, c.soundingUntil - 100, c.soundingUntil), 0.01) << c.opcodes;
        EXPECT_EQ(rms(left, c.silentFrom, left.size()), 0.0) << c.opcodes;
        EXPECT_EQ(player.synth.getNumActiveVoices(), 0) << c.opcodes;
    }
}

TEST(SynthPlay, PedalsHoldReleasesAndReleaseRegionsUseTheAttackVelocity)
{
    Player player;
    player.writeSample("low.wav", sineWav(baseFrequency));
    player.writeSample("high.wav", sineWav(2 * baseFrequency, 9600));
    player.load("<region> sample=low.wav key=60 pitch_keycenter=60 loop_mode=loop_continuous "
                "loop_start=0 loop_end=47999 ampeg_release=0.01\n"
                "<region> sample=high.wav key=60 pitch_keycenter=60 trigger=release "
                "loop_mode=one_shot\n");

    // Sustain down: the note off neither releases the note nor starts the release region.
    player.synth.controllerChange(0, 64, 1.0f);
    player.synth.noteOn(0, 60, 1.0f);
    player.render(4800);
    player.synth.noteOff(0, 60, 0.1f);
    player.render(4800);
    EXPECT_NEAR(measureFrequency(player.out.left, 4800, 9600), baseFrequency, 1.0);
    EXPECT_EQ(player.synth.getNumActiveVoices(), 1);

    // Sustain up: the held note releases and the release region starts at the velocity of the
    // note on (the release velocity 0.1 would play it 40 dB lower).
    player.synth.controllerChange(0, 64, 0.0f);
    player.render(9600);
    const auto& left = player.out.left;
    EXPECT_NEAR(measureFrequency(left, 9600 + 960, 9600 + 8000), 2 * baseFrequency, 2.0);
    EXPECT_NEAR(toDb(rms(left, 9600 + 960, 9600 + 8000) / rms(left, 1200, 4800)), 0.0, 1.0);
    player.render(4800);
    EXPECT_EQ(player.synth.getNumActiveVoices(), 0);
}

// A sustain pedal pressed while a released note fades: with the sustain-cancels-release
// setting the note comes back to its sustain level and is held until the pedal lifts; without
// it the fade goes on.
TEST(SynthPlay, SustainPedalTakesBackAFadingReleaseOnlyWhenTheSettingIsOn)
{
    for (const bool cancels : {false, true})
    {
        SCOPED_TRACE(cancels ? "cancels" : "does not cancel");
        Player player;
        player.writeSample("tone.wav", sineWav(baseFrequency));
        player.load("<region> sample=tone.wav key=60 pitch_keycenter=60 "
                    "loop_mode=loop_continuous loop_start=0 loop_end=47999 "
                    "ampeg_decay=0.02 ampeg_sustain=100 ampeg_release=1\n");
        player.synth.setSustainCancelsRelease(cancels);
        player.synth.noteOn(0, 60, 1.0f);
        player.render(4800);
        player.synth.noteOff(0, 60, 0.0f);
        player.render(9600); // 0.2 s into a one-second release
        player.synth.controllerChange(0, 64, 1.0f);
        player.render(24000);
        const auto& left = player.out.left;
        const double held = rms(left, 2400, 4800);
        const double afterPedal = rms(left, 14400 + 9600, 14400 + 14400);
        if (cancels)
            EXPECT_NEAR(toDb(afterPedal / held), 0.0, 0.5);
        else
            EXPECT_LT(toDb(afterPedal / held), -6.0);

        // The pedal lifted: the note fades out now in both cases.
        player.synth.controllerChange(0, 64, 0.0f);
        player.render(96000);
        EXPECT_EQ(player.synth.getNumActiveVoices(), 0);
    }
}

TEST(SynthPlay, SostenutoLiftedUnderSustainWaitsForTheSustainPedal)
{
    Player player;
    player.writeSample("low.wav", sineWav(baseFrequency));
    player.load("<global> sample=low.wav loop_mode=loop_continuous loop_start=0 loop_end=47999 "
                "ampeg_release=0.01\n"
                "<region> key=60\n"
                "<region> key=60 trigger=release rt_dead=on loop_mode=one_shot\n");
    const auto releaseVoices = [&]
    {
        int count = 0;
        for (auto& voice : player.synth.getImpl().voiceManager)
            if (voice->isPlaying() &&
                voice->getTriggerEvent().type == sfz::VoiceTrigger::Type::NoteOff)
                ++count;
        return count;
    };

    player.synth.noteOn(0, 60, 0.9f);
    player.render(blockSize);
    player.synth.controllerChange(0, 66, 1.0f); // sostenuto catches the held note
    player.render(blockSize);
    player.synth.noteOff(0, 60, 0.0f);
    player.render(blockSize);
    EXPECT_EQ(releaseVoices(), 0) << "held by sostenuto";
    player.synth.controllerChange(0, 64, 1.0f);
    player.synth.controllerChange(10, 66, 0.0f);
    player.render(blockSize);
    EXPECT_EQ(releaseVoices(), 0) << "passed on to the sustain pedal";
    player.synth.controllerChange(0, 64, 0.0f);
    player.render(blockSize);
    EXPECT_EQ(releaseVoices(), 1);
}

TEST(SynthPlay, KeyswitchesAndRoundRobinsPickTheirRegion)
{
    Player player;
    const double frequencies[] = {baseFrequency, 1.5 * baseFrequency, 2 * baseFrequency};
    for (int i = 0; i < 3; ++i)
        player.writeSample("s" + std::to_string(i) + ".wav", sineWav(frequencies[i]));
    player.load("<global> loop_mode=loop_continuous loop_start=0 loop_end=47999 "
                "ampeg_release=0.005\n"
                "<group> sw_lokey=24 sw_hikey=25 sw_default=24\n"
                "<region> key=60 pitch_keycenter=60 sw_last=24 sample=s0.wav\n"
                "<region> key=60 pitch_keycenter=60 sw_last=25 sample=s1.wav\n"
                "<group> key=72 pitch_keycenter=72 seq_length=3\n"
                "<region> seq_position=1 sample=s0.wav\n"
                "<region> seq_position=2 sample=s1.wav\n"
                "<region> seq_position=3 sample=s2.wav\n"
                "<group> key=61 pitch_keycenter=61 trigger=first\n"
                "<region> sample=s2.wav\n");

    // The pitch of one note on `key`, or 0 when it is silent.
    const auto play = [&](int key)
    {
        player.clearOutput();
        player.synth.noteOn(0, key, 1.0f);
        player.render(4800);
        player.synth.noteOff(0, key, 0.0f);
        const double frequency = measureFrequency(player.out.left, 480, 4800);
        player.render(2400);
        return frequency;
    };
    const auto press = [&](int key)
    {
        player.synth.noteOn(0, key, 1.0f);
        player.synth.noteOff(0, key, 0.0f);
    };

    EXPECT_NEAR(play(60), frequencies[0], 1.0) << "default keyswitch";
    press(25);
    EXPECT_NEAR(play(60), frequencies[1], 1.0);
    EXPECT_NEAR(play(60), frequencies[1], 1.0) << "the keyswitch stays";
    press(24);
    EXPECT_NEAR(play(60), frequencies[0], 1.0);
    // A keyswitch is no held note: a first-note region still plays while it is down, but not
    // while another note is.
    player.synth.noteOn(0, 25, 1.0f);
    EXPECT_NEAR(play(61), frequencies[2], 1.0);
    player.synth.noteOff(0, 25, 0.0f);
    player.synth.noteOn(0, 100, 1.0f); // a held note without a region
    EXPECT_EQ(play(61), 0.0);
    player.synth.noteOff(0, 100, 0.0f);
    press(24);

    for (int round = 0; round < 7; ++round)
        EXPECT_NEAR(play(72), frequencies[round % 3], 1.5) << "round " << round;
}

TEST(SynthPlay, ControllersStartRegionsOnChangesAndGroupsChokeWithTheirReleases)
{
    Player player;
    player.writeSample("low.wav", sineWav(baseFrequency));
    player.writeSample("high.wav", sineWav(2 * baseFrequency));
    player.load("<global> loop_mode=loop_continuous loop_start=0 loop_end=47999\n"
                "<region> sample=high.wav key=-1 on_locc1=64 on_hicc1=127 loop_mode=one_shot\n"
                "<region> sample=low.wav key=60 group=1 off_by=2\n"
                "<region> sample=high.wav key=60 trigger=release loop_mode=one_shot\n"
                "<region> sample=low.wav key=62 group=2\n"
                "<region> sample=low.wav key=64\n"
                "<region> sample=high.wav key=64\n");
    auto& voices = player.synth.getImpl().voiceManager;
    const auto countPlaying = [&](sfz::VoiceTrigger::Type type, int number)
    {
        int count = 0;
        for (auto& voice : voices)
            if (voice->isPlaying() && !voice->isReleased() &&
                voice->getTriggerEvent().type == type && voice->getTriggerEvent().number == number)
                ++count;
        return count;
    };
    using Type = sfz::VoiceTrigger::Type;

    // A controller entering the start range starts the region; the same value again does not.
    player.synth.controllerChange(0, 1, 1.0f);
    player.render(blockSize);
    EXPECT_EQ(countPlaying(Type::Controller, 1), 1);
    EXPECT_NEAR(measureFrequency(player.out.left, 0, blockSize), 2 * baseFrequency, 4.0);
    player.synth.controllerChange(0, 1, 1.0f);
    player.render(blockSize);
    EXPECT_EQ(countPlaying(Type::Controller, 1), 1);
    player.synth.controllerChange(0, 1, 0.0f);
    player.synth.controllerChange(0, 1, 0.9f);
    player.render(blockSize);
    EXPECT_EQ(countPlaying(Type::Controller, 1), 2);

    // Key 62 (group 2) chokes key 60 (off by group 2), whose release region then sounds.
    player.synth.noteOn(0, 60, 0.8f);
    player.render(blockSize);
    EXPECT_EQ(countPlaying(Type::NoteOn, 60), 1);
    EXPECT_EQ(countPlaying(Type::NoteOff, 60), 0);
    player.synth.noteOn(10, 62, 0.8f);
    player.render(blockSize);
    EXPECT_EQ(countPlaying(Type::NoteOn, 60), 0);
    EXPECT_EQ(countPlaying(Type::NoteOff, 60), 1);
    EXPECT_EQ(countPlaying(Type::NoteOn, 62), 1);

    // The voices of one event are sisters; a voice of another event is not among them.
    player.synth.noteOn(0, 64, 0.8f);
    std::vector<sfz::Voice*> started;
    for (auto& voice : voices)
        if (voice->isPlaying() && voice->getTriggerEvent().number == 64)
            started.push_back(voice.get());
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0]->getNextSister(), started[1]);
    EXPECT_EQ(started[1]->getNextSister(), started[0]);
    EXPECT_EQ(started[0]->getPreviousSister(), started[1]);
    for (auto& voice : voices)
    {
        if (voice->getTriggerEvent().number == 62)
        {
            EXPECT_FALSE(voice->isInSisterRing());
        }
    }
}

TEST(SynthPlay, EventsTakeEffectAtTheirFrameInsideTheBlock)
{
    // A constant sample shows the first frame of a note; a release of 1 ms ends it soon after
    // its note off.
    for (int delay : {0, 1, 100, blockSize - 1})
    {
        Player player;
        player.writeSample("dc.wav", synth_test::constantWav(48000, 0.5));
        player.load("<region> sample=dc.wav ampeg_release=0.001\n");
        player.render(blockSize);
        player.synth.noteOn(delay, 60, 1.0f);
        player.render(blockSize);
        player.synth.noteOff(delay, 60, 0.0f);
        player.render(4 * blockSize);

        const auto& left = player.out.left;
        const std::size_t onset = blockSize + static_cast<std::size_t>(delay);
        const std::size_t release = onset + blockSize;
        EXPECT_EQ(rms(left, 0, onset), 0.0) << "delay " << delay;
        EXPECT_GT(std::abs(left[onset + 1]), 0.1f) << "delay " << delay;
        EXPECT_GT(std::abs(left[release - 1]), 0.1f) << "delay " << delay;
        EXPECT_LT(std::abs(left[release + 96]), 0.5f * std::abs(left[release - 1]))
            << "delay " << delay;
        EXPECT_EQ(rms(left, release + 480, left.size()), 0.0) << "delay " << delay;
    }
}

TEST(SynthPlay, VoicesReachTheMixThroughTheirEffectBuses)
{
    // The level of a held note of an instrument with `effects` in front of its region, which
    // has `sends`.
    const auto levelOf = [](const std::string& effects, const std::string& sends)
    {
        Player player;
        player.writeSample("sine.wav", sineWav(baseFrequency));
        player.load(effects +
                    "<region> sample=sine.wav loop_mode=loop_continuous loop_start=0 "
                    "loop_end=47999 " +
                    sends + "\n");
        player.synth.noteOn(0, 60, 1.0f);
        player.render(4800);
        return rms(player.out.left, 1200, 4800);
    };
    const double plain = levelOf("", "");
    ASSERT_GT(plain, 0.05);

    const std::string fx1 = "<effect> directtomain=0 bus=fx1 type=gain gain=-6 ";
    struct Case
    {
        std::string effects;
        std::string sends;
        double expectedDb; // relative to the plain instrument; -200 for silence
    };
    const Case cases[] = {
        {fx1 + "fx1tomain=100\n", "effect1=100", -6.0},
        {fx1 + "fx1tomain=100\n", "effect1=50", -12.0},
        {fx1 + "fx1tomain=50\n", "effect1=100", -12.0},
        {fx1 + "fx1tomix=100\n", "effect1=100", -6.0},
        {fx1 + "fx1tomain=100\n", "", -200.0},
        {"<effect> bus=fx1 type=gain gain=-6 fx1tomain=100\n", "effect1=100",
         toDb(1.0 + std::pow(10.0, -6.0 / 20.0))},
    };
    for (const Case& c : cases)
    {
        const double level = levelOf(c.effects, c.sends);
        if (c.expectedDb <= -200.0)
            EXPECT_EQ(level, 0.0) << c.effects << c.sends;
        else
            EXPECT_NEAR(toDb(level / plain), c.expectedDb, 0.2) << c.effects << c.sends;
    }
}

TEST(SynthPlay, AVoiceUsedForAnotherRegionSendsWhereItsRegionSays)
{
    // A voice takes its region's output and sends when it starts: with one voice, a note after
    // a region of another output and send plays to the bit as on a new voice.
    const std::string instrument =
        "<effect> directtomain=0 bus=fx1 type=gain gain=-6 fx1tomain=100\n"
        "<group> sample=sine.wav loop_mode=loop_continuous loop_start=0 loop_end=47999 "
        "ampeg_release=0.01\n"
        "<region> key=60 pitch_keycenter=60 effect1=30\n"
        "<region> key=62 pitch_keycenter=62 effect1=100 output=1\n"
        "<region> key=64 pitch_keycenter=64 effect1=100\n";
    const auto notes = [&](const std::vector<int>& keys)
    {
        Player player;
        player.synth.setNumVoices(1);
        player.writeSample("sine.wav", sineWav(baseFrequency));
        player.load(instrument);
        for (const int key : keys)
        {
            player.clearOutput();
            player.synth.noteOn(0, key, 1.0f);
            player.render(4800);
            player.synth.noteOff(0, key, 0.0f);
            player.render(4800);
        }
        return player.out;
    };
    const Rendered alone = notes({60});
    const Rendered after = notes({62, 60});
    ASSERT_GT(rms(alone.left, 1200, 4800), 0.01);
    // The second output plays past the first output's effect bus.
    EXPECT_NE(notes({62}).left, notes({64}).left);
    ASSERT_EQ(alone.left.size(), after.left.size());
    for (std::size_t i = 0; i < alone.left.size(); ++i)
    {
        ASSERT_EQ(alone.left[i], after.left[i]) << "frame " << i;
        ASSERT_EQ(alone.right[i], after.right[i]) << "frame " << i;
    }
}

TEST(SynthPlay, OutputsWrapAroundTheHostChannelsAndVolumeScales)
{
    Player player;
    player.writeSample("sine.wav", sineWav(baseFrequency));
    player.load("<region> sample=sine.wav key=60 pitch_keycenter=60 output=1 "
                "loop_mode=loop_continuous loop_start=0 loop_end=47999\n");
    player.synth.noteOn(0, 60, 1.0f);

    // Two host outputs: output 1 plays into channels 2 and 3.
    std::vector<std::vector<float>> channels(4, std::vector<float>(blockSize));
    float* pointers[4];
    for (int i = 0; i < 4; ++i)
        pointers[i] = channels[i].data();
    for (int block = 0; block < 4; ++block)
        player.synth.renderBlock(sfz::AudioSpan<float>(pointers, 4, blockSize));
    EXPECT_EQ(rms(channels[0], 0, blockSize), 0.0);
    const double level = rms(channels[2], 0, blockSize);
    EXPECT_GT(level, 0.05);

    // One host output: it wraps into channels 0 and 1.
    player.render(blockSize);
    EXPECT_NEAR(rms(player.out.left, 0, blockSize), level, 1e-6);

    // -144 dB scales by about 6.3e-8, not to silence.
    player.synth.setVolume(-144.0f);
    player.clearOutput();
    player.render(blockSize);
    EXPECT_NEAR(rms(player.out.left, 0, blockSize) / level, std::pow(10.0, -144.0 / 20.0), 1e-9);
    EXPECT_GT(rms(player.out.left, 0, blockSize), 0.0);
}

TEST(SynthPlay, BlocksWithoutAnyInstrumentOrFramesAreSilentAndHarmless)
{
    Player player;
    player.synth.noteOn(0, 60, 1.0f);
    player.synth.controllerChange(3, 1, 0.5f);
    player.synth.pitchBend(4, 0.5f);
    player.synth.channelAftertouch(5, 0.5f);
    player.synth.polyAftertouch(6, 60, 0.5f);
    player.render(blockSize);
    EXPECT_EQ(rms(player.out.left, 0, blockSize), 0.0);
    const auto& changed = player.synth.getImpl().changedControllersLastCycle;
    EXPECT_EQ(changed.count(), 4u);
    for (int cc : {1, 128, 129, 130})
        EXPECT_TRUE(changed.test(static_cast<std::size_t>(cc))) << cc;
    player.render(blockSize);
    EXPECT_EQ(player.synth.getImpl().changedControllersLastCycle.count(), 0u);

#if defined(__SSE__)
    // The render flushes denormals for itself only.
    const unsigned controlState = _mm_getcsr();
    player.render(blockSize);
    EXPECT_EQ(_mm_getcsr(), controlState);
#endif

    const int clockBefore = player.synth.getImpl().resources.getMidiState().clock();
    const std::string log = synth_test::captureLog(
        [&]
        {
            float left = 0.0f;
            float right = 0.0f;
            player.synth.renderBlock(sfz::AudioSpan<float>({&left, &right}, 0));
        });
    EXPECT_NE(log.find("Check failed at library/src/tamsel/Synth:"), std::string::npos) << log;
    EXPECT_EQ(player.synth.getImpl().resources.getMidiState().clock(), clockBefore);
}
} // namespace
