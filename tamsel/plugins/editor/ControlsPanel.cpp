/*
 * Builds the box that shows and edits one controller, and the scrolling grid that holds such a box
 * per controller number. A change in a box goes through the panel's slot listener to the panel's
 * callbacks, with the control's tag as the controller number; values from outside come in through
 * the setControl calls and reach knob and edit together. Box 0 exists from construction on and is
 * the style template: a style call on the panel changes it and then copies its look to the others.
 * Boxes are made on first need, and a change of the used flag starts the delayed relayout that
 * puts them in view.
 */
#include "editor/ControlsPanel.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tamsel
{
using namespace VSTGUI;

// The tests before strtof narrow what it would accept by itself, and the one after it refuses
// trailing text: " 12 " gives 12 and "+5" gives 5, while "12a", "nan" and an empty or null text
// give none. An exponent, as in "1e2", is accepted.
std::optional<float> parseTypedNumber(const char* text)
{
    if (!text)
        return std::nullopt;
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    // The plus is skipped only when no second sign follows. In "+-3" it stays and the digit test
    // below refuses the text; skipping it would let -3 through.
    if (*text == '+' && text[1] != '-' && text[1] != '+')
        ++text;
    // Only plain decimal numbers: no hexadecimal, infinity or not-a-number words.
    const char first = *text == '-' ? text[1] : *text;
    if (!(std::isdigit(static_cast<unsigned char>(first)) || first == '.'))
        return std::nullopt;
    // A text such as "0x10" begins with a digit and so passes the test above, but strtof would
    // read it as hexadecimal 16.
    for (const char* p = text; *p; ++p)
        if (*p == 'x' || *p == 'X')
            return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(text, &end);
    // A lone "." or "-." gets this far without holding a number.
    if (end == text)
        return std::nullopt;
    while (std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    if (*end != '\0')
        return std::nullopt;
    return value; // out of range: an infinity of the number's sign (or a zero when too small)
}

namespace
{
template <typename T> SharedPointer<T> addChild(CViewContainer& parent, T* view)
{
    SharedPointer<T> shared(view); // the box's reference; the container takes the creator's
    parent.addView(view);
    return shared;
}

// A controller's value, 0..1, from what was typed: a number not reached by the range (an
// infinity among them) is held to its end.
bool typedControllerValue(const char* text, float& result, double scale)
{
    const auto number = parseTypedNumber(text);
    if (!number || std::isnan(*number))
        return false;
    // The scale turns the typed notation into 0..1: with 127, "64" gives about 0.504 and "200" is
    // held to 1. For a refused text the result is left untouched.
    result = float(std::clamp(double(*number) / scale, 0.0, 1.0));
    return true;
}
} // namespace

// Turns a choice in the context menu into a switch of the box's resolution. It is an object of its
// own because a menu can outlast the box; the box's destructor clears the pointer, and a choice
// made after that does nothing.
class SKnobCCBox::MenuListener : public CBaseObject, public IControlListener
{
  public:
    explicit MenuListener(SKnobCCBox& b) : box(&b) {}
    void valueChanged(CControl*) override
    {
        if (box)
            box->setHighResolution(!box->isHighResolution());
    }
    SKnobCCBox* box;
};

namespace
{
// A popup menu that keeps its listener alive while it is shown: the box may be gone before the
// choice comes.
template <typename Listener> class ListenerKeepingMenu : public COptionMenu
{
  public:
    explicit ListenerKeepingMenu(const SharedPointer<Listener>& l)
        : COptionMenu(CRect(), l.get(), -1, nullptr, nullptr, COptionMenu::kPopupStyle), kept(l)
    {
    }

  private:
    SharedPointer<Listener> kept;
};
} // namespace

// The children start with empty rectangles, since updateLayout at the end places them by the box's
// size and the fonts. The order of adding is the drawing order: the shading lies over the knob and
// the value edit over both. Knob and edit share listener and tag, so a change in either is
// reported for the same controller.
SKnobCCBox::SKnobCCBox(const CRect& size, IControlListener* listener, int32_t tag)
    : CViewContainer(size), menuListener_(owned(new MenuListener(*this)))
{
    setBackgroundColor(kTransparentCColor);
    nameLabel_ = addChild(*this, new CTextLabel(CRect(), "Parameter"));
    knob_ = addChild(*this, new SStyledKnob(CRect(), listener, tag));
    shading_ = addChild(*this, new CFilledRect(CRect()));
    valueEdit_ = addChild(*this, new STextEdit(CRect(), listener, tag));
    ccLabel_ = addChild(*this, new CTextLabel(CRect(), "CC 1"));
    menuItem_ = owned(new CMenuItem("Use HDCC"));
    menuItem_->setTag(tag);

    nameLabel_->setBackColor(kTransparentCColor);
    nameLabel_->setFrameColor(kTransparentCColor);
    nameLabel_->setFontColor(kBlackCColor);
    nameLabel_->setStyle(kRoundRectStyle);
    nameLabel_->setRoundRectRadius(5.0);
    ccLabel_->setStyle(kRoundRectStyle);
    ccLabel_->setRoundRectRadius(5.0);
    ccLabel_->setFrameColor(kTransparentCColor);
    ccLabel_->setFontColor(kWhiteCColor);
    valueEdit_->setBackColor(kTransparentCColor);
    valueEdit_->setFrameColor(kTransparentCColor);
    valueEdit_->setFontColor(kBlackCColor);
    // Needed for viewLostFocus, which ends the editing.
    valueEdit_->registerViewListener(this);
    knob_->setPointerColor(kBlackCColor);
    valueEdit_->setVisible(false);
    shading_->setVisible(false);
    setHighResolution(false);
    applyHue();
    updateLayout();
}

SKnobCCBox::~SKnobCCBox()
{
    // The edit is reference-counted and could outlive the box, so it must not keep the box as its
    // listener.
    valueEdit_->unregisterViewListener(this);
    menuListener_->box = nullptr; // a menu still shown may hold the listener
}

void SKnobCCBox::setNameLabelText(const char* text)
{
    nameLabel_->setText(text ? text : "");
}

void SKnobCCBox::setCCLabelText(const char* text)
{
    ccLabel_->setText(text ? text : "");
}

void SKnobCCBox::setNameLabelFont(CFontDesc* font)
{
    // The row heights and the knob's size are worked out from the font sizes, so a new font needs
    // a new layout, while a new colour does not.
    nameLabel_->setFont(font);
    updateLayout();
}

void SKnobCCBox::setCCLabelFont(CFontDesc* font)
{
    ccLabel_->setFont(font);
    updateLayout();
}

void SKnobCCBox::setNameLabelFontColor(const CColor& c)
{
    nameLabel_->setFontColor(c);
}
void SKnobCCBox::setNameLabelBackColor(const CColor& c)
{
    nameLabel_->setBackColor(c);
}
void SKnobCCBox::setValueEditFontColor(const CColor& c)
{
    valueEdit_->setFontColor(c);
}
void SKnobCCBox::setValueEditBackColor(const CColor& c)
{
    valueEdit_->setBackColor(c);
}
void SKnobCCBox::setCCLabelFontColor(const CColor& c)
{
    ccLabel_->setFontColor(c);
}
void SKnobCCBox::setCCLabelBackColor(const CColor& c)
{
    ccLabel_->setBackColor(c);
}
void SKnobCCBox::setShadingColor(const CColor& c)
{
    // Kept here as well, because copyStyleFrom reads the shading colour from this member of the
    // source box.
    shadingColor_ = c;
    shading_->setColor(c);
}
void SKnobCCBox::setKnobActiveTrackColor(const CColor& c)
{
    knob_->setActiveTrackColor(c);
}
void SKnobCCBox::setKnobInactiveTrackColor(const CColor& c)
{
    knob_->setInactiveTrackColor(c);
}
void SKnobCCBox::setKnobPointerColor(const CColor& c)
{
    knob_->setPointerColor(c);
}
void SKnobCCBox::setKnobBodyColor(const CColor& c)
{
    knob_->setBodyColor(c);
}
void SKnobCCBox::setKnobFont(CFontDesc* font)
{
    knob_->setFont(font);
}
void SKnobCCBox::setKnobFontColor(const CColor& c)
{
    knob_->setFontColor(c);
}

// Chooses how a value from 0 to 1 is shown and typed; the value itself stays as it is. Knob and
// edit get the same text function, so they agree on the notation. The menu title names the mode
// that a choice would switch to, not the present one.
void SKnobCCBox::setHighResolution(bool high)
{
    if (high)
    {
        const auto text = [](float value, std::string& result)
        {
            char buffer[64];
            // Adding 0.005 and cutting after four characters rounds to two decimals: 0.126 becomes
            // "0.131000" and shows "0.13", and 1 shows "1.00". This relies on values from 0 to 1,
            // which have a single digit before the point.
            std::snprintf(buffer, sizeof buffer, "%f", double(value) + 0.005);
            result.assign(buffer, std::min<std::size_t>(4, std::strlen(buffer)));
            return true;
        };
        knob_->setValueToString(text);
        valueEdit_->setStringToValueFunction([](const char* t, float& result, CTextEdit*)
                                             { return typedControllerValue(t, result, 1.0); });
        valueEdit_->setValueToString(text);
        menuItem_->setTitle("Use low-res. CC");
    }
    else
    {
        const auto text = [](float value, std::string& result)
        {
            // Rounded to the nearest step: 0.5 gives 63.5 and shows "64".
            result = std::to_string(std::lround(double(value) * 127));
            return true;
        };
        knob_->setValueToString(text);
        valueEdit_->setStringToValueFunction([](const char* t, float& result, CTextEdit*)
                                             { return typedControllerValue(t, result, 127.0); });
        valueEdit_->setValueToString(text);
        menuItem_->setTitle("Use high-res. CC");
    }
    highResolution_ = high;
    // The same value is set again so that the edit's text is made anew by the function just
    // installed.
    valueEdit_->setValue(valueEdit_->getValue());
    invalid();
}

void SKnobCCBox::setValue(float value)
{
    const float before = knob_->getValue();
    knob_->setValue(value);
    valueEdit_->setValue(value);
    // Compared with what the knob holds afterwards, so a call that leaves it unchanged causes no
    // redraw of the box.
    if (knob_->getValue() != before)
        invalid();
}

float SKnobCCBox::getValue() const
{
    return knob_->getValue();
}

void SKnobCCBox::setDefaultValue(float value)
{
    knob_->setDefaultValue(value);
    valueEdit_->setDefaultValue(value);
}

void SKnobCCBox::copyStyleFrom(const SKnobCCBox& o)
{
    nameLabel_->setFont(o.nameLabel_->getFont());
    nameLabel_->setFontColor(o.nameLabel_->getFontColor());
    nameLabel_->setBackColor(o.nameLabel_->getBackColor());
    valueEdit_->setFontColor(o.valueEdit_->getFontColor());
    setShadingColor(o.shadingColor_);
    ccLabel_->setFont(o.ccLabel_->getFont());
    ccLabel_->setFontColor(o.ccLabel_->getFontColor());
    ccLabel_->setBackColor(o.ccLabel_->getBackColor());
    knob_->copyStyleFrom(*o.knob_);
    updateLayout();
}

// The name takes a row at the top and the number one at the bottom, each 8 higher than its font,
// and the knob is a centred square in what is left. For a box of 120 by 90 with 12-point fonts the
// knob is 50 high, f is 35 and its rectangle is (35, 20, 85, 70).
void SKnobCCBox::updateLayout()
{
    const CCoord w = getWidth(), h = getHeight();
    const auto fontSize = [](CParamDisplay& v)
    { return v.getFont() ? v.getFont()->getSize() : CCoord(0); };
    const CCoord L = fontSize(*nameLabel_), C = fontSize(*ccLabel_), E = fontSize(*valueEdit_);
    // Held at 0 when the box is narrower than the knob's height; the knob then takes the full
    // width.
    const CCoord f = std::max(w - (h - C - 8 - (L + 8)), CCoord(0)) / 2;
    const CRect knob(f, L + 8, w - f, h - C - 8);
    CRect shading = knob;
    shading.bottom -= 4;
    nameLabel_->setViewSize(CRect(0, 0, w, L + 8));
    knob_->setViewSize(knob);
    shading_->setViewSize(shading);
    ccLabel_->setViewSize(CRect(0, h - C - 8, w, h));
    // Centred on the whole box, two font sizes wide and one high: (48, 39, 72, 51) in the example
    // above.
    valueEdit_->setViewSize(CRect(w / 2 - E, h / 2 - E / 2, w / 2 + E, h / 2 + E / 2));
    invalid();
}

// Overwrites the track colours and the number's back colour, so it has to run before the setters
// whose colours are to stay.
void SKnobCCBox::applyHue()
{
    knob_->setActiveTrackColor(HcyColor{hue_, 1.0f, 0.4f, 1.0f}.toColor());
    knob_->setInactiveTrackColor(HcyColor{0.0f, 0.0f, 0.4f, 1.0f}.toColor());
    ccLabel_->setBackColor(HcyColor{hue_, 1.0f, 0.25f, 1.0f}.toColor());
    invalid();
}

// A right click and a double click are decided here before the children see them. A further double
// click while the edit is open is left unhandled, and everything else goes on to the children by
// way of the container.
CMouseEventResult SKnobCCBox::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (buttons.getButtonState() == kRButton)
    {
        CFrame* frame = getFrame();
        if (!frame)
            return kMouseEventHandled;
        // Converted now, while the box is attached; it may have been moved or removed by the time
        // the task runs.
        CPoint at = where;
        localToFrame(at);
        // The task holds the box until it has run, or until the frame drops it unrun.
        frame->doAfterEventProcessing(
            [self = SharedPointer<SKnobCCBox>(this), at]
            {
                // A relayout can take the box out of the panel between the click and this task,
                // and then no menu is shown.
                if (CFrame* f = self->isAttached() ? self->getFrame() : nullptr)
                {
                    auto* menu = new ListenerKeepingMenu(self->menuListener_);
                    menu->addEntry(self->menuItem_);
                    menu->setFont(self->nameLabel_->getFont());
                    menu->setFontColor(self->valueEdit_->getFontColor());
                    menu->setBackColor(self->valueEdit_->getBackColor());
                    menu->popup(f, at);
                    menu->forget();
                }
            });
        return kMouseEventHandled;
    }
    if (buttons.isDoubleClick() && !valueEdit_->isVisible())
    {
        valueEdit_->setVisible(true);
        shading_->setVisible(true);
        // The number would otherwise stand twice, in the knob and in the edit above it.
        knob_->setHideValueText(true);
        knob_->invalid();
        // The focus lets the user type at once, and its loss is what closes the edit again in
        // viewLostFocus.
        if (CFrame* frame = getFrame())
            frame->setFocusView(valueEdit_);
        invalid();
        return kMouseEventHandled;
    }
    if (buttons.isDoubleClick())
        return kMouseEventNotImplemented;
    return CViewContainer::onMouseDown(where, buttons);
}

// Undoes what the double click in onMouseDown switched on. It changes the display only and reads
// no value from the edit.
void SKnobCCBox::viewLostFocus(CView* view)
{
    if (view != valueEdit_.get())
        return;
    valueEdit_->setVisible(false);
    shading_->setVisible(false);
    knob_->setHideValueText(false);
    knob_->invalid();
    invalid();
}

// Hands the boxes' changes on to the panel's callbacks, with the tag given in getOrCreateSlot as
// the controller number. The callbacks are optional, and each is tested first because calling an
// empty std::function throws.
class SControlsPanel::SlotListener : public ::VSTGUI::IControlListener
{
  public:
    explicit SlotListener(SControlsPanel& p) : panel(p) {}
    void valueChanged(::VSTGUI::CControl* c) override
    {
        if (panel.onValueChange)
            panel.onValueChange(uint32_t(c->getTag()), c->getValue());
    }
    void controlBeginEdit(::VSTGUI::CControl* c) override
    {
        if (panel.onBeginEdit)
            panel.onBeginEdit(uint32_t(c->getTag()));
    }
    void controlEndEdit(::VSTGUI::CControl* c) override
    {
        if (panel.onEndEdit)
            panel.onEndEdit(uint32_t(c->getTag()));
    }
    SControlsPanel& panel;
};

SControlsPanel::SControlsPanel(const CRect& size)
    : CScrollView(size, CRect(), kVerticalScrollbar | kDontDrawFrame | kAutoHideScrollbars, 10),
      slotListener_(std::make_unique<SlotListener>(*this))
{
    setBackgroundColor(kTransparentCColor);
    // The callback stops the timer, so each start gives one layout, and a burst of used flags is
    // laid out once instead of once per controller.
    relayoutTimer_ = owned(new CVSTGUITimer(
        [this](CVSTGUITimer* timer)
        {
            timer->stop();
            updateLayout();
        },
        1, false));
    // styleTemplate uses box 0 without a test, so it has to exist before the first style call. It
    // stays out of the grid until controller 0 is marked as used.
    getOrCreateSlot(0);
}

SControlsPanel::~SControlsPanel()
{
    // The callback holds a bare pointer to the panel and must not run after it is gone.
    relayoutTimer_->stop();
}

SKnobCCBox* SControlsPanel::box(uint32_t cc) const
{
    return cc < slots_.size() && slots_[cc] ? slots_[cc]->box.get() : nullptr;
}

// Makes the box on first need and gives it the template's look. Numbers in between stay empty:
// asking a new panel for 74 makes 75 entries, of which only 0 and 74 have a slot. The slots are
// held by pointer, so a reference returned here stays good when the vector grows.
SControlsPanel::Slot& SControlsPanel::getOrCreateSlot(uint32_t cc)
{
    if (cc < slots_.size() && slots_[cc])
        return *slots_[cc];
    if (slots_.size() < std::size_t(cc) + 1)
        slots_.resize(std::size_t(cc) + 1);
    auto slot = std::make_unique<Slot>();
    slot->box = owned(new SKnobCCBox(CRect(0, 0, 120, 90), slotListener_.get(), int32_t(cc)));
    slot->box->setCCLabelText(("CC " + std::to_string(cc)).c_str());
    slots_[cc] = std::move(slot);
    syncSlotStyle(cc);
    return *slots_[cc];
}

void SControlsPanel::setControlUsed(uint32_t cc, bool used)
{
    // Marking a controller without a box as unused must not make one for it.
    if (!box(cc) && !used)
        return;
    Slot& slot = getOrCreateSlot(cc);
    if (slot.used != used)
    {
        slot.used = used;
        relayoutTimer_->start();
    }
}

void SControlsPanel::setControlValue(uint32_t cc, float value)
{
    // Makes the box if there is none yet, so a value that comes ahead of the used flag is not
    // lost. The default value and the label work the same way.
    getOrCreateSlot(cc).box->setValue(value);
}

void SControlsPanel::setControlDefaultValue(uint32_t cc, float value)
{
    getOrCreateSlot(cc).box->setDefaultValue(value);
}

void SControlsPanel::setControlLabelText(uint32_t cc, const char* text)
{
    getOrCreateSlot(cc).box->setNameLabelText(text && *text ? text : "");
}

// Places the used boxes row by row in controller order. A panel of 400 by 300 with boxes of 120 by
// 90 gets 3 columns, a side margin m of 6 and a row gap g of 11, which spreads three rows over the
// height. The fifth box then goes to column 1 of row 1, at (138, 105).
void SControlsPanel::updateLayout()
{
    // The slots keep their own references, so the boxes live on with their values while they are
    // out of the grid.
    removeAll();
    const CCoord W = getWidth(), H = getHeight();
    std::size_t k = 0, n = 1;
    CCoord bw = 0, bh = 0, m = 0, g = 0, bottom = 0;
    for (const auto& slot : slots_)
    {
        if (!slot || !slot->used)
            continue;
        SKnobCCBox& b = *slot->box;
        // The first box shown is measured for all of them, which works because they are all made
        // 120 by 90.
        if (k == 0)
        {
            bw = b.getWidth();
            bh = b.getHeight();
            // At least one column even in a panel narrower than a box, since n is a divisor below.
            n = std::size_t(std::max(1.0, std::trunc((W - 4) / (bw + 8))));
            m = (W - 4 - CCoord(n) * (bw + 8)) / 2;
            const CCoord r = bh > 0 ? std::trunc((H - 8) / bh) : 0;
            g = r > 1 ? (H - 8 - r * bh) / (r - 1) : 0;
        }
        const CCoord row = CCoord(k / n), column = CCoord(k % n);
        CRect r = b.getViewSize();
        r.moveTo(CPoint(column * (bw + 8) + m + 4, row * (bh + g) + 4));
        b.setViewSize(r);
        // addView takes over a reference, so one is added for the container and the slot's own
        // remains.
        b.remember();
        addView(&b);
        bottom = r.bottom;
        ++k;
    }
    // The last box stands in the lowest row, so its bottom edge gives the height. Without boxes a
    // height of 4 is left.
    setContainerSize(CRect(0, 0, W, (k ? std::trunc(bottom) : 0) + 4));
    if (CScrollbar* bar = getVerticalScrollbar())
    {
        bar->setFrameColor(kTransparentCColor);
        bar->setBackgroundColor(kTransparentCColor);
        bar->setScrollerColor(CColor(0, 0, 0, 128));
    }
    invalid();
}

// Does nothing for a number without a box, nor for the template itself.
void SControlsPanel::syncSlotStyle(uint32_t cc)
{
    SKnobCCBox* first = box(0);
    SKnobCCBox* target = box(cc);
    if (first && target && first != target)
        target->copyStyleFrom(*first);
}

void SControlsPanel::syncAllSlotStyles()
{
    for (uint32_t cc = 1; cc < slots_.size(); ++cc)
        syncSlotStyle(cc);
}

// Changes box 0 and then copies its style as a whole, not just the one property, so a label font
// or label colour set directly on another box is overwritten by the next style call.
template <typename F> void SControlsPanel::styleTemplate(F&& f)
{
    f(*box(0));
    syncAllSlotStyles();
}

void SControlsPanel::setNameLabelFont(CFontDesc* font)
{
    styleTemplate([&](SKnobCCBox& b) { b.setNameLabelFont(font); });
}
void SControlsPanel::setNameLabelFontColor(const CColor& c)
{
    styleTemplate([&](SKnobCCBox& b) { b.setNameLabelFontColor(c); });
}
void SControlsPanel::setNameLabelBackColor(const CColor& c)
{
    styleTemplate(
        [&](SKnobCCBox& b)
        {
            b.setNameLabelBackColor(c);
            b.setValueEditBackColor(c);
        });
}
void SControlsPanel::setValueEditFontColor(const CColor& c)
{
    styleTemplate([&](SKnobCCBox& b) { b.setValueEditFontColor(c); });
}
void SControlsPanel::setCCLabelFont(CFontDesc* font)
{
    styleTemplate([&](SKnobCCBox& b) { b.setCCLabelFont(font); });
}
void SControlsPanel::setCCLabelFontColor(const CColor& c)
{
    styleTemplate([&](SKnobCCBox& b) { b.setCCLabelFontColor(c); });
}
void SControlsPanel::setCCLabelBackColor(const CColor& c)
{
    styleTemplate([&](SKnobCCBox& b) { b.setCCLabelBackColor(c); });
}
void SControlsPanel::setShadingColor(const CColor& c)
{
    styleTemplate([&](SKnobCCBox& b) { b.setShadingColor(c); });
}
void SControlsPanel::setKnobActiveTrackColor(const CColor& c)
{
    styleTemplate([&](SKnobCCBox& b) { b.setKnobActiveTrackColor(c); });
}
void SControlsPanel::setKnobInactiveTrackColor(const CColor& c)
{
    styleTemplate([&](SKnobCCBox& b) { b.setKnobInactiveTrackColor(c); });
}
void SControlsPanel::setKnobPointerColor(const CColor& c)
{
    styleTemplate([&](SKnobCCBox& b) { b.setKnobPointerColor(c); });
}
void SControlsPanel::setKnobBodyColor(const CColor& c)
{
    styleTemplate([&](SKnobCCBox& b) { b.setKnobBodyColor(c); });
}
void SControlsPanel::setKnobFont(CFontDesc* font)
{
    styleTemplate([&](SKnobCCBox& b) { b.setKnobFont(font); });
}
void SControlsPanel::setKnobFontColor(const CColor& c)
{
    styleTemplate([&](SKnobCCBox& b) { b.setKnobFontColor(c); });
}
} // namespace tamsel
