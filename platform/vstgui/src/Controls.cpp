// The stock controls: values, displays, labels, text edits, knobs, buttons, menus, scrolling.

#include "Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace VSTGUI
{

std::string detail::formatValue(float value, int precision)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", std::clamp(precision, 0, 12),
                  static_cast<double>(value));
    return text;
}

// Controls want the keyboard focus by default; CParamDisplay turns that off again in its own
// constructor.
CControl::CControl(const CRect& s, IControlListener* l, int32_t t, CBitmap* background)
    : CView(s), listener(l), tag(t)
{
    setBackground(background);
    setWantsFocus(true);
}

// Stores the value without telling the listener or redrawing. Code that acts for the user follows
// it with valueChanged and invalid.
void CControl::setValue(float v)
{
    // Comparisons with NaN are false, so clamp would let it through and it would spread into every
    // later calculation.
    if (std::isnan(v))
        return;
    // vmin may lie above vmax, and std::clamp needs its bounds in order, so they are sorted first.
    // With a vmin of 10 and a vmax of 0, 12 becomes 10.
    value = std::clamp(v, std::min(vmin, vmax), std::max(vmin, vmax));
}

// Maps 0..1 onto the range starting at vmin: with a vmin of 20 and a range of 100, 0.25 gives 45.
// Input outside 0..1 goes to the nearer end.
void CControl::setValueNormalized(float normalized)
{
    if (std::isnan(normalized))
        return;
    setValue(vmin + getRange() * std::clamp(normalized, 0.f, 1.f));
}

// The reverse of setValueNormalized: 45 with a vmin of 20 and a range of 100 gives 0.25. An empty
// range answers 0, which avoids dividing by zero.
float CControl::getValueNormalized() const
{
    const float range = getRange();
    return range == 0.f ? 0.f : (value - vmin) / range;
}

// Pulls value back into its range and tells whether it had to. It serves code that writes value
// directly and so skips the clamp in setValue; CKickButton::draw calls it before comparing with
// the maximum.
bool CControl::bounceValue()
{
    const float lo = std::min(vmin, vmax), hi = std::max(vmin, vmax);
    if (value > hi)
    {
        value = hi;
        return true;
    }
    if (value < lo)
    {
        value = lo;
        return true;
    }
    return false;
}

// The listener runs inside this call and can read the control, so value has to be final
// beforehand.
void CControl::valueChanged()
{
    if (listener)
        listener->valueChanged(this);
}

// Edits nest by counting, and the listener hears just of the outermost pair. Two begins followed
// by two ends give one controlBeginEdit and one controlEndEdit.
void CControl::beginEdit()
{
    if (++editing == 1 && listener)
        listener->controlBeginEdit(this);
}

// Without an open edit the counter stays at 0 and nothing is sent, so a surplus call can't make it
// negative.
void CControl::endEdit()
{
    if (editing > 0 && --editing == 0 && listener)
        listener->controlEndEdit(this);
}

// Serves the buttons, whose press changes value without calling valueChanged. The old value can
// therefore be put back silently, and the listener gets just the end of the edit.
CMouseEventResult CControl::cancelPress(float entryValue)
{
    // With no press under way, entryValue would be left over from an earlier one and must not be
    // restored.
    if (!isEditing())
        return kMouseEventNotHandled;
    value = entryValue;
    invalid();
    endEdit();
    return kMouseEventHandled;
}

// True means the click was used to reset the value and its edit is already closed, so the caller
// must not start a drag. The modifier state has to equal kControl exactly: Control with Shift is
// no reset.
bool CControl::checkDefaultValue(const CButtonState& buttons)
{
    if (!buttons.isLeftButton() || buttons.getModifierState() != kControl)
        return false;
    const float old = value;
    beginEdit();
    setValue(defaultValue);
    // Resetting a control that is already at its default still opens and closes an edit, but sends
    // no valueChanged.
    if (value != old)
        valueChanged();
    endEdit();
    invalid();
    return true;
}

// Starts with no listener and a tag of -1; CTextEdit and COptionMenu set both in their
// constructors.
CParamDisplay::CParamDisplay(const CRect& s, CBitmap* background, int32_t st)
    : CControl(s, nullptr, -1, background), font(kNormalFont), style(st)
{
    setWantsFocus(false);
}

// Wraps a callback that writes into a char buffer as the stored kind that fills a std::string. An
// empty f is stored as nullptr and not wrapped, because getValueText tests the stored function and
// would otherwise call through to nothing.
void CParamDisplay::setValueToStringFunction(ValueToStringFunction f)
{
    if (!f)
    {
        valueToString = nullptr;
        return;
    }
    valueToString = [f = std::move(f)](float v, std::string& result, CParamDisplay* d)
    {
        char text[256] = {};
        if (!f(v, text, d))
            return false;
        // The callback may fill all 256 bytes, so the last one is forced to zero before the text
        // is read as a string.
        text[255] = 0;
        result = text;
        return true;
    };
}

// A converter can decline by returning false; whatever it wrote is then dropped and the plain
// number is shown. The const_cast is needed because converters take a mutable display.
std::string CParamDisplay::getValueText() const
{
    std::string text;
    if (valueToString && valueToString(value, text, const_cast<CParamDisplay*>(this)))
        return text;
    return detail::formatValue(value, precision);
}

// Setting the font already in use returns before invalid(), so repeated calls cause no repaint.
// The colour setters below work the same way.
void CParamDisplay::setFont(CFontDesc* f)
{
    if (f == font.get())
        return;
    font = f;
    invalid();
}
void CParamDisplay::setFontColor(const CColor& c)
{
    if (c == fontColor)
        return;
    fontColor = c;
    invalid();
}
void CParamDisplay::setBackColor(const CColor& c)
{
    if (c == backColor)
        return;
    backColor = c;
    invalid();
}
void CParamDisplay::setFrameColor(const CColor& c)
{
    if (c == frameColor)
        return;
    frameColor = c;
    invalid();
}

void CParamDisplay::draw(CDrawContext* context)
{
    drawBack(context);
    if (!(style & kNoTextStyle))
        drawPlatformText(context, getValueText());
    setDirty(false);
}

