// Features of the rendered instrument, measured on the plug-in's output (the whole chain and the
// +14 dB included): pitch, decay, damping, tremolo, loudness against velocity, silence and
// determinism. The timbre depends on our own pickup tables, so these check features rather than
// samples.

#include "PianoPlugin.h"
#include "voice/ReedParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

namespace varnolo
{
namespace
{

using framework::Event;

constexpr double kPi = std::numbers::pi;
// Serves both as the block size each plug-in is initialized with and as the longest piece render()
// hands it, so the two can't drift apart.
constexpr uint32_t kBlock = 1024;

// Filled by position in the tests, as in {1.0f, 0.0f, 0.8f}, so the order of the fields matters.
// The defaults keep the tremolo off, which leaves the level free of modulation in the pitch and
// decay measurements.
struct Settings
{
    float depth = 0.0f;
    float speaker = 0.0f;
    float volume = 0.8f;
};

// The time counts from the start of the render. The event's own time field is a placeholder that
// render() overwrites with an offset into the piece.
struct Timed
{
    double seconds;
    Event event;
};

// One plug-in per sample rate, shared by every test of the program.
class Renderer
{
  public:
    // Plays a script and returns the left channel. The script must be in ascending order of time,
    // because only its next entry is looked at. The settings are synced before the reset, so the
    // reset sees this call's values and not those of the test before.
    std::vector<double> render(double rate, Settings settings, const std::vector<Timed>& script,
                               double seconds)
    {
        PianoPlugin& plugin = pluginFor(rate);
        PianoParams& p = plugin.parameters();
        p.tremDepth.setBaseValue(settings.depth);
        p.speaker.setBaseValue(settings.speaker);
        p.volume.setBaseValue(settings.volume);
        plugin.syncParams();
        plugin.reset();

        // The length needn't be a multiple of the block: 0.5 s at 48000 Hz is 24000 samples,
        // played as 23 full pieces and a last one of 448.
        const auto total = uint32_t(seconds * rate);
        std::vector<double> out;
        out.reserve(total);
        std::vector<float> left(kBlock), right(kBlock);
        float* channels[2] = {left.data(), right.data()};
        size_t next = 0;
        for (uint32_t start = 0; start < total; start += kBlock)
        {
            const uint32_t n = std::min(kBlock, total - start);
            std::vector<Event> events;
            // Takes the events that fall before the end of this piece. One at 0.1 s and 48000 Hz
            // is due at sample 4800, so it goes with the piece that starts at 4096, at offset 704.
            // An entry out of order would lie before start, and the unsigned subtraction would
            // wrap round.
            while (next < script.size() && uint32_t(script[next].seconds * rate) < start + n)
            {
                // Works on a copy, so the same script can be rendered again. The index has already
                // moved on, hence next - 1 below.
                Event e = script[next++].event;
                e.time = uint32_t(script[next - 1].seconds * rate) - start;
                events.push_back(e);
            }
            framework::AudioBuffer buffer(channels, 2, n);
            plugin.process(buffer, framework::EventList(events.data(), events.size()));
            for (uint32_t i = 0; i < n; ++i)
            {
                // The tests measure one channel only, so the other must match it exactly.
                // ADD_FAILURE lets the render go on; an ASSERT macro can't be used in a function
                // that returns a value.
                if (left[i] != right[i])
                    ADD_FAILURE() << "channels differ at sample " << start + i;
                out.push_back(left[i]);
            }
        }
        return out;
    }

