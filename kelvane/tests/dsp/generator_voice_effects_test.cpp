// The generator voice effects and the tetrad resonator measured on rendered audio: spectra of
// the three-operator phase modulation, the virtual analog's aliasing and unison, the sine-plus
// blends and glides, the noises' slopes and correlations, the tetrad's chords and its
// self-sustaining loop; and the labels and ranges that follow their switches (the parameter
// tables themselves are in voice_effect_tables_test.cpp).
#include "dsp/processor/ProcessorImplementations.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace generator_voice_effects_test
{
using namespace klvn::dsp::processor;
using klvn::test::ProcessorSlot;
using klvn::test::RecordingPool;
using klvn::test::toneAmplitude;

constexpr double pi = std::numbers::pi;

// A processor with a pool, its rate tables prepared (48 kHz engine).
struct Gen
{
    RecordingPool pool;
    ProcessorSlot slot;
    Gen(ProcessorType type, bool os = false, bool keytrack = false)
        : slot(
              (klvn::dsp::prepareEngineStaticTables(), klvn::dsp::prepareRateTables(48000.0), type),
              os, keytrack, &pool, false)
    {
    }
    float& f(int i) { return slot.floats[static_cast<std::size_t>(i)]; }
    int32_t& i(int k) { return slot.ints[static_cast<std::size_t>(k)]; }
    // `seconds` of output, the stereo path (or the mono one), with `in` on every input.
    klvn::test::Rendered render(double seconds, bool mono = false, float pitch = 0.f,
                                const std::vector<float>* in = nullptr)
    {
        const auto n = static_cast<std::size_t>(seconds * slot.rate);
        const std::vector<float> silent(n, 0.f);
        return klvn::test::renderThrough(slot, in ? *in : silent, mono, pitch);
    }
};

// The power spectrum of `y` from `from` on, through a four-term Blackman-Harris window, over a
// power-of-two length (the largest that fits).
std::vector<double> powerSpectrum(const std::vector<float>& y, std::size_t from)
{
    std::size_t n = 1;
    while (2 * n <= y.size() - from)
        n *= 2;
    std::vector<std::complex<double>> x(n);
    for (std::size_t k = 0; k < n; ++k)
    {
        const double t = 2 * pi * double(k) / double(n);
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        x[k] = y[from + k] * w;
    }
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> wl = std::polar(1.0, -2 * pi / double(len));
        for (std::size_t i = 0; i < n; i += len)
        {
            std::complex<double> w = 1;
            for (std::size_t k = 0; k < len / 2; ++k, w *= wl)
            {
                const auto u = x[i + k], v = x[i + k + len / 2] * w;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
            }
        }
    }
    std::vector<double> p(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
        p[k] = std::norm(x[k]);
    return p;
}

// The frequency of the strongest component of `y` between lo and hi Hz (parabolic
// interpolation between bins).
double peakHz(const std::vector<float>& y, double rate, double lo, double hi, std::size_t from = 0)
{
    const auto p = powerSpectrum(y, from);
    const double bin = rate / (2.0 * double(p.size()));
    std::size_t best = 0;
    for (auto k = static_cast<std::size_t>(lo / bin); k < p.size() && k * bin <= hi; ++k)
        if (best == 0 || p[k] > p[best])
            best = k;
    const double a = std::log(p[best - 1]), b = std::log(p[best]), c = std::log(p[best + 1]);
    return (double(best) + 0.5 * (a - c) / (a - 2 * b + c)) * bin;
}

double correlation(const std::vector<float>& a, const std::vector<float>& b, std::size_t lag = 0)
{
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = lag; i < a.size(); ++i)
    {
        ab += double(a[i]) * b[i - lag];
        aa += double(a[i]) * a[i];
        bb += double(b[i - lag]) * b[i - lag];
    }
    return ab / std::sqrt(aa * bb);
}

double rms(const std::vector<float>& y, std::size_t from = 0)
{
    double e = 0;
    for (std::size_t i = from; i < y.size(); ++i)
        e += double(y[i]) * y[i];
    return std::sqrt(e / double(y.size() - from));
}

// ---- parameter tables ----