// A bitmap, newBack before the view's own, replaces the drawn fill and frame altogether.
// kNoDrawStyle is tested after it and so doesn't hide a bitmap.
void CParamDisplay::drawBack(CDrawContext* context, CBitmap* newBack)
{
    CBitmap* bitmap = newBack ? newBack : getBackground();
    if (bitmap)
    {
        bitmap->draw(context, size);
        return;
    }
    if (style & kNoDrawStyle)
        return;
    const bool frame = !(style & kNoFrame) && frameColor.alpha != 0 && frameWidth > 0;
    if (style & kRoundRectStyle)
    {
        context->setDrawMode(kAntiAliasing);
        // The new path comes with a reference of its own, which owned takes over, so it is
        // released when this block ends.
        SharedPointer<CGraphicsPath> path =
            owned(context->createRoundRectGraphicsPath(size, roundRectRadius));
        // Filling comes before stroking, or the fill would cover the inner half of the frame line.
        if (backColor.alpha)
        {
            context->setFillColor(backColor);
            context->drawGraphicsPath(path, CDrawContext::kPathFilled);
        }
        if (frame)
        {
            context->setFrameColor(frameColor);
            context->setLineWidth(frameWidth);
            context->drawGraphicsPath(path, CDrawContext::kPathStroked);
        }
        return;
    }
    if (backColor.alpha)
    {
        context->setFillColor(backColor);
        context->drawRect(size, kDrawFilled);
    }
    if (frame)
    {
        context->setFrameColor(frameColor);
        context->setLineWidth(frameWidth);
        context->drawRect(size, kDrawStroked);
    }
}

void CParamDisplay::drawPlatformText(CDrawContext* context, const std::string& text)
{
    drawPlatformText(context, text, size);
}

// Draws one line of text in rect less textInset on each side: an inset of 4 by 2 turns 100 by 20
// into 92 by 16. A fully transparent font colour draws nothing, shadow included.
void CParamDisplay::drawPlatformText(CDrawContext* context, const std::string& text,
                                     const CRect& rect)
{
    if (text.empty() || fontColor.alpha == 0)
        return;
    CRect r = rect;
    r.inset(textInset.x, textInset.y);
    context->setFont(font ? font.get() : kNormalFont);
    // The shadow goes first, one unit right and down, so that the text lies on top of it.
    if (style & kShadowText)
    {
        CRect shadow = r;
        shadow.offset(1, 1);
        context->setFontColor(shadowColor);
        context->drawString(text, shadow, horiAlign, antialias);
    }
    context->setFontColor(fontColor);
    context->drawString(text, r, horiAlign, antialias);
}

CTextLabel::CTextLabel(const CRect& s, const std::string& t, CBitmap* background, int32_t st)
    : CParamDisplay(s, background, st), text(t)
{
    // Makes getValueText() return the label's text instead of its number. The lambda holds this,
    // so it is valid just as long as the label is.
    setValueToStringFunction2(
        [this](float, std::string& result, CParamDisplay*)
        {
            result = this->text;
            return true;
        });
}

void CTextLabel::setText(const std::string& t)
{
    if (t == text)
        return;
    text = t;
    invalid();
}

// Fits the width and leaves the height alone. Rounding up keeps the end of the text from being
// cut: a width of 40.3 with an inset of 2 on both sides needs 44.3 and gets 45. Without a font
// there is nothing to measure with, and it returns false.
bool CTextLabel::sizeToFit()
{
    if (!font)
        return false;
    const CCoord width = std::ceil(textWidth(*font, text) + textInset.x * 2);
    CRect r = size;
    r.setWidth(width);
    setViewSize(r);
    return true;
}

void CTextLabel::draw(CDrawContext* context)
{
    drawBack(context);
    if (!(style & kNoTextStyle))
        drawPlatformText(context, text);
    setDirty(false);
}

// With autoHeight the label becomes as high as its lines: three lines of 15 give 45. This runs
// even when the base call returns early for an unchanged text, so setting the same text again
// after a font change refits the label.
void CMultiLineTextLabel::setText(const std::string& t)
{
    CTextLabel::setText(t);
    if (autoHeight && font)
    {
        CRect r = size;
        r.setHeight(fontLineHeight(*font) * static_cast<CCoord>(layoutLines().size()));
        setViewSize(r);
    }
}

// Splits the text at line feeds and, with LineLayout::wrap, breaks whatever is wider than the view
// less its insets. An empty text gives one empty line, and a trailing line feed gives an empty
// last line. Both setText and draw use it, so the height and the painted lines agree.
std::vector<std::string> CMultiLineTextLabel::layoutLines() const
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size())
    {
        // With no line feed left, find returns npos; min turns that into the end of the text,
        // which the test further down uses to leave the loop.
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        if (lineLayout == LineLayout::wrap && font)
        {
            const CCoord width = size.getWidth() - textInset.x * 2;
            while (!line.empty() && textWidth(*font, line) > width)
            {
                // Break at the last blank that fits, else at the last character that does.
                size_t cut = line.size();
                // Stopping at 1 takes at least one character off the line in each pass, so the
                // outer loop ends even in a view narrower than a letter.
                while (cut > 1 && textWidth(*font, line.substr(0, cut)) > width)
                    --cut;
                // "one two" with room for 5 characters has a cut of 5 and a blank at 3, so "one"
                // is stored and "two" remains. A blank exactly at cut counts too, since it is
                // dropped at the break. A leading blank is no use, as it would store an empty
                // line.
                const size_t blank = line.rfind(' ', cut);
                const size_t at = blank != std::string::npos && blank > 0 ? blank : cut;
                lines.push_back(line.substr(0, at));
                // The blank at the break is skipped, while a break inside a word keeps every
                // character.
                line = line.substr(at + (at == blank ? 1 : 0));
            }
        }
        lines.push_back(line);
        if (end == text.size())
            break;
        start = end + 1;
    }
    return lines;
}

