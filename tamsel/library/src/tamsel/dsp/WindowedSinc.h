/*
 * Windowed-sinc interpolation tables: a sinc over N sample periods (−N/2 to +N/2) shaped by a
 * Kaiser window, sampled at 65536 points, so that interpolation at render time is a lookup.
 *
 * One table per point count (8, 12, 16, 24, 36, 48, 60, 72), each with its own window parameter,
 * filled once per process on first use (thread-safe) and never freed. After the 65536 values
 * the storage holds room for 12 more; the first 4 repeat the last value, so an interpolator may
 * read up to 4 positions past the end.
 *
 * The taps of one interpolated frame read the table at N places a span of 65536 / N apart (and
 * the value after each). For the point counts that divide 65536 (8 and 16) the table is also
 * kept interleaved: value i lies at row i % span, column i / span of a table of N + 1 columns,
 * whose row span repeats row 0 of the next column, so that one frame's 2N values lie in two or
 * three neighbouring rows (a few cache lines) instead of N lines 32 or 16 KiB apart.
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

    /// The interleaved copy, or null for a point count that does not divide tableSize.
    const float* interleaved() const noexcept { return interleaved_.get(); }
    /// Rows of one column of the interleaved copy (tableSize / points), a power of two.
    std::size_t interleavedSpan() const noexcept { return span_; }
    /// Floats from one row of the interleaved copy to the next (points + 1).
    std::size_t interleavedStride() const noexcept { return static_cast<std::size_t>(points_) + 1; }
    /// Value `index` of the table (0 <= index < tableSize + 1) and the one after it, read from
    /// the interleaved copy.
    void valuePair(std::size_t index, float& value, float& next) const noexcept
    {
        const float* at =
            interleaved_.get() + (index & (span_ - 1)) * interleavedStride() + (index >> spanBits_);
        value = at[0];
        next = at[interleavedStride()];
    }

  private:
    FixedWindowedSinc(int points, double beta);

    int points_;
    double beta_;
    std::size_t span_{0};
    int spanBits_{0};
    std::unique_ptr<float[]> interleaved_;
    float table_[tableSize + extraRoom]{};
};

/// The same kernels laid out for rendering: for `phases` + 1 evenly spaced fractions f from 0
/// to 1, one row of the N weights that the taps x[i + 1 - N/2 + k] take at position i + f, read
/// from the table above. A render blends two neighbouring rows, element by element, as
/// row(p) + blend * (row(p + 1) - row(p)), the difference worked out in single precision. The
/// rows follow each other without gaps (an 8-point row is 32 bytes, two to a cache line), so
/// that the table of the 8-point kernel, which every frame reads at a phase of its own, takes
/// half the level-1 data cache rather than all of it; the first row starts on a 64-byte
/// boundary. Built once per process on first use (thread-safe) and never freed.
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
    /// Floats from one row to the next: the weights of one row.
    std::size_t stride() const noexcept { return stride_; }
    static constexpr std::size_t strideFor(int points) noexcept
    {
        return static_cast<std::size_t>(points);
    }

  private:
    explicit PolyphaseSinc(const FixedWindowedSinc& table);
    int points_;
    std::size_t stride_;
    std::unique_ptr<float[]> storage_;
    float* rows_;
};
} // namespace sfz
