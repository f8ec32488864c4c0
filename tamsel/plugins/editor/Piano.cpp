#include "editor/Piano.h"

#include "editor/Widgets.h"

#include <algorithm>
#include <cmath>

namespace tamsel
{
using namespace VSTGUI;

namespace
{
// Where each key of an octave starts, in white-key widths.
constexpr std::array<double, 12> kKeyOffsets{0.0,  0.6, 1.0, 1.8, 2.0,  3.0,
                                             3.55, 4.0, 4.7, 5.0, 5.85, 6.0};
constexpr float kUsedHue = 0.55f, kKeyswitchHue = 0.0f;
constexpr float kWhiteChroma = 0.9f, kBlackChroma = 0.75f;
constexpr float kWhiteLuma = 0.9f, kBlackLuma = 0.35f, kPressedLumaChange = 0.2f;
constexpr double kMarginX = 4.0, kMarginY = 4.0, kLabelGap = 4.0;

float clamp01(float v)
{
    if (!(v < 1.0f)) // at or above 1, or not a number
        return 1.0f;
    return v > 0.0f ? v : 0.0f;
}
} // namespace

SPiano::SPiano(const CRect& size) : CView(size)
{
    getDimensions(true);
}

bool SPiano::isBlack(unsigned key)
{
    switch (key % 12)
    {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
        return true;
    default:
        return false;
    }
}

void SPiano::setKeyUsed(unsigned key, bool used)
{
    if (key < 128 && keyUsed_.test(key) != used)
    {
        keyUsed_.set(key, used);
        invalid();
    }
}

void SPiano::setKeyswitchUsed(unsigned key, bool used)
{
    if (key < 128 && keyswitchUsed_.test(key) != used)
    {
        keyswitchUsed_.set(key, used);
        invalid();
    }
}

void SPiano::setKeyValue(unsigned key, float value)
{
    if (key >= 128)
        return;
    value = clamp01(value);
    if (keyValues_[key] != value)
    {
        keyValues_[key] = value;
        invalid();
    }
}

void SPiano::setFont(CFontDesc* font)
{
    font_ = font;
    getDimensions(true);
    invalid();
}

void SPiano::setBackgroundColor(const CColor& color)
{
    if (background_ != color)
    {
        background_ = color;
        invalid();
    }
}

void SPiano::setLabelColor(const CColor& color)
{
    if (label_ != color)
    {
        label_ = color;
        invalid();
    }
}

const SPiano::Dimensions& SPiano::getDimensions(bool force) const
{
    const CRect& r = getViewSize();
    if (!force && dim_.bounds == r)
        return dim_;
    const double fontSize = font_ ? font_->getSize() : 0.0;
    Dimensions d;
    d.bounds = r;
    d.paddedBounds = CRect(r.left + 2 * kMarginX, r.top + 2 * kMarginY, r.right - 2 * kMarginX,
                           r.bottom - 2 * kMarginY);
    const double pw = d.paddedBounds.getWidth(), ph = d.paddedBounds.getHeight();
    d.keyWidth = unsigned(std::max(0.0, std::trunc(pw / kOctaves / 7)));
    const double keysWidth = double(d.keyWidth) * kOctaves * 7;
    d.keyBounds.left = d.paddedBounds.left + std::floor((pw - keysWidth) / 2);
    d.keyBounds.right = d.keyBounds.left + keysWidth;
    d.keyBounds.top = d.paddedBounds.top;
    d.keyBounds.bottom = d.paddedBounds.top + std::floor(ph) - kLabelGap - fontSize;
    if (font_)
        d.labelBounds = CRect(d.keyBounds.left, d.keyBounds.bottom + kLabelGap, d.keyBounds.right,
                              d.keyBounds.bottom + kLabelGap + fontSize);
    dim_ = d;
    return dim_;
}

CRect SPiano::keyRect(unsigned key) const
{
    const Dimensions& d = getDimensions();
    const unsigned octave = key / 12, note = key % 12;
    const double kw = d.keyWidth;
    const double x = kw * 7 * octave + kw * kKeyOffsets[note];
    const double kh = std::trunc(d.keyBounds.bottom - d.keyBounds.top);
    CRect r(d.keyBounds.left + x, d.keyBounds.top, d.keyBounds.left + x + kw, d.keyBounds.top + kh);
    if (isBlack(key))
    {
        r.setWidth(0.6 * kw);
        r.setHeight(0.6 * kh);
    }
    return r;
}

int SPiano::keyAt(const CPoint& where) const
{
    const unsigned count = 12 * kOctaves;
    for (int pass = 0; pass < 2; ++pass)
        for (unsigned key = 0; key < count; ++key)
            if (isBlack(key) == (pass == 0) && keyRect(key).pointInside(where))
                return int(key);
    return -1;
}

float SPiano::velocityAt(unsigned key, CCoord y) const
{
    const CRect r = keyRect(key);
    return clamp01(float((y - r.top) / (r.bottom - r.top)));
}

CColor SPiano::keyColor(unsigned key) const
{
    const bool black = isBlack(key);
    HcyColor c{0.0f, black ? kBlackChroma : kWhiteChroma, black ? kBlackLuma : kWhiteLuma, 1.0f};
    const bool pressed = keyValues_[key] != 0;
    if (keyswitchUsed_.test(key))
        c.h = kKeyswitchHue;
    else if (keyUsed_.test(key))
        c.h = kUsedHue;
    else if (black)
        c.c = 0.0f;
    else
    {
        c.y = 1.0f;
        if (pressed)
            c.c = 0.0f;
    }
    if (pressed)
        c.y = black ? std::min(1.0f, c.y + kPressedLumaChange)
                    : std::max(0.0f, c.y - kPressedLumaChange);
    return c.toColor();
}

std::vector<SPiano::OctaveLabel> SPiano::octaveLabels() const
{
    std::vector<OctaveLabel> labels;
    if (!font_)
        return labels;
    const Dimensions& d = getDimensions();
    for (unsigned octave = 0; octave < kOctaves; ++octave)
    {
        const CRect c = keyRect(octave * 12);
        // Centred on the C key; the text may be wider than the key.
        labels.push_back(
            {std::to_string(int(octave) - 1),
             CRect(c.left - 20, d.labelBounds.top, c.right + 20, d.labelBounds.bottom)});
    }
    return labels;
}

void SPiano::draw(CDrawContext* context)
{
    const Dimensions& d = getDimensions();
    const unsigned count = 12 * kOctaves;
    context->setDrawMode(kAntiAliasing);
    context->setLineWidth(1.0);
    for (unsigned key = 0; key < count; ++key)
        if (!isBlack(key))
        {
            context->setFillColor(keyColor(key));
            context->drawRect(keyRect(key), kDrawFilled);
        }
    context->setFrameColor(outline_);
    context->drawLine(CPoint(d.keyBounds.left, d.keyBounds.top),
                      CPoint(d.keyBounds.left, d.keyBounds.bottom));
    for (unsigned key = 0; key < count; ++key)
        if (!isBlack(key))
        {
            const CRect r = keyRect(key);
            context->drawLine(r.getTopRight(), r.getBottomRight());
        }
    for (unsigned key = 0; key < count; ++key)
        if (isBlack(key))
        {
            const CRect r = keyRect(key);
            context->setFillColor(keyColor(key));
            context->drawRect(r, kDrawFilled);
            context->setFrameColor(outline_);
            context->drawRect(r, kDrawStroked);
        }
    if (font_)
    {
        context->setFont(font_);
        context->setFontColor(label_);
        for (const OctaveLabel& label : octaveLabels())
            context->drawString(label.text, label.rect, kCenterText, true);
    }
    context->setFrameColor(outline_);
    context->drawLine(d.keyBounds.getTopLeft(), d.keyBounds.getTopRight());
    context->setFrameColor(bottomLine_);
    context->drawLine(d.keyBounds.getBottomLeft(), d.keyBounds.getBottomRight());
    setDirty(false);
}

CMouseEventResult SPiano::onMouseDown(CPoint& where, const CButtonState&)
{
    const int key = keyAt(where);
    if (key < 0)
        return kMouseEventNotImplemented;
    keyValues_[std::size_t(key)] = 1.0f;
    mouseKey_ = key;
    dragging_ = true;
    if (onKeyPressed)
        onKeyPressed(unsigned(key), velocityAt(unsigned(key), where.y));
    invalid();
    return kMouseEventHandled;
}

// A drag that leaves every key releases the held key once; a key reached later is pressed,
// whether it is the one released or another.
CMouseEventResult SPiano::onMouseMoved(CPoint& where, const CButtonState&)
{
    if (!dragging_)
        return kMouseEventNotImplemented;
    const int key = keyAt(where);
    if (key == mouseKey_)
        return kMouseEventHandled;
    if (mouseKey_ >= 0)
    {
        keyValues_[std::size_t(mouseKey_)] = 0.0f;
        if (onKeyReleased)
            onKeyReleased(unsigned(mouseKey_), velocityAt(unsigned(mouseKey_), where.y));
    }
    mouseKey_ = key;
    if (key >= 0)
    {
        keyValues_[std::size_t(key)] = 1.0f;
        if (onKeyPressed)
            onKeyPressed(unsigned(key), velocityAt(unsigned(key), where.y));
    }
    invalid();
    return kMouseEventHandled;
}

CMouseEventResult SPiano::onMouseUp(CPoint& where, const CButtonState&)
{
    if (!dragging_)
        return kMouseEventNotImplemented;
    dragging_ = false;
    if (mouseKey_ >= 0)
    {
        keyValues_[std::size_t(mouseKey_)] = 0.0f;
        if (onKeyReleased)
            onKeyReleased(unsigned(mouseKey_), velocityAt(unsigned(mouseKey_), where.y));
    }
    mouseKey_ = -1;
    invalid();
    return kMouseEventHandled;
}
} // namespace tamsel