TEST(GeneratorTables, LabelsAndRangesThatFollowTheSwitches)
{
    // Labels that stored values are shown by.
    Gen tetrad(30);
    tetrad.slot.p->buildParamMetadata();
    EXPECT_EQ(tetrad.slot.p->intParamMetadata[2].discreteLabels.at(4), "half-dim");
    EXPECT_EQ(tetrad.slot.p->intParamMetadata[3].discreteLabels.at(1), "First");
    EXPECT_EQ(tetrad.slot.p->intParamMetadata[4].discreteLabels.at(1), "Equal");
    Gen va(50);
    va.slot.p->buildParamMetadata();
    EXPECT_EQ(va.slot.p->intParamMetadata[0].discreteLabels.at(1), "Semisine");
    // With the quantize switches off, Sine +'s overtones are semitones above the root.
    Gen sp(51);
    sp.i(0) = sp.i(1) = 0;
    sp.slot.p->buildParamMetadata();
    EXPECT_EQ(sp.slot.p->floatParamMetadata[1].maximum, 55.02f);
    EXPECT_FLOAT_EQ(sp.slot.p->floatParamMetadata[2].defaultValue, 43.02f);
    EXPECT_EQ(sp.slot.p->floatParamMetadata[1].unit, "semitones");
    // The defaults a new slot takes: Sine +'s tunes follow its switches, which are set first.
    Gen fresh(51);
    EXPECT_EQ(fresh.f(1), 2.f);
    EXPECT_EQ(fresh.f(2), 12.f);
}

// ---- three-operator phase modulation ----

TEST(ThreeOpPhaseMod, SpectrumOfKnownRatiosAndTheOversampledOctave)
{
    // Operator 2 at 220 Hz modulates operator 3 at 880 Hz by an index of one radian (depth
    // 1 / (4 pi): two cycles of phase per unit of depth): the carrier keeps J0(1) = 0.765, the
    // first sidebands J1(1) = 0.440, the second J2(1) = 0.115, all times half of Op3 Level. The
    // oversampled instance, whose steps follow the engine rate, sounds all of it an octave up.
    struct Case
    {
        const char* what;
        bool keytrack;
        float pitch, op2, op3;
        double op2Level, depth23;
        std::vector<std::pair<double, double>> lines; // Hz (plain), amplitude
    };
    const std::vector<Case> cases{
        {"defaults: operator 3 alone", false, 0.f, 0.f, 0.f, 0.0, 0.0, {{220, 0.375}}},
        {"ratios on the note", true, 12.f, 0.f, 1.f, 0.0, 0.0, {{880, 0.375}}},
        {"both operators", false, 0.f, 0.f, 12.f, 1.0, 0.0, {{220, 0.5}, {440, 0.375}}},
        {"2 -> 3 at index 1",
         false,
         0.f,
         0.f,
         24.f,
         0.0,
         1.0 / (4 * pi),
         {{880, 0.375 * 0.7652},
          {660, 0.375 * 0.4401},
          {1100, 0.375 * 0.4401},
          {440, 0.375 * 0.1149},
          {1320, 0.375 * 0.1149}}},
    };
    for (const auto& c : cases)
        for (const bool os : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.what << (os ? " OS" : ""));
            Gen g(29, os, c.keytrack);
            g.f(0) = c.op2;
            g.f(1) = c.op3;
            g.f(6) = static_cast<float>(c.depth23);
            g.f(7) = static_cast<float>(c.op2Level);
            g.slot.p->setKeytrackPitch(c.pitch);
            const auto y = g.render(1.0, true, c.pitch).left;
            const auto from = static_cast<std::size_t>(g.slot.rate / 2);
            for (const auto& [hz, amp] : c.lines)
                EXPECT_NEAR(toneAmplitude(y, hz * (os ? 2 : 1), g.slot.rate, from), amp, 0.006)
                    << hz;
        }
}

TEST(ThreeOpPhaseMod, TheInputModulatesButNeverSounds)
{
    // A 1 kHz input through every depth at 0 is absent from the output; through "1->3 Depth"
    // it puts sidebands around operator 3.
    for (const float depth : {0.f, 0.05f})
    {
        Gen g(29);
        g.f(5) = depth;
        g.slot.p->setKeytrackPitch(0.f);
        const auto in = klvn::test::sineWave(1000.0, 1.f, 48000, 48000.0);
        const auto r = g.render(1.0, false, 0.f, &in);
        for (const auto* y : {&r.left, &r.right})
        {
            EXPECT_LT(toneAmplitude(*y, 1000, 48000, 24000), 1e-4);
            const double side = toneAmplitude(*y, 1220, 48000, 24000);
            if (depth == 0.f)
                EXPECT_LT(side, 1e-4);
            else // index 4 pi 0.05 = 0.628: J1 = 0.299
                EXPECT_NEAR(side, 0.375 * 0.2989, 0.006);
        }
    }
}

