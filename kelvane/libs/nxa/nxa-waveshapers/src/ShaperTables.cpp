/*
 * Computes four start-up curves from formulas and reads tables four lanes at a time. Both row
 * readers hand their work to readRow, which differs between them in how an index outside the row
 * is brought back. SSE has no table lookup, so positions and fractions are stored to arrays and
 * read lane by lane. FuzzNoise advances its own state with every draw, so the order of draws
 * decides the values.
 */
#include "nxa/waveshapers/ShaperTables.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace nxa::waveshapers
{
using namespace nxa::basic_blocks::dsp;

void initializeTables(ShaperTables& tables) noexcept
{
    // The curve's own value at x = 0, (e^0.5 - e^-0.6) / (e^0.5 + e^-0.5), subtracted below so
    // that silence maps to about zero.
    constexpr double asymmetricAtZero = 0.48771031731465747;
    for (int i = 0; i < ShaperTables::rowLength; ++i)
    {
        const double x = (i - 512) / 32.0;
        tables.row[1][i] = static_cast<float>(std::tanh(x));
        // The fifth root needs a non-negative base, so the magnitude is shaped first and the sign
        // restored afterwards.
        const double steep = std::pow(std::tanh(std::pow(std::abs(x), 5.0)), 0.2);
        tables.row[2][i] = static_cast<float>(x < 0 ? -steep : steep);
        const double shifted = x + 0.5;
        const auto asymmetric = static_cast<float>((std::exp(shifted) - std::exp(-1.2 * shifted)) /
                                                   (std::exp(shifted) + std::exp(-shifted)));
        tables.row[3][i] = static_cast<float>(static_cast<double>(asymmetric) - asymmetricAtZero);
        tables.row[4][i] = static_cast<float>(std::sin(std::numbers::pi * (i - 512) / 512.0));
    }
}

const ShaperTables& startupTables() noexcept
{
    static const ShaperTables tables = []
    {
        ShaperTables t;
        initializeTables(t);
        return t;
    }();
    return tables;
}

namespace
{
// Built while the library loads, so no audio thread pays for it.
[[maybe_unused]] const ShaperTables& builtAtLoad = startupTables();

/// Interpolates a start-up row around the entry nearest to p = scale * u + 512. Positions
/// beyond the 32-bit range (or not a number) have no fraction left in single precision: they
/// read their entry directly, wrapped or clamped like the rest.
FourLane readRow(const float* row, float scale, FourLane u, bool wrapped) noexcept
{
    constexpr int last = ShaperTables::rowLength - 1;
    const FourLane p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(scale), u), _mm_set1_ps(512.0f));
    // Rounding makes the fraction signed: position 100.7 gives entry 101 and fraction -0.3, hence
    // 1.3 * row[101] - 0.3 * row[102].
    const __m128i n = roundToInt(p);
    const FourLane f = _mm_sub_ps(p, _mm_cvtepi32_ps(n));
    alignas(16) std::int32_t nearest[4];
    alignas(16) float position[4];
    alignas(16) float fraction[4];
    alignas(16) float out[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(nearest), n);
    _mm_store_ps(position, p);
    _mm_store_ps(fraction, f);
    for (int lane = 0; lane < 4; ++lane)
    {
        std::int32_t index = nearest[lane];
        float fr = fraction[lane];
        // Written as a negated comparison so that NaN, which fails every ordering test, also takes
        // this branch.
        if (!(std::abs(position[lane]) < 1073741824.0f))
        {
            fr = 0.0f;
            if (std::isnan(position[lane]))
                index = 0;
            else if (wrapped)
                index = static_cast<std::int32_t>(std::fmod(std::abs(position[lane]), 1024.0f));
            else
                index = position[lane] > 0 ? last : 0;
        }
        // The clamp stops at 1022 to leave room for the entry after it. Masking with 1023 is a
        // modulo that also handles negative indices: -1 becomes 1023, whose neighbour is entry 0.
        const std::int32_t i = wrapped ? (index & last) : std::clamp(index, 0, last - 1);
        const std::int32_t next = wrapped ? ((i + 1) & last) : i + 1;
        out[lane] = (1.0f - fr) * row[i] + fr * row[next];
    }
    return _mm_load_ps(out);
}
} // namespace

FourLane readRowClamped(const float* row, float scale, FourLane u) noexcept
{
    return readRow(row, scale, u, false);
}

FourLane readRowWrapped(const float* row, float scale, FourLane u) noexcept
{
    return readRow(row, scale, u, true);
}

FourLane readUnitTable(const float* table, int intervals, FourLane u) noexcept
{
    const FourLane half = _mm_set1_ps(static_cast<float>(intervals / 2));
    const FourLane p = _mm_add_ps(_mm_mul_ps(u, half), half);
    // The index stops one short of the last interval end while the fraction uses the unclamped
    // position: with 1,024 intervals, u = 1 gives index 1023 and fraction 1, which reads entry
    // 1024 exactly.
    const FourLane clamped =
        clampLanes(p, _mm_setzero_ps(), _mm_set1_ps(static_cast<float>(intervals - 1)));
    const __m128i i = roundToInt(clamped);
    const FourLane f = _mm_sub_ps(p, _mm_cvtepi32_ps(i));
    alignas(16) std::int32_t index[4];
    alignas(16) float fraction[4];
    alignas(16) float out[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), i);
    _mm_store_ps(fraction, f);
    for (int lane = 0; lane < 4; ++lane)
        out[lane] =
            (1.0f - fraction[lane]) * table[index[lane]] + fraction[lane] * table[index[lane] + 1];
    return _mm_load_ps(out);
}

float FuzzNoise::draw(float lo, float hi) noexcept
{
    constexpr std::uint64_t modulus = 2147483647u;
    // Larger values are redrawn so that r / 127 hits each of the 2^24 results equally often. The
    // first draw turns 2112 into 101948352, so w is 802742 / 2^24, about 0.0478.
    constexpr std::uint32_t largestKept = 127u * (1u << 24) - 1u;
    std::uint32_t r = 0;
    do
    {
        state = static_cast<std::uint32_t>((static_cast<std::uint64_t>(state) * 48271u) % modulus);
        r = state - 1u;
    } while (r > largestKept);
    const float w = static_cast<float>(r / 127u) * (1.0f / 16777216.0f);
    return lo + (hi - lo) * w;
}
} // namespace nxa::waveshapers
