/*
 * Gives the toolkit its ownership scheme and its plain value types. An object derived from
 * CBaseObject is born with one reference, and a SharedPointer either adopts that reference through
 * owned() or makeOwned(), or adds its own through remember(). When the handle is reset or
 * destroyed it calls forget(), and the last forget() deletes the object. Points, rectangles,
 * colours and button states are small values that are copied freely and take no part in the
 * counting. Rectangles store their four edges, so widths, heights, corners and centres are worked
 * out on request.
 */
#pragma once
// The editor toolkit's foundation: reference-counted objects, geometry, colours and the mouse
// constants. Nothing here depends on the windowing library underneath.

#include <cstdint>
#include <string>
#include <utility>

namespace VSTGUI
{

using CCoord = double;

// An object that lives as long as someone holds a reference to it. A new object holds one
// reference, owned by its creator; remember() adds one, forget() drops one and deletes the object
// when none is left.
class CBaseObject
{
  public:
    // A new object counts itself as referenced once, so new followed by a single forget() is a
    // complete lifetime.
    CBaseObject();
    // Copying is ruled out because the count belongs to one address: a copy would carry over
    // holders that never referenced it.
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;
    // Virtual so that deleting through a CBaseObject pointer runs the derived class's destructor.
    virtual ~CBaseObject();

    // A plain increment, not an atomic one, so calls on one object must not overlap between
    // threads.
    void remember() { ++references; }
    void forget();
    int32_t getNbReference() const { return references; }

    // How many reference-counted objects exist in the process (leak checks in tests).
    static int64_t liveObjects();