  private:
    PianoPlugin& pluginFor(double rate)
    {
        // Indexing the map creates an empty pointer for a rate not seen before. Only then is a
        // plug-in built and initialized; later renders at that rate reuse it and rely on the reset
        // in render().
        auto& slot = plugins[rate];
        if (!slot)
        {
            slot = std::make_unique<PianoPlugin>();
            slot->initialize(float(rate), kBlock);
        }
        return *slot;
    }
    std::map<double, std::unique_ptr<PianoPlugin>> plugins;
};

Renderer& renderer()
{
    // Built on first use and then kept, so the plug-ins carry over from one test to the next.
    static Renderer r;
    return r;
}

// One note struck at the start. A negative releaseAt, the default, means that the key is held to
// the end.
std::vector<Timed> strike(uint8_t note, float velocity, double releaseAt = -1.0)
{
    std::vector<Timed> s{{0.0, Event::noteOn(0, 0, note, velocity)}};
    if (releaseAt >= 0.0)
        s.push_back({releaseAt, Event::noteOff(0, 0, note)});
    return s;
}

// A Hann-windowed stretch of a signal, for reading the amplitude of single components.
class WindowedSpan
{
  public:
    // Needs a length of at least 2 and from + length within x. The samples are copied with the
    // window applied, so x isn't needed afterwards.
    WindowedSpan(const std::vector<double>& x, double rate, size_t from, size_t length) : rate(rate)
    {
        for (size_t i = 0; i < length; ++i)
        {
            // The weight falls to zero at both ends, which keeps strong partials from leaking into
            // the reading at another frequency. The sum of the weights is kept for the scaling in
            // amplitude().
            const double h = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(length - 1));
            windowed.push_back(h * x[from + i]);
            windowSum += h;
        }
    }

