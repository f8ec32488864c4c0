/*
 * Builds the editor's controls in layers, from a bare value up to menus and a scrolling container.
 * CControl holds the value, its range, the tag and the listener, and brackets a user's change
 * between beginEdit() and endEdit(). CParamDisplay adds a value shown as text, and the labels, the
 * text edit and the option menu extend it, while the knob, buttons, check box and scrollbar extend
 * CControl directly. CScrollView is a container rather than a control, and listens to its
 * scrollbars through a private interface. Fonts, bitmaps and gradients kept in SharedPointer
 * fields are shared by reference count, and their getters return borrowed pointers.
 */
#pragma once
// Controls: a value between a minimum and a maximum, reported to one listener by tag, and the
// stock controls built on it.

#include "vstgui/views.h"

#include <functional>
#include <memory>
#include <string>

namespace VSTGUI
{

// The value, the range and the default are separate numbers that the inline setters do not
// reconcile. Code that changes the range has to bring the value back into it with bounceValue().
class CControl : public CView
{
  public:
    // A control can exist without a listener, and its tag is -1 unless one is given.
    CControl(const CRect& size, IControlListener* listener = nullptr, int32_t tag = -1,
             CBitmap* background = nullptr);

    // Virtual, as are the normalized setter and the edit notifications, so a subclass can step
    // into each stage of a change.
    virtual void setValue(float value);
    float getValue() const { return value; }
    virtual void setValueNormalized(float normalized);
    float getValueNormalized() const;
    // Stores the bound and nothing else. With a value of 0.8, setMax(0.5) leaves 0.8 in place
    // until bounceValue() clamps it to 0.5 and returns true.
    void setMin(float v) { vmin = v; }
    float getMin() const { return vmin; }
    void setMax(float v) { vmax = v; }
    float getMax() const { return vmax; }
    // Zero when both bounds are equal, so check it before dividing by it.
    float getRange() const { return vmax - vmin; }
    // A plain value in the control's own range, not a normalized one. It is not rescaled when the
    // range changes: after setMax(10) the initial default is still 0.5.
    void setDefaultValue(float v) { defaultValue = v; }
    float getDefaultValue() const { return defaultValue; }
    // Clamps the value into the range; true when that changed it.
    bool bounceValue();

    void setTag(int32_t t) { tag = t; }
    int32_t getTag() const { return tag; }
    // Replaces the single listener. A control reports to one object at a time, and null detaches
    // it.
    void setListener(IControlListener* l) { listener = l; }
    IControlListener* getListener() const { return listener; }
    void setWheelInc(float inc) { wheelInc = inc; }
    float getWheelInc() const { return wheelInc; }

    // Tells the listener of a new value, and of the start and end of a user's edit.
    virtual void valueChanged();
    // Pair each call with endEdit(). A start left without its end would keep isEditing() true.
    virtual void beginEdit();
    virtual void endEdit();
    // Tests a count rather than a flag.
    bool isEditing() const { return editing > 0; }
    // A control-click sets the default value as one edit; true when it did.
    bool checkDefaultValue(const CButtonState& buttons);

  protected:
    // A press given up: the value it started with comes back and the edit ends.
    CMouseEventResult cancelPress(float entryValue);

    // A plain pointer that owns nothing: the listener has to outlive the control or be replaced
    // through setListener() first.
    IControlListener* listener;
    int32_t tag;
    // A new control sits at 0, the bottom of a 0 to 1 range, and not at its default of 0.5.
    float value{0.f}, vmin{0.f}, vmax{1.f}, defaultValue{0.5f};
    float wheelInc{0.1f};
    int32_t editing{};
};

// Single bits to be combined in CParamDisplay's style word. They occupy bits 0 to 6; COptionMenu
// puts its own styles at bits 8 to 10 of the same word, so new flags here must stay clear of
// those.
enum CParamDisplayStyle : int32_t
{
    kShadowText = 1 << 0,
    k3DIn = 1 << 1,
    k3DOut = 1 << 2,
    kNoTextStyle = 1 << 3,
    kNoDrawStyle = 1 << 4,
    kRoundRectStyle = 1 << 5,
    kNoFrame = 1 << 6,
};

// A control that shows its value as text. The text comes from getValueText(), which a formatter
// function can shape, and the drawing is split into a background step and a text step that
// subclasses can override separately.
class CParamDisplay : public CControl
{
  public:
    using ValueToStringFunction =
        std::function<bool(float value, char utf8String[256], CParamDisplay* display)>;
    using ValueToStringFunction2 =
        std::function<bool(float value, std::string& result, CParamDisplay* display)>;