  private:
    // Starts at 1 for the creator. owned() relies on this and passes rememberIt as false.
    int32_t references{1};
};

// An owning handle that holds one reference.
template <typename T> class SharedPointer
{
  public:
    SharedPointer() = default;
    // By default this adds a reference next to the caller's. A fresh object wrapped this way goes
    // from 1 to 2 and outlives the handle unless its creator also calls forget(). Pass false to
    // take over a reference already held. The constructor is not explicit, so a raw pointer passed
    // where a SharedPointer is expected converts silently and adds a reference.
    SharedPointer(T* object, bool rememberIt = true) : ptr(object)
    {
        if (ptr && rememberIt)
            ptr->remember();
    }
    SharedPointer(const SharedPointer& other) : SharedPointer(other.ptr) {}
    // The reference moves across with the pointer, so the count does not change and the source
    // ends up null.
    SharedPointer(SharedPointer&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
    // Accepts a handle to another type when U* converts to T*, as from derived to base, and adds a
    // reference of its own.
    template <typename U> SharedPointer(const SharedPointer<U>& other) : SharedPointer(other.get())
    {
    }
    ~SharedPointer() { reset(); }
    SharedPointer& operator=(const SharedPointer& other)
    {
        if (other.ptr)
            other.ptr->remember();
        reset();
        ptr = other.ptr;
        return *this;
    }
    SharedPointer& operator=(SharedPointer&& other) noexcept
    {
        // Without this test a self-move would reset the handle first and then read back the null
        // it had just stored.
        if (this != &other)
        {
            reset();
            ptr = std::exchange(other.ptr, nullptr);
        }
        return *this;
    }
    // The temporary adds a reference and the move assignment takes it over, so the new object
    // gains one and the old one loses one. Assigning the pointer already held is harmless: its
    // count goes from 1 to 2 and back to 1. For a newly created object use owned() instead, or the
    // creator's reference is left over.
    SharedPointer& operator=(T* object) { return *this = SharedPointer(object); }
    void reset()
    {
        // The member becomes null before forget() runs, so if the object's destruction leads back
        // to this handle, it finds nothing to release a second time.
        if (auto* p = std::exchange(ptr, nullptr))
            p->forget();
    }
    T* get() const { return ptr; }
    T* operator->() const { return ptr; }
    T& operator*() const { return *ptr; }
    explicit operator bool() const { return ptr != nullptr; }
    // Lets a handle be passed or returned as a raw pointer. That pointer holds no reference and is
    // valid only while some owner remains.
    operator T*() const { return ptr; }
    // Null when the object is not a U or when the handle is empty. The result is borrowed and adds
    // no reference.
    template <typename U> U* cast() const { return dynamic_cast<U*>(ptr); }

  private:
    T* ptr{};
};

// Takes over the reference a new object is born with.
template <typename T> SharedPointer<T> owned(T* object)
{
    return SharedPointer<T>(object, false);
}
template <typename T, typename... Args> SharedPointer<T> makeOwned(Args&&... args)
{
    return owned(new T(std::forward<Args>(args)...));
}

struct CPoint
{
    CCoord x{}, y{};
    CPoint() = default;
    CPoint(CCoord px, CCoord py) : x(px), y(py) {}
    CPoint& offset(CCoord dx, CCoord dy)
    {
        x += dx;
        y += dy;
        return *this;
    }
    CPoint& offset(const CPoint& p) { return offset(p.x, p.y); }
    CPoint operator+(const CPoint& p) const { return {x + p.x, y + p.y}; }
    CPoint operator-(const CPoint& p) const { return {x - p.x, y - p.y}; }
    // Compares the doubles exactly, so coordinates reached through different arithmetic can differ
    // by a rounding error and count as unequal.
    bool operator==(const CPoint& p) const { return x == p.x && y == p.y; }
    bool operator!=(const CPoint& p) const { return !(*this == p); }
};

struct CRect
{
    CCoord left{}, top{}, right{}, bottom{};
    CRect() = default;
    CRect(CCoord l, CCoord t, CCoord r, CCoord b) : left(l), top(t), right(r), bottom(b) {}
    // The second point is a size, not a corner: origin (10, 20) with size (30, 40) gives right 40
    // and bottom 60.
    CRect(const CPoint& origin, const CPoint& size)
        : left(origin.x), top(origin.y), right(origin.x + size.x), bottom(origin.y + size.y)
    {
    }

    CCoord getWidth() const { return right - left; }
    CCoord getHeight() const { return bottom - top; }
    // Keeps the left edge and moves the right one. setHeight() likewise keeps the top.
    CRect& setWidth(CCoord w)
    {
        right = left + w;
        return *this;
    }
    CRect& setHeight(CCoord h)
    {
        bottom = top + h;
        return *this;
    }
    CPoint getTopLeft() const { return {left, top}; }
    CPoint getTopRight() const { return {right, top}; }
    CPoint getBottomLeft() const { return {left, bottom}; }
    CPoint getBottomRight() const { return {right, bottom}; }
    CPoint getCenter() const { return {left + getWidth() / 2, top + getHeight() / 2}; }
    CPoint getSize() const { return {getWidth(), getHeight()}; }
    // Moves only these two edges, so the size changes: on (0, 0, 10, 10), setTopLeft({4, 4})
    // leaves a 6 by 6 rectangle. Use moveTo() to keep the size.
    CRect& setTopLeft(const CPoint& p)
    {
        left = p.x;
        top = p.y;
        return *this;
    }
    CRect& setSize(const CPoint& s)
    {
        right = left + s.x;
        bottom = top + s.y;
        return *this;
    }
    CRect& offset(CCoord dx, CCoord dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    CRect& offset(const CPoint& p) { return offset(p.x, p.y); }
    // Shifts by the distance from the present corner: (5, 5, 15, 25) moved to (0, 0) is offset by
    // (-5, -5) and becomes (0, 0, 10, 20).
    CRect& moveTo(const CPoint& p) { return offset(p.x - left, p.y - top); }
    // Each side moves, so the width shrinks by twice dx. Insetting a width of 10 by 6 gives -2,
    // which isEmpty() reports as empty; nothing is clamped here.
    CRect& inset(CCoord dx, CCoord dy)
    {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    CRect& extend(CCoord dx, CCoord dy) { return inset(-dx, -dy); }
    CRect& centerInside(const CRect& r);
    CRect& bound(const CRect& r);
    CRect& unite(const CRect& r);
    CRect& normalize();
    CRect& makeIntegral();
    // An inverted rectangle counts as empty too, not only one of zero size.
    bool isEmpty() const { return right <= left || bottom <= top; }
    // The left and top edges belong to the rectangle, the right and bottom do not. Of two
    // neighbours meeting at x = 10, only the right-hand one contains a point at 10.
    bool pointInside(const CPoint& p) const
    {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    // Strict comparisons: rectangles that merely share an edge do not overlap.
    bool rectOverlap(const CRect& r) const
    {
        return right > r.left && left < r.right && bottom > r.top && top < r.bottom;
    }
    bool operator==(const CRect& r) const
    {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    bool operator!=(const CRect& r) const { return !(*this == r); }
};

// An 8-bit RGBA colour.
struct CColor
{
    // Alpha starts at 255, so a default colour is opaque black, not transparent.
    uint8_t red{}, green{}, blue{}, alpha{255};
    constexpr CColor() = default;
    constexpr CColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
        : red(r), green(g), blue(b), alpha(a)
    {
    }

    // Normalized channels 0..1, rounded to 8 bits.
    void setNormRed(double v) { red = normToByte(v); }
    void setNormGreen(double v) { green = normToByte(v); }
    void setNormBlue(double v) { blue = normToByte(v); }
    void setNormAlpha(double v) { alpha = normToByte(v); }
    double normRed() const { return red / 255.0; }
    double normGreen() const { return green / 255.0; }
    double normBlue() const { return blue / 255.0; }
    double normAlpha() const { return alpha / 255.0; }

    // Hue in degrees 0..360, saturation and value 0..1; alpha is left alone.
    void toHSV(double& hue, double& saturation, double& value) const;
    void fromHSV(double hue, double saturation, double value);
    void toHSL(double& hue, double& saturation, double& lightness) const;
    void fromHSL(double hue, double saturation, double lightness);
    // The weights add up to 1, so white gives about 1 and pure green 0.587. Alpha is ignored.
    double getLuma() const { return 0.299 * normRed() + 0.587 * normGreen() + 0.114 * normBlue(); }

    bool operator==(const CColor& c) const
    {
        return red == c.red && green == c.green && blue == c.blue && alpha == c.alpha;
    }
    bool operator!=(const CColor& c) const { return !(*this == c); }

    static uint8_t normToByte(double v);
};

inline constexpr CColor kTransparentCColor{0, 0, 0, 0};
inline constexpr CColor kBlackCColor{0, 0, 0, 255};
inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kGreyCColor{127, 127, 127, 255};
inline constexpr CColor kRedCColor{255, 0, 0, 255};
inline constexpr CColor kGreenCColor{0, 255, 0, 255};
inline constexpr CColor kBlueCColor{0, 0, 255, 255};

// Mouse buttons and modifier keys of a mouse event.
enum CButton : int32_t
{
    // Each name is a single bit, so buttons and keys combine in one integer: the left button with
    // shift is 2 + 16 = 18.
    kLButton = 1 << 1,
    kMButton = 1 << 2,
    kRButton = 1 << 3,
    kShift = 1 << 4,
    kControl = 1 << 5,
    kAlt = 1 << 6,
    kApple = 1 << 7,
    kButton4 = 1 << 8,
    kButton5 = 1 << 9,
    kDoubleClick = 1 << 10,
    kMouseWheelInverted = 1 << 11,
};

class CButtonState
{
  public:
    CButtonState(int32_t s = 0) : state(s) {}
    // Keeps only the button bits: 18 gives 2 here and 16 from getModifierState(). The double-click
    // and inverted-wheel bits appear in neither result.
    int32_t getButtonState() const
    {
        return state & (kLButton | kMButton | kRButton | kButton4 | kButton5);
    }
    int32_t getModifierState() const { return state & (kShift | kControl | kAlt | kApple); }
    bool isLeftButton() const { return (state & kLButton) != 0; }
    bool isRightButton() const { return (state & kRButton) != 0; }
    bool isDoubleClick() const { return (state & kDoubleClick) != 0; }
    operator int32_t() const { return state; }
    bool operator==(const CButtonState& b) const { return state == b.state; }
    CButtonState operator&(int32_t mask) const { return CButtonState(state & mask); }

  private:
    int32_t state;
};

// Compare results by name. Only the first value is zero, so a plain truth test would also accept
// kMouseEventNotHandled, which is 2.
enum CMouseEventResult
{
    kMouseEventNotImplemented = 0,
    kMouseEventHandled,
    kMouseEventNotHandled,
    kMouseDownEventHandledButDontNeedMovedOrUpEvents,
    kMouseMoveEventHandledButDontNeedMoreEvents,
};

enum CMouseWheelAxis
{
    kMouseWheelAxisX = 0,
    kMouseWheelAxisY
};

enum CCursorType
{
    kCursorDefault = 0,
    kCursorWait,
    kCursorHSize,
    kCursorVSize,
    kCursorSizeAll,
    kCursorHand
};

} // namespace VSTGUI