void CMultiLineTextLabel::draw(CDrawContext* context)
{
    drawBack(context);
    if (!font || (style & kNoTextStyle))
    {
        setDirty(false);
        return;
    }
    const auto lines = layoutLines();
    const CCoord lineHeight = fontLineHeight(*font);
    CCoord top = size.top + textInset.y;
    // Centres the block of lines as a whole: 3 lines of 20 in a height of 100 start 20 below the
    // top. In a height of 40 they start 10 above it, so both ends are cut equally.
    if (verticalCentered)
        top = size.top + (size.getHeight() - lineHeight * static_cast<CCoord>(lines.size())) / 2;
    for (const auto& line : lines)
    {
        CRect r(size.left, top, size.right, top + lineHeight);
        // A line that starts above the bottom edge is drawn even if it ends below it; the ones
        // after it would lie wholly outside.
        if (r.top >= size.bottom)
            break;
        drawPlatformText(context, line, r);
        top += lineHeight;
    }
    setDirty(false);
}

// The label's constructor takes neither listener nor tag, so they are set here, and the focus that
// CParamDisplay switched off is switched on again.
CTextEdit::CTextEdit(const CRect& s, IControlListener* l, int32_t t, const std::string& txt,
                     CBitmap* background, int32_t st)
    : CTextLabel(s, txt, background, st)
{
    setListener(l);
    setTag(t);
    setWantsFocus(true);
}

CTextEdit::~CTextEdit() = default;

// With a converter, the text also sets the value, which setValue clamps while the text stays as
// typed. If the converter refuses, the value is left alone and the text is stored all the same.
void CTextEdit::setText(const std::string& t)
{
    if (stringToValue)
    {
        float v = getValue();
        if (stringToValue(t.c_str(), v, this))
        {
            setValue(v);
            CTextLabel::setText(t);
            return;
        }
    }
    CTextLabel::setText(t);
}

// An open platformEdit marks the control as being edited, and draw and onKeyboardEvent go by it.
// Taking the focus again keeps the open edit and what was typed in it.
void CTextEdit::takeFocus()
{
    if (!platformEdit)
    {
        bWasReturnPressed = false;
        platformEdit = detail::createPlatformTextEdit(*this);
        invalid();
    }
    CTextLabel::takeFocus();
}

void CTextEdit::looseFocus()
{
    // Moving the edit out first leaves platformEdit empty before setText and valueChanged run. A
    // listener that takes the focus away again then finds nothing to commit a second time.
    if (auto edit = std::move(platformEdit))
    {
        // The typed text has to be read before reset() lets go of the edit.
        const std::string newText = edit->getText();
        edit.reset();
        // An unchanged text, as after Escape, opens no edit and sends no valueChanged.
        if (newText != text)
        {
            beginEdit();
            setText(newText);
            valueChanged();
            endEdit();
        }
        invalid();
    }
    CTextLabel::looseFocus();
}

// Acts while a platform edit is open and then consumes each key press, so that typing doesn't
// reach the parents as well. Return and Escape both end the edit, the first keeping the typed text
// and the second dropping it.
void CTextEdit::onKeyboardEvent(KeyboardEvent& event)
{
    if (!platformEdit || event.type != KeyboardEvent::KeyDown || event.consumed)
        return;
    CFrame* f = getFrame();
    if (event.virt == VirtualKey::Return)
    {
        bWasReturnPressed = true;
        event.consumed = true;
        // If the frame has this control as its focus view, the focus is given up through the frame
        // so that its own record changes too. Otherwise looseFocus is called directly to close the
        // edit.
        if (f && f->getFocusView() == this)
            f->setFocusView(nullptr);
        else
            looseFocus();
        return;
    }
    if (event.virt == VirtualKey::Escape)
    {
        bWasReturnPressed = false;
        // Puts the stored text back into the edit, so that looseFocus sees no difference and
        // commits nothing.
        platformEdit->setText(text);
        event.consumed = true;
        if (f && f->getFocusView() == this)
            f->setFocusView(nullptr);
        else
            looseFocus();
        return;
    }
    platformEdit->typeKey(event);
    event.consumed = true;
}

// The click just moves the focus here, so no further mouse events are asked for. Without a frame
// there is no focus to take and the click stays unhandled.
CMouseEventResult CTextEdit::onMouseDown(CPoint&, const CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    if (auto* f = getFrame())
    {
        f->setFocusView(this);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    return kMouseEventNotHandled;
}

void CTextEdit::draw(CDrawContext* context)
{
    // The open platform edit shows the text itself, so only the background is painted beneath it.
    if (platformEdit)
    {
        drawBack(context);
        setDirty(false);
        return;
    }
    CTextLabel::draw(context);
}

CKnobBase::CKnobBase(const CRect& s, IControlListener* l, int32_t t, CBitmap* background)
    : CControl(s, l, t, background)
{
}

// Opens the edit that onMouseUp or onMouseCancel closes. It keeps the normalized value, from which
// the drag is computed, and the raw one, which a cancel restores.
CMouseEventResult CKnobBase::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    // Has to come before beginEdit, because a reset is a complete edit of its own.
    if (checkDefaultValue(buttons))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    beginEdit();
    dragStart = where;
    dragStartValue = getValueNormalized();
    oldValue = value;
    dragging = true;
    return kMouseEventHandled;
}

// Measures from the start of the drag and not from the last event, so rounding errors don't add
// up. y grows downward, so moving up raises the value: going up by half of kDragRange adds 0.5.
CMouseEventResult CKnobBase::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (!dragging || !buttons.isLeftButton())
        return kMouseEventNotHandled;
    CCoord range = kDragRange;
    // Shift makes the drag finer: with a zoomFactor of 1.5 the same change takes 15 times the
    // distance.
    if (buttons.getModifierState() & kShift)
        range *= 10 * zoomFactor;
    const float delta = static_cast<float>((dragStart.y - where.y) / range);
    const float old = value;
    setValueNormalized(dragStartValue + delta);
    if (value != old)
    {
        valueChanged();
        invalid();
    }
    return kMouseEventHandled;
}

CMouseEventResult CKnobBase::onMouseUp(CPoint&, const CButtonState&)
{
    if (!dragging)
        return kMouseEventNotHandled;
    dragging = false;
    endEdit();
    return kMouseEventHandled;
}

// The moves were already reported to the listener, unlike a button's press, so the restored value
// has to be reported too, and before the edit closes.
CMouseEventResult CKnobBase::onMouseCancel()
{
    if (!dragging)
        return kMouseEventNotHandled;
    dragging = false;
    if (value != oldValue)
    {
        value = oldValue;
        valueChanged();
        invalid();
    }
    endEdit();
    return kMouseEventHandled;
}