    // Amplitude of the component at f (Hz), scaled so that a steady sine of amplitude A reads A.
    double amplitude(double f) const
    {
        // Goertzel's recurrence: one pass over the samples gives the spectrum at a single
        // frequency, and f needn't be a whole number of cycles in the span.
        const double w = 2.0 * kPi * f / rate;
        const double coeff = 2.0 * std::cos(w);
        double s1 = 0.0, s2 = 0.0;
        for (double v : windowed)
        {
            const double s = v + coeff * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
        // A real sine splits evenly between f and -f, so the magnitude found is A / 2 times the
        // sum of the window. Doubling it and dividing by that sum gives A.
        return 2.0 * std::sqrt(re * re + im * im) / windowSum;
    }

    // The frequency of the strongest component within guess +- span: a coarse scan, then a
    // golden-section search on the peak.
    double peakFrequency(double guess, double span) const
    {
        // The scan reads 41 points. With a span of 1 Hz they are 0.05 Hz apart.
        const double step = span / 20.0;
        double best = guess, bestAmp = -1.0;
        for (int k = -20; k <= 20; ++k)
        {
            const double a = amplitude(guess + k * step);
            if (a > bestAmp)
            {
                best = guess + k * step;
                bestAmp = a;
            }
        }
        // The peak is taken to lie within one step of the best scan point, with the amplitude
        // rising to it and falling after it; the search below depends on that single hump.
        double lo = best - step, hi = best + step;
        // With this ratio one of the two inner points is again an inner point of the smaller
        // interval, so each round needs just one new amplitude. About 21 rounds shrink the
        // interval from two steps to 1e-4 of a step.
        const double g = (std::sqrt(5.0) - 1.0) / 2.0;
        double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
        double fa = amplitude(a), fb = amplitude(b);
        while (hi - lo > 1e-4 * step)
        {
            // A higher reading at a puts the peak below b, so the part above b is dropped;
            // otherwise the part below a goes.
            if (fa > fb)
            {
                hi = b;
                b = a;
                fb = fa;
                a = hi - g * (hi - lo);
                fa = amplitude(a);
            }
            else
            {
                lo = a;
                a = b;
                fa = fb;
                b = lo + g * (hi - lo);
                fb = amplitude(b);
            }
        }
        return (lo + hi) / 2.0;
    }

  private:
    double rate;
    std::vector<double> windowed;
    double windowSum = 0.0;
};

double rms(const std::vector<double>& x, size_t from, size_t length)
{
    double sum = 0.0;
    for (size_t i = from; i < from + length; ++i)
        sum += x[i] * x[i];
    return std::sqrt(sum / double(length));
}

// For ratios of amplitudes, not of powers: 10 gives 20 dB. A ratio of 0 gives minus infinity.
double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

TEST(GoldenPitch, FundamentalIsTheModelsOwnPitchAtEveryRate)
{
    // The model's reference pitches of notes 60 and 69, and its own pitch function for the rest.
    EXPECT_NEAR(struckFundamental(60), 261.89987, 1e-4);
    EXPECT_NEAR(struckFundamental(69), 439.87485, 1e-4);
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (uint8_t note : {33, 45, 60, 69, 84, 96})
        {
            SCOPED_TRACE(testing::Message() << "note " << int(note) << " at " << rate);
            // The extra 0.05 s is the attack, which the measurement skips. A Hann window of one
            // second has a main lobe 2 Hz wide on either side, so the search over 1 Hz stays on
            // one hump.
            const std::vector<double> x = renderer().render(rate, {}, strike(note, 0.7f), 1.05);
            const double expected = struckFundamental(note);
            const WindowedSpan span(x, rate, size_t(0.05 * rate), size_t(rate));
            EXPECT_NEAR(span.peakFrequency(expected, 1.0), expected, 0.05);
        }
}

TEST(GoldenDecay, HeldSoftNoteFadesAtItsFundamentalsRate)
{
    constexpr double rate = 44100.0;
    const std::vector<double> x = renderer().render(rate, {}, strike(60, 0.25f), 3.15);
    const double g = struckFundamental(60);
    const auto window = size_t(0.3 * rate);
    // The windows of 0.3 s are centred on 1 s and 3 s, hence the division by 2 below. Reading the
    // fundamental alone keeps the decay of the other partials out of the result.
    const double at1s = WindowedSpan(x, rate, size_t(0.85 * rate), window).amplitude(g);
    const double at3s = WindowedSpan(x, rate, size_t(2.85 * rate), window).amplitude(g);
    const double dbPerSecond = db(at1s / at3s) / 2.0;
    EXPECT_NEAR(dbPerSecond, 4.45, 0.15 * 4.45);
}

TEST(GoldenDecay, DamperSilencesAReleasedNoteExceptAbove91)
{
    constexpr double rate = 48000.0;
    for (uint8_t note : {60, 91})
    {
        SCOPED_TRACE(int(note));
        const std::vector<double> x = renderer().render(rate, {}, strike(note, 0.8f, 0.5), 0.85);
        const double before = rms(x, size_t(0.4 * rate), size_t(0.1 * rate));
        const double after = rms(x, size_t(0.75 * rate), size_t(0.1 * rate)); // 0.25-0.35 s later
        // Without a note that really sounds, the ratio below would say nothing. A later stretch of
        // pure zeros passes, as the ratio is then infinite.
        ASSERT_GT(before, 1e-3);
        EXPECT_GT(db(before / after), 40.0);
    }
    // Note 92 has no damper: letting go of the key changes nothing in its sound.
    const std::vector<double> released = renderer().render(rate, {}, strike(92, 0.8f, 0.5), 0.85);
    const std::vector<double> held = renderer().render(rate, {}, strike(92, 0.8f), 0.85);
    // Two silent renders would also be equal, so the note must still be heard first.
    EXPECT_GT(rms(released, size_t(0.75 * rate), size_t(0.1 * rate)), 1e-3);
    EXPECT_EQ(released, held);
}

// The envelope of the output, as log RMS in 5 ms frames, with its straight-line decay removed.
std::vector<double> levelWobble(const std::vector<double>& x, double rate, double fromS, double toS)
{
    // Gives 200 levels per second, the frameRate that the tremolo test reads them at. An
    // incomplete frame at the end is dropped.
    const auto frame = size_t(0.005 * rate);
    std::vector<double> level;
    for (size_t i = size_t(fromS * rate); i + frame <= size_t(toS * rate); i += frame)
        level.push_back(db(rms(x, i, frame)));
    const double n = double(level.size());
    double st = 0, sl = 0, stt = 0, stl = 0;
    for (size_t i = 0; i < level.size(); ++i)
    {
        st += double(i);
        sl += level[i];
        stt += double(i) * double(i);
        stl += double(i) * level[i];
    }
    // Least-squares line through the levels, which needs at least two frames. An exponential decay
    // is a straight line in dB, so taking the line away leaves the modulation around zero.
    const double slope = (n * stl - st * sl) / (n * stt - st * st), offset = (sl - slope * st) / n;
    for (size_t i = 0; i < level.size(); ++i)
        level[i] -= offset + slope * double(i);
    return level;
}

TEST(GoldenTremolo, ModulatesTheLevelAtAbout5Point56HzAtFullDepth)
{
    constexpr double rate = 48000.0;
    constexpr double frameRate = 200.0;
    const std::vector<double> deep = levelWobble(
        renderer().render(rate, {1.0f, 0.0f, 0.8f}, strike(57, 0.8f), 3.1), rate, 0.1, 3.1);
    const std::vector<double> none = levelWobble(
        renderer().render(rate, {0.0f, 0.0f, 0.8f}, strike(57, 0.8f), 3.1), rate, 0.1, 3.1);

    const WindowedSpan deepSpan(deep, frameRate, 0, deep.size());
    // Searches from 3 to 9 Hz, centred away from the expected speed, so a wrong speed shows up as
    // such.
    const double speed = deepSpan.peakFrequency(6.0, 3.0);
    EXPECT_NEAR(speed, 5.56, 0.02 * 5.56);
    const double swingDeep = deepSpan.amplitude(speed);
    // Read at the speed found with the tremolo on. It shows how much wobble the note has of its
    // own there, which must stay under a tenth of the tremolo's swing.
    const double swingNone = WindowedSpan(none, frameRate, 0, none.size()).amplitude(speed);
    EXPECT_GT(swingDeep, 1.0); // dB
    EXPECT_LT(swingNone, 0.1 * swingDeep);
}

TEST(GoldenLevel, SilenceWithoutNotes)
{
    for (double rate : {44100.0, 96000.0})
        for (Settings s : {Settings{}, Settings{1.0f, 1.0f, 1.0f}})
        {
            const std::vector<double> x = renderer().render(rate, s, {}, 0.5);
            double peak = 0.0;
            for (double v : x)
                peak = std::max(peak, std::fabs(v));
            // The limit is 120 dB below full scale, after the output gain, so a tiny residue is
            // accepted where exact zeros are not required.
            EXPECT_LT(peak, 1e-6) << rate;
        }
}

TEST(GoldenLevel, LoudnessRisesWithVelocity)
{
    constexpr double rate = 44100.0;
    double previous = 0.0;
    for (float velocity : {0.05f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f})
    {
        const std::vector<double> x =
            renderer().render(rate, {0.5f, 0.0f, 0.8f}, strike(60, velocity), 0.4);
        const double level = rms(x, 0, x.size());
        // Each step must add at least 5 % in RMS, about 0.4 dB. The first velocity is compared
        // with 0 and just has to sound.
        EXPECT_GT(level, previous * 1.05) << velocity;
        previous = level;
    }
}

TEST(GoldenDeterminism, SameEventsGiveTheSameSamples)
{
    // Note 64 is struck again while still held, and the key of note 48 goes up while the pedal is
    // down, so repeated notes and the pedal are covered too. In the controller events 64 is the
    // pedal, not a note.
    const std::vector<Timed> script = {
        {0.0, Event::noteOn(0, 0, 48, 0.7f)},         {0.01, Event::noteOn(0, 0, 64, 0.9f)},
        {0.05, Event::controlChange(0, 0, 64, 1.0f)}, {0.1, Event::noteOff(0, 0, 48)},
        {0.2, Event::noteOn(0, 0, 64, 0.3f)},         {0.3, Event::controlChange(0, 0, 64, 0.0f)}};
    const Settings s{0.7f, 0.5f, 0.9f};
    const std::vector<double> first = renderer().render(48000.0, s, script, 0.5);
    // The same plug-in plays the script twice, so anything a reset left behind from the first run
    // would show as a difference.
    EXPECT_EQ(renderer().render(48000.0, s, script, 0.5), first);
    // And a new plug-in object renders them identically too.
    Renderer other;
    EXPECT_EQ(other.render(48000.0, s, script, 0.5), first);
}

} // namespace
} // namespace varnolo
