/*
 * The editor's own widgets on the toolkit: menus that pop up on a click, a vector knob, text and
 * bitmap buttons with hover feedback, a text edit that also commits on the keypad's Enter, a
 * level meter, a rounded box, a filled rectangle, a file drop target, an input blocker for the
 * whole frame, and the hue-chroma-luma colour the knob boxes and the keyboard are tinted with.
 * User-interface thread only.
 */
#pragma once

#include "vstgui/vstgui.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tamsel
{
// What the two menus share: a display that pops a menu of its entries up on a click and shows
// the hover colour while hovered.
class SMenuDisplay : public VSTGUI::CParamDisplay
{
  public:
    explicit SMenuDisplay(const VSTGUI::CRect& size);
    void setHoverColor(const VSTGUI::CColor& color);
    std::size_t getNbEntries() const { return items_.size(); }

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseEntered(VSTGUI::CPoint& where,
                                             const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseExited(VSTGUI::CPoint& where,
                                            const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where,
                                          const VSTGUI::CButtonState& buttons) override;

  protected:
    class MenuListener;
    ~SMenuDisplay() override;
    /// The chosen entry's index (checked against the entries).
    virtual void choose(std::size_t index) = 0;
    std::vector<VSTGUI::SharedPointer<VSTGUI::CMenuItem>> items_;

  private:
    VSTGUI::CColor hoverColor_{VSTGUI::kWhiteCColor};
    bool hovered_{false};
    VSTGUI::SharedPointer<MenuListener> menuListener_;
};

class SActionMenu : public SMenuDisplay
{
  public:
    SActionMenu(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener);

    void setTitle(std::string title);
    const std::string& getTitle() const { return title_; }
    VSTGUI::CMenuItem* addEntry(const std::string& title, int32_t tag, int32_t index = -1,
                                int32_t flags = 0);
    VSTGUI::CMenuItem* addSeparator(int32_t index = -1);

  private:
    void choose(std::size_t index) override;
    std::string title_;
    std::vector<int32_t> tags_;
};

class SValueMenu : public SMenuDisplay
{
  public:
    SValueMenu(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag);

    VSTGUI::CMenuItem* addEntry(const std::string& title, float value, int32_t index = -1,
                                int32_t flags = 0);
    VSTGUI::CMenuItem* addSeparator(int32_t index = -1);
    bool onWheel(const VSTGUI::CPoint& where, const VSTGUI::CMouseWheelAxis& axis,
                 const float& distance, const VSTGUI::CButtonState& buttons) override;

  private:
    void choose(std::size_t index) override;
    std::vector<float> values_;
};

class SStyledKnob : public VSTGUI::CKnobBase
{
  public:
    using ValueToString = std::function<bool(float value, std::string& text)>;
    SStyledKnob(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag);

    void setActiveTrackColor(const VSTGUI::CColor& color);
    void setInactiveTrackColor(const VSTGUI::CColor& color);
    void setPointerColor(const VSTGUI::CColor& color);
    void setBodyColor(const VSTGUI::CColor& color);
    void setFont(VSTGUI::CFontDesc* font);
    void setFontColor(const VSTGUI::CColor& color);
    void setValueToString(ValueToString f);
    void setHideValueText(bool hide);
    bool isValueTextHidden() const { return valueTextHidden_; }
    /// The text drawn in the knob's middle now; empty when it shows none.
    std::string valueText() const;
    VSTGUI::CFontDesc* getFont() const { return font_; }
    /// Takes the four colours, the font and the font colour of another knob.
    void copyStyleFrom(const SStyledKnob& other);
    const VSTGUI::CColor& getActiveTrackColor() const { return activeTrackColor_; }

    void draw(VSTGUI::CDrawContext* context) override;

  private:
    VSTGUI::CColor activeTrackColor_{VSTGUI::kWhiteCColor};
    VSTGUI::CColor inactiveTrackColor_{VSTGUI::kWhiteCColor};
    VSTGUI::CColor pointerColor_{VSTGUI::kWhiteCColor};
    VSTGUI::CColor bodyColor_{VSTGUI::kTransparentCColor};
    bool valueTextHidden_{false};
    VSTGUI::SharedPointer<VSTGUI::CFontDesc> font_{VSTGUI::kNormalFont};
    VSTGUI::CColor fontColor_{VSTGUI::kBlackCColor};
    ValueToString valueToString_;
};

class STextEdit : public VSTGUI::CTextEdit
{
  public:
    using ValueToString = std::function<bool(float value, std::string& text)>;
    using VSTGUI::CTextEdit::CTextEdit;
    void onKeyboardEvent(VSTGUI::KeyboardEvent& event) override;
    /// The text the value shows as; with one set, the text follows every value and a typed text
    /// shows as the value it gave (or the value kept when it did not read).
    void setValueToString(ValueToString f);
    void setValue(float value) override;
    void setText(const std::string& text) override;
    /// While no text is being typed, each wheel notch steps the value by the wheel increment
    /// (of the normalized range), as one edit.
    bool onWheel(const VSTGUI::CPoint& where, const VSTGUI::CMouseWheelAxis& axis,
                 const float& distance, const VSTGUI::CButtonState& buttons) override;

  private:
    void showValue();
    ValueToString format_;
};

class STextButton : public VSTGUI::CTextButton
{
  public:
    STextButton(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag,
                const std::string& title);
    void setHighlightColor(const VSTGUI::CColor& color);
    void setInactiveColor(const VSTGUI::CColor& color);
    void setHighlighted(bool state);
    void setInactive(bool state);
    bool isInactive() const { return inactive_; }
    bool isHovered() const { return hovered_; }

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseEntered(VSTGUI::CPoint& where,
                                             const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseExited(VSTGUI::CPoint& where,
                                            const VSTGUI::CButtonState& buttons) override;

    std::function<void()> onHoverEnter;
    std::function<void()> onHoverLeave;

  private:
    VSTGUI::CColor highlightColor_{VSTGUI::kWhiteCColor};
    VSTGUI::CColor inactiveColor_{VSTGUI::kWhiteCColor};
    bool hovered_{false}, highlighted_{false}, inactive_{false};
};

class SHoverButton : public VSTGUI::CKickButton
{
  public:
    using VSTGUI::CKickButton::CKickButton;
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseEntered(VSTGUI::CPoint& where,
                                             const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseExited(VSTGUI::CPoint& where,
                                            const VSTGUI::CButtonState& buttons) override;

    std::function<void()> onHoverEnter;
    std::function<void()> onHoverLeave;

  private:
    bool hovered_{false};
};

class SBoxContainer : public VSTGUI::CViewContainer
{
  public:
    explicit SBoxContainer(const VSTGUI::CRect& size);
    void setCornerRadius(double radius);
    void setBackgroundColor(const VSTGUI::CColor& color) override;
    VSTGUI::CColor getBackgroundColor() const override { return color_; }
    void drawRect(VSTGUI::CDrawContext* context, const VSTGUI::CRect& updateRect) override;

  private:
    double radius_{0};
    VSTGUI::CColor color_{VSTGUI::kWhiteCColor};
};

class CFilledRect : public VSTGUI::CView
{
  public:
    using VSTGUI::CView::CView;
    void setColor(const VSTGUI::CColor& color);
    void setRadius(double radius);
    void draw(VSTGUI::CDrawContext* context) override;

  private:
    double radius_{0};
    VSTGUI::CColor color_{VSTGUI::kWhiteCColor};
};

class SLevelMeter : public VSTGUI::CView
{
  public:
    using VSTGUI::CView::CView;
    ~SLevelMeter() override;
    void setValue(float level);
    float getValue() const { return level_; }
    void setFrameColor(const VSTGUI::CColor& color);
    void setNormalFillColor(const VSTGUI::CColor& color);
    void setHotFillColor(const VSTGUI::CColor& color);
    void setBackgroundColor(const VSTGUI::CColor& color);
    void setCornerRadius(double radius);
    /// The filled part of the bar, 0..1, for a level.
    float fraction() const;
    /// The bar's colour at the level now.
    VSTGUI::CColor barColor() const;
    bool isRedrawPending() const { return redrawPending_; }

    void draw(VSTGUI::CDrawContext* context) override;

  private:
    float level_{0};
    float hotThreshold_{0.5f};
    float minDb_{-40}, maxDb_{0};
    VSTGUI::CColor frameColor_{VSTGUI::kWhiteCColor}, normalFill_{VSTGUI::kWhiteCColor},
        hotFill_{VSTGUI::kWhiteCColor}, background_{VSTGUI::kWhiteCColor};
    double radius_{5.0};
    VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer> redrawTimer_;
    bool redrawPending_{false};
};

class SFileDropTarget : public VSTGUI::IDropTarget
{
  public:
    void setFileDropFunction(std::function<void(const std::string&)> f) { onDrop_ = std::move(f); }
    VSTGUI::DragOperation onDragEnter(VSTGUI::IDataPackage* data,
                                      const VSTGUI::CPoint& where) override;
    VSTGUI::DragOperation onDragMove(VSTGUI::IDataPackage* data,
                                     const VSTGUI::CPoint& where) override;
    void onDragLeave(VSTGUI::IDataPackage* data, const VSTGUI::CPoint& where) override;
    bool onDrop(VSTGUI::IDataPackage* data, const VSTGUI::CPoint& where) override;

  private:
    VSTGUI::DragOperation operation_{VSTGUI::DragOperation::None};
    std::function<void(const std::string&)> onDrop_;
};

class SFrameDisabler : public VSTGUI::CBaseObject
{
  public:
    explicit SFrameDisabler(VSTGUI::CFrame* frame);
    ~SFrameDisabler() override;
    void disable();
    void enable();
    bool isInputEnabled() const;

  private:
    class KeyAndMouseHook;
    VSTGUI::CFrame* frame_;
    VSTGUI::SharedPointer<KeyAndMouseHook> hook_;
    VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer> timer_;
};

struct HcyColor
{
    float h{0}, c{0}, y{0}, a{1};
    VSTGUI::CColor toColor() const;
};
} // namespace tamsel
