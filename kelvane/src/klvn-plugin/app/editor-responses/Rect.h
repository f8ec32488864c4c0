/*
 * klvn::ui::app::Rect: a rectangle of the editor's logic, as (x, y, width, height) in a
 * component's pixels, with no toolkit. Layouts hand their rectangles to the components in
 * whole pixels (`RectI`); the band handles of the response displays are placed in float pixels
 * (`RectF`) and the zone map in double (`RectD`). `toJuceRectangle` and `rectFromJuce`
 * (editor-services/ToolkitConversions.h) convert to and from the toolkit's rectangle.
 *
 * Containment is half-open: the left and top edges are inside, the right and bottom ones
 * outside, so that an empty rectangle holds no point.
 */
#pragma once

namespace klvn::ui::app
{
template <typename T> struct Rect
{
    T x{}, y{}, w{}, h{};

    bool operator==(const Rect&) const = default;
    bool isEmpty() const noexcept { return w <= T{} || h <= T{}; }
    bool contains(T px, T py) const noexcept
    {
        return px >= x && py >= y && px < x + w && py < y + h;
    }
    /// Both non-empty and overlapping inside their open edges.
    bool intersects(const Rect& o) const noexcept
    {
        return !isEmpty() && !o.isEmpty() && x < o.x + o.w && o.x < x + w && y < o.y + o.h &&
               o.y < y + h;
    }
};

using RectI = Rect<int>;
using RectF = Rect<float>;
using RectD = Rect<double>;
} // namespace klvn::ui::app
