/*
 * Models the loaded volume pot as a resistive divider, then derives the low-pass coefficient from
 * the resistance the capacitor sees, so both results shift with the knob and the trim.
 */
#include "output/VolumeStage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace varnolo
{

namespace
{
constexpr double kPotOhms = 10000.0;
constexpr double kLoadOhms = 15000.0;
constexpr double kFixedSeriesOhms = 6800.0;
constexpr double kMaxTrimOhms = 25000.0;
constexpr double kCapFarads = 1e-9;
constexpr double kGainScale = 1.068;

double parallel(double x, double y)
{
    return x * y / (x + y);
}
} // namespace

VolumeGain VolumeStage::gain(double v, double trim, double modelRate)
{
    // Audio taper as two straight pieces meeting at 15 % for half rotation.
    const double taper = v <= 0.5 ? 0.3 * v : 0.15 + 0.85 * (2.0 * v - 1.0);
    const double rLow = kPotOhms * taper; // wiper to 0 V
    const double rTop = kPotOhms - rLow;
    const double rPar = rLow > 0.0 ? parallel(rLow, kLoadOhms) : 0.0;
    const double rSeries = std::clamp(trim, 0.0, kMaxTrimOhms) + kFixedSeriesOhms;

    VolumeGain out;
    // At v = 1 with a trim of 17200, rPar is 6000 and rSeries 24000, so g = 1.068 * 6000 / 30000 =
    // 0.2136.
    out.g = kGainScale * rPar / (rTop + rSeries + rPar);

    // Thevenin resistance seen by the capacitor.
    const double rTh = rLow > 0.0 ? parallel(parallel(rLow, rSeries + rTop), kLoadOhms) : 0.0;
    const double fC = rTh > 0.0 ? 1.0 / (2.0 * std::numbers::pi * rTh * kCapFarads)
                                : std::numeric_limits<double>::infinity();
    // A corner at or above half the model rate turns the filter off; v = 0 lands here too, through
    // the infinite fC. Full volume with that trim gives about 33 kHz, which is still filtered at
    // 96000 Hz.
    if (std::isinf(fC) || std::isnan(fC) || fC >= 0.5 * modelRate)
        out.alpha = 1.0;
    else
        out.alpha = 1.0 - std::exp(-2.0 * std::numbers::pi * fC / modelRate);
    return out;
}

} // namespace varnolo
