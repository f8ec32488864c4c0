// Curve: 128 points; point i is the output for the normalised input i / 127. Points are not
// limited to any range. Regions hold the curve built from their velocity points.
#pragma once

#include <array>

namespace sfz
{
class Curve
{
  public:
    static constexpr int NumValues = 128;

    std::array<float, NumValues> points{};
};
} // namespace sfz