    CParamDisplay(const CRect& size, CBitmap* background = nullptr, int32_t style = 0);

    // Takes the form that writes into a character buffer. A char[256] parameter is really just a
    // pointer, so the compiler does not enforce the size: the function must keep its text and the
    // terminating zero within 256 bytes. The class has one formatter field, of the std::string
    // form.
    void setValueToStringFunction(ValueToStringFunction f);
    // Replaces the formatter. An empty std::function leaves the display without one.
    void setValueToStringFunction2(ValueToStringFunction2 f) { valueToString = std::move(f); }
    // The text the value shows as.
    std::string getValueText() const;

    virtual void setFont(CFontDesc* f);
    // Borrowed from the SharedPointer field. Wrap it in a SharedPointer of your own to keep the
    // font beyond the life of this display or the next setFont().
    CFontDesc* getFont() const { return font; }
    virtual void setFontColor(const CColor& c);
    const CColor& getFontColor() const { return fontColor; }
    virtual void setBackColor(const CColor& c);
    const CColor& getBackColor() const { return backColor; }
    virtual void setFrameColor(const CColor& c);
    const CColor& getFrameColor() const { return frameColor; }
    // This and the other inline setters only store their argument and ask for no repaint, so the
    // change shows the next time the control is drawn.
    void setShadowColor(const CColor& c) { shadowColor = c; }
    void setHoriAlign(CHoriTxtAlign a) { horiAlign = a; }
    CHoriTxtAlign getHoriAlign() const { return horiAlign; }
    void setStyle(int32_t s) { style = s; }
    int32_t getStyle() const { return style; }
    void setRoundRectRadius(CCoord r) { roundRectRadius = r; }
    CCoord getRoundRectRadius() const { return roundRectRadius; }
    void setFrameWidth(CCoord w) { frameWidth = w; }
    void setTextInset(const CPoint& p) { textInset = p; }
    const CPoint& getTextInset() const { return textInset; }
    void setPrecision(uint8_t p) { precision = p; }
    void setAntialias(bool a) { antialias = a; }

    void draw(CDrawContext* context) override;

  protected:
    // Virtual so that a subclass can replace the background and keep the text drawing, or the
    // other way round.
    virtual void drawBack(CDrawContext* context, CBitmap* newBack = nullptr);
    // Two overloads, with and without a rectangle. A subclass that overrides one of them hides the
    // other from calls by name, unless it adds a using-declaration.
    virtual void drawPlatformText(CDrawContext* context, const std::string& text);
    virtual void drawPlatformText(CDrawContext* context, const std::string& text,
                                  const CRect& rect);