// Each wheel event is an edit of its own. A wheelInc of 0.1 and a distance of 2 move the knob by
// 0.2 of its range, or by 0.02 with Control. It returns true even at the end of the range, so a
// scroll view around it doesn't start to scroll instead.
bool CKnobBase::onWheel(const CPoint&, const CMouseWheelAxis& axis, const float& distance,
                        const CButtonState& buttons)
{
    if (axis != kMouseWheelAxisY)
        return false;
    float step = wheelInc * distance;
    if (buttons.getModifierState() & kControl)
        step /= 10;
    const float old = value;
    beginEdit();
    setValueNormalized(getValueNormalized() + step);
    if (value != old)
    {
        valueChanged();
        invalid();
    }
    endEdit();
    return true;
}

CTextButton::CTextButton(const CRect& s, IControlListener* l, int32_t t, const std::string& ttl,
                         Style st)
    : CControl(s, l, t), title(ttl), font(kSystemFont), buttonStyle(st)
{
    // Each new gradient comes with a reference that owned takes over, so the button's shared
    // pointers are what keep it alive.
    gradient = owned(CGradient::create(0, 1, CColor(220, 220, 220), CColor(180, 180, 180)));
    gradientHighlighted =
        owned(CGradient::create(0, 1, CColor(180, 180, 180), CColor(100, 100, 100)));
}

void CTextButton::setTitle(const std::string& t)
{
    if (t == title)
        return;
    title = t;
    invalid();
}
void CTextButton::setFont(CFontDesc* f)
{
    detail::setAndRedraw(*this, font, f);
}
void CTextButton::setTextColor(const CColor& c)
{
    detail::setAndRedraw(*this, textColor, c);
}
void CTextButton::setTextColorHighlighted(const CColor& c)
{
    detail::setAndRedraw(*this, textColorHighlighted, c);
}
void CTextButton::setGradient(CGradient* g)
{
    detail::setAndRedraw(*this, gradient, g);
}
void CTextButton::setGradientHighlighted(CGradient* g)
{
    detail::setAndRedraw(*this, gradientHighlighted, g);
}
void CTextButton::setFrameColor(const CColor& c)
{
    detail::setAndRedraw(*this, frameColor, c);
}
void CTextButton::setFrameColorHighlighted(const CColor& c)
{
    detail::setAndRedraw(*this, frameColorHighlighted, c);
}
void CTextButton::setFrameWidth(CCoord w)
{
    detail::setAndRedraw(*this, frameWidth, w);
}
void CTextButton::setRoundRadius(CCoord r)
{
    detail::setAndRedraw(*this, roundRadius, r);
}
void CTextButton::setTextAlignment(CHoriTxtAlign a)
{
    detail::setAndRedraw(*this, textAlignment, a);
}

// A value above 0.5 picks the highlighted gradient, frame and text colours together.
void CTextButton::draw(CDrawContext* context)
{
    const bool highlight = value > 0.5f;
    context->setDrawMode(kAntiAliasing);
    CRect r = size;
    // A stroke is centred on its path, so the path moves in by half the frame width: a frame of 2
    // on a path inset by 1 reaches just to the edge of size.
    r.inset(frameWidth / 2, frameWidth / 2);
    SharedPointer<CGraphicsPath> path = owned(context->createRoundRectGraphicsPath(r, roundRadius));
    if (CGradient* g = highlight ? gradientHighlighted.get() : gradient.get())
        context->fillLinearGradient(path, *g, r.getTopLeft(), r.getBottomLeft());
    const CColor& frame = highlight ? frameColorHighlighted : frameColor;
    if (frameWidth > 0 && frame.alpha)
    {
        context->setFrameColor(frame);
        context->setLineWidth(frameWidth);
        context->drawGraphicsPath(path, CDrawContext::kPathStroked);
    }
    if (!title.empty())
    {
        context->setFont(font ? font.get() : kSystemFont);
        context->setFontColor(highlight ? textColorHighlighted : textColor);
        context->drawString(title, size, textAlignment, true);
    }
    setDirty(false);
}

// Shows the pressed state but reports no value yet; that waits for a release inside the button. A
// kick button goes to its maximum, the other style to the opposite of its present state.
CMouseEventResult CTextButton::onMouseDown(CPoint&, const CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    fEntryState = value;
    beginEdit();
    value = buttonStyle == kKickStyle ? getMax() : (value > 0.5f ? getMin() : getMax());
    invalid();
    return kMouseEventHandled;
}

CMouseEventResult CTextButton::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    // Worked out from fEntryState and not from value, which the press has already flipped;
    // otherwise each move would toggle it again.
    const float pressed =
        buttonStyle == kKickStyle ? getMax() : (fEntryState > 0.5f ? getMin() : getMax());
    // Dragging off the button shows the old state, and dragging back shows the pressed one,
    // without a word to the listener.
    const float v = hitTest(where) ? pressed : fEntryState;
    if (v != value)
    {
        value = v;
        invalid();
    }
    return kMouseEventHandled;
}

// A release inside reports the result, while one outside puts fEntryState back silently. Either
// way the edit opened by the press is closed.
CMouseEventResult CTextButton::onMouseUp(CPoint& where, const CButtonState&)
{
    if (!isEditing())
        return kMouseEventNotHandled;
    if (hitTest(where))
    {
        if (buttonStyle == kKickStyle)
        {
            // The listener gets the maximum and then the minimum within one edit, so it sees a
            // pulse and the button comes back to rest.
            value = getMax();
            valueChanged();
            value = getMin();
            valueChanged();
        }
        else if (value != fEntryState)
        {
            valueChanged();
        }
    }
    else
    {
        value = fEntryState;
    }
    invalid();
    endEdit();
    return kMouseEventHandled;
}

CMouseEventResult CTextButton::onMouseCancel()
{
    return cancelPress(fEntryState);
}

CKickButton::CKickButton(const CRect& s, IControlListener* l, int32_t t, CCoord height,
                         CBitmap* background, const CPoint& off)
    : CControl(s, l, t, background), heightOfOneImage(height), offset(off)
{
}

