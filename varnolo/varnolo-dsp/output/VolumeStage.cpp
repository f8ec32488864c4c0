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

double parallel(double x, double y) { return x * y / (x + y); }
} // namespace

VolumeGain VolumeStage::gain(double v, double trim, double model_rate)
{
    // Audio taper as two straight pieces meeting at 15 % for half rotation.
    const double taper = v <= 0.5 ? 0.3 * v : 0.15 + 0.85 * (2.0 * v - 1.0);
    const double r_low = kPotOhms * taper; // wiper to 0 V
    const double r_top = kPotOhms - r_low;
    const double r_par = r_low > 0.0 ? parallel(r_low, kLoadOhms) : 0.0;
    const double r_series = std::clamp(trim, 0.0, kMaxTrimOhms) + kFixedSeriesOhms;

    VolumeGain out;
    out.g = kGainScale * r_par / (r_top + r_series + r_par);

    // Thevenin resistance seen by the capacitor.
    const double r_th = r_low > 0.0 ? parallel(parallel(r_low, r_series + r_top), kLoadOhms) : 0.0;
    const double f_c = r_th > 0.0 ? 1.0 / (2.0 * std::numbers::pi * r_th * kCapFarads)
                                  : std::numeric_limits<double>::infinity();
    if (std::isinf(f_c) || std::isnan(f_c) || f_c >= 0.5 * model_rate)
        out.alpha = 1.0;
    else
        out.alpha = 1.0 - std::exp(-2.0 * std::numbers::pi * f_c / model_rate);
    return out;
}

} // namespace varnolo