    // Holds the only formatter. It receives the display itself as its last argument, so one
    // function can serve several displays.
    ValueToStringFunction2 valueToString;
    SharedPointer<CFontDesc> font;
    CColor fontColor{kWhiteCColor}, backColor{kBlackCColor}, frameColor{kBlackCColor},
        shadowColor{kRedCColor};
    CHoriTxtAlign horiAlign{kCenterText};
    // Has no initializer, so a constructor has to set it. COptionMenu's own style bits live here
    // as well.
    int32_t style;
    CCoord roundRectRadius{6}, frameWidth{1};
    CPoint textInset{0, 0};
    uint8_t precision{2};
    bool antialias{true};
};

// Shows a text of its own, kept apart from the value it inherits: changing one through its inline
// accessors does not change the other.
class CTextLabel : public CParamDisplay
{
  public:
    CTextLabel(const CRect& size, const std::string& text = "", CBitmap* background = nullptr,
               int32_t style = 0);
    // Virtual because the multi-line label and the text edit each have their own work to do when
    // the text changes.
    virtual void setText(const std::string& text);
    // A reference to the stored string, which the next setText() can change, so copy it if the old
    // text is still needed. While a CTextEdit is open, what its edit box holds is read through
    // getPlatformTextEdit()->getText().
    const std::string& getText() const { return text; }
    // Resizes the width to the text's; false when there is no font.
    virtual bool sizeToFit();
    void draw(CDrawContext* context) override;

  protected:
    std::string text;
};

// Breaks its text into lines according to the chosen layout. The lines are not kept in a field:
// layoutLines() returns a new vector built from the present state.
class CMultiLineTextLabel : public CTextLabel
{
  public:
    enum class LineLayout
    {
        clip,
        truncate,
        wrap
    };
    using CTextLabel::CTextLabel;
    // The inherited constructors take no layout, so a label starts with clip and is switched here
    // afterwards.
    void setLineLayout(LineLayout l) { lineLayout = l; }
    LineLayout getLineLayout() const { return lineLayout; }
    void setVerticalCentered(bool state) { verticalCentered = state; }
    // Only records the choice; this call does not itself resize the view.
    void setAutoHeight(bool state) { autoHeight = state; }
    void setText(const std::string& text) override;
    // The text broken into the lines it is drawn as.
    std::vector<std::string> layoutLines() const;
    void draw(CDrawContext* context) override;

  private:
    LineLayout lineLayout{LineLayout::clip};
    bool verticalCentered{};
    bool autoHeight{};
};

// An edit box of the windowing library shown over a text edit while it has the focus.
class IPlatformTextEdit
{
  public:
    // Virtual because CTextEdit deletes the box through a pointer to this interface.
    virtual ~IPlatformTextEdit() = default;
    virtual std::string getText() const = 0;
    virtual void setText(const std::string& text) = 0;
    // Types what a key event carries (characters, backspace, arrows) when nothing consumed it.
    virtual void typeKey(const KeyboardEvent& event) = 0;
};

// A label the user can type into. The edit box exists only while editing, and platformEdit being
// set is what marks the edit as open, so no separate flag has to be kept in step with it.
class CTextEdit : public CTextLabel
{
  public:
    using StringToValueFunction =
        std::function<bool(const char* text, float& result, CTextEdit* edit)>;

    CTextEdit(const CRect& size, IControlListener* listener, int32_t tag,
              const std::string& text = "", CBitmap* background = nullptr, int32_t style = 0);
    ~CTextEdit() override;

    // Turns typed text into a value, the opposite direction of the formatter in CParamDisplay.
    // When both are set, the parser should accept what the formatter writes, units included, or
    // text that was merely shown cannot be read back. It passes the number out through its
    // reference argument and uses the return value for success.
    void setStringToValueFunction(StringToValueFunction f) { stringToValue = std::move(f); }
    void setText(const std::string& text) override;
    void setImmediateTextChange(bool state) { immediateTextChange = state; }

    void takeFocus() override;
    void looseFocus() override;
    // While the edit is open: Return commits, Escape cancels, other keys are typed.
    void onKeyboardEvent(KeyboardEvent& event) override;
    // The point comes in by non-const reference, here and in the other mouse handlers, so a change
    // made to it reaches the caller.
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    void draw(CDrawContext* context) override;

    bool isPlatformEditOpen() const { return platformEdit != nullptr; }
    // Null while no edit is open. The text edit owns the box, so do not delete the result or keep
    // it past the end of the edit.
    IPlatformTextEdit* getPlatformTextEdit() const { return platformEdit.get(); }
    bool wasReturnPressed() const { return bWasReturnPressed; }