// The pressed image lies heightOfOneImage below the normal one in the bitmap: with a height of 20
// and no offset it is read from y = 20. bounceValue runs first so that a value above the range
// also equals the maximum.
void CKickButton::draw(CDrawContext* context)
{
    CPoint where = offset;
    bounceValue();
    if (value == getMax())
        where.y += heightOfOneImage;
    if (auto* bitmap = getBackground())
        bitmap->draw(context, size, where);
    setDirty(false);
}

CMouseEventResult CKickButton::onMouseDown(CPoint&, const CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    fEntryState = value;
    beginEdit();
    value = getMax();
    invalid();
    return kMouseEventHandled;
}

CMouseEventResult CKickButton::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    // Changes just the look during the drag; the listener hears nothing until the release.
    const float v = hitTest(where) ? getMax() : fEntryState;
    if (v != value)
    {
        value = v;
        invalid();
    }
    return kMouseEventHandled;
}

// Released inside, the listener gets the maximum and then the minimum; released outside, it gets
// the minimum alone. value ends at the minimum in both cases, whatever it was before the press.
CMouseEventResult CKickButton::onMouseUp(CPoint& where, const CButtonState&)
{
    if (!isEditing())
        return kMouseEventNotHandled;
    if (hitTest(where))
    {
        value = getMax();
        valueChanged();
    }
    value = getMin();
    valueChanged();
    invalid();
    endEdit();
    return kMouseEventHandled;
}

CMouseEventResult CKickButton::onMouseCancel()
{
    return cancelPress(fEntryState);
}

CCheckBox::CCheckBox(const CRect& s, IControlListener* l, int32_t t, const std::string& ttl,
                     CBitmap* bitmap, int32_t st)
    : CControl(s, l, t, bitmap), title(ttl), font(kSystemFont), style(st)
{
}

void CCheckBox::setTitle(const std::string& t)
{
    detail::setAndRedraw(*this, title, t);
}
void CCheckBox::setFont(CFontDesc* f)
{
    detail::setAndRedraw(*this, font, f);
}
void CCheckBox::setFontColor(const CColor& c)
{
    detail::setAndRedraw(*this, fontColor, c);
}
void CCheckBox::setBoxFrameColor(const CColor& c)
{
    detail::setAndRedraw(*this, boxFrameColor, c);
}
void CCheckBox::setBoxFillColor(const CColor& c)
{
    detail::setAndRedraw(*this, boxFillColor, c);
}
void CCheckBox::setCheckMarkColor(const CColor& c)
{
    detail::setAndRedraw(*this, checkMarkColor, c);
}

void CCheckBox::draw(CDrawContext* context)
{
    // Comparing with the middle of the range makes this work for any minimum and maximum: with 0
    // and 10, 6 is checked and 5 is not.
    const bool checked = value > (getMin() + getMax()) / 2;
    // The box is a square of at most 14, centred vertically: in a height of 20 it starts 3 below
    // the top.
    const CCoord side = std::min<CCoord>(size.getHeight(), 14);
    CRect box(size.left, size.top, size.left + side, size.top + side);
    box.offset(0, (size.getHeight() - side) / 2);
    if (auto* bitmap = getBackground())
    {
        // The bitmap has the unchecked image in its upper half and the checked one in its lower
        // half; a height of 28 gives an offset of 14.
        bitmap->draw(context, box, CPoint(0, checked ? bitmap->getHeight() / 2 : 0));
    }
    else
    {
        context->setDrawMode(kAntiAliasing);
        context->setFillColor(boxFillColor);
        context->setFrameColor(boxFrameColor);
        context->setLineWidth(1);
        context->drawRect(box, kDrawFilledAndStroked);
        if (checked)
        {
            context->setFrameColor(checkMarkColor);
            context->setLineWidth(2);
            // This path is held by a plain pointer, so its reference has to be given back with
            // forget() after drawing.
            CGraphicsPath* path = context->createGraphicsPath();
            // The points are fractions of the side, so the mark scales with the box: a side of 10
            // gives (2, 5), (4.2, 7.5) and (8, 2.5) from its corner.
            path->beginSubpath(CPoint(box.left + side * 0.2, box.top + side * 0.5));
            path->addLine(CPoint(box.left + side * 0.42, box.top + side * 0.75));
            path->addLine(CPoint(box.left + side * 0.8, box.top + side * 0.25));
            context->drawGraphicsPath(path, CDrawContext::kPathStroked);
            path->forget();
        }
    }
    if (!title.empty())
    {
        CRect text = size;
        text.left = box.right + 4;
        context->setFont(font ? font.get() : kSystemFont);
        context->setFontColor(fontColor);
        context->drawString(title, text, kLeftText, true);
    }
    setDirty(false);
}

// In contrast to the buttons, the press leaves value alone and just notes it; the change is made
// on release.
CMouseEventResult CCheckBox::onMouseDown(CPoint&, const CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    beginEdit();
    previousValue = value;
    return kMouseEventHandled;
}

CMouseEventResult CCheckBox::onMouseUp(CPoint& where, const CButtonState&)
{
    if (!isEditing())
        return kMouseEventNotHandled;
    if (hitTest(where))
    {
        // Flips the state noted at the press, so a value set from elsewhere in between doesn't
        // decide the outcome.
        value = previousValue > (getMin() + getMax()) / 2 ? getMin() : getMax();
        valueChanged();
        invalid();
    }
    endEdit();
    return kMouseEventHandled;
}

// There is no value to restore, since the press changed none, but the edit it opened still has to
// be closed.
CMouseEventResult CCheckBox::onMouseCancel()
{
    if (!isEditing())
        return kMouseEventNotHandled;
    endEdit();
    return kMouseEventHandled;
}

CMenuItem::CMenuItem(const std::string& t, const std::string& key, int32_t mods, CBitmap* ic,
                     int32_t f)
    : title(t), keycode(key), keyModifiers(mods), icon(ic), flags(f)
{
}

// The stored bit means disabled, so enabling clears it. Other flags keep their state.
void CMenuItem::setEnabled(bool state)
{
    flags = state ? flags & ~kDisabled : flags | kDisabled;
}
void CMenuItem::setChecked(bool state)
{
    flags = state ? flags | kChecked : flags & ~kChecked;
}

