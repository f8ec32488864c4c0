/*
 * Windowed-sinc interpolation tables: a sinc over N sample periods (−N/2 to +N/2) shaped by a
 * Kaiser window, sampled at 65536 points, so that interpolation at render time is a lookup.
 *
 * One table per point count (8, 12, 16, 24, 36, 48, 60, 72), each with its own window parameter,
 * filled once per process on first use (thread-safe) and never freed. After the 65536 values
 * the storage holds room for 12 more; the first 4 repeat the last value, so an interpolator may
 * read up to 4 positions past the end.
 */
#pragma once

#include <cstddef>
#include <memory>

namespace sfz
{
/// Fills `size` values of an N-point windowed sinc with Kaiser parameter `beta`, then `extra`
/// copies of the last value. Throws std::bad_alloc when the window cannot be allocated.
void fillWindowedSinc(float* table, std::size_t size, int points, double beta, std::size_t extra);

class FixedWindowedSinc
{
  public:
    static constexpr std::size_t tableSize = 65536;
    static constexpr std::size_t extraRoom = 12;
    static constexpr std::size_t extraFilled = 4;

    /// The table of `points` points (one of 8, 12, 16, 24, 36, 48, 60, 72); null for another
    /// count.
    static const FixedWindowedSinc* forPoints(int points);
    /// The Kaiser parameter of a point count; 0 for a count without a table.
    static double betaFor(int points) noexcept;

    int points() const noexcept { return points_; }
    double beta() const noexcept { return beta_; }
    /// tableSize values, then extraRoom more.
    const float* data() const noexcept { return table_; }

  private:
    FixedWindowedSinc(int points, double beta);

    int points_;
    double beta_;
    float table_[tableSize + extraRoom]{};
};

/// The same kernels laid out for rendering: for `phases` + 1 evenly spaced fractions f from 0
/// to 1, one row of the N weights that the taps x[i + 1 - N/2 + k] take at position i + f, read
/// from the table above. A render blends two neighbouring rows, element by element, as
/// row(p) + blend * slope(p), where slope(p) holds row(p + 1) - row(p) worked out in single
/// precision when the rows are built (the same values a render would subtract). Row p and its
/// slope lie side by side, and every row starts on a 64-byte boundary, so that an 8-point row
/// and its slope fill one cache line. Built once per process on first use (thread-safe) and
/// never freed.
class PolyphaseSinc
{
  public:
    static constexpr int phases = 512;

    /// The rows of `points` points (a count FixedWindowedSinc has); null for another count.
    static const PolyphaseSinc* forPoints(int points);

    int points() const noexcept { return points_; }
    /// Row `phase` (0..phases) of `points()` weights.
    const float* row(int phase) const noexcept
    {
        return rows_ + static_cast<std::size_t>(phase) * stride_;
    }
    /// Row `phase` + 1 less row `phase`, weight by weight (phase 0..phases - 1; the slope of
    /// the last row is zero).
    const float* slope(int phase) const noexcept { return row(phase) + points_; }
    /// Floats from one row to the next: the weights, their slopes, then padding to 64 bytes.
    std::size_t stride() const noexcept { return stride_; }
    static constexpr std::size_t strideFor(int points) noexcept
    {
        return (2 * static_cast<std::size_t>(points) + 15) / 16 * 16;
    }

  private:
    explicit PolyphaseSinc(const FixedWindowedSinc& table);
    int points_;
    std::size_t stride_;
    std::unique_ptr<float[]> storage_;
    float* rows_;
};
} // namespace sfz