TEST(ThreeOpPhaseMod, FeedbackAddsHarmonicsOfItsSign)
{
    // Positive feedback adds every harmonic; negative feedback works on the squared average,
    // which has twice the frequency: it bends the phase the same way on both half-cycles.
    Gen plus(29), minus(29), none(29);
    plus.f(3) = 0.5f;
    minus.f(3) = -0.5f;
    std::vector<double> second, third;
    for (auto* g : {&plus, &minus, &none})
    {
        g->slot.p->setKeytrackPitch(0.f);
        const auto y = g->render(1.0, true).left;
        second.push_back(toneAmplitude(y, 440, 48000, 24000));
        third.push_back(toneAmplitude(y, 660, 48000, 24000));
    }
    EXPECT_GT(second[0], 0.02);
    EXPECT_GT(third[0], 0.005);
    EXPECT_LT(second[2], 1e-4);
    EXPECT_GT(std::max(second[1], third[1]), 0.005);
}

// ---- tetrad resonator ----

// Where a loop rings near `nominal` Hz: the frequency at which `delay` seconds through the
// resonator's loop filters (a high-pass at `highpassHz` and a low-pass at 65 semitones above
// A440, both of Q 0.5 on the bilinear frequency scale) and the feedback's sign come back in
// phase. The high-pass three octaves below the tone leads the phase, so the voices ring a few
// per cent sharp of their delays' tuning, the lowest the most (with "Inv" up to 16 %).
double loopResonance(double delay, double highpassHz, bool inverted, double nominal, double rate)
{
    auto phase = [&](double f)
    {
        auto warped = [&](double fc) { return std::tan(pi * f / rate) / std::tan(pi * fc / rate); };
        const std::complex<double> s{0, warped(highpassHz)},
            t{0, warped(440 * std::exp2(65 / 12.0))};
        const auto h = s * s / (s * s + 2.0 * s + 1.0) / (t * t + 2.0 * t + 1.0) *
                       std::polar(inverted ? -1.0 : 1.0, -2 * pi * f * delay);
        return std::arg(h);
    };
    double lo = 0, hi = 0;
    for (double f = 0.95 * nominal; f < 1.3 * nominal; f += nominal * 1e-4)
        if (phase(f) > 0 && phase(f) < 1 && phase(f + nominal * 1e-4) <= 0)
        {
            lo = f;
            hi = f + nominal * 1e-4;
        }
    for (int k = 0; k < 40; ++k)
        (phase(0.5 * (lo + hi)) > 0 ? lo : hi) = 0.5 * (lo + hi);
    return lo;
}

TEST(TetradResonator, RingsAtItsChordsAndInversions)
{
    // "Inv" tunes the loop an octave up and negates what it feeds back: a loop of half the
    // period with a sign change rings at the same fundamentals (and their odd harmonics).
    struct Case
    {
        const char* what;
        float base, pitch;
        bool keytrack;
        int polarity, chord, inversion, tuning;
        double f0;
        double ratios[4];
    };
    const std::vector<Case> cases{
        {"defaults", 0, 0, false, 0, 0, 0, 0, 440, {1, 1.25, 1.5, 1.875}},
        {"Inv", 0, 0, false, 1, 0, 0, 0, 440, {1, 1.25, 1.5, 1.875}},
        {"m7, first inversion", 0, 0, false, 0, 2, 1, 0, 440, {2, 1.2, 1.5, 1.8}},
        {"11 equal, third inversion",
         0,
         0,
         false,
         0,
         3,
         3,
         1,
         440,
         {2, 2 * 1.1224622, 2 * 1.3348399, 1.4983071}},
        {"dim, second inversion", 0, 0, false, 0, 5, 2, 0, 440, {2, 2 * 7 / 6.0, 1.4, 5 / 3.0}},
        {"7 on note 21, lifted to 55 Hz", 0, -48, true, 0, 1, 0, 0, 55, {1, 1.25, 1.5, 1.75}},
        {"a base of -40 lifted by an octave",
         -40,
         0,
         false,
         0,
         0,
         0,
         0,
         440 * std::exp2(-28 / 12.0),
         {1, 1.25, 1.5, 1.875}},
        {"out-of-range ints held in range",
         0,
         0,
         false,
         0,
         99,
         -5,
         7,
         440,
         {1, 1.1892071, 1.4142137, 1.6817929}},
    };
    for (const auto& c : cases)
        for (const bool os : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.what << (os ? " OS" : ""));
            Gen g(30, os, c.keytrack);
            g.f(0) = c.base;
            g.f(1) = 0.f; // a loop gain of 0.92: each voice rings down
            g.i(0) = 0;
            g.i(1) = c.polarity;
            g.i(2) = c.chord;
            g.i(3) = c.inversion;
            g.i(4) = c.tuning;
            g.slot.p->setKeytrackPitch(c.pitch);
            std::vector<float> in(static_cast<std::size_t>(2 * g.slot.rate), 0.f);
            in[0] = 1.f;
            const auto y = g.render(2.0, true, c.pitch, &in).left;
            const double loop = c.polarity ? 2 : 1;
            for (const double r : c.ratios)
            {
                const double hz = c.f0 * r;
                const double rings =
                    loopResonance(1 / (hz * loop), c.f0 * loop / 8, c.polarity, hz, g.slot.rate);
                EXPECT_NEAR(peakHz(y, g.slot.rate, rings * 0.97, rings * 1.03), rings, hz * 0.006)
                    << hz;
                // Off the delays' tuning by the filters' phase: a few per cent, twice as much
                // per cycle in the half-period loop of "Inv", whose high-pass sits an octave
                // higher.
                EXPECT_LT(std::abs(rings / hz - 1), c.polarity ? 0.2 : 0.045);
            }
        }
}