  protected:
    bool bWasReturnPressed{};

  private:
    StringToValueFunction stringToValue;
    // Sole owner of the edit box: resetting it destroys the box and makes isPlatformEditOpen()
    // false.
    std::unique_ptr<IPlatformTextEdit> platformEdit;
    bool immediateTextChange{};
};

// Turns a vertical drag or the wheel into a value change. The drag's start point and start value
// are kept between mouse events, so a press has to be closed by onMouseUp() or onMouseCancel()
// before the next one begins.
class CKnobBase : public CControl
{
  public:
    CKnobBase(const CRect& size, IControlListener* listener, int32_t tag,
              CBitmap* background = nullptr);
    void setStartAngle(float a) { startAngle = a; }
    float getStartAngle() const { return startAngle; }
    void setRangeAngle(float a) { rangeAngle = a; }
    float getRangeAngle() const { return rangeAngle; }
    void setZoomFactor(float f) { zoomFactor = f; }

    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    // With kDragRange at 200, a vertical drag of 50 pixels stands for 50 / 200, a quarter of the
    // range: 0.25 for a control running from 0 to 1.
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    // The press ends without a release. CControl keeps no entry value of its own, so a subclass
    // has to remember the one it passes to cancelPress().
    CMouseEventResult onMouseCancel() override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const CButtonState& buttons) override;

    // Pixels of vertical drag for the whole range.
    static constexpr CCoord kDragRange = 200;

  protected:
    float startAngle{135.f}, rangeAngle{270.f}, zoomFactor{1.5f};

  private:
    CPoint dragStart;
    float dragStartValue{};
    float oldValue{};
    bool dragging{};
};

// A button drawn from a title, colours and gradients instead of bitmaps. It has two looks, normal
// and highlighted, each with its own text colour, gradient and frame colour.
class CTextButton : public CControl
{
  public:
    enum Style
    {
        kKickStyle = 0,
        kOnOffStyle
    };
    // Every argument but the rectangle has a default. Without a style the button is a kick button,
    // not an on/off one.
    CTextButton(const CRect& size, IControlListener* listener = nullptr, int32_t tag = -1,
                const std::string& title = "", Style style = kKickStyle);

    void setTitle(const std::string& t);
    const std::string& getTitle() const { return title; }
    void setFont(CFontDesc* f);
    CFontDesc* getFont() const { return font; }
    void setTextColor(const CColor& c);
    const CColor& getTextColor() const { return textColor; }
    void setTextColorHighlighted(const CColor& c);
    const CColor& getTextColorHighlighted() const { return textColorHighlighted; }
    // The button holds the gradient in a SharedPointer, so one gradient can serve several buttons.
    // getGradient() returns null until one has been set.
    void setGradient(CGradient* g);
    CGradient* getGradient() const { return gradient; }
    void setGradientHighlighted(CGradient* g);
    CGradient* getGradientHighlighted() const { return gradientHighlighted; }
    void setFrameColor(const CColor& c);
    const CColor& getFrameColor() const { return frameColor; }
    void setFrameColorHighlighted(const CColor& c);
    void setFrameWidth(CCoord w);
    CCoord getFrameWidth() const { return frameWidth; }
    void setRoundRadius(CCoord r);
    CCoord getRoundRadius() const { return roundRadius; }
    void setTextAlignment(CHoriTxtAlign a);
    CHoriTxtAlign getTextAlignment() const { return textAlignment; }
    // Takes effect for later presses; neither the value nor the drawing is touched here.
    void setStyle(Style s) { buttonStyle = s; }
    Style getStyle() const { return buttonStyle; }

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;

  protected:
    // Drawn properties a subclass may swap for one draw without asking for a repaint.
    CColor textColor{kBlackCColor}, textColorHighlighted{kWhiteCColor};

