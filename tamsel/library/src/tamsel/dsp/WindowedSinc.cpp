/*
 * Works out windowed-sinc kernels on first request and hands out shared tables of them. A request
 * by point count goes through tableIndex, whose result also selects the window parameter; a count
 * it does not know gives null. FixedWindowedSinc fills a dense table with fillWindowedSinc, and
 * PolyphaseSinc interpolates that table into rows of weights, so asking for rows builds the dense
 * table too. Both keep their results in static atomic pointers paired with once flags, so
 * concurrent callers share one build.
 */
#include "tamsel/dsp/WindowedSinc.h"

#include <boost/math/special_functions/bessel.hpp>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

namespace sfz
{
void fillWindowedSinc(float* table, std::size_t size, int points, double beta, std::size_t extra)
{
    // With a size of 0, size - 1 would wrap round and the padding loop would read far outside the
    // table, so no extra values are written either.
    if (size == 0)
        return;
    std::vector<float> window(size);
    const double last = static_cast<double>(size - 1);
    const double scale = 1.0 / boost::math::cyl_bessel_i(0, beta);
    for (std::size_t i = 0; i < size; ++i)
    {
        const double x = size > 1 ? 2.0 * static_cast<double>(i) / last - 1.0 : 0.0;
        // At both ends x * x is 1, so the root is 0 and the window falls to 1 / I0(beta) rather
        // than to 0; at the centre it reaches 1.
        const double root = std::sqrt(std::max(0.0, 1.0 - x * x));
        window[i] = static_cast<float>(boost::math::cyl_bessel_i(0, beta * root) * scale);
    }
    const double n = static_cast<double>(points);
    for (std::size_t j = 0; j < size; ++j)
    {
        const double position = size > 1 ? static_cast<double>(j) * n / last : 0.0;
        const double t = std::numbers::pi * (position - n / 2.0);
        const double w = static_cast<double>(window[j]);
        // sin(t) / t has the limit 1 at the centre, where the division itself would give NaN. With
        // size 5 and 8 points, j = 2 gives position 4 and t = 0.
        table[j] = static_cast<float>(t == 0.0 ? w : w * std::sin(t) / t);
    }
    for (std::size_t k = 0; k < extra; ++k)
        table[size + k] = table[size - 1];
}

namespace windowed_sinc_detail
{
// The two arrays are paired by index and must keep the same order: 24 points is index 3, so its
// beta is 7.0.
constexpr std::array<int, 8> tablePoints{8, 12, 16, 24, 36, 48, 60, 72};
constexpr std::array<double, 8> tableBetas{6.0, 6.25, 6.5, 7.0, 7.75, 8.5, 9.25, 10.0};

int tableIndex(int points) noexcept
{
    for (std::size_t i = 0; i < tablePoints.size(); ++i)
    {
        if (tablePoints[i] == points)
            return static_cast<int>(i);
    }
    return -1;
}
} // namespace windowed_sinc_detail

FixedWindowedSinc::FixedWindowedSinc(int points, double beta) : points_(points), beta_(beta)
{
    fillWindowedSinc(table_, tableSize, points, beta, extraFilled);
    // The test for points <= 0 comes first because the remainder by 0 is undefined. A count such
    // as 12, which leaves a remainder of 4, returns here with span_ 0 and interleaved_ null, so
    // valuePair must not be called on that table.
    if (points <= 0 || tableSize % static_cast<std::size_t>(points) != 0 ||
        !std::has_single_bit(tableSize / static_cast<std::size_t>(points)))
        return;
    span_ = tableSize / static_cast<std::size_t>(points);
    spanBits_ = std::countr_zero(span_);
    const std::size_t stride = interleavedStride();
    // Rows 0..span of columns 0..points: column c row r is value c * span + r (the values past
    // the stored ones are never read and left at zero).
    interleaved_ = std::make_unique<float[]>((span_ + 1) * stride);
    for (std::size_t c = 0; c < stride; ++c)
        for (std::size_t r = 0; r <= span_; ++r)
        {
            // With 8 points the span is 8192, so value 10000 lies at column 1, row 1808. Row span_
            // holds the start of the next column, which lets valuePair find value 8192 one stride
            // below value 8191.
            const std::size_t index = c * span_ + r;
            interleaved_[r * stride + c] = index < tableSize + extraRoom ? table_[index] : 0.0f;
        }
}

double FixedWindowedSinc::betaFor(int points) noexcept
{
    const int index = windowed_sinc_detail::tableIndex(points);
    return index < 0 ? 0.0 : windowed_sinc_detail::tableBetas[static_cast<std::size_t>(index)];
}

const FixedWindowedSinc* FixedWindowedSinc::forPoints(int points)
{
    const int index = windowed_sinc_detail::tableIndex(points);
    if (index < 0)
        return nullptr;
    static std::array<std::once_flag, windowed_sinc_detail::tablePoints.size()> built;
    static std::array<std::atomic<const FixedWindowedSinc*>,
                      windowed_sinc_detail::tablePoints.size()>
        tables{};
    const auto i = static_cast<std::size_t>(index);
    // Built once per process and kept until it ends; voices ask for their table every block,
    // so a built table is found without the once flag's own bookkeeping.
    if (const FixedWindowedSinc* table = tables[i].load(std::memory_order_acquire))
        return table;
    // If the build throws, call_once leaves the flag unset and passes the exception on, so a later
    // call tries again. The release store pairs with the acquire loads: a thread that sees the
    // pointer also sees the filled table.
    std::call_once(built[i],
                   [&]
                   {
                       tables[i].store(
                           new FixedWindowedSinc(points, windowed_sinc_detail::tableBetas[i]),
                           std::memory_order_release);
                   });
    return tables[i].load(std::memory_order_acquire);
}

// The 16 spare floats let the first row move up to a 64-byte boundary: storage starting 16 bytes
// past one is 4 floats in, so rows_ skips 12. The initialisers rely on the members being declared
// in this order.
PolyphaseSinc::PolyphaseSinc(const FixedWindowedSinc& table)
    : points_(table.points()), stride_(strideFor(table.points())),
      storage_(std::make_unique<float[]>(static_cast<std::size_t>(phases + 1) * stride_ + 16)),
      rows_(storage_.get() + (16 - reinterpret_cast<std::uintptr_t>(storage_.get()) / 4 % 16) % 16)
{
    const float* values = table.data();
    // This inverts the spacing used by fillWindowedSinc, where the last value lies at position N,
    // so the divisor must stay tableSize - 1.
    const double scale = static_cast<double>(FixedWindowedSinc::tableSize - 1) / points_;
    for (int phase = 0; phase <= phases; ++phase)
    {
        const double fraction = static_cast<double>(phase) / phases;
        float* weights = rows_ + static_cast<std::size_t>(phase) * stride_;
        for (int k = 0; k < points_; ++k)
        {
            // Position in the table of tap k at this fraction, between two stored values.
            const double t = (1.0 - fraction + k) * scale;
            // With 8 points, phase 256 and k = 3, t is 3.5 * 8191.875 = 28671.5625, so the weight
            // lies 0.5625 of the way from value 28671 to the next. At phase 0 the last tap reaches
            // value 65535, and values[ti + 1] is then the first padding copy.
            const auto ti = static_cast<std::size_t>(t);
            const double tf = t - static_cast<double>(ti);
            weights[k] = static_cast<float>(values[ti] + tf * (values[ti + 1] - values[ti]));
        }
    }
}

const PolyphaseSinc* PolyphaseSinc::forPoints(int points)
{
    const int index = windowed_sinc_detail::tableIndex(points);
    if (index < 0)
        return nullptr;
    static std::array<std::once_flag, windowed_sinc_detail::tablePoints.size()> built;
    static std::array<std::atomic<const PolyphaseSinc*>, windowed_sinc_detail::tablePoints.size()>
        rows{};
    const auto i = static_cast<std::size_t>(index);
    if (const PolyphaseSinc* ready = rows[i].load(std::memory_order_acquire))
        return ready;
    std::call_once(built[i],
                   [&]
                   {
                       // The dereference relies on both classes looking counts up through the same
                       // tableIndex, so a count accepted above has a dense table as well.
                       rows[i].store(new PolyphaseSinc(*FixedWindowedSinc::forPoints(points)),
                                     std::memory_order_release);
                   });
    return rows[i].load(std::memory_order_acquire);
}
} // namespace sfz