COptionMenu::COptionMenu(const CRect& s, IControlListener* l, int32_t t, CBitmap* background,
                         CBitmap* click, int32_t st)
    : CParamDisplay(s, background, st), bgWhenClick(click)
{
    setListener(l);
    setTag(t);
    setWantsFocus(true);
    // Shows the title of the current entry, or nothing if there is none. It returns true even
    // then, because false would make getValueText print the index as a number.
    setValueToStringFunction2(
        [this](float, std::string& result, CParamDisplay*)
        {
            auto* item = getCurrent();
            result = item ? item->getTitle() : std::string();
            return true;
        });
}

COptionMenu::~COptionMenu() = default;

// Takes over the caller's reference to item. A negative index, the same as one past the end,
// appends.
CMenuItem* COptionMenu::addEntry(CMenuItem* item, int32_t index)
{
    if (!item)
        return nullptr;
    auto shared = owned(item);
    if (index < 0 || index > getNbEntries())
        items.push_back(shared);
    else
        items.insert(items.begin() + index, shared);
    // The value is the index of an entry, so the maximum follows the count: 3 entries give 2.
    setMax(static_cast<float>(std::max(0, getNbEntries() - 1)));
    return item;
}

// The caller keeps its own reference, so another is added here for the pointer overload to take
// over.
CMenuItem* COptionMenu::addEntry(const SharedPointer<CMenuItem>& item, int32_t index)
{
    if (!item)
        return nullptr;
    item->remember();
    return addEntry(item.get(), index);
}

// A title of "-" asks for a separator, and flags is ignored then.
CMenuItem* COptionMenu::addEntry(const std::string& title, int32_t index, int32_t flags)
{
    if (title == "-")
        return addSeparator(index);
    return addEntry(new CMenuItem(title, "", 0, nullptr, flags), index);
}

CMenuItem* COptionMenu::addSeparator(int32_t index)
{
    return addEntry(new CMenuItem("", "", 0, nullptr, CMenuItem::kSeparator), index);
}

CMenuItem* COptionMenu::getEntry(int32_t index) const
{
    return index >= 0 && index < getNbEntries() ? items[static_cast<size_t>(index)].get() : nullptr;
}

bool COptionMenu::removeEntry(int32_t index)
{
    if (index < 0 || index >= getNbEntries())
        return false;
    items.erase(items.begin() + index);
    return true;
}

// Selects an entry from code. The listener is not told, in contrast to a choice made in the popup.
bool COptionMenu::setCurrent(int32_t index, bool countSeparator)
{
    if (!countSeparator)
    {
        int32_t counted = -1;
        // Translates a position that leaves out separators into one in items. For A, separator, B
        // and an index of 1, counted is 0 at A, stays there at the separator and reaches 1 at B,
        // so index becomes 2.
        for (int32_t i = 0; i < getNbEntries(); ++i)
            if (!items[static_cast<size_t>(i)]->isSeparator() && ++counted == index)
            {
                index = i;
                break;
            }
    }
    if (index < 0 || index >= getNbEntries())
        return false;
    currentIndex = index;
    value = static_cast<float>(index);
    invalid();
    return true;
}

// The way back from setCurrent: for A, separator, B and a currentIndex of 2 the result without
// separators is 1. A negative index means no selection and is returned unchanged.
int32_t COptionMenu::getCurrentIndex(bool countSeparator) const
{
    if (countSeparator || currentIndex < 0)
        return currentIndex;
    int32_t counted = 0;
    for (int32_t i = 0; i < currentIndex && i < getNbEntries(); ++i)
        if (!items[static_cast<size_t>(i)]->isSeparator())
            ++counted;
    return counted;
}

// Refuses without a frame or entries, and while the menu is already open. True means that the menu
// was handed to the presenter; the choice itself comes through popupFinished.
bool COptionMenu::popup(CFrame* frame, const CPoint& where)
{
    if (!frame || popupOpen || items.empty())
        return false;
    // Flag, result and reference are set before showMenu, so they are right even if popupFinished
    // is called from within it.
    popupOpen = true;
    lastResult = -1;
    remember(); // released in popupFinished
    getPlatformFactory().getPopupPresenter().showMenu(this, frame, where);
    return true;
}

// Without an open popup the call is ignored, so the reference taken in popup is released just
// once. An index with no entry, such as -1, counts as a cancel and leaves the value and lastResult
// alone.
void COptionMenu::popupFinished(int32_t index)
{
    if (!popupOpen)
        return;
    // Cleared before the listener runs, so that a listener may open the menu again.
    popupOpen = false;
    auto* item = getEntry(index);
    if (item && item->isEnabled() && !item->isSeparator() && !item->isTitle())
    {
        lastResult = index;
        currentIndex = index;
        beginEdit();
        value = static_cast<float>(index);
        valueChanged();
        endEdit();
        invalid();
    }
    // Must stay last: this may be the final reference, and then the menu no longer exists after
    // it.
    forget();
}

void COptionMenu::draw(CDrawContext* context)
{
    CParamDisplay::draw(context);
}