TEST(TetradResonator, SelfSustainsAboveAboutASixthOfFeedback)
{
    // The small-signal loop gain is sqrt(2) (0.65 + 0.35 Feedback): below about 0.17 an
    // impulse dies away, above it the voices ring on, held by the saturation.
    struct Case
    {
        float feedback;
        bool sustains;
    };
    for (const auto& c : {Case{0.f, false}, Case{0.1f, false}, Case{0.25f, true}, Case{0.75f, true},
                          Case{1.f, true}})
        for (const bool os : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.feedback << (os ? " OS" : ""));
            Gen g(30, os);
            g.f(1) = c.feedback;
            g.slot.p->setKeytrackPitch(0.f);
            std::vector<float> in(static_cast<std::size_t>(3 * g.slot.rate), 0.f);
            in[0] = 1.f;
            const auto r = g.render(3.0, false, 0.f, &in);
            const auto tail = static_cast<std::size_t>(2.5 * g.slot.rate);
            const double late = rms(r.left, tail);
            float peak = 0.f;
            for (std::size_t k = 0; k < r.left.size(); ++k)
                peak = std::max({peak, std::abs(r.left[k]), std::abs(r.right[k])});
            if (c.sustains)
                EXPECT_GT(late, 0.05);
            else
                EXPECT_LT(late, 1e-5);
            EXPECT_LT(peak, 2.f);
        }
}

TEST(TetradResonator, MonoToStereoFeedsTheVoicesThroughTheirRightGains)
{
    // "Stereo" on: the spread's gains differ per voice, so the channels differ; "Stereo" off
    // gives both the same.
    for (const int stereo : {0, 1})
    {
        Gen g(30);
        g.i(0) = stereo;
        g.slot.p->init();
        g.slot.p->setKeytrackPitch(0.f);
        std::vector<float> in(16, 0.f), l(16), r(16);
        in[0] = 1.f;
        double diff = 0;
        for (int b = 0; b < 400; ++b)
        {
            g.slot.p->processMonoToStereo(in.data(), l.data(), r.data(), 0.f);
            in[0] = 0.f;
            for (int k = 0; k < 16; ++k)
                diff = std::max(diff, double(std::abs(l[k] - r[k])));
        }
        if (stereo)
            EXPECT_GT(diff, 1e-3);
        else
            EXPECT_EQ(diff, 0.0);
    }
}

TEST(TetradResonator, HostileSettingsNeitherHangNorReadOutsideItsRing)
{
    // A base far below any octave that adding 12 still changes, or not a number, or a pitch of
    // minus infinity: the tone pitch is lifted in one step (or taken as 0) and the output stays
    // finite. Without a pool there is no ring and the effect plays silence.
    for (const float base : {-1e30f, std::numeric_limits<float>::quiet_NaN(), 0.f})
        for (const float pitch : {0.f, -std::numeric_limits<float>::infinity()})
        {
            Gen g(30, false, true);
            g.f(0) = base;
            g.slot.p->setKeytrackPitch(pitch);
            std::vector<float> in(4800, 0.5f);
            const auto r = g.render(0.1, false, pitch, &in);
            for (std::size_t k = 0; k < r.left.size(); ++k)
                ASSERT_TRUE(std::isfinite(r.left[k]) && std::isfinite(r.right[k]));
        }
    ProcessorSlot bare(30, false, false, nullptr, false);
    std::vector<float> in(16, 1.f), l(16, 9.f), r(16, 9.f);
    bare.p->processStereo(in.data(), in.data(), l.data(), r.data(), 0.f);
    bare.p->processMonoToMono(in.data(), r.data(), 0.f);
    for (int k = 0; k < 16; ++k)
        EXPECT_TRUE(l[k] == 0.f && r[k] == 0.f);
}

