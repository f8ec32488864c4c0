/*
 * Fills and serves the single table that maps a curve id to a function from one float to another.
 * The shaping functions come first and keep no state, so a curve's result depends on its input
 * alone. initializeCurves enters them through registerCurve, and until it has run getCurve yields
 * an empty function and isRegistered false. The lookups take no lock, so registration has to
 * finish before other threads start reading.
 */
#include "modulation/ModulationCurves.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "modulation/ModulationShared.h"

namespace klvn::modulation
{
namespace
{
// The rectifiers behave like the single-precision min/max instructions: the second operand
// (x) comes back when the comparison fails, so a NaN input stays NaN.
float maxOf(float a, float x) noexcept
{
    return a > x ? a : x;
}
float minOf(float a, float x) noexcept
{
    return a < x ? a : x;
}

// One cycle spans one unit of x: 0 gives 0, 0.25 gives 1, 0.5 gives 0 and 0.75 gives -1. A
// negative x is shifted up by one period, so -0.25 is read as 0.75 and gives -1. There is no
// further wrapping, so x has to lie within -1 to 1 for the output to stay in that range.
float triangleZeroStart(float x) noexcept
{
    const float p = x < 0.f ? x + 1.f : x;
    if (p < 0.25f)
        return 4.f * p;
    if (p < 0.75f)
        return static_cast<float>(1.0 + static_cast<double>(p - 0.25f) * -4.0);
    return 4.f * (p - 1.f);
}

float triangleQuarterStart(float x) noexcept
{
    const float p = x < 0.f ? x + 1.f : x;
    if (p < 0.5f)
        return 4.f * p - 1.f;
    return static_cast<float>(1.0 + static_cast<double>(p - 0.5f) * -4.0);
}

// The remapper constants: 10^-1.2 - 1, 1.2 ln 10, 10^-2.4 - 1, 2.4 ln 10.
// They travel as types, since not every compiler takes float template parameters.
struct SlowRemap
{
    // With a between 0 and 1, 1 + scale * a runs from 1 down to about 0.063, so the logarithm's
    // argument stays positive. Dividing by logScale maps its range onto exactly one unit, which
    // means the two constants must change together.
    static constexpr float scale{-0.93690425f};
    static constexpr float logScale{2.763102f};
};
struct FastRemap
{
    static constexpr float scale{-0.99601895f};
    static constexpr float logScale{5.526204f};
};

template <typename K> float earlyRise(float x) noexcept
{
    // The constant comes first in std::min, so a NaN is replaced by 1, unlike in the rectifiers.
    // Larger magnitudes are also held at 1.
    const float a = std::min(1.f, std::fabs(x));
    // For the slow constants, a = 0.5 gives 1 + ln(0.532) / 2.763, about 0.77; the fast ones give
    // about 0.88.
    const float y = 1.f + std::log(1.f + K::scale * (1.f - a)) / K::logScale;
    return std::copysign(std::fabs(y), x);
}
template <typename K> float lateRise(float x) noexcept
{
    const float a = std::min(1.f, std::fabs(x));
    // Mirror image of earlyRise: 0.5 gives about 0.23 with the slow constants, and the ends 0 and
    // 1 stay in place.
    const float y = std::log(1.f + K::scale * a) / -K::logScale;
    return std::copysign(std::fabs(y), x);
}
template <typename K> float earlyFall(float x) noexcept
{
    // Falls are rises run on 1 - |x|, so 0 gives 1 and 1 gives 0, and the sign of x is lost.
    const float b = 1.f - std::min(1.f, std::fabs(x));
    const float c = std::min(1.f, std::fabs(b));
    return std::fabs(std::log(1.f + K::scale * c) / -K::logScale);
}
template <typename K> float lateFall(float x) noexcept
{
    const float b = 1.f - std::min(1.f, std::fabs(x));
    const float c = std::min(1.f, std::fabs(b));
    // Rounding can leave a tiny negative value near |x| = 1; fabs keeps the output unipolar, as
    // registered.
    return std::fabs(1.f + std::log(1.f + K::scale * (1.f - c)) / K::logScale);
}
} // namespace

ModulationCurves::Registry& ModulationCurves::registry() noexcept
{
    static Registry r;
    return r;
}

void ModulationCurves::registerCurve(Registry& into, CurveIdentifier id, std::string_view group,
                                     std::string_view name, Polarities outputPolarities,
                                     CurveFn curve)
{
    into.curveOrder.push_back(id);
    into.names.try_emplace(id, std::string(group), std::string(name));
    into.functions.try_emplace(id, std::move(curve));
    into.polarities.try_emplace(id, outputPolarities);
}

void ModulationCurves::registerCurve(CurveIdentifier id, std::string_view group,
                                     std::string_view name, Polarities outputPolarities,
                                     CurveFn curve)
{
    registerCurve(registry(), id, group, name, outputPolarities, std::move(curve));
}

void ModulationCurves::initializeCurves()
{
    static std::mutex curveMutex;
    const std::lock_guard lock{curveMutex};
    auto& r = registry();
    // A non-empty order list marks the table as filled, so no curve may be registered ahead of
    // this call, or the built-ins would be skipped.
    if (!r.curveOrder.empty())
        return;
    using shared::fourCharCode;
    // Trailing spaces are part of an id: "x2  " becomes 0x78322020, while "x2" would be 0x7832.
    // Taking a plain function pointer restricts curves to functions and captureless lambdas.
    const auto add = [&r](const char* id, std::string_view group, std::string_view name,
                          Polarities p, float (*f)(float))
    { registerCurve(r, fourCharCode(id), group, name, p, f); };

    add("x2  ", "", "x^2", {0, 0, 0}, [](float x) { return x * x; });
    add("x3  ", "", "x^3", {0, 1, 2}, [](float x) { return (x * x) * x; });
    add("unip", "", "(x+1)/2", {0, 0, 0}, [](float x) { return (x + 1.f) * 0.5f; });
    // Unipolar 0 to 1 becomes -1 to 1, hence bipolar; negative input stays negative.
    add("bip ", "", "2x - 1", {1, 1, 2}, [](float x) { return (x + x) - 1.f; });
    add("1-x ", "", "1 - x", {0, 0, 0}, [](float x) { return 1.f - x; });

    add("absx", "Rectifiers", "|x|", {0, 0, 0}, [](float x) { return std::fabs(x); });
    add("hwpo", "Rectifiers", "max(x,0)", {0, 0, 0}, [](float x) { return maxOf(0.f, x); });
    add("hwne", "Rectifiers", "min(x,0)", {0, 2, 2}, [](float x) { return minOf(0.f, x); });
    add("uwpo", "Rectifiers", "max(x,1/2)", {0, 0, 0}, [](float x) { return maxOf(0.5f, x); });
    add("uwne", "Rectifiers", "min(x,1/2)", {0, 1, 2}, [](float x) { return minOf(0.5f, x); });

    // The comparisons are strict, so an input equal to the threshold gives 0 from both the greater
    // and the less variant.
    add("cmp0", "Comparators", "x > 0", {0, 0, 0}, [](float x) { return x > 0.f ? 1.f : 0.f; });
    add("cmn0", "Comparators", "x < 0", {0, 0, 0}, [](float x) { return x < 0.f ? 1.f : 0.f; });
    add("cmph", "Comparators", "x > 1/2", {0, 0, 0}, [](float x) { return x > 0.5f ? 1.f : 0.f; });
    add("cmnh", "Comparators", "x < 1/2", {0, 0, 0}, [](float x) { return x < 0.5f ? 1.f : 0.f; });

    add("sinx", "Waveforms", "sin(2\u03c0x)", {1, 1, 1},
        [](float x) { return static_cast<float>(std::sin(x * 6.283185307179586)); });
    add("cosx", "Waveforms", "cos(2\u03c0x)", {1, 1, 1},
        [](float x) { return static_cast<float>(std::cos(x * 6.283185307179586)); });
    add("trix", "Waveforms", "tri(x)", {1, 1, 1}, &triangleZeroStart);
    add("trip", "Waveforms", "tri(x+1/4)", {1, 1, 1}, &triangleQuarterStart);

    add("d.1 ", "Scale", "x / 10", {0, 1, 2}, [](float x) { return static_cast<float>(x * 0.1); });
    add("d.01", "Scale", "x / 100", {0, 1, 2},
        [](float x) { return static_cast<float>(x * 0.01); });

    constexpr std::string_view remappers{"Curve 01 remappers"};
    // Ids here differ by letter case alone: lower-case e or l selects the slow constants,
    // upper-case the fast ones.
    add("r01e", remappers, "slow early rise", {0, 1, 2}, &earlyRise<SlowRemap>);
    add("r01E", remappers, "fast early rise", {0, 1, 2}, &earlyRise<FastRemap>);
    add("r01l", remappers, "slow late rise", {0, 1, 2}, &lateRise<SlowRemap>);
    add("r01L", remappers, "fast late rise", {0, 1, 2}, &lateRise<FastRemap>);
    add("f01e", remappers, "slow early fall", {0, 0, 0}, &earlyFall<SlowRemap>);
    add("f01E", remappers, "fast early fall", {0, 0, 0}, &earlyFall<FastRemap>);
    add("f01l", remappers, "slow late fall", {0, 0, 0}, &lateFall<SlowRemap>);
    add("f01L", remappers, "fast late fall", {0, 0, 0}, &lateFall<FastRemap>);
}

ModulationCurves::CurveFn ModulationCurves::getCurve(CurveIdentifier id)
{
    const auto& functions = registry().functions;
    const auto it = functions.find(id);
    // Calling an empty std::function throws std::bad_function_call, so test the result first.
    return it == functions.end() ? CurveFn{} : it->second;
}

bool ModulationCurves::isRegistered(CurveIdentifier id) noexcept
{
    return registry().functions.contains(id);
}
} // namespace klvn::modulation
