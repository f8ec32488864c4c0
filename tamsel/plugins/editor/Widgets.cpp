/*
 * Implements the editor's own controls on top of VSTGUI: menus, a knob, a text field, buttons,
 * boxes, a level meter, a file drop target and a switch that blocks input. Most setters store a
 * value and call invalid(), and the draw methods read the stored state at the next redraw. The
 * menus share one path: a click schedules a popup, the popup reports to a small listener object,
 * and that calls choose() on the widget if it still exists. Callbacks that can come late, from
 * timers or menus, are stopped or cut off in the destructors.
 */
#include "editor/Widgets.h"

#include <algorithm>
#include <cmath>

namespace tamsel
{
using namespace VSTGUI;

namespace
{
constexpr int32_t kPopupButtons = kLButton | kRButton | kApple; // 0x8a

// Inserts an entry and its tag or value before `index` when that is a position of the list,
// else appends both.
template <typename T>
CMenuItem* insertEntry(std::vector<SharedPointer<CMenuItem>>& items, std::vector<T>& extras,
                       CMenuItem* item, T extra, int32_t index)
{
    // owned() takes over the reference that new created, so the list becomes the item's owner and
    // the returned raw pointer is valid while the list holds it.
    auto shared = owned(item);
    // Both vectors change at the same position, because choose() uses one index for both. With
    // three entries, index 1 moves the old entries 1 and 2 up, index 3 adds at the end, and -1 or
    // 4 falls through to the append.
    if (index >= 0 && std::size_t(index) <= items.size())
    {
        items.insert(items.begin() + index, shared);
        extras.insert(extras.begin() + index, extra);
    }
    else
    {
        items.push_back(shared);
        extras.push_back(extra);
    }
    return item;
}

CMenuItem* newEntry(const std::string& title, int32_t flags)
{
    return new CMenuItem(title, "", 0, nullptr, flags);
}

// A popup menu that keeps its listener alive while it is shown: the widget that made it may be
// gone before the choice comes.
class KeepingMenu : public COptionMenu
{
  public:
    // The callers pass the same object twice: IControlListener has no reference count, so the
    // second pointer is what holds the object.
    KeepingMenu(IControlListener* listener, CBaseObject* keep)
        : COptionMenu(CRect(), listener, -1, nullptr, nullptr, COptionMenu::kPopupStyle), kept(keep)
    {
    }

