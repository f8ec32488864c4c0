// Reference counting, geometry, colours, fonts, gradients and paths.

#include "vstgui/views.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace VSTGUI
{

namespace
{
// Counts the CBaseObject instances alive; atomic, so objects may be made and destroyed on
// different threads.
std::atomic<int64_t> liveCount{0};
} // namespace

CBaseObject::CBaseObject()
{
    ++liveCount;
}
CBaseObject::~CBaseObject()
{
    --liveCount;
}
// Gives up one reference and deletes the object when none is left, so it must live on the heap and
// the caller must not use it afterwards.
void CBaseObject::forget()
{
    if (--references <= 0)
        delete this;
}
int64_t CBaseObject::liveObjects()
{
    return liveCount.load();
}

// Moves the rectangle and keeps its size: 20 by 10 inside (0, 0, 100, 50) becomes (40, 20, 60,
// 30). The size is read first because changing left would alter getWidth().
CRect& CRect::centerInside(const CRect& r)
{
    const CPoint c = r.getCenter();
    const CCoord w = getWidth(), h = getHeight();
    left = c.x - w / 2;
    top = c.y - h / 2;
    right = left + w;
    bottom = top + h;
    return *this;
}

// A rectangle outside r collapses onto its edge: 120 to 150 against 0 to 100 becomes 100 to 100,
// which is empty. r must not be inverted, as clamp needs its lower limit first.
CRect& CRect::bound(const CRect& r)
{
    left = std::clamp(left, r.left, r.right);
    right = std::clamp(right, r.left, r.right);
    top = std::clamp(top, r.top, r.bottom);
    bottom = std::clamp(bottom, r.top, r.bottom);
    return *this;
}

// An empty rectangle adds nothing, so a fresh one at the origin does not stretch the result to (0,
// 0).
CRect& CRect::unite(const CRect& r)
{
    if (isEmpty())
        return *this = r;
    if (r.isEmpty())
        return *this;
    left = std::min(left, r.left);
    top = std::min(top, r.top);
    right = std::max(right, r.right);
    bottom = std::max(bottom, r.bottom);
    return *this;
}

CRect& CRect::normalize()
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    return *this;
}

// Rounds each edge by itself with halves going up, also below zero: -1.5 becomes -1. The width can
// change, as 0.4 to 1.5 becomes 0 to 2.
CRect& CRect::makeIntegral()
{
    left = std::floor(left + 0.5);
    top = std::floor(top + 0.5);
    right = std::floor(right + 0.5);
    bottom = std::floor(bottom + 0.5);
    return *this;
}

uint8_t CColor::normToByte(double v)
{
    // The negated comparison also sends NaN to 0.
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 255;
    return static_cast<uint8_t>(std::lround(v * 255.0));
}

// Gives the hue in degrees from 0 up to 360, and saturation and value from 0 to 1.
void CColor::toHSV(double& hue, double& saturation, double& value) const
{
    const double r = normRed(), g = normGreen(), b = normBlue();
    const double maxC = std::max({r, g, b}), minC = std::min({r, g, b});
    const double delta = maxC - minC;
    value = maxC;
    saturation = maxC > 0 ? delta / maxC : 0;
    // Greys have no hue; returning here also avoids dividing by zero below.
    if (delta <= 0)
    {
        hue = 0;
        return;
    }
    if (maxC == r)
        hue = 60 * std::fmod((g - b) / delta, 6.0);
    else if (maxC == g)
        hue = 60 * ((b - r) / delta + 2);
    else
        hue = 60 * ((r - g) / delta + 4);
    // Red 1, green 0 and blue 0.5 give -30 in the red branch, which wraps to 330.
    if (hue < 0)
        hue += 360;
}

// Wraps the hue into one turn and sets red, green and blue; alpha is left alone.
void CColor::fromHSV(double hue, double saturation, double value)
{
    // An infinite hue would make fmod return NaN, which cannot be converted to a sector number.
    if (!std::isfinite(hue))
        hue = 0;
    hue = std::fmod(hue, 360.0);
    if (hue < 0)
        hue += 360;
    const double c = value * saturation;
    const double x = c * (1 - std::fabs(std::fmod(hue / 60, 2.0) - 1));
    const double m = value - c;
    double r = 0, g = 0, b = 0;
    // Hue 330 at full saturation and value is sector 5 with x = 0.5, giving red 1 and blue 0.5.
    // The modulo matters when a tiny negative hue plus 360 rounds to 360: sector 6 becomes 0.
    switch (static_cast<int>(hue / 60) % 6)
    {
    case 0:
        r = c, g = x;
        break;
    case 1:
        r = x, g = c;
        break;
    case 2:
        g = c, b = x;
        break;
    case 3:
        g = x, b = c;
        break;
    case 4:
        r = x, b = c;
        break;
    default:
        r = c, b = x;
        break;
    }
    setNormRed(r + m);
    setNormGreen(g + m);
    setNormBlue(b + m);
}