// ---- virtual analog ----

// The share of a render's power that lies off the harmonic grid of f0 (and DC), in dB.
double aliasingDb(const std::vector<float>& y, double rate, double f0, std::size_t from)
{
    const auto p = powerSpectrum(y, from);
    const double bin = rate / (2.0 * double(p.size()));
    double on = 0, off = 0;
    for (std::size_t k = 0; k < p.size(); ++k)
    {
        const double hz = double(k) * bin;
        const double h = std::round(hz / f0);
        (std::abs(hz - h * f0) <= 8 * bin ? on : off) += p[k];
    }
    return 10 * std::log10(off / (on + off));
}

TEST(VirtualAnalog, WavesAreBandLimited)
{
    struct Case
    {
        const char* what;
        int wave;
        float pulseWidth, sync;
        float note; // semitones from A440
        bool os;
    };
    const std::vector<Case> cases{
        {"saw C7", 0, 0.5f, 0.f, 27.f, false},
        {"saw C7 OS", 0, 0.5f, 0.f, 27.f, true},
        {"saw 4 kHz", 0, 0.5f, 0.f, 38.2f, false},
        {"semisine C7", 1, 0.5f, 0.f, 27.f, false},
        {"pulse C7", 2, 0.5f, 0.f, 27.f, false},
        {"pulse 10 % C7", 2, 0.1f, 0.f, 27.f, false},
        {"triangle C7", 3, 0.5f, 0.f, 27.f, false},
        {"sine C7", 4, 0.5f, 0.f, 27.f, false},
        {"saw 1 kHz synced 19 up", 0, 0.5f, 19.f, 14.2f, false},
        {"pulse 1 kHz synced 19 up", 2, 0.3f, 19.f, 14.2f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Gen g(50, c.os, true);
        g.i(0) = c.wave;
        g.f(2) = c.pulseWidth;
        g.f(1) = c.sync;
        g.slot.p->init();
        const auto y = g.render(1.0, true, c.note).left;
        const double f0 = 440 * std::exp2(c.note / 12.0);
        const auto from = static_cast<std::size_t>(g.slot.rate / 4);
        EXPECT_LT(aliasingDb(y, g.slot.rate, f0, from), -60.0);
        EXPECT_GT(rms(y, from), 0.2);
        double mean = 0;
        for (std::size_t k = from; k < y.size(); ++k)
            mean += y[k];
        EXPECT_LT(std::abs(mean / double(y.size() - from)), 2e-3);
    }
}

TEST(VirtualAnalog, UnisonVoicesSitAtTheirDetunesAndPans)
{
    // Sine voices at 440 Hz and "Detune" 1: seven voices from -1 to +1 semitone in thirds
    // (twelve semitones in steps of four with "Extend Unison"), each at 1 / sqrt(7); a count
    // above seven plays seven. At full width the outer voices sit hard left and right; one
    // voice sits in the middle at 0.7071 on each side.
    struct Case
    {
        int count, extend;
        std::vector<double> semitones;
    };
    const double t = 1 / 3.0;
    for (const auto& c :
         {Case{7, 0, {-1, -2 * t, -t, 0, t, 2 * t, 1}},
          Case{12, 0, {-1, -2 * t, -t, 0, t, 2 * t, 1}}, Case{7, 1, {-12, -8, -4, 0, 4, 8, 12}},
          Case{3, 0, {-1, 0, 1}}, Case{1, 0, {0}}})
    {
        SCOPED_TRACE(testing::Message() << c.count << " voices, extend " << c.extend);
        Gen g(50, false, true);
        g.i(0) = 4;
        g.i(1) = c.count;
        g.i(2) = c.extend;
        g.f(3) = 1.f;
        const auto r = g.render(2.0, false, 0.f);
        const double n = double(c.semitones.size());
        for (std::size_t v = 0; v < c.semitones.size(); ++v)
        {
            const double hz = 440 * std::exp2(c.semitones[v] / 12.0);
            const double pos = n > 1 ? -1 + 2.0 * double(v) / (n - 1) : 0;
            const double theta = (pos * 0.5 + 0.5) * pi / 2;
            const double l = toneAmplitude(r.left, hz, 48000, 24000);
            const double rr = toneAmplitude(r.right, hz, 48000, 24000);
            EXPECT_NEAR(l, std::cos(theta) / std::sqrt(n), 0.02) << v;
            EXPECT_NEAR(rr, std::sin(theta) / std::sqrt(n), 0.02) << v;
        }
    }
}

TEST(VirtualAnalog, AWaveOutsideItsListWritesSilence)
{
    Gen g(50);
    g.i(0) = 7;
    std::vector<float> in(16, 0.f), l(16, 9.f), r(16, 9.f);
    g.slot.p->processStereo(in.data(), in.data(), l.data(), r.data(), 0.f);
    for (int k = 0; k < 16; ++k)
        EXPECT_TRUE(l[k] == 0.f && r[k] == 0.f);
}

// ---- sine plus ----

TEST(SinePlus, BlendsSetRootAndOvertoneLevels)
{
    // Root at 440 Hz, A on the 8th harmonic, B on the 12th (stereo: root + A left, root + B
    // right). Each overtone is shaped by ((1 - cos root) / 2)^3, which keeps 0.3125 of it at
    // its own frequency. Blends give the equal-power pairs (1.4206, 0) at -1, (1.3074, 0.5412)
    // at -0.5 and (1, 1) at 0.
    struct Case
    {
        float rootBlend, abBlend, level;
        double root, a, b;
    };
    const double w = 0.3125;
    for (const auto& c : {Case{0, 0, 1, 1, w, w}, Case{-1, 0, 1, 1.4206, 0, 0},
                          Case{1, 1, 1, 0, 0, 1.4206 * 1.4206 * w},
                          Case{-0.5f, -0.5f, 1, 1.3074, 0.5412 * 1.3074 * w, 0.5412 * 0.5412 * w},
                          Case{0, 0, 0.5f, 0.125, 0.125 * w, 0.125 * w}})
        for (const bool os : {false, true})
        {
            SCOPED_TRACE(testing::Message()
                         << c.rootBlend << " " << c.abBlend << " " << c.level << (os ? " OS" : ""));
            Gen g(51, os);
            g.f(1) = 8.f;
            g.f(2) = 12.f;
            g.f(3) = c.rootBlend;
            g.f(4) = c.abBlend;
            g.f(5) = c.level;
            g.i(2) = 1;
            g.slot.p->setKeytrackPitch(0.f);
            const auto r = g.render(1.0);
            const auto from = static_cast<std::size_t>(g.slot.rate / 2);
            EXPECT_NEAR(toneAmplitude(r.left, 440, g.slot.rate, from), c.root, 0.003);
            EXPECT_NEAR(toneAmplitude(r.right, 440, g.slot.rate, from), c.root, 0.003);
            EXPECT_NEAR(toneAmplitude(r.left, 3520, g.slot.rate, from), c.a, 0.003);
            EXPECT_NEAR(toneAmplitude(r.right, 5280, g.slot.rate, from), c.b, 0.003);
            EXPECT_LT(toneAmplitude(r.left, 5280, g.slot.rate, from), 1e-3);
        }
}

TEST(SinePlus, OvertonesOnHarmonicsOrFreeIntervals)
{
    // Mono sums all three. Quantized, A lies exactly on its harmonic; free, A 31 semitones up
    // lies between harmonics. Key tracking moves the root with the note.
    struct Case
    {
        bool keytrack;
        float pitch;
        int quantizeA;
        float tuneA;
        double root, a;
    };
    for (const auto& c : {Case{false, 0, 1, 5.f, 440, 2200}, Case{false, 0, 1, 5.4f, 440, 2200},
                          Case{false, 0, 0, 31.f, 440, 440 * std::exp2(31 / 12.0)},
                          Case{true, -12, 1, 6.f, 220, 1320}})
    {
        SCOPED_TRACE(c.tuneA);
        Gen g(51, false, c.keytrack);
        g.i(0) = c.quantizeA;
        g.f(1) = c.tuneA;
        g.f(3) = 0.f;
        g.f(4) = -1.f; // A alone
        g.slot.p->setKeytrackPitch(c.pitch);
        const auto y = g.render(1.0, true, c.pitch).left;
        EXPECT_NEAR(toneAmplitude(y, c.root, 48000, 24000), 1.0, 0.003);
        EXPECT_NEAR(toneAmplitude(y, c.a, 48000, 24000), 1.4206 * 0.3125, 0.004);
        EXPECT_EQ(y[0], 0.f); // every oscillator starts at phase 0
    }
}

TEST(SinePlus, TuneChangesGlideOverASixteenthOrAThirtySecondOfASecond)
{
    for (const bool os : {false, true})
    {
        SCOPED_TRACE(os ? "OS" : "plain");
        Gen g(51, os);
        g.f(1) = 4.f;
        g.f(3) = 1.f;
        g.f(4) = -1.f;
        g.slot.p->setKeytrackPitch(0.f);
        g.render(0.1, true);
        g.f(1) = 8.f;
        // The glide runs rate / 16 samples of the engine rate in both instances' blocks: 3000
        // samples plain, 3000 oversampled samples (half the time).
        auto tune = [&]
        {
            return os ? static_cast<procimpl::OSSinePlus*>(g.slot.p)->currentTune(0)
                      : static_cast<procimpl::SinePlus*>(g.slot.p)->currentTune(0);
        };
        const auto blocks = 3000 / g.slot.block;
        std::vector<float> in(static_cast<std::size_t>(g.slot.block)), out(in.size());
        for (int b = 0; b < blocks / 2; ++b)
            g.slot.p->processMonoToMono(in.data(), out.data(), 0.f);
        EXPECT_NEAR(tune(), 6.f, 0.1f);
        for (int b = blocks / 2; b < blocks + 1; ++b)
            g.slot.p->processMonoToMono(in.data(), out.data(), 0.f);
        EXPECT_EQ(tune(), 8.f);
        const auto y = g.render(0.5, true).left;
        EXPECT_NEAR(toneAmplitude(y, 3520, g.slot.rate), 1.4206 * 1.4206 * 0.3125, 0.004);
    }
}

TEST(SinePlus, QuantizeConvertsItsTunes)
{
    // Switched on, semitones become the nearest harmonic (at least 1); switched off, a harmonic
    // (rounded, at least 1) becomes semitones. A switch that did not change converts nothing.
    Gen g(51);
    g.i(0) = 0;
    struct Case
    {
        float before;
        int32_t to;
        float after;
    };
    for (const auto& c : {Case{19.02f, 1, 3.f}, Case{3.f, 0, 12.f * std::log2(3.f)},
                          Case{5.f, 0, 5.f}, Case{-30.f, 1, 1.f}, Case{0.3f, 0, 0.f}})
    {
        g.f(1) = c.before;
        const int32_t previous = g.i(0);
        g.i(0) = c.to;
        g.slot.p->onIntParamChanged(0, previous, g.slot.floats.data());
        EXPECT_NEAR(g.f(1), c.after, 1e-4) << c.before << " to " << c.to;
    }
    g.f(2) = 5.f;
    g.slot.p->onIntParamChanged(2, 0, g.slot.floats.data());
    EXPECT_EQ(g.f(2), 5.f);
}

TEST(SinePlus, APartialAtHalfTheRateStaysBounded)
{
    // The 24th harmonic of a 1 kHz root at 48 kHz turns by pi per sample, where the shears'
    // rounding would grow the vector: it is brought back to length 1 every block.
    Gen g(51, false, false);
    g.f(0) = 12 * std::log2(1000.f / 440.f);
    g.f(1) = 24.f;
    g.f(2) = 23.f;
    g.f(3) = 1.f;
    g.f(4) = 0.f;
    const auto y = g.render(20.0, true).left;
    float peak = 0;
    for (float v : y)
        peak = std::max(peak, std::abs(v));
    EXPECT_LT(peak, 2.9f); // two overtones of 1.4206 at most
    EXPECT_GT(rms(y, y.size() / 2), 0.05);
}

// ---- noises ----

// The slope of a render's power spectrum in dB per octave between lo and hi Hz: octave-wide
// band powers fitted by a line over their log2 centre.
double slopeDbPerOctave(const std::vector<float>& y, double rate, double lo, double hi)
{
    // Welch: power spectra of 8192-sample segments, averaged.
    std::vector<double> sum;
    int count = 0;
    for (std::size_t at = 0; at + 8192 <= y.size(); at += 4096, ++count)
    {
        const std::vector<float> seg(y.begin() + std::ptrdiff_t(at),
                                     y.begin() + std::ptrdiff_t(at + 8192));
        const auto p = powerSpectrum(seg, 0);
        if (sum.empty())
            sum.assign(p.size(), 0.0);
        for (std::size_t k = 0; k < p.size(); ++k)
            sum[k] += p[k];
    }
    const double bin = rate / 8192.0;
    std::vector<double> xs, ys;
    for (double f = lo; f * 2 <= hi; f *= 2)
    {
        double e = 0;
        int bins = 0;
        for (auto k = static_cast<std::size_t>(f / bin); double(k) * bin < 2 * f; ++k, ++bins)
            e += sum[k];
        xs.push_back(std::log2(f) + 0.5);
        ys.push_back(10 * std::log10(e / bins / count));
    }
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < xs.size(); ++i)
    {
        mx += xs[i];
        my += ys[i];
    }
    mx /= double(xs.size());
    my /= double(xs.size());
    double num = 0, den = 0;
    for (std::size_t i = 0; i < xs.size(); ++i)
    {
        num += (xs[i] - mx) * (ys[i] - my);
        den += (xs[i] - mx) * (xs[i] - mx);
    }
    return num / den;
}