  private:
    std::string title;
    SharedPointer<CFontDesc> font;
    SharedPointer<CGradient> gradient, gradientHighlighted;
    CColor frameColor{kBlackCColor}, frameColorHighlighted{kBlackCColor};
    CCoord frameWidth{1}, roundRadius{6};
    CHoriTxtAlign textAlignment{kCenterText};
    // Has no initializer and depends on the constructor's style argument.
    Style buttonStyle;
    float fEntryState{};
};

// A button drawn from a strip of bitmap frames: the first when up, the second while pressed.
class CKickButton : public CControl
{
  public:
    // The frame height is given on its own, apart from the view's rectangle. In a strip with a
    // height of 20, the first frame covers rows 0 to 19 and the second starts at row 20, so the
    // bitmap needs at least 40 rows.
    CKickButton(const CRect& size, IControlListener* listener, int32_t tag, CCoord heightOfOneImage,
                CBitmap* background, const CPoint& offset = {});
    CCoord getHeightOfOneImage() const { return heightOfOneImage; }
    const CPoint& getOffset() const { return offset; }

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;

  protected:
    // No public setter exists, so these two stay as constructed unless a subclass changes them.
    CCoord heightOfOneImage;
    CPoint offset;

  private:
    float fEntryState{};
};

// Extends CControl directly, so it carries its own font, colours and style word. That style is not
// CParamDisplay's, and the CParamDisplayStyle flags should not be assumed to apply to it.
class CCheckBox : public CControl
{
  public:
    CCheckBox(const CRect& size, IControlListener* listener = nullptr, int32_t tag = -1,
              const std::string& title = "", CBitmap* bitmap = nullptr, int32_t style = 0);
    void setTitle(const std::string& t);
    const std::string& getTitle() const { return title; }
    void setFont(CFontDesc* f);
    void setFontColor(const CColor& c);
    void setBoxFrameColor(const CColor& c);
    void setBoxFillColor(const CColor& c);
    void setCheckMarkColor(const CColor& c);
    const CColor& getBoxFrameColor() const { return boxFrameColor; }
    const CColor& getBoxFillColor() const { return boxFillColor; }
    const CColor& getCheckMarkColor() const { return checkMarkColor; }

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;

  private:
    std::string title;
    SharedPointer<CFontDesc> font;
    CColor fontColor{kWhiteCColor}, boxFrameColor{kBlackCColor}, boxFillColor{kWhiteCColor},
        checkMarkColor{kRedCColor};
    int32_t style;
    float previousValue{};
};

// A menu entry with a reference count, so an item can be shared between a menu and other code. A
// change made through one holder is seen by all the others.
class CMenuItem : public CBaseObject
{
  public:
    // Bits that combine: a checked but disabled item has 4 + 1 = 5.
    enum Flags : int32_t
    {
        kNoFlags = 0,
        kDisabled = 1 << 0,
        kTitle = 1 << 1,
        kChecked = 1 << 2,
        kSeparator = 1 << 3
    };
    CMenuItem(const std::string& title, const std::string& keycode = "", int32_t keyModifiers = 0,
              CBitmap* icon = nullptr, int32_t flags = kNoFlags);
    const std::string& getTitle() const { return title; }
    void setTitle(const std::string& t) { title = t; }
    const std::string& getKeycode() const { return keycode; }
    int32_t getFlags() const { return flags; }
    bool isSeparator() const { return (flags & kSeparator) != 0; }
    // Enabled is the absence of kDisabled, so an item made with kNoFlags can be chosen.
    bool isEnabled() const { return (flags & kDisabled) == 0; }
    bool isChecked() const { return (flags & kChecked) != 0; }
    bool isTitle() const { return (flags & kTitle) != 0; }
    void setEnabled(bool state);
    void setChecked(bool state);
    void setTag(int32_t t) { tag = t; }
    // Reads -1 until a tag is set.
    int32_t getTag() const { return tag; }

  private:
    std::string title, keycode;
    int32_t keyModifiers;
    SharedPointer<CBitmap> icon;
    int32_t flags;
    int32_t tag{-1};
};

