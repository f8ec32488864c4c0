/*
 * Turns the oscillator's LED voltage into the resistance seen by the preamp. step() solves one
 * oscillator sample, and applyLedVoltage() converts the voltage to a current, looks up the light,
 * smooths it, and derives the LDR and depth network resistances. Apart from the oscillator, only
 * the smoothed light feeds from one sample into the next.
 */
#include "tremolo/TremoloCircuit.h"

#include <algorithm>
#include <cmath>

namespace varnolo
{

namespace
{

constexpr double kSupplyVolts = 14.5;
constexpr double kLedSeriesOhms = 680.0;
constexpr double kLightOffset = -4.13647456179343; // -(1.36 ln 10 + 1.22 ln 2.279): top entry is 1
constexpr double kAttackSeconds = 0.0025;
constexpr double kReleaseSeconds = 0.035;

// Light for an LED current I (mA): I^1.36 / 2.279^1.22 up to 1 mA, (I / 2.279)^1.22 above.
double tableLight(double milliamps)
{
    if (milliamps <= 0.0)
        return 0.0;
    // The two slopes meet at 1 mA, where the light is about 0.366; at 2.279 mA the sum cancels the
    // offset and gives 1.
    double s = 1.36 * std::log(std::min(milliamps, 1.0) / 0.1);
    if (milliamps > 1.0)
        s += 1.22 * std::log(milliamps);
    return std::min(1.0, std::exp(s + kLightOffset));
}

} // namespace

// osc is declared before settled in the class, so the snapshot copies an oscillator that has
// finished settling.
TremoloCircuit::TremoloCircuit(double initialDepth, double sampleRate)
    : depth(initialDepth), sampleRate(sampleRate), osc(TremoloOscillator::settled(sampleRate)),
      settled(osc)
{
    constexpr int last = kLightTableSize - 1;
    for (int k = 0; k < kLightTableSize; ++k)
        lightTable[k] = tableLight((k * kLightTableMaxMilliamps) / last);
    // One-pole factors per sample: at 48 kHz about 0.99940 for release and 0.99170 for attack.
    releaseCoeff = std::exp(-1.0 / (kReleaseSeconds * sampleRate));
    attackCoeff = std::exp(-1.0 / (kAttackSeconds * sampleRate));
}

double TremoloCircuit::step()
{
    return applyLedVoltage(osc.solve());
}

void TremoloCircuit::reset()
{
    osc = settled;
    ldrResistance = rDark;
    lightLevel = 0.0;
}

double TremoloCircuit::lightForLedCurrent(double milliamps) const
{
    constexpr int last = kLightTableSize - 1;
    double fraction = milliamps / kLightTableMaxMilliamps;
    // Written so that a NaN current reads the dark end instead of reaching the integer conversion.
    if (!(fraction > 0.0))
        fraction = 0.0;
    else if (fraction > 1.0)
        fraction = 1.0;
    const double pos = last * fraction;
    const int k = static_cast<int>(pos);
    // At full scale pos is 255 and entry k + 1 would lie past the end.
    if (k >= last)
        return lightTable[last];
    const double f = pos - k;
    return (1.0 - f) * lightTable[k] + f * lightTable[k + 1];
}

double TremoloCircuit::ldrResistanceFor(double level)
{
    const double l = std::clamp(level, 0.0, 1.0);
    if (l < kDarkThreshold)
        return rDark;
    // Level 1 gives 9 kOhm, level 0.5 about 80 kOhm.
    return std::exp(lnRDark + lnRSpan * std::pow(l, ldrGamma));
}

double TremoloCircuit::depthNetwork(double depth, double ldrResistance)
{
    // At depth 0 the LDR branch vanishes and the result is a constant 13235 ohms, hence no
    // tremolo. At depth 0.5 it swings between about 34.9 kOhm (dark) and 17.1 kOhm (full light).
    const double a = kPotOhms * depth;
    const double b = kPotOhms * (1.0 - depth);
    double r = 0.0;
    if (a > 0.0)
        r += ldrResistance * a / (ldrResistance + a);
    if (b > 0.0)
        r += kShuntOhms * b / (kShuntOhms + b);
    return r;
}

double TremoloCircuit::applyLedVoltage(double va)
{
    // The drop across the series resistor sets the current: 13.14 V at the anode leaves 1.36 V, or
    // 2 mA.
    const double milliamps = ((kSupplyVolts - va) / kLedSeriesOhms) * 1000.0;
    const double light = lightForLedCurrent(milliamps);
    const double c = light > lightLevel ? attackCoeff : releaseCoeff;
    lightLevel = light + (lightLevel - light) * c;
    ldrResistance = ldrResistanceFor(lightLevel);
    return depthNetwork(depth, ldrResistance);
}

} // namespace varnolo