TEST(TiltNoise, SlopesByItsTiltPerOctave)
{
    for (const float tilt : {-6.f, -3.f, 0.f, 3.f, 6.f})
        for (const bool os : {false, true})
        {
            SCOPED_TRACE(testing::Message() << tilt << (os ? " OS" : ""));
            Gen g(52, os);
            g.f(1) = tilt;
            const auto y = g.render(4.0, true).left;
            EXPECT_NEAR(slopeDbPerOctave(y, g.slot.rate, 50, 16000), tilt, 0.5);
            if (tilt == 0.f) // white: the draws' level, 1 / sqrt(3), times Level^3 = 0.125
            {
                EXPECT_NEAR(rms(y), 0.125 / std::sqrt(3.0), 0.003);
            }
        }
}

TEST(TiltNoise, StereoChannelsAreIndependentAndWidthFoldsThem)
{
    struct Case
    {
        int stereo;
        float width;
        double lo, hi; // the channels' correlation
    };
    for (const auto& c :
         {Case{1, 1.f, -0.05, 0.05}, Case{1, 0.f, 0.999, 1.001}, Case{0, 1.f, 0.99, 1.001}})
    {
        SCOPED_TRACE(testing::Message() << c.stereo << " " << c.width);
        Gen g(52);
        g.i(0) = c.stereo;
        g.f(2) = c.width;
        g.render(0.5); // the width ramps settle
        const auto r = g.render(2.0);
        const double k = correlation(r.left, r.right);
        EXPECT_GE(k, c.lo);
        EXPECT_LE(k, c.hi);
    }
}

