#include "tamsel/dsp/Exp2Block.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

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

/// Four values of magnitude below 128 in double precision: k = round(32 x), r = x - k / 32,
/// 2^(k/32) from the table and the exponent, times (c0 r + c1) r^2 + (c2 r + 1), each sum a
/// fused multiply-add, rounded once to float.
__attribute__((target("avx2,fma"))) inline __m128 exp2Of4(__m256d xd) noexcept
{
    const __m256d shift = _mm256_set1_pd(roundingShift);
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

__attribute__((target("avx2,fma"))) inline __m128 exp2Of4(__m128 x) noexcept
{
    return exp2Of4(_mm256_cvtps_pd(x));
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

/// The library's powf of a positive normal base x = 2^k z (z in [0x3f330000, 2 x 0x3f330000)
/// as bits): log2(x) = log1p(z invc - 1) / ln 2 + log2(c) + k from a 16-entry table of
/// {1/c, log2(c)} and a polynomial of degree 5, times the exponent, then the power of two of
/// exp2Of4. Each table entry is {invc, logc} as bits.
alignas(32) constexpr std::array<std::uint64_t, 32> log2Table{
    0x3ff661ec79f8f3be, 0xbfdefec65b963019, 0x3ff571ed4aaf883d, 0xbfdb0b6832d4fca4,
    0x3ff49539f0f010b0, 0xbfd7418b0a1fb77b, 0x3ff3c995b0b80385, 0xbfd39de91a6dcf7b,
    0x3ff30d190c8864a5, 0xbfd01d9bf3f2b631, 0x3ff25e227b0b8ea0, 0xbfc97c1d1b3b7af0,
    0x3ff1bb4a4a1a343f, 0xbfc2f9e393af3c9f, 0x3ff12358f08ae5ba, 0xbfb960cbbf788d5c,
    0x3ff0953f419900a7, 0xbfaa6f9db6475fce, 0x3ff0000000000000, 0x0000000000000000,
    0x3fee608cfd9a47ac, 0x3fb338ca9f24f53d, 0x3feca4b31f026aa0, 0x3fc476a9543891ba,
    0x3feb2036576afce6, 0x3fce840b4ac4e4d2, 0x3fe9c2d163a1aa2d, 0x3fd40645f0c6651c,
    0x3fe886e6037841ed, 0x3fd88e9c2c1b9ff8, 0x3fe767dcf5534862, 0x3fdce0a44eb17bcc};
constexpr double a0 = 0x1.27616c9496e0bp-2;
constexpr double a1 = -0x1.71969a075c67ap-2;
constexpr double a2 = 0x1.ec70a6ca7baddp-2;
constexpr double a3 = -0x1.7154748bef6c8p-1;
constexpr double a4 = 0x1.71547652ab82bp+0;
constexpr std::uint32_t log2Offset = 0x3f330000;

/// Whether a float's bits are those of a positive normal finite number.
constexpr bool positiveNormal(std::uint32_t bits) noexcept
{
    return bits - 0x00800000u < 0x7f800000u - 0x00800000u;
}

/// The library's log2 of a positive normal float, as its powf takes it, in double precision.
__attribute__((target("avx2,fma"))) double powLog2(float x) noexcept
{
    const std::uint32_t ix = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t tmp = ix - log2Offset;
    const std::size_t i = (tmp >> 19) % 16;
    const std::uint32_t top = tmp & 0xff800000u;
    const int k = static_cast<std::int32_t>(top) >> 23;
    const __m128d invc = _mm_set_sd(std::bit_cast<double>(log2Table[2 * i]));
    const __m128d logc = _mm_set_sd(std::bit_cast<double>(log2Table[2 * i + 1]));
    const __m128d z = _mm_set_sd(static_cast<double>(std::bit_cast<float>(ix - top)));
    const __m128d r = _mm_fmadd_sd(z, invc, _mm_set_sd(-1.0));
    const __m128d y0 = _mm_add_sd(_mm_set_sd(static_cast<double>(k)), logc);
    const __m128d r2 = _mm_mul_sd(r, r);
    const __m128d y = _mm_fmadd_sd(r, _mm_set_sd(a0), _mm_set_sd(a1));
    const __m128d p = _mm_fmadd_sd(r, _mm_set_sd(a2), _mm_set_sd(a3));
    const __m128d r4 = _mm_mul_sd(r2, r2);
    const __m128d q = _mm_fmadd_sd(p, r2, _mm_fmadd_sd(r, _mm_set_sd(a4), y0));
    return _mm_cvtsd_f64(_mm_fmadd_sd(y, r4, q));
}

/// The powers of a base whose logarithm is known at four exponents; an exponent off the quick
/// path (zero, infinite or not a number, or |t log2(x)| of 126 or more) goes through the
/// library.
__attribute__((target("avx2,fma"))) void powOf4(const PowBase& base, const float t[],
                                                float out[]) noexcept
{
    const __m128 exponents = _mm_loadu_ps(t);
    __m256d ylogx = _mm256_mul_pd(_mm256_cvtps_pd(exponents), _mm256_set1_pd(base.log2));
    // The product is rounded on its own, as the library's is (no fused multiply-add into the
    // rounding shift that follows).
    __asm__("" : "+x"(ylogx));
    _mm_storeu_ps(out, exp2Of4(ylogx));
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), ylogx);
    const int large =
        _mm256_movemask_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(126.0), _CMP_NLT_UQ));
    // Zero, infinities and not-a-number: 2 bits - 1 at or above that of infinity.
    const __m128i doubled = _mm_slli_epi32(_mm_castps_si128(exponents), 1);
    const __m128i offPath = _mm_cmpgt_epi32(
        _mm_sub_epi32(_mm_sub_epi32(doubled, _mm_set1_epi32(1)), _mm_set1_epi32(INT32_MIN)),
        _mm_set1_epi32(static_cast<std::int32_t>(2u * 0x7f800000u - 2u) ^ INT32_MIN));
    const int special = large | _mm_movemask_ps(_mm_castsi128_ps(offPath));
    if (special != 0)
        for (int i = 0; i < 4; ++i)
            if ((special & (1 << i)) != 0)
                out[i] = std::pow(base.base, t[i]);
}

