/*
 * Curves: 128-point maps from a normalised input (a controller value, a velocity) to an output,
 * and the engine's numbered set of them.
 *
 * Point i is the output for the input i / 127; between points a curve is linear. The set holds
 * seven predefined curves (0..6) and those an instrument defines with <curve> headers; any index
 * without a curve reads as the default curve, linear from 0 to 1.
 *
 * Curves and sets are built while loading (not on the audio thread) and only read while
 * playing. `defaultCurve` is one constant object for the whole process.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace sfz
{
struct Opcode;

class Curve
{
  public:
    static constexpr int NumValues = 128;

    /// Linear from `start` at point 0 to `end` at point 127.
    static constexpr Curve linear(float start, float end) noexcept
    {
        Curve curve;
        bool marked[NumValues]{};
        curve.points_[0] = start;
        curve.points_[NumValues - 1] = end;
        marked[0] = marked[NumValues - 1] = true;
        curve.fillGaps(marked);
        return curve;
    }
    /// Given (index, value) points, indices 0..127 (larger ones are skipped); point 0 is 0 and
    /// point 127 is 1 unless given; a later point at one index replaces an earlier one; straight
    /// lines between the given points.
    static Curve fromPoints(const std::pair<std::uint8_t, float>* points,
                            std::size_t count) noexcept;
    /// The curve of one <curve> header: opcodes v0 .. v127 (any case) give the points; other
    /// opcodes are ignored. A value that does not read sets its point to 0.
    static Curve fromHeader(const std::vector<Opcode>& opcodes) noexcept;
    static Curve fromTable(const std::array<float, NumValues>& values) noexcept;
    /// One of the predefined curves 0..6 (any other index is a programming error).
    static Curve predefined(int index) noexcept;

    /// The output for an input x: x * 127 clamped to 0..127, linear between the two points
    /// around it (not-a-number reads as 0).
    float evalNormalized(float x) const noexcept
    {
        constexpr float last = static_cast<float>(NumValues - 1);
        float position = x * last;
        // Written so that not-a-number lands on point 0 instead of an index outside the table.
        position = position > 0.0f ? position : 0.0f;
        position = position < last ? position : last;
        const int index = static_cast<int>(position);
        const int next = index + 1 < NumValues ? index + 1 : NumValues - 1;
        return points_[index] +
               (points_[next] - points_[index]) * (position - static_cast<float>(index));
    }
    float point(int index) const noexcept { return points_[static_cast<std::size_t>(index)]; }
    const std::array<float, NumValues>& points() const noexcept { return points_; }

  private:
    /// Fills every run between two marked points with the ramp from the first of them: the
    /// value advances by (value(k) - value(i)) / (k - i) per point, in single precision, as the
    /// vector helpers' linear ramp does. Points 0 and 127 must be marked.
    constexpr void fillGaps(const bool (&marked)[NumValues]) noexcept
    {
        int i = 0;
        while (i < NumValues - 1)
        {
            int k = i + 1;
            while (!marked[k])
                ++k;
            if (k - i > 1)
            {
                const float step = (points_[k] - points_[i]) / static_cast<float>(k - i);
                float value = points_[i];
                for (int n = i; n < k; ++n)
                {
                    points_[n] = value;
                    value += step;
                }
            }
            i = k;
        }
    }

    std::array<float, NumValues> points_{};
};

/// Linear from 0 to 1: the curve of every index that holds none.
inline constexpr Curve defaultCurve = Curve::linear(0.0f, 1.0f);

class CurveSet
{
  public:
    /// The predefined curves 0..6 in their slots, room for 16.
    static CurveSet createPredefined();

    /// Adds the curve of one <curve> header. With `curve_index` the curve takes that slot
    /// (growing the set with empty slots, replacing what was there); without it the curve is
    /// appended after the last slot, unless a header with an index came before, in which case it
    /// is dropped.
    void addCurveFromHeader(const std::vector<Opcode>& opcodes);

    /// The curve in the slot, or the default curve for an empty slot or an index beyond the set.
    const Curve& getCurve(unsigned index) const noexcept;
    /// The number of slots, empty ones included.
    std::size_t size() const noexcept { return curves.size(); }

  private:
    std::vector<std::unique_ptr<Curve>> curves;
    bool explicitIndexSeen{false};
};
} // namespace sfz