TEST(CorrelatedNoise, ColourSetsTheCorrelationOfNeighbours)
{
    // Two one-pole sections with pole w in series: neighbours correlate by 2w / (1 + w^2), and
    // the normalised level is sqrt((1 + b^2) / (1 + b)^3) of the draws', with |w| = b =
    // 2a - a^2, a = 0.8 |Color|, w negative for positive colours.
    for (const float colour : {-1.f, -0.5f, 0.f, 0.5f, 1.f})
        for (const bool os : {false, true})
        {
            SCOPED_TRACE(testing::Message() << colour << (os ? " OS" : ""));
            Gen g(53, os);
            g.f(0) = colour;
            g.f(1) = 1.f;
            const auto y = g.render(4.0, true).left;
            std::vector<float> values;
            for (std::size_t k = 0; k < y.size(); k += os ? 2 : 1)
            {
                values.push_back(y[k]);
                if (os)
                {
                    ASSERT_EQ(y[k], y[k + 1]); // each value held for two samples
                }
            }
            const double a = std::abs(colour) * 0.8, b = 2 * a - a * a;
            const double w = colour > 0 ? -b : b;
            EXPECT_NEAR(correlation(values, values, 1), 2 * w / (1 + w * w), 0.01);
            const double expected = std::sqrt((1 + b * b) / std::pow(1 + b, 3) / 3);
            EXPECT_NEAR(rms(values) / expected, 1.0, 0.05);
        }
}