/// Whether the steps above give the library's bits over a spread of bases and exponents.
bool powAgreesWithTheLibrary() noexcept
{
    for (int b = 0; b < 1024; ++b)
    {
        const float base = std::exp2(-20.0f + 40.0f * static_cast<float>(b) / 1024.0f) *
                           (1.0f + static_cast<float>(b % 13) * 1e-6f);
        const PowBase pb{base, powLog2(base), true};
        for (int e = 0; e < 32; e += 4)
        {
            float t[4];
            for (int j = 0; j < 4; ++j)
                t[j] = static_cast<float>(e + j + 1) / 32.0f;
            float y[4];
            powOf4(pb, t, y);
            for (int j = 0; j < 4; ++j)
                if (std::bit_cast<std::uint32_t>(y[j]) !=
                    std::bit_cast<std::uint32_t>(std::pow(base, t[j])))
                    return false;
        }
    }
    return true;
}

const bool vectorPow = vectorExp2 && powAgreesWithTheLibrary();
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

PowBase powBaseOf(float base) noexcept
{
#if defined(TAMSEL_EXP2_VECTOR)
    if (exp2_impl::vectorPow && exp2_impl::positiveNormal(std::bit_cast<std::uint32_t>(base)))
        return {base, exp2_impl::powLog2(base), true};
#endif
    return {base, 0.0, false};
}

void powOfBase4(const PowBase& base, const float t[], float out[]) noexcept
{
#if defined(TAMSEL_EXP2_VECTOR)
    if (base.quick)
    {
        exp2_impl::powOf4(base, t, out);
        return;
    }
#endif
    for (int i = 0; i < 4; ++i)
        out[i] = std::pow(base.base, t[i]);
}

bool powOfBaseUsesVectors() noexcept
{
#if defined(TAMSEL_EXP2_VECTOR)
    return exp2_impl::vectorPow;
#else
    return false;
#endif
}

bool exp2BlockUsesVectors() noexcept
{
#if defined(TAMSEL_EXP2_VECTOR)
    return exp2_impl::vectorExp2;
#else
    return false;
#endif
}
void Exp2BlockCache::setSamplesPerBlock(std::size_t frames)
{
    for (Kept& kept : kept_)
    {
        kept.exponents.assign(frames, 0.0f);
        kept.powers.assign(frames, 0.0f);
        kept.frames = 0;
    }
    next_ = 0;
}

void Exp2BlockCache::exp2(std::span<const float> x, std::span<float> y) noexcept
{
    const std::size_t count = std::min(x.size(), y.size());
    if (count == 0)
        return;
    // Bits, not values: the same exponents to the bit give the same powers.
    for (const Kept& kept : kept_)
        if (kept.frames == count &&
            std::bit_cast<std::uint32_t>(x[0]) == std::bit_cast<std::uint32_t>(kept.exponents[0]) &&
            std::memcmp(x.data(), kept.exponents.data(), count * sizeof(float)) == 0)
        {
            std::copy_n(kept.powers.data(), count, y.data());
            keeping_.found();
            return;
        }
    Kept& kept = kept_[next_];
    const bool keep = count <= kept.powers.size() && keeping_.missed();
    if (keep)
        std::copy_n(x.data(), count, kept.exponents.data());
    exp2Block(x.first(count), y.first(count));
    if (!keep)
        return;
    std::copy_n(y.data(), count, kept.powers.data());
    kept.frames = count;
    next_ = (next_ + 1) % numBlocks;
}
} // namespace sfz
