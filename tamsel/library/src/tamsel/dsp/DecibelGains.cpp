#include "tamsel/dsp/DecibelGains.h"

#include "tamsel/concurrency/AvxClones.h"
#include "tamsel/concurrency/CpuFeatures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace sfz
{
namespace
{
constexpr double log2Of10 = 3.321928094887362347870319429489390175864831393;
/// 2^r = sum of (r ln 2)^n / n!, n = 0..11: for |r| <= 1/2 the first term left out is below
/// 6.2e-15 of the sum.
constexpr int degree = 11;
constexpr std::array<double, degree + 1> coefficients = []
{
    std::array<double, degree + 1> c{};
    double term = 1.0;
    for (int n = 0; n <= degree; ++n)
    {
        c[static_cast<std::size_t>(n)] = term;
        term *= std::numbers::ln2 / (n + 1);
    }
    return c;
}();
/// Adding 1.5 x 2^52 rounds a double below 2^51 in magnitude to an integer, which then stands
/// in the low bits of the sum.
constexpr double roundingShift = 6755399441055744.0;
/// Exponents are kept where 2^k is a normal double and the float result is 0 or infinite.
constexpr double lowestExponent = -1020.0;
constexpr double highestExponent = 1020.0;

/// The gain of one level: the same steps as each lane of the vector forms.
float gainOf(float decibels) noexcept
{
    const float x = 0.05f * decibels;
    if (std::isnan(x))
        return x;
    const double t = std::clamp(static_cast<double>(x) * log2Of10, lowestExponent, highestExponent);
    const double shifted = t + roundingShift;
    const double k = shifted - roundingShift;
    const double r = t - k;
    double p = coefficients[degree];
    for (int n = degree - 1; n >= 0; --n)
        p = p * r + coefficients[static_cast<std::size_t>(n)];
    const std::uint64_t e =
        std::bit_cast<std::uint64_t>(shifted) - std::bit_cast<std::uint64_t>(roundingShift) + 1023u;
    return static_cast<float>(p * std::bit_cast<double>(e << 52));
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
/// Two lanes of gainOf.
inline __m128 gains2(__m128 decibels) noexcept
{
    const __m128 x = _mm_mul_ps(_mm_set1_ps(0.05f), decibels);
    const __m128d xd = _mm_cvtps_pd(x);
    __m128d t = _mm_mul_pd(xd, _mm_set1_pd(log2Of10));
    t = _mm_min_pd(_mm_max_pd(t, _mm_set1_pd(lowestExponent)), _mm_set1_pd(highestExponent));
    const __m128d shifted = _mm_add_pd(t, _mm_set1_pd(roundingShift));
    const __m128d k = _mm_sub_pd(shifted, _mm_set1_pd(roundingShift));
    const __m128d r = _mm_sub_pd(t, k);
    __m128d p = _mm_set1_pd(coefficients[degree]);
    for (int n = degree - 1; n >= 0; --n)
        p = _mm_add_pd(_mm_mul_pd(p, r), _mm_set1_pd(coefficients[static_cast<std::size_t>(n)]));
    const __m128i e = _mm_add_epi64(
        _mm_sub_epi64(_mm_castpd_si128(shifted), _mm_castpd_si128(_mm_set1_pd(roundingShift))),
        _mm_set1_epi64x(1023));
    const __m128 gain = _mm_cvtpd_ps(_mm_mul_pd(p, _mm_castsi128_pd(_mm_slli_epi64(e, 52))));
    // Levels that are not numbers give their own NaN (x), as the single form does.
    const __m128 nan = _mm_cmpunord_ps(x, x);
    return _mm_or_ps(_mm_and_ps(nan, x), _mm_andnot_ps(nan, gain));
}

/// Four lanes of gainOf, in 256-bit vectors (no fused multiply-adds: every step rounds as in
/// the other forms).
__attribute__((target("avx2"))) inline __m128 gains4(__m128 decibels) noexcept
{
    const __m128 x = _mm_mul_ps(_mm_set1_ps(0.05f), decibels);
    const __m256d xd = _mm256_cvtps_pd(x);
    __m256d t = _mm256_mul_pd(xd, _mm256_set1_pd(log2Of10));
    t = _mm256_min_pd(_mm256_max_pd(t, _mm256_set1_pd(lowestExponent)),
                      _mm256_set1_pd(highestExponent));
    const __m256d shifted = _mm256_add_pd(t, _mm256_set1_pd(roundingShift));
    const __m256d k = _mm256_sub_pd(shifted, _mm256_set1_pd(roundingShift));
    const __m256d r = _mm256_sub_pd(t, k);
    __m256d p = _mm256_set1_pd(coefficients[degree]);
    for (int n = degree - 1; n >= 0; --n)
        p = _mm256_add_pd(_mm256_mul_pd(p, r),
                          _mm256_set1_pd(coefficients[static_cast<std::size_t>(n)]));
    const __m256i e =
        _mm256_add_epi64(_mm256_sub_epi64(_mm256_castpd_si256(shifted),
                                          _mm256_castpd_si256(_mm256_set1_pd(roundingShift))),
                         _mm256_set1_epi64x(1023));
    const __m128 gain =
        _mm256_cvtpd_ps(_mm256_mul_pd(p, _mm256_castsi256_pd(_mm256_slli_epi64(e, 52))));
    const __m128 nan = _mm_cmpunord_ps(x, x);
    return _mm_or_ps(_mm_and_ps(nan, x), _mm_andnot_ps(nan, gain));
}

__attribute__((target("avx2"))) std::size_t gainsAvx2(const float* decibels, float* gains,
                                                      std::size_t count) noexcept
{
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(gains + i, gains4(_mm_loadu_ps(decibels + i)));
    return i;
}

const bool avx2Gains = []
{
    const std::unique_ptr<CpuFeatures> features = CpuFeatures::detect();
    return features->hasAVX() && features->has(CpuFeatures::AVX2);
}();
#endif
} // namespace

void decibelsToGains(std::span<const float> decibels, std::span<float> gains) noexcept
{
    const std::size_t count = std::min(decibels.size(), gains.size());
    std::size_t i = 0;
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
    if (avx2Gains)
        i = gainsAvx2(decibels.data(), gains.data(), count);
    for (; i + 4 <= count; i += 4)
    {
        const __m128 in = _mm_loadu_ps(decibels.data() + i);
        const __m128 low = gains2(in);
        const __m128 high = gains2(_mm_movehl_ps(in, in));
        _mm_storeu_ps(gains.data() + i, _mm_movelh_ps(low, high));
    }
#endif
    for (; i < count; ++i)
        gains[i] = gainOf(decibels[i]);
}

float decibelsToGain(float decibels) noexcept
{
    return gainOf(decibels);
}

void DecibelGainCache::setSamplesPerBlock(std::size_t frames)
{
    for (Kept& kept : kept_)
    {
        kept.decibels.assign(frames, 0.0f);
        kept.gains.assign(frames, 0.0f);
        kept.frames = 0;
        kept.knownName = 0;
    }
    next_ = 0;
}

bool DecibelGainCache::Kept::holds(std::span<const float> levels) const noexcept
{
    // Bits, not values: the same levels to the bit give the same gains.
    return !levels.empty() && levels.size() == frames &&
           std::memcmp(levels.data(), decibels.data(), frames * sizeof(float)) == 0;
}

TAMSEL_AVX_CLONES
bool DecibelGainCache::Kept::holdsSum(float offset, std::span<const float> levels) const noexcept
{
    if (levels.empty() || levels.size() != frames ||
        std::bit_cast<std::uint32_t>(offset + levels[0]) !=
            std::bit_cast<std::uint32_t>(decibels[0]))
        return false;
    // Bits, as holds compares them: any differing bit of any level shows in the union.
    std::uint32_t differing = 0;
    for (std::size_t i = 0; i < frames; ++i)
        differing |= std::bit_cast<std::uint32_t>(offset + levels[i]) ^
                     std::bit_cast<std::uint32_t>(decibels[i]);
    return differing == 0;
}

DecibelGainCache::Kept* DecibelGainCache::convert(std::span<const float> decibels,
                                                  std::span<float> gains) noexcept
{
    const std::size_t count = std::min(decibels.size(), gains.size());
    Kept& kept = kept_[next_];
    const bool keep = count > 0 && count <= kept.gains.size() && keeping_.missed();
    if (keep)
        std::copy_n(decibels.data(), count, kept.decibels.data());
    decibelsToGains(decibels.first(count), gains.first(count));
    if (!keep)
        return nullptr;
    std::copy_n(gains.data(), count, kept.gains.data());
    kept.frames = count;
    kept.stamp = ++stamp_;
    kept.knownName = 0;
    next_ = (next_ + 1) % numBlocks;
    return &kept;
}

void DecibelGainCache::toGains(std::span<const float> decibels, std::span<float> gains) noexcept
{
    const std::size_t count = std::min(decibels.size(), gains.size());
    for (const Kept& kept : kept_)
        if (kept.holds(decibels.first(count)))
        {
            std::copy_n(kept.gains.data(), count, gains.data());
            keeping_.found();
            return;
        }
    convert(decibels, gains);
}

const float* DecibelGainCache::gainsOf(float offset, std::span<const float> decibels,
                                       std::span<float> work, std::uint64_t levelsName,
                                       std::uint64_t& stamp) noexcept
{
    const std::size_t count = std::min(decibels.size(), work.size());
    const auto offsetBits = std::bit_cast<std::uint32_t>(offset);
    auto found = [&](Kept& kept) noexcept
    {
        keeping_.found();
        kept.knownName = levelsName;
        kept.knownOffset = offsetBits;
        stamp = kept.stamp;
        return kept.gains.data();
    };
    // Named levels a block was found or kept for last are its levels: neither they nor the kept
    // levels are read again (two blocks that the voices of a chord under one LFO would bring
    // in).
    if (levelsName != 0 && count > 0)
        for (Kept& kept : kept_)
            if (levelsName == kept.knownName && offsetBits == kept.knownOffset &&
                count == kept.frames)
                return found(kept);
    for (Kept& kept : kept_)
        if (kept.holdsSum(offset, decibels.first(count)))
            return found(kept);
    for (std::size_t i = 0; i < count; ++i)
        work[i] = offset + decibels[i];
    Kept* const kept = convert(work.first(count), work);
    if (kept != nullptr)
    {
        kept->knownName = levelsName;
        kept->knownOffset = offsetBits;
    }
    stamp = kept != nullptr ? kept->stamp : 0;
    return work.data();
}
} // namespace sfz