CMouseEventResult COptionMenu::onMouseDown(CPoint&, const CButtonState& buttons)
{
    if (!(buttons & (kLButton | kRButton | kApple)))
        return kMouseEventNotHandled;
    // The menu opens at the control's lower left corner. size is in the parent's coordinates,
    // while the popup is placed in the frame's, hence the conversion.
    CPoint where(size.left, size.bottom);
    localToFrame(where);
    if (auto* f = getFrame())
        popup(f, where);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CScrollbar::CScrollbar(const CRect& s, IControlListener* l, int32_t t, ScrollbarDirection d,
                       const CRect& scroll)
    : CControl(s, l, t), direction(d), scrollSize(scroll)
{
    setWheelInc(0.1f);
}

void CScrollbar::setScrollSize(const CRect& s)
{
    detail::setAndRedraw(*this, scrollSize, s);
}

// The thumb relative to the bar's own corner, so callers add size.getTopLeft(). Its share of the
// track is the visible share of the content: a track and a visible part of 200 with content of 800
// give a thumb of 50. At a value of 0.5 it starts at (200 - 50) / 2 = 75.
CRect CScrollbar::getScrollerRect() const
{
    const bool vertical = direction == kVertical;
    const CCoord track = vertical ? size.getHeight() : size.getWidth();
    const CCoord content = vertical ? scrollSize.getHeight() : scrollSize.getWidth();
    const CCoord visible = visibleSize > 0 ? visibleSize : track;
    // Content that fits gets a thumb as long as the track. For very long content the thumb stops
    // shrinking at 16, so that it can still be grabbed.
    const CCoord thumb = content <= visible || content <= 0
                             ? track
                             : std::max<CCoord>(16, track * visible / content);
    const CCoord pos = (track - thumb) * getValueNormalized();
    return vertical ? CRect(0, pos, size.getWidth(), pos + thumb)
                    : CRect(pos, 0, pos + thumb, size.getHeight());
}

void CScrollbar::draw(CDrawContext* context)
{
    if (backgroundColor.alpha)
    {
        context->setFillColor(backgroundColor);
        context->drawRect(size, kDrawFilled);
    }
    CRect thumb = getScrollerRect();
    thumb.offset(size.getTopLeft());
    thumb.inset(2, 2);
    context->setDrawMode(kAntiAliasing);
    // Half the shorter side as the radius gives the thumb round ends.
    SharedPointer<CGraphicsPath> path = owned(context->createRoundRectGraphicsPath(
        thumb, std::min(thumb.getWidth(), thumb.getHeight()) / 2));
    context->setFillColor(scrollerColor);
    context->drawGraphicsPath(path, CDrawContext::kPathFilled);
    if (frameColor.alpha)
    {
        context->setFrameColor(frameColor);
        context->drawRect(size, kDrawStroked);
    }
    setDirty(false);
}

CMouseEventResult CScrollbar::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    dragStart = where;
    dragStartValue = getValueNormalized();
    CRect thumb = getScrollerRect();
    thumb.offset(size.getTopLeft());
    if (!thumb.pointInside(where))
    {
        // A click beside the thumb moves it there.
        const bool vertical = direction == kVertical;
        const CCoord track = (vertical ? size.getHeight() : size.getWidth()) -
                             (vertical ? thumb.getHeight() : thumb.getWidth());
        // Taking off half a thumb puts its middle under the mouse. With a bar of 200 and a thumb
        // of 50, a click at 100 gives 75 / 150 = 0.5.
        const CCoord at = vertical ? where.y - size.top - thumb.getHeight() / 2
                                   : where.x - size.left - thumb.getWidth() / 2;
        dragStartValue = track > 0 ? static_cast<float>(at / track) : 0.f;
        setValueNormalized(dragStartValue);
        // Read back because setValueNormalized clamps. In the same bar, a click at 10 gives (10 -
        // 25) / 150 = -0.1, and a drag that goes on from there has to start from 0.
        dragStartValue = getValueNormalized();
        valueChanged();
        invalid();
    }
    dragging = true;
    return kMouseEventHandled;
}

CMouseEventResult CScrollbar::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (!dragging || !buttons.isLeftButton())
        return kMouseEventNotHandled;
    const bool vertical = direction == kVertical;
    const CRect thumb = getScrollerRect();
    const CCoord track =
        vertical ? size.getHeight() - thumb.getHeight() : size.getWidth() - thumb.getWidth();
    // A thumb that fills the bar has no room to move, and the division below would be by zero.
    if (track <= 0)
        return kMouseEventHandled;
    const CCoord delta = vertical ? where.y - dragStart.y : where.x - dragStart.x;
    const float old = value;
    // Dividing by the free track keeps the thumb under the mouse: a move of 30 on a free track of
    // 150 changes the value by 0.2.
    setValueNormalized(dragStartValue + static_cast<float>(delta / track));
    if (value != old)
    {
        valueChanged();
        invalid();
    }
    return kMouseEventHandled;
}

CMouseEventResult CScrollbar::onMouseUp(CPoint&, const CButtonState&)
{
    dragging = false;
    return kMouseEventHandled;
}

// Answers the axis that runs along the bar and leaves the other one to the caller. A positive
// distance goes towards the start: from 0.5, with a wheelInc of 0.1 and a distance of 1, to 0.4.
bool CScrollbar::onWheel(const CPoint&, const CMouseWheelAxis& axis, const float& distance,
                         const CButtonState&)
{
    if ((axis == kMouseWheelAxisY) != (direction == kVertical))
        return false;
    const float old = value;
    setValueNormalized(getValueNormalized() - wheelInc * distance);
    if (value != old)
    {
        valueChanged();
        invalid();
    }
    return true;
}

CScrollView::CScrollView(const CRect& s, const CRect& cs, int32_t st, CCoord width,
                         CBitmap* background)
    : CViewContainer(s), containerSize(cs), scrollStyle(st), scrollbarWidth(width)
{
    setBackground(background);
    sc = new CViewContainer(CRect(0, 0, s.getWidth(), s.getHeight()));
    // sc holds the content and is scrolled as a whole. It is added through the base class, because
    // this class's addView would forward it to sc itself.
    CViewContainer::addView(sc);
    recalculateSubViews();
}

bool CScrollView::addView(CView* view, CView* before)
{
    return sc->addView(view, before);
}
// sc and the bars are children of this view, while anything else is content and has to be looked
// up in sc.
bool CScrollView::removeView(CView* view, bool withForget)
{
    if (view == sc || view == vsb || view == hsb)
        return CViewContainer::removeView(view, withForget);
    return sc->removeView(view, withForget);
}
bool CScrollView::removeAll(bool withForget)
{
    if (!sc)
        return CViewContainer::removeAll(withForget);
    return sc->removeAll(withForget);
}
uint32_t CScrollView::getNbContentViews() const
{
    return sc->getNbViews();
}
CView* CScrollView::getContentView(uint32_t index) const
{
    return sc->getView(index);
}

void CScrollView::setStyle(int32_t s)
{
    scrollStyle = s;
    recalculateSubViews();
}

// The area left for content, in this view's own coordinates; the scroll offset is not part of it.
CRect CScrollView::getVisibleSize() const
{
    return sc->getViewSize();
}

