#include "nxa/basic_blocks/tables/SincTable.h"

#include <cmath>
#include <numbers>

namespace nxa::basic_blocks::tables
{
namespace
{
double sinc(double v) noexcept
{
    if (v == 0.0)
        return 1.0;
    return std::sin(std::numbers::pi * v) / (std::numbers::pi * v);
}

/// Blackman window over `taps` taps centred on x = 0.
double blackman(double x, int taps) noexcept
{
    const double y = x - taps / 2.0;
    return 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * y / taps) +
           0.08 * std::cos(4.0 * std::numbers::pi * y / taps);
}
} // namespace

void SincTable::initialize() noexcept
{
    const double narrowCutoff = static_cast<double>(0.455f);
    const double wideCutoff = static_cast<double>(0.85f);
    for (int i = 0; i < rows; ++i)
    {
        const double t = i / 256.0;
        for (int k = 0; k < wideTaps; ++k)
        {
            const double x = 5 - k + t;
            const double w = blackman(x, wideTaps);
            narrow[i][k] = static_cast<float>(w * narrowCutoff * sinc(narrowCutoff * x));
            wide[i][k] = static_cast<float>(w * wideCutoff * sinc(wideCutoff * x));
        }
        for (int k = 0; k < shortTaps; ++k)
        {
            const double x = 3 - k + t;
            const auto value = static_cast<float>(blackman(x, shortTaps) * sinc(x));
            shortKernel[i][k] = static_cast<std::int16_t>(value * 16384.0f);
        }
    }
    for (int i = 0; i + 1 < rows; ++i)
        for (int k = 0; k < wideTaps; ++k)
            narrow[i][wideTaps + k] = (narrow[i + 1][k] - narrow[i][k]) * (1.0f / 65536.0f);
    for (int k = 0; k < wideTaps; ++k)
        narrow[rows - 1][wideTaps + k] = 0.0f;
}
} // namespace nxa::basic_blocks::tables