void CColor::toHSL(double& hue, double& saturation, double& lightness) const
{
    double v = 0;
    // Only the hue is kept from this call; the saturation is computed anew below.
    toHSV(hue, saturation, v);
    const double r = normRed(), g = normGreen(), b = normBlue();
    const double maxC = std::max({r, g, b}), minC = std::min({r, g, b});
    lightness = (maxC + minC) / 2;
    const double d = maxC - minC;
    // The divisor is zero only at lightness 0 or 1, where d is 0 and the first branch is taken.
    saturation = d <= 0 ? 0 : d / (1 - std::fabs(2 * lightness - 1));
}

// Converts by way of HSV: lightness 0.75 with saturation 1 gives value 1 and saturation 0.5. Black
// has value 0 and skips the division.
void CColor::fromHSL(double hue, double saturation, double lightness)
{
    const double v = lightness + saturation * std::min(lightness, 1 - lightness);
    const double s = v <= 0 ? 0 : 2 * (1 - lightness / v);
    fromHSV(hue, s, v);
}

CFontDesc::CFontDesc(const std::string& n, CCoord s, int32_t st) : name(n), size(s), style(st) {}
// The base is built afresh, so the copy does not take over the reference count of the original.
CFontDesc::CFontDesc(const CFontDesc& other)
    : CBaseObject(), name(other.name), size(other.size), style(other.style)
{
}

namespace
{
// The stock fonts are made once and never released.
CFontDesc* stockFont(const char* name, CCoord size)
{
    return new CFontDesc(name, size);
}
} // namespace

const CFontRef kSystemFont = stockFont("Arial", 12);
const CFontRef kNormalFontVeryBig = stockFont("Arial", 18);
const CFontRef kNormalFontBig = stockFont("Arial", 14);
const CFontRef kNormalFont = stockFont("Arial", 12);
const CFontRef kNormalFontSmall = stockFont("Arial", 11);
const CFontRef kNormalFontSmaller = stockFont("Arial", 10);
const CFontRef kNormalFontVerySmall = stockFont("Arial", 9);
const CFontRef kSymbolFont = stockFont("Symbol", 12);

const CLineStyle kLineSolid;
const CLineStyle kLineOnOffDash(CLineStyle::kLineCapButt, CLineStyle::kLineJoinMiter, {1, 1});

CGradient* CGradient::create(double color1Start, double color2Start, const CColor& color1,
                             const CColor& color2)
{
    ColorStopMap stops;
    stops.emplace(color1Start, color1);
    stops.emplace(color2Start, color2);
    return new CGradient(stops);
}

CGradient* CGradient::create(const ColorStopMap& stops)
{
    return new CGradient(stops);
}

namespace
{
// Fields that a kind does not use keep their initial values.
CGraphicsPath::Element element(CGraphicsPath::Element::Kind kind, const CRect& rect = {})
{
    CGraphicsPath::Element e{};
    e.kind = kind;
    e.rect = rect;
    return e;
}
} // namespace

// Records the arc as given; the path stores its elements in call order and draws nothing itself.
void CGraphicsPath::addArc(const CRect& rect, double startAngle, double endAngle, bool clockwise)
{
    auto e = element(Element::Arc, rect);
    e.startAngle = startAngle;
    e.endAngle = endAngle;
    e.clockwise = clockwise;
    elements.push_back(e);
}

void CGraphicsPath::addEllipse(const CRect& rect)
{
    elements.push_back(element(Element::Ellipse, rect));
}
void CGraphicsPath::addRect(const CRect& rect)
{
    elements.push_back(element(Element::Rect, rect));
}
void CGraphicsPath::addRoundRect(const CRect& rect, CCoord radius)
{
    auto e = element(Element::RoundRect, rect);
    e.radius = radius;
    elements.push_back(e);
}
void CGraphicsPath::addLine(const CPoint& to)
{
    auto e = element(Element::LineTo);
    e.p1 = to;
    elements.push_back(e);
}
// p1 and p2 hold the control points and p3 the end, whereas lines and subpath starts keep their
// point in p1.
void CGraphicsPath::addBezierCurve(const CPoint& c1, const CPoint& c2, const CPoint& end)
{
    auto e = element(Element::Bezier);
    e.p1 = c1;
    e.p2 = c2;
    e.p3 = end;
    elements.push_back(e);
}
void CGraphicsPath::beginSubpath(const CPoint& start)
{
    auto e = element(Element::MoveTo);
    e.p1 = start;
    elements.push_back(e);
}
void CGraphicsPath::closeSubpath()
{
    elements.push_back(element(Element::Close));
}

// The buffer points into the package's own string, so it is valid only while the package lives. An
// index past the end gives null, kError and size 0.
uint32_t StringDataPackage::getData(uint32_t i, const void*& buffer, Type& type) const
{
    if (i >= entries.size())
    {
        buffer = nullptr;
        type = kError;
        return 0;
    }
    buffer = entries[i].data();
    type = kind;
    return static_cast<uint32_t>(entries[i].size());
}

} // namespace VSTGUI