// A control whose value is the index of the chosen entry. popup() opens the menu and returns at
// once; the choice arrives later through popupFinished(), so code that needs the result belongs in
// the listener and not after the call to popup().
class COptionMenu : public CParamDisplay
{
  public:
    // Starts at bit 8 so that these styles can share one word with the CParamDisplayStyle bits:
    // kCheckStyle with kNoFrame is 512 + 64 = 576.
    enum Style : int32_t
    {
        kPopupStyle = 1 << 8,
        kCheckStyle = 1 << 9,
        kMultipleCheckStyle = 1 << 10
    };
    COptionMenu(const CRect& size, IControlListener* listener = nullptr, int32_t tag = -1,
                CBitmap* background = nullptr, CBitmap* bgWhenClick = nullptr, int32_t style = 0);
    ~COptionMenu() override;

    // Takes over the caller's reference to the item.
    CMenuItem* addEntry(CMenuItem* item, int32_t index = -1);
    // Shares the item.
    CMenuItem* addEntry(const SharedPointer<CMenuItem>& item, int32_t index = -1);
    CMenuItem* addEntry(const std::string& title, int32_t index = -1,
                        int32_t flags = CMenuItem::kNoFlags);
    CMenuItem* addSeparator(int32_t index = -1);
    // The result is borrowed from the menu; hold a SharedPointer to keep an item after it has been
    // removed.
    CMenuItem* getEntry(int32_t index) const;
    int32_t getNbEntries() const { return static_cast<int32_t>(items.size()); }
    bool removeEntry(int32_t index);
    // Drops the menu's reference to each item, and an item with no other holder is deleted. The
    // current index, the last result and the control's value are not touched here.
    void removeAllEntry() { items.clear(); }
    // Separators count by default here but not in getCurrentIndex(). In a menu with separators,
    // pass the flag explicitly to both when an index from one is handed to the other.
    bool setCurrent(int32_t index, bool countSeparator = true);
    int32_t getCurrentIndex(bool countSeparator = false) const;
    // The index is -1 until something is chosen, so getEntry() can be asked for -1.
    CMenuItem* getCurrent() const { return getEntry(currentIndex); }
    int32_t getLastResult() const { return lastResult; }

    // Shows the menu below `where` (frame coordinates) without waiting for the choice. The choice
    // sets the value to the chosen index and tells the listener; the menu keeps itself alive
    // until the choice or the dismissal.
    bool popup(CFrame* frame, const CPoint& where);
    // Called by the popup's presenter: a chosen index, or -1 when dismissed.
    void popupFinished(int32_t index);
    bool isPopupOpen() const { return popupOpen; }

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;

  private:
    // Each element holds one reference. The raw-pointer addEntry() gives up the caller's reference
    // to this list, so an item already in a SharedPointer should be passed as the handle itself.
    // Passing its get() would give away a reference that the handle will still release.
    std::vector<SharedPointer<CMenuItem>> items;
    SharedPointer<CBitmap> bgWhenClick;
    int32_t currentIndex{-1};
    // Starts at -1, the same number popupFinished() takes for a dismissal.
    int32_t lastResult{-1};
    bool popupOpen{};
};