  private:
    SharedPointer<CBaseObject> kept;
};

// Pops a menu of the widget's items up below `where` (frame coordinates) once the event is done,
// unless the widget has left its frame by then; the widget stays alive until then.
template <typename Listener>
void schedulePopup(CParamDisplay& widget, Listener* listener,
                   const std::vector<SharedPointer<CMenuItem>>& items, const CPoint& where)
{
    CFrame* frame = widget.getFrame();
    if (!frame)
        return;
    // The task holds the widget until it has run, or until the frame drops it unrun.
    frame->doAfterEventProcessing(
        [keep = SharedPointer<CParamDisplay>(&widget), listener, &items, where]
        {
            CParamDisplay& w = *keep;
            if (CFrame* f = w.isAttached() ? w.getFrame() : nullptr)
            {
                // From here the menu has its own reference to the listener, so the widget may be
                // released while the menu is open.
                auto* menu = new KeepingMenu(listener, listener);
                for (const auto& item : items)
                    menu->addEntry(item);
                menu->setFont(w.getFont());
                menu->setFontColor(w.getFontColor());
                menu->setBackColor(w.getBackColor());
                menu->popup(f, CPoint(where.x, where.y + 1));
                // Gives back the reference from new; whatever popup() needs to keep the menu open
                // has to hold its own.
                menu->forget();
            }
        });
}

} // namespace

// Stands between the popup and the widget. The menu can outlive the widget, so it reports to this
// reference-counted object, which forwards the choice only while owner is set.
class SMenuDisplay::MenuListener : public CBaseObject, public IControlListener
{
  public:
    explicit MenuListener(SMenuDisplay& o) : owner(&o) {}
    void valueChanged(CControl* menu) override
    {
        // The menu's value is the position of the chosen entry. A negative value, or one past the
        // end of a list that has since changed, is ignored.
        const float index = menu->getValue();
        if (owner && index >= 0 && std::size_t(index) < owner->items_.size())
            owner->choose(std::size_t(index));
    }
    SMenuDisplay* owner; // none once the widget is gone
};

SMenuDisplay::SMenuDisplay(const CRect& size)
    : CParamDisplay(size), menuListener_(owned(new MenuListener(*this)))
{
}

SMenuDisplay::~SMenuDisplay()
{
    // An open menu may still hold the listener, so it is told that the widget is gone; a later
    // choice then does nothing.
    menuListener_->owner = nullptr;
}

void SMenuDisplay::setHoverColor(const CColor& color)
{
    hoverColor_ = color;
    invalid();
}

void SMenuDisplay::draw(CDrawContext* context)
{
    // The colour is swapped only for the base class's drawing. getFontColor() must keep returning
    // the normal colour, because the popup copies it.
    const CColor saved = fontColor;
    if (hovered_)
        fontColor = hoverColor_;
    CParamDisplay::draw(context);
    fontColor = saved;
}

CMouseEventResult SMenuDisplay::onMouseEntered(CPoint&, const CButtonState&)
{
    hovered_ = true;
    invalid();
    return kMouseEventNotImplemented;
}

CMouseEventResult SMenuDisplay::onMouseExited(CPoint&, const CButtonState&)
{
    hovered_ = false;
    invalid();
    return kMouseEventNotImplemented;
}

CMouseEventResult SMenuDisplay::onMouseDown(CPoint&, const CButtonState& buttons)
{
    if (!(buttons & kPopupButtons))
        return kMouseEventNotHandled;
    // The popup hangs from the widget's bottom left corner. The view's size is in its parent's
    // coordinates, while the popup is placed in the frame's, hence the conversion.
    CPoint where(getViewSize().left, getViewSize().bottom);
    localToFrame(where);
    schedulePopup(*this, menuListener_.get(), items_, where);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

SActionMenu::SActionMenu(const CRect& size, IControlListener* listener) : SMenuDisplay(size)
{
    setListener(listener);
    setTag(-1);
    // The text shown is the title, whatever the value is, so the change to 1 and back in choose()
    // does not show.
    setValueToStringFunction2(
        [this](float, std::string& result, CParamDisplay*)
        {
            result = title_;
            return true;
        });
}

void SActionMenu::setTitle(std::string title)
{
    title_ = std::move(title);
    invalid();
}

CMenuItem* SActionMenu::addEntry(const std::string& title, int32_t tag, int32_t index,
                                 int32_t flags)
{
    // A title of "-" makes a separator, and the tag and flags passed with it are dropped.
    if (title == "-")
        return addSeparator(index);
    return insertEntry(items_, tags_, newEntry(title, flags), tag, index);
}

CMenuItem* SActionMenu::addSeparator(int32_t index)
{
    // The tag 0 only keeps tags_ as long as items_.
    return insertEntry(items_, tags_, newEntry("", CMenuItem::kSeparator), int32_t(0), index);
}

// Acts like a push button: the listener is called twice for each choice, with the value 1 and then
// 0, and both times with the chosen entry's tag. For an entry with tag 7 it sees (7, 1) and (7,
// 0), so it should act on the non-zero value only. The tag stays at 7 afterwards.
void SActionMenu::choose(std::size_t index)
{
    setTag(tags_[index]);
    setValue(1);
    if (listener)
        listener->valueChanged(this);
    setValue(0);
    if (listener)
        listener->valueChanged(this);
}

SValueMenu::SValueMenu(const CRect& size, IControlListener* listener, int32_t tag)
    : SMenuDisplay(size)
{
    setListener(listener);
    setTag(tag);
    // With an increment of 0, onWheel() takes vertical wheel events without changing the value.
    // Setting another increment turns the wheel on.
    setWheelInc(0);
}

CMenuItem* SValueMenu::addEntry(const std::string& title, float value, int32_t index, int32_t flags)
{
    if (title == "-")
        return addSeparator(index);
    return insertEntry(items_, values_, newEntry(title, flags), value, index);
}

CMenuItem* SValueMenu::addSeparator(int32_t index)
{
    // The value 0 is a filler that keeps values_ in step with items_.
    return insertEntry(items_, values_, newEntry("", CMenuItem::kSeparator), 0.0f, index);
}

void SValueMenu::choose(std::size_t index)
{
    const float old = getValue();
    setValue(values_[index]);
    // Compares what the control holds after the set, so choosing the current entry again does not
    // call the listener.
    if (getValue() != old)
    {
        valueChanged();
        invalid();
    }
}

bool SValueMenu::onWheel(const CPoint&, const CMouseWheelAxis& axis, const float& distance,
                         const CButtonState&)
{
    if (axis != kMouseWheelAxisY)
        return false;
    if (getWheelInc() == 0)
        return true;
    const float old = getValue();
    // The step is in normalized units: an increment of 0.1 and a distance of 2 move the value by a
    // fifth of its range.
    setValueNormalized(getValueNormalized() + getWheelInc() * distance);
    if (getValue() != old)
    {
        valueChanged();
        invalid();
    }
    return true;
}

SStyledKnob::SStyledKnob(const CRect& size, IControlListener* listener, int32_t tag)
    : CKnobBase(size, listener, tag)
{
}

namespace
{
// Skips the redraw when nothing changes, which matters when a whole style is applied again.
template <typename T> void setOnChange(CView& view, T& member, const T& value)
{
    if (member == value)
        return;
    member = value;
    view.invalid();
}
} // namespace

void SStyledKnob::setActiveTrackColor(const CColor& color)
{
    setOnChange(*this, activeTrackColor_, color);
}
void SStyledKnob::setInactiveTrackColor(const CColor& color)
{
    setOnChange(*this, inactiveTrackColor_, color);
}
void SStyledKnob::setPointerColor(const CColor& color)
{
    setOnChange(*this, pointerColor_, color);
}
void SStyledKnob::setBodyColor(const CColor& color)
{
    bodyColor_ = color;
    invalid();
}
void SStyledKnob::setFont(CFontDesc* font)
{
    // Compares the pointers, not the fonts: a font object changed in place does not cause a redraw
    // here.
    if (font == font_.get())
        return;
    font_ = font;
    invalid();
}
void SStyledKnob::setFontColor(const CColor& color)
{
    setOnChange(*this, fontColor_, color);
}
void SStyledKnob::setValueToString(ValueToString f)
{
    valueToString_ = std::move(f);
    invalid();
}
void SStyledKnob::setHideValueText(bool hide)
{
    valueTextHidden_ = hide;
    invalid();
}

// Copies colours and font only. The value, the text function and the hidden state of the text stay
// the knob's own.
void SStyledKnob::copyStyleFrom(const SStyledKnob& o)
{
    setActiveTrackColor(o.activeTrackColor_);
    setInactiveTrackColor(o.inactiveTrackColor_);
    setPointerColor(o.pointerColor_);
    setBodyColor(o.bodyColor_);
    setFont(o.font_);
    setFontColor(o.fontColor_);
}

void SStyledKnob::draw(CDrawContext* context)
{
    context->setDrawMode(kAntiAliasing);
    const CRect& r = getViewSize();
    // The knob is the largest centred square that fits. In a view of 48 x 60 the side is 48, the
    // track runs on a square of 40 (radius 20) and the body is a circle 32 wide. The first inset
    // leaves room for the track's line width.
    const CCoord side = std::min(r.getWidth(), r.getHeight());
    CRect knob(0, 0, side, side);
    knob.centerInside(r);
    knob.inset(4, 4);
    CRect body = knob;
    body.inset(4, 4);

    context->setFillColor(bodyColor_);
    context->drawEllipse(body, kDrawFilled);

    context->setLineStyle(kLineSolid);
    const auto arc = [&](double to, const CColor& color, CCoord width)
    {
        SharedPointer<CGraphicsPath> path = owned(context->createGraphicsPath());
        path->addArc(knob, 145, to, true);
        context->setFrameColor(color);
        context->setLineWidth(width);
        context->drawGraphicsPath(path, CDrawContext::kPathStroked);
    };
    // Angles are in degrees, clockwise on screen from the right. The track runs from 145 over 250
    // degrees to 395, leaving a gap of 110 degrees centred at the bottom.
    arc(395, inactiveTrackColor_, 4.0);
    // A normalized value of 0.5 gives 270, which points straight up. The active arc is slightly
    // wider than the inactive one, so it covers the edges of the track beneath.
    const double angle = 145 + 250 * double(getValueNormalized());
    arc(angle, activeTrackColor_, 4.5);

    const double radius = knob.getWidth() / 2;
    const CPoint c = knob.getCenter();
    // The factor is pi / 180, since cos and sin take radians. The pointer is the outer 8 units of
    // the radius, from 12 to 20 in the example above.
    const double a = angle * 0.017453292519943295;
    context->setFrameColor(pointerColor_);
    context->setLineWidth(1.0);
    context->drawLine(CPoint(c.x + std::cos(a) * (radius - 8), c.y + std::sin(a) * (radius - 8)),
                      CPoint(c.x + std::cos(a) * radius, c.y + std::sin(a) * radius));

    if (const std::string text = valueText(); !text.empty())
    {
        context->setFont(font_);
        context->setFontColor(fontColor_);
        context->drawString(text, r, kCenterText, true);
    }
    setDirty(false);
}

std::string SStyledKnob::valueText() const
{
    std::string text;
    // The text function is tested last, so it is not called while the text is hidden or fully
    // transparent. If it returns false, no text is drawn.
    if (!valueToString_ || fontColor_.alpha == 0 || valueTextHidden_ ||
        !valueToString_(getValue(), text))
        return {};
    return text;
}

void STextEdit::setValueToString(ValueToString f)
{
    format_ = std::move(f);
    showValue();
}

// The base class sets its own text first; showValue() must come after it to put the formatted text
// in its place.
void STextEdit::setValue(float value)
{
    CTextEdit::setValue(value);
    showValue();
}

void STextEdit::setText(const std::string& text)
{
    CTextEdit::setText(text);
    showValue();
}

bool STextEdit::onWheel(const CPoint&, const CMouseWheelAxis& axis, const float& distance,
                        const CButtonState&)
{
    // While the text field is open the wheel is refused, so the value does not change under the
    // user's typing. A distance that is infinite or not a number is refused before it can reach
    // the value.
    if (axis != kMouseWheelAxisY || isPlatformEditOpen() || !std::isfinite(distance))
        return false;
    const float old = getValue();
    // The change is enclosed in one edit even when the value turns out the same, as at the end of
    // the range, so beginEdit() and endEdit() stay paired.
    beginEdit();
    setValueNormalized(getValueNormalized() + getWheelInc() * distance);
    if (getValue() != old)
    {
        valueChanged();
        invalid();
    }
    endEdit();
    return true;
}

void STextEdit::showValue()
{
    std::string text;
    // Calls the label's setText directly: this class's own setText() calls showValue() and would
    // recurse without end. Without a format function, or when it returns false, the text stays as
    // the base class left it.
    if (format_ && format_(getValue(), text))
        CTextLabel::setText(text);
}

void STextEdit::onKeyboardEvent(KeyboardEvent& event)
{
    if (isPlatformEditOpen() && event.type == KeyboardEvent::KeyDown && !event.consumed)
    {
        const bool escape = event.virt == VirtualKey::Escape;
        if (escape || event.virt == VirtualKey::Return || event.virt == VirtualKey::Enter)
        {
            bWasReturnPressed = !escape;
            // Losing the focus ends the edit with whatever the platform field contains, so Escape
            // first puts the old text back. Return and Enter leave the typed text to be taken
            // over.
            if (escape)
                getPlatformTextEdit()->setText(getText());
            event.consumed = true;
            // When the frame has the focus on this view, it is cleared through the frame so that
            // the frame's record stays right; otherwise the view is told directly.
            if (CFrame* frame = getFrame(); frame && frame->getFocusView() == this)
                frame->setFocusView(nullptr);
            else
                looseFocus();
            return;
        }
    }
    CTextEdit::onKeyboardEvent(event);
}

STextButton::STextButton(const CRect& size, IControlListener* listener, int32_t tag,
                         const std::string& title)
    : CTextButton(size, listener, tag, title, kKickStyle)
{
}

void STextButton::setHighlightColor(const CColor& color)
{
    highlightColor_ = color;
    invalid();
}
void STextButton::setInactiveColor(const CColor& color)
{
    inactiveColor_ = color;
    invalid();
}
void STextButton::setHighlighted(bool state)
{
    highlighted_ = state;
    invalid();
}
void STextButton::setInactive(bool state)
{
    inactive_ = state;
    invalid();
}

void STextButton::draw(CDrawContext* context)
{
    const CColor saved = textColor;
    // The inactive colour wins over hovering and highlighting.
    if (inactive_)
        textColor = inactiveColor_;
    else if (hovered_ || highlighted_)
        textColor = highlightColor_;
    CTextButton::draw(context);
    textColor = saved;
}

namespace
{
// Hover bookkeeping shared by the two hover buttons.
template <typename B>
CMouseEventResult hover(B& button, bool& hovered, bool state, const std::function<void()>& notify)
{
    // The state is stored before the callback runs, so a callback that looks at the button finds
    // the new state.
    hovered = state;
    if (notify)
        notify();
    button.invalid();
    return kMouseEventNotImplemented;
}
} // namespace

CMouseEventResult STextButton::onMouseEntered(CPoint&, const CButtonState&)
{
    return hover(*this, hovered_, true, onHoverEnter);
}

CMouseEventResult STextButton::onMouseExited(CPoint&, const CButtonState&)
{
    return hover(*this, hovered_, false, onHoverLeave);
}

void SHoverButton::draw(CDrawContext* context)
{
    bounceValue();
    // The bitmap holds the normal picture with the hover picture right below it. With images 24
    // high, hovering moves the source offset from y = 0 to y = 24.
    CPoint where = getOffset();
    if (hovered_)
        where.y += getHeightOfOneImage();
    if (CBitmap* bitmap = getBackground())
        bitmap->draw(context, getViewSize(), where, 1.0f);
    setDirty(false);
}

CMouseEventResult SHoverButton::onMouseEntered(CPoint&, const CButtonState&)
{
    return hover(*this, hovered_, true, onHoverEnter);
}

CMouseEventResult SHoverButton::onMouseExited(CPoint&, const CButtonState&)
{
    return hover(*this, hovered_, false, onHoverLeave);
}

SBoxContainer::SBoxContainer(const CRect& size) : CViewContainer(size)
{
    // Calls the base version by name, since this class's setBackgroundColor() only stores the box
    // colour. An opaque base background would be painted over the rounded corners.
    CViewContainer::setBackgroundColor(kTransparentCColor);
}

void SBoxContainer::setCornerRadius(double radius)
{
    radius_ = radius;
    invalid();
}

void SBoxContainer::setBackgroundColor(const CColor& color)
{
    color_ = color;
    invalid();
}

void SBoxContainer::drawRect(CDrawContext* context, const CRect& updateRect)
{
    context->setDrawMode(kAntiAliasing);
    // The whole box is filled whatever part needs updating, and before the base class draws the
    // children, which would otherwise be covered.
    SharedPointer<CGraphicsPath> path =
        owned(context->createRoundRectGraphicsPath(getViewSize(), radius_));
    context->setFillColor(color_);
    context->drawGraphicsPath(path, CDrawContext::kPathFilled);
    CViewContainer::drawRect(context, updateRect);
}

void CFilledRect::setColor(const CColor& color)
{
    color_ = color;
    invalid();
}

void CFilledRect::setRadius(double radius)
{
    radius_ = radius;
    invalid();
}

void CFilledRect::draw(CDrawContext* context)
{
    context->setFillColor(color_);
    // A radius of 0 takes the plain rectangle and needs no path.
    if (radius_ > 0)
    {
        SharedPointer<CGraphicsPath> path =
            owned(context->createRoundRectGraphicsPath(getViewSize(), radius_));
        context->drawGraphicsPath(path, CDrawContext::kPathFilled);
    }
    else
        context->drawRect(getViewSize(), kDrawFilled);
    setDirty(false);
}

SLevelMeter::~SLevelMeter()
{
    // The timer's callback uses this object, so it must not fire after the object is gone.
    if (redrawTimer_)
        redrawTimer_->stop();
}

// Bundles redraws: the first change starts a 10 ms timer, and changes until it fires only replace
// the stored level. Ten calls within that time cause one redraw, which shows the last level.
void SLevelMeter::setValue(float level)
{
    if (level == level_)
        return;
    level_ = level;
    if (!redrawTimer_)
        redrawTimer_ = owned(new CVSTGUITimer(
            [this](CVSTGUITimer* timer)
            {
                // Stopping makes the timer fire once per start; clearing the flag lets the next
                // change start it again.
                timer->stop();
                redrawPending_ = false;
                invalid();
            },
            10, false));
    if (!redrawPending_)
    {
        redrawPending_ = true;
        redrawTimer_->start();
    }
}

void SLevelMeter::setFrameColor(const CColor& color)
{
    frameColor_ = color;
    invalid();
}
void SLevelMeter::setNormalFillColor(const CColor& color)
{
    normalFill_ = color;
    invalid();
}
void SLevelMeter::setHotFillColor(const CColor& color)
{
    hotFill_ = color;
    invalid();
}
void SLevelMeter::setBackgroundColor(const CColor& color)
{
    background_ = color;
    invalid();
}
void SLevelMeter::setCornerRadius(double radius)
{
    radius_ = radius;
    invalid();
}

float SLevelMeter::fraction() const
{
    // A level of 0 (or below, or not a number) draws no bar.
    if (!(level_ > 0))
        return 0;
    // Places the level on a decibel scale. If minDb_ is -60 and maxDb_ is 0, a level of 0.1 is -20
    // dB and fills two thirds of the meter.
    const float f = (20 * std::log10(level_) - minDb_) / (maxDb_ - minDb_);
    // Not-a-number is replaced first because std::clamp would pass it through. Levels outside the
    // range give an empty or a full bar.
    return std::clamp(std::isnan(f) ? 0.0f : f, 0.0f, 1.0f);
}

CColor SLevelMeter::barColor() const
{
    // Equal colours are returned as they are, without the rounding of a trip through HSV.
    if (normalFill_ == hotFill_)
        return normalFill_;
    // The weight is 0 up to the threshold and grows to 1 at a full bar: with a threshold of 0.8, a
    // fraction of 0.9 gives 0.5.
    const float w = std::max((fraction() - hotThreshold_) / (1 - hotThreshold_), 0.0f);
    double h1 = 0, s1 = 0, v1 = 0, h2 = 0, s2 = 0, v2 = 0;
    normalFill_.toHSV(h1, s1, v1);
    hotFill_.toHSV(h2, s2, v2);
    CColor color;
    // The hue moves in a straight line between the two numbers, so from 120 (green) to 0 (red) it
    // passes 60 (yellow) halfway. Alpha is not part of HSV and is blended separately below.
    color.fromHSV(h1 + (h2 - h1) * w, s1 + (s2 - s1) * w, v1 + (v2 - v1) * w);
    const double alpha =
        normalFill_.normAlpha() + (hotFill_.normAlpha() - normalFill_.normAlpha()) * w;
    color.alpha = uint8_t(std::clamp(alpha * 255, 0.0, 255.0));
    return color;
}

void SLevelMeter::draw(CDrawContext* context)
{
    const CRect& r = getViewSize();
    const float f = fraction();
    CRect bar = r;
    // The bar grows upwards from the bottom edge.
    bar.top = r.bottom - r.getHeight() * f;
    context->setDrawMode(radius_ > 0 ? kAntiAliasing : kAliasing);
    context->setFrameColor(frameColor_);
    if (radius_ > 0)
    {
        SharedPointer<CGraphicsPath> outline =
            owned(context->createRoundRectGraphicsPath(r, radius_));
        if (background_.alpha != 0)
        {
            context->setFillColor(background_);
            context->drawGraphicsPath(outline, CDrawContext::kPathFilled);
        }
        // A bar lower than the corner radius is left out: with a radius of 5 and a height of 100,
        // nothing is drawn below a fraction of 0.05.
        if (f > 0 && radius_ <= bar.getHeight())
        {
            SharedPointer<CGraphicsPath> filled =
                owned(context->createRoundRectGraphicsPath(bar, radius_));
            context->setFillColor(barColor());
            context->drawGraphicsPath(filled, CDrawContext::kPathFilled);
        }
        // The outline is stroked last so that the bar does not cover it.
        context->drawGraphicsPath(outline, CDrawContext::kPathStroked);
    }
    else
    {
        if (background_.alpha != 0)
        {
            context->setFillColor(background_);
            context->drawRect(r, kDrawFilled);
        }
        if (f > 0)
        {
            context->setFillColor(barColor());
            context->drawRect(bar, kDrawFilled);
        }
        context->drawRect(r, kDrawStroked);
    }
    setDirty(false);
}

namespace
{
bool holdsOneFilePath(IDataPackage* data)
{
    return data && data->getCount() == 1 && data->getDataType(0) == IDataPackage::kFilePath;
}
} // namespace

DragOperation SFileDropTarget::onDragEnter(IDataPackage* data, const CPoint&)
{
    // The decision is made once, on entering, and onDragMove() repeats it without looking at the
    // data again.
    operation_ = holdsOneFilePath(data) ? DragOperation::Copy : DragOperation::None;
    return operation_;
}

DragOperation SFileDropTarget::onDragMove(IDataPackage*, const CPoint&)
{
    return operation_;
}

void SFileDropTarget::onDragLeave(IDataPackage*, const CPoint&)
{
    operation_ = DragOperation::None;
}

bool SFileDropTarget::onDrop(IDataPackage* data, const CPoint&)
{
    // Needs both an accepted drag and data that still holds one path, so a drop without a
    // preceding onDragEnter() is refused.
    if (operation_ != DragOperation::Copy || !holdsOneFilePath(data))
        return false;
    const void* bytes = nullptr;
    IDataPackage::Type type{};
    const uint32_t size = data->getData(0, bytes, type);
    if (type != IDataPackage::kFilePath || (!bytes && size))
        return false;
    // The length comes from the package, so the path needs no terminating zero. Without a handler
    // the drop still counts as accepted.
    if (onDrop_)
        onDrop_(std::string(static_cast<const char*>(bytes), size));
    return true;
}

// Sees the frame's keyboard and mouse events and marks them consumed while inputEnabled is false;
// otherwise it leaves them untouched.
class SFrameDisabler::KeyAndMouseHook : public CBaseObject,
                                        public IKeyboardHook,
                                        public IMouseObserver
{
  public:
    void onKeyboardEvent(KeyboardEvent& event, CFrame*) override
    {
        if (!inputEnabled)
            event.consumed = true;
    }
    void onMouseEvent(MouseEvent& event, CFrame*) override
    {
        if (!inputEnabled)
            event.consumed = true;
    }
    void onMouseEntered(CView*, CFrame*) override {}
    void onMouseExited(CView*, CFrame*) override {}
    bool inputEnabled{true};
};

SFrameDisabler::SFrameDisabler(CFrame* frame) : frame_(frame), hook_(owned(new KeyAndMouseHook))
{
    // Created stopped. enable() starts it, and its first tick turns input on and stops it again.
    timer_ = owned(new CVSTGUITimer(
        [this](CVSTGUITimer* timer)
        {
            hook_->inputEnabled = true;
            timer->stop();
        },
        1, false));
    // Without a frame nothing is registered, and the object only keeps its flag.
    if (frame_)
    {
        frame_->registerKeyboardHook(hook_.get());
        frame_->registerMouseObserver(hook_.get());
    }
}

SFrameDisabler::~SFrameDisabler()
{
    // The callback uses this object, so the timer stops first; the hook then has to leave the
    // frame's lists.
    timer_->stop();
    if (frame_)
    {
        frame_->unregisterKeyboardHook(hook_.get());
        frame_->unregisterMouseObserver(hook_.get());
    }
}

void SFrameDisabler::disable()
{
    hook_->inputEnabled = false;
    // Cancels an enable() that has not taken effect yet; its tick would otherwise turn input back
    // on.
    timer_->stop();
}

// Input returns when the timer fires from the event loop, not at this call. Events delivered
// before that are still consumed, and isInputEnabled() still returns false.
void SFrameDisabler::enable()
{
    timer_->start();
}

bool SFrameDisabler::isInputEnabled() const
{
    return hook_->inputEnabled;
}

CColor HcyColor::toColor() const
{
    const auto clamp01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    // These three lines give the fully saturated colour of the hue, with h running from 0 to 1: 0
    // gives red, a third green, two thirds blue.
    float r = clamp01(std::fabs(6 * h - 3) - 1);
    float g = clamp01(2 - std::fabs(6 * h - 2));
    float b = clamp01(2 - std::fabs(6 * h - 4));
    // The brightness (luma) of the pure hue, from 0.114 for blue to 0.886 for yellow, so neither
    // division below is by zero.
    const float e = 0.299f * r + 0.587f * g + 0.114f * b;
    float chroma = c;
    // Reduces the chroma so that, for c and y from 0 to 1, no channel leaves that range once the
    // brightness is moved to y. For red (e = 0.299) with c = 1 and y = 0.6495 the chroma becomes
    // 0.3505 / 0.701 = 0.5, and the result is (1, 0.5, 0.5). With y at 0 or 1 the chroma is 0,
    // which gives black or white.
    if (y < e)
        chroma = chroma * y / e;
    else if (e < 1)
        chroma = chroma * (1 - y) / (1 - e);
    r = (r - e) * chroma + y;
    g = (g - e) * chroma + y;
    b = (b - e) * chroma + y;
    CColor color;
    color.setNormRed(r);
    color.setNormGreen(g);
    color.setNormBlue(b);
    color.setNormAlpha(a);
    return color;
}
} // namespace tamsel