// Lays out sc and the bars, and has to run after a change of size, containerSize or scrollStyle.
// For 200 by 100 with both bars 10 wide, sc gets 190 by 90, the vertical bar spans x 190 to 200
// and y 0 to 90, and the horizontal one x 0 to 190 and y 90 to 100.
void CScrollView::recalculateSubViews()
{
    CRect area(0, 0, size.getWidth(), size.getHeight());
    const bool overlay = scrollStyle & kOverlayScrollbars;
    const bool autoHide = scrollStyle & kAutoHideScrollbars;
    const bool needV = (scrollStyle & kVerticalScrollbar) &&
                       (!autoHide || containerSize.getHeight() > area.getHeight());
    const bool needH = (scrollStyle & kHorizontalScrollbar) &&
                       (!autoHide || containerSize.getWidth() > area.getWidth());
    // Overlay bars lie on top of the content, so inner gives up no room for them.
    CRect inner = area;
    if (needV && !overlay)
        inner.right -= scrollbarWidth;
    if (needH && !overlay)
        inner.bottom -= scrollbarWidth;
    sc->setViewSize(inner, false);
    // Creates, removes or moves one bar to match need. The pointer comes by reference so that
    // removal also clears the member, which other methods test for null.
    auto place =
        [&](CScrollbar*& bar, bool need, CScrollbar::ScrollbarDirection dir, const CRect& r)
    {
        if (need && !bar)
        {
            bar = new CScrollbar(r, this, 0, dir, containerSize);
            CViewContainer::addView(bar);
        }
        else if (!need && bar)
        {
            CViewContainer::removeView(bar, true);
            bar = nullptr;
        }
        if (bar)
        {
            bar->setViewSize(r, false);
            bar->setScrollSize(containerSize);
            bar->setVisibleSize(dir == CScrollbar::kVertical ? inner.getHeight()
                                                             : inner.getWidth());
        }
    };
    place(vsb, needV, CScrollbar::kVertical,
          CRect(area.right - scrollbarWidth, 0, area.right,
                needH ? area.bottom - scrollbarWidth : area.bottom));
    place(hsb, needH, CScrollbar::kHorizontal,
          CRect(0, area.bottom - scrollbarWidth, needV ? area.right - scrollbarWidth : area.right,
                area.bottom));
    // New sizes move the scroll limits, so the offset has to be worked out again.
    applyScroll();
    invalid();
}

void CScrollView::setContainerSize(const CRect& cs, bool keepVisibleArea)
{
    // Read before the layout, which recomputes the offset from the bars' fractions. At 0.5, hidden
    // content growing from 200 to 300 would otherwise move the view from 100 to 150.
    const CPoint old = getScrollOffset();
    containerSize = cs;
    recalculateSubViews();
    if (keepVisibleArea)
        scrollTo(old);
}

// The transform moves the content against the scroll direction, so the signs are turned round.
CPoint CScrollView::getScrollOffset() const
{
    const CPoint t = sc->getTransformOffset();
    return {-t.x, -t.y};
}

void CScrollView::resetScrollOffset()
{
    scrollTo({0, 0});
}

// Limits the offset to the hidden part: content 500 high in a visible 200 allows 0 to 300, so 350
// becomes 300. The bars are set through setValue, which doesn't notify, so no applyScroll replaces
// the exact offset with one rounded through a float.
void CScrollView::scrollTo(const CPoint& offset)
{
    const CRect visible = sc->getViewSize();
    const CCoord maxX = std::max<CCoord>(0, containerSize.getWidth() - visible.getWidth());
    const CCoord maxY = std::max<CCoord>(0, containerSize.getHeight() - visible.getHeight());
    const CCoord x = std::clamp(offset.x, 0.0, maxX), y = std::clamp(offset.y, 0.0, maxY);
    if (vsb)
        vsb->setValue(maxY > 0 ? static_cast<float>(y / maxY) : 0.f);
    if (hsb)
        hsb->setValue(maxX > 0 ? static_cast<float>(x / maxX) : 0.f);
    sc->setTransformOffset(CPoint(-x, -y));
}

// Goes the other way from scrollTo: a bar's value, taken as 0 to 1, times the hidden length gives
// the offset. In a direction without a bar the present offset stays, cut back if the limit has
// shrunk below it.
void CScrollView::applyScroll()
{
    const CRect visible = sc->getViewSize();
    const CCoord maxX = std::max<CCoord>(0, containerSize.getWidth() - visible.getWidth());
    const CCoord maxY = std::max<CCoord>(0, containerSize.getHeight() - visible.getHeight());
    const CCoord x = hsb ? hsb->getValue() * maxX : std::min(getScrollOffset().x, maxX);
    const CCoord y = vsb ? vsb->getValue() * maxY : std::min(getScrollOffset().y, maxY);
    sc->setTransformOffset(CPoint(-x, -y));
}

// applyScroll reads both bars, so it doesn't matter which one sent this.
void CScrollView::valueChanged(CControl*)
{
    applyScroll();
}

void CScrollView::setViewSize(const CRect& rect, bool invalidate)
{
    CViewContainer::setViewSize(rect, invalidate);
    if (sc)
        recalculateSubViews();
}

bool CScrollView::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                          const CButtonState& buttons)
{
    // Children come first, so a knob or a nested scroll view under the mouse gets the wheel before
    // this view's bar does.
    if (CViewContainer::onWheel(where, axis, distance, buttons))
        return true;
    CScrollbar* bar = axis == kMouseWheelAxisY ? vsb : hsb;
    // An axis without a bar stays unhandled, so that an outer view can use it.
    if (!bar)
        return false;
    // CScrollbar::onWheel doesn't look at the position, so a default point will do.
    CPoint p;
    return bar->onWheel(p, axis, distance, buttons);
}

void CScrollView::drawBackgroundRect(CDrawContext* context, const CRect& rect)
{
    CViewContainer::drawBackgroundRect(context, rect);
    if (!(scrollStyle & kDontDrawFrame))
    {
        context->setFrameColor(kBlackCColor);
        context->setLineWidth(1);
        context->drawRect(rect, kDrawStroked);
    }
}

} // namespace VSTGUI
