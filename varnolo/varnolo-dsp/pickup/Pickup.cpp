/*
 * Prepares the pickup of a struck key and computes the gain that evens out loudness between keys.
 * start() picks the response curve and caches what Pickup::process() reads on each sample.
 * noteLevel() runs pickupLevel() for the played note and for note 60, and turns the ratio into
 * decibels before adding slope and trim. pickupLevel() repeats the polarity, rest offset and
 * corner of the sample path, so a change to one of these in start() or process() must be made
 * there too.
 */
#include "pickup/Pickup.h"

#include "voice/ReedParams.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace varnolo
{

namespace
{

constexpr int kAnalysisPoints = 64;
constexpr int kAnalysisHarmonics = 8;

// 1 / (2 pi 880.5): the high-pass time constant in seconds.
constexpr double kHighPassSeconds = 0.0003615103761315056;

// Exponent of the velocity curve at note 60.
constexpr double kVelocityExponent60 = 1.6898230755615276;
constexpr double kPitch60 = 261.6255653005986;

constexpr double kBaseLevelDb = -29.55;
constexpr double kTrebleSlopeDbPerKey = 0.04;

struct TrimPoint
{
    double key;
    double db;
};

constexpr TrimPoint kVoicingTrim[] = {
    {36, -2.6}, {40, -0.2}, {44, -1.6}, {48, 1.3}, {52, 0.5}, {56, -2.0}, {60, 0.0},
    {64, 0.7},  {68, 0.8},  {72, -0.6}, {76, 1.4}, {80, 2.1}, {84, 3.6},
};

// Linear interpolation between trim points, with the end values held outside 36..84. Note 62 lies
// halfway between 60 (0.0 dB) and 64 (0.7 dB) and gets 0.35 dB.
double voicingTrimDb(uint8_t note)
{
    constexpr std::size_t n = std::size(kVoicingTrim);
    if (note <= kVoicingTrim[0].key)
        return kVoicingTrim[0].db;
    if (note >= kVoicingTrim[n - 1].key)
        return kVoicingTrim[n - 1].db;
    std::size_t i = 1;
    // Stops inside the table because notes at or above the last key have already returned.
    while (note > kVoicingTrim[i].key)
        ++i;
    const TrimPoint& a = kVoicingTrim[i - 1];
    const TrimPoint& b = kVoicingTrim[i];
    return a.db + (note - a.key) / (b.key - a.key) * (b.db - a.db);
}

} // namespace

Pickup Pickup::start(uint8_t note, double sampleRate, double displacementScale)
{
    Pickup p;
    p.pickupTable = &varnolo::pickupTable(note);
    p.polarity = note <= 52 ? 1.0 : -1.0;
    // process() subtracts this, so a still reed gives exactly zero input to the high-pass.
    p.restLevel = p.pickupTable->eval(kPickupRestPosition);
    p.pickupScale = displacementScale;
    p.hpOut = 0.0;
    p.prevSignal = 0.0;
    p.prevCap = 1.0;
    // Equals pi * 880.5 / sampleRate, half the corner's angular step, which the trapezoidal update
    // needs: about 0.0576 at 48 kHz.
    p.hpCoeff = 1.0 / (sampleRate * kHighPassSeconds);
    return p;
}

double pickupLevel(uint8_t note, double amplitude, double frequency, double corner)
{
    const PickupSpline& table = varnolo::pickupTable(note);
    if (note >= 53)
        amplitude = -amplitude;
    const double rest = table.eval(kPickupRestPosition);

    double v[kAnalysisPoints];
    for (int j = 0; j < kAnalysisPoints; ++j)
    {
        const double phase = 2.0 * std::numbers::pi * j / kAnalysisPoints;
        v[j] = table.eval(amplitude * std::sin(phase) + kPickupRestPosition) - rest;
    }

    double sum = 0.0;
    // Starts at 1 because the high-pass removes the constant part.
    for (int h = 1; h <= kAnalysisHarmonics; ++h)
    {
        double re = 0.0;
        double im = 0.0;
        for (int j = 0; j < kAnalysisPoints; ++j)
        {
            const double phase = 2.0 * std::numbers::pi * h * j / kAnalysisPoints;
            re += v[j] * std::cos(phase);
            im -= v[j] * std::sin(phase);
        }
        // The factor 2 / 64 turns the sums into a peak amplitude: a pure sine of amplitude 1 gives
        // 1 at h = 1.
        const double a = 2.0 * std::sqrt(re * re + im * im) / kAnalysisPoints;
        const double hf = h * frequency;
        const double w = hf / std::sqrt(hf * hf + corner * corner);
        sum += (w * a) * (w * a);
    }
    return std::sqrt(sum);
}

double noteLevel(uint8_t note, double velocity)
{
    const double s = velocityBase(velocity);
    // The floors keep the amplitude above zero, so that a silent note does not lead to a zero
    // level in the ratio and logarithm below.
    const double a = std::max(
        std::pow(s, velocityExponent(note)) * std::max(displacementScale(note), 0.02), 1e-6);
    const double a60 =
        std::max(std::max(displacementScale(60), 0.02) * std::pow(s, kVelocityExponent60), 1e-6);

    const double l =
        pickupLevel(note, a, 440.0 * std::pow(2.0, (note - 69.0) / 12.0), Pickup::kCornerHz);
    const double l60 = pickupLevel(60, a60, kPitch60, Pickup::kCornerHz);

    // A note that measures twice as loud as note 60 loses 6.02 dB here. The slope starts above
    // note 60 and takes 1 dB at note 85; the trim fades with softer velocities.
    const double db = kBaseLevelDb - 20.0 * std::log10(l / l60) -
                      kTrebleSlopeDbPerKey * std::max(note - 60.0, 0.0) +
                      voicingTrimDb(note) * std::pow(velocity, 1.3);
    return std::pow(10.0, db / 20.0);
}

} // namespace varnolo
