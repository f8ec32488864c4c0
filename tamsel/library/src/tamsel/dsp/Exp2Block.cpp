#include "tamsel/dsp/Exp2Block.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TAMSEL_EXP2_VECTOR 1
#endif

namespace sfz
{
// A named namespace: the library builds as one unit per group of files.
namespace exp2_impl
{
#if defined(TAMSEL_EXP2_VECTOR)
/// 2^(i/32) with i << 47 taken off its bits, so that adding k << 47 for k = 32 m + i gives
/// 2^(k/32).
alignas(32) constexpr std::array<std::uint64_t, 32> powersOfTwo{
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
    0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
    0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
    0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
    0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
    0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
    0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540};
/// Rounds x to a multiple of 1/32 when added (1.5 x 2^52 / 32).
constexpr double roundingShift = 0x1.8p+47;
constexpr double c0 = 0x1.c6af84b912394p-5;
constexpr double c1 = 0x1.ebfce50fac4f3p-3;
constexpr double c2 = 0x1.62e42ff0c52d6p-1;

/// Four values of magnitude below 128: k = round(32 x), r = x - k / 32, 2^(k/32) from the table
/// and the exponent, times (c0 r + c1) r^2 + (c2 r + 1), each sum a fused multiply-add.
__attribute__((target("avx2,fma"))) inline __m128 exp2Of4(__m128 x) noexcept
{
    const __m256d shift = _mm256_set1_pd(roundingShift);
    const __m256d xd = _mm256_cvtps_pd(x);
    const __m256d shifted = _mm256_add_pd(xd, shift);
    const __m256i k = _mm256_castpd_si256(shifted);
    const __m256d r = _mm256_sub_pd(xd, _mm256_sub_pd(shifted, shift));
    const __m256i index = _mm256_and_si256(k, _mm256_set1_epi64x(31));
    const __m256i power = _mm256_add_epi64(
        _mm256_i64gather_epi64(reinterpret_cast<const long long*>(powersOfTwo.data()), index, 8),
        _mm256_slli_epi64(k, 47));
    const __m256d z = _mm256_fmadd_pd(r, _mm256_set1_pd(c0), _mm256_set1_pd(c1));
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d y = _mm256_fmadd_pd(r, _mm256_set1_pd(c2), _mm256_set1_pd(1.0));
    return _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_fmadd_pd(z, r2, y), _mm256_castsi256_pd(power)));
}

/// The values below `count` four at a time; a group with a value of magnitude 128 or more (or
/// not a number) goes through the library. Returns how many were done.
__attribute__((target("avx2,fma"))) std::size_t exp2Avx2(const float* x, float* y,
                                                         std::size_t count) noexcept
{
    const __m128i exponentMask = _mm_set1_epi32(0x7ff00000);
    const __m128i largest = _mm_set1_epi32(0x42f00000);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128 in = _mm_loadu_ps(x + i);
        // The top twelve bits but the sign, as the library tests them for its quick path.
        const __m128i top = _mm_and_si128(_mm_castps_si128(in), exponentMask);
        if (_mm_movemask_epi8(_mm_cmpgt_epi32(top, largest)) != 0)
        {
            alignas(16) float values[4];
            _mm_store_ps(values, in);
            for (int j = 0; j < 4; ++j)
                y[i + static_cast<std::size_t>(j)] = std::exp2(values[j]);
            continue;
        }
        _mm_storeu_ps(y + i, exp2Of4(in));
    }
    return i;
}

/// Whether the vector form gives the library's bits on a spread of values over the quick
/// path's range and its edges (the library's form may differ on another processor or build).
bool agreesWithTheLibrary() noexcept
{
    constexpr std::size_t count = 8192;
    alignas(16) std::array<float, count> x{};
    for (std::size_t i = 0; i < count; ++i)
        x[i] = -130.0f + 260.0f * static_cast<float>(i) / static_cast<float>(count) +
               static_cast<float>(i % 7) * 1e-5f;
    x[0] = 0.0f;
    x[1] = -0.0f;
    x[2] = 127.99999f;
    x[3] = -127.99999f;
    alignas(16) std::array<float, count> y{};
    const std::size_t done = exp2Avx2(x.data(), y.data(), count);
    for (std::size_t i = 0; i < done; ++i)
        if (std::bit_cast<std::uint32_t>(y[i]) != std::bit_cast<std::uint32_t>(std::exp2(x[i])))
            return false;
    return true;
}

const bool vectorExp2 = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
           agreesWithTheLibrary();
}();
#endif
} // namespace exp2_impl

void exp2Block(std::span<const float> x, std::span<float> y) noexcept
{
    const std::size_t count = std::min(x.size(), y.size());
    std::size_t i = 0;
#if defined(TAMSEL_EXP2_VECTOR)
    if (exp2_impl::vectorExp2)
        i = exp2_impl::exp2Avx2(x.data(), y.data(), count);
#endif
    for (; i < count; ++i)
        y[i] = std::exp2(x[i]);
}

bool exp2BlockUsesVectors() noexcept
{
#if defined(TAMSEL_EXP2_VECTOR)
    return exp2_impl::vectorExp2;
#else
    return false;
#endif
}
} // namespace sfz