// A control for a scroll position along one axis. Its thumb depends on more than the value: the
// scrolled extent and the visible length come in separately, so the owner has to update them
// whenever its layout changes.
class CScrollbar : public CControl
{
  public:
    enum ScrollbarDirection
    {
        kHorizontal,
        kVertical
    };
    // The direction is fixed here, as no setter exists for it.
    CScrollbar(const CRect& size, IControlListener* listener, int32_t tag,
               ScrollbarDirection direction, const CRect& scrollSize);
    void setScrollSize(const CRect& s);
    const CRect& getScrollSize() const { return scrollSize; }
    // A length along the bar's own axis. It starts at 0, so supply it before relying on
    // getScrollerRect().
    void setVisibleSize(CCoord s) { visibleSize = s; }
    void setScrollerColor(const CColor& c) { scrollerColor = c; }
    void setBackgroundColor(const CColor& c) { backgroundColor = c; }
    void setFrameColor(const CColor& c) { frameColor = c; }
    ScrollbarDirection getDirection() const { return direction; }
    // The thumb's rectangle in the scrollbar's coordinates.
    CRect getScrollerRect() const;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const CButtonState& buttons) override;

  private:
    ScrollbarDirection direction;
    CRect scrollSize;
    CCoord visibleSize{};
    // Background and frame start fully transparent, with an alpha of 0, so only the grey thumb has
    // a visible colour by default.
    CColor scrollerColor{kGreyCColor}, backgroundColor{kTransparentCColor},
        frameColor{kTransparentCColor};
    CPoint dragStart;
    float dragStartValue{};
    bool dragging{};
};

// Shows a movable part of a larger area. The listener interface is inherited privately: the view
// can pass itself to its scrollbars, but outside code cannot use it as a listener.
class CScrollView : public CViewContainer, private IControlListener
{
  public:
    // These bits go into scrollStyle, not a control's style word, and the numbers overlap with
    // CParamDisplayStyle, so the two sets must not be mixed. Both scrollbars together are 1 + 2 =
    // 3.
    enum Style : int32_t
    {
        kHorizontalScrollbar = 1 << 0,
        kVerticalScrollbar = 1 << 1,
        kDontDrawFrame = 1 << 2,
        kAutoDragScrolling = 1 << 3,
        kOverlayScrollbars = 1 << 4,
        kFollowFocusView = 1 << 5,
        kAutoHideScrollbars = 1 << 6,
    };
    // The first rectangle is the view itself, the second the area that scrolls inside it, which
    // may be larger.
    CScrollView(const CRect& size, const CRect& containerSize, int32_t style,
                CCoord scrollbarWidth = 16, CBitmap* background = nullptr);

    // Children go into the scrolled container.
    bool addView(CView* view, CView* before = nullptr) override;
    // C++ takes a default argument from the static type of the call, so keep this default equal to
    // the base class's, or the same call would act differently through a base pointer.
    bool removeView(CView* view, bool withForget = true) override;
    bool removeAll(bool withForget = true) override;
    // Counts the views that were added as content, which is not the number of this view's direct
    // children, since those include its own container and scrollbars.
    uint32_t getNbContentViews() const;
    CView* getContentView(uint32_t index) const;

    void setContainerSize(const CRect& cs, bool keepVisibleArea = false);
    const CRect& getContainerSize() const { return containerSize; }
    // Lays the scrollbars and the scrolled area out again after a size or style change.
    void recalculateSubViews();
    CRect getVisibleSize() const;
    CPoint getScrollOffset() const;
    void resetScrollOffset();
    void scrollTo(const CPoint& offset);
    // Borrowed, and null when there is no such bar, so test it before use.
    CScrollbar* getVerticalScrollbar() const { return vsb; }
    CScrollbar* getHorizontalScrollbar() const { return hsb; }
    int32_t getStyle() const { return scrollStyle; }
    // Not a plain store like CParamDisplay's setStyle(), since a new style can call for another
    // layout of the bars and the area.
    void setStyle(int32_t s);

    void setViewSize(const CRect& rect, bool invalidate = true) override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const CButtonState& buttons) override;
    void drawBackgroundRect(CDrawContext* context, const CRect& rect) override;

  private:
    // Both scrollbars report here, and the control passed in tells which one moved.
    void valueChanged(CControl* control) override;
    void applyScroll();
    CRect containerSize;
    int32_t scrollStyle;
    CCoord scrollbarWidth;
    CViewContainer* sc{};
    // Plain pointers that start null and hold no reference themselves.
    CScrollbar* vsb{};
    CScrollbar* hsb{};
};

} // namespace VSTGUI