TEST(CorrelatedNoise, StereoLevelsAndWidth)
{
    struct Case
    {
        int stereo;
        float width, level;
        double lo, hi; // correlation of the channels
        double rmsL;
    };
    const double white = 1 / std::sqrt(3.0);
    for (const auto& c : {Case{0, 1.f, 1.f, 1, 1, white}, Case{1, 1.f, 1.f, -0.05, 0.05, white},
                          Case{1, 0.f, 1.f, 1, 1, white * std::sqrt(2.0)},
                          Case{1, 1.f, 2.f, -0.05, 0.05, white}, Case{0, 1.f, -1.f, 1, 1, 0}})
    {
        SCOPED_TRACE(testing::Message() << c.stereo << " " << c.width << " " << c.level);
        Gen g(53);
        g.i(0) = c.stereo;
        g.f(2) = c.width;
        g.f(1) = c.level;
        g.render(0.5);
        const auto r = g.render(2.0);
        if (c.rmsL == 0)
        {
            EXPECT_EQ(rms(r.left), 0.0);
            continue;
        }
        const double k = correlation(r.left, r.right);
        EXPECT_GE(k, c.lo - 1e-9);
        EXPECT_LE(k, c.hi + 1e-9);
        EXPECT_NEAR(rms(r.left) / c.rmsL, 1.0, 0.03);
        if (c.stereo == 0)
        {
            EXPECT_EQ(r.left, r.right);
        }
    }
}
} // namespace generator_voice_effects_test
