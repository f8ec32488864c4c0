/*
 * One MIDI controller as a box (name above, knob, controller number below, a value edit over the
 * knob on a double click, a right-click choice between the 0..127 and the two-decimal display),
 * and the scrolling grid of such boxes for every controller the instrument uses.
 * User-interface thread only.
 */
#pragma once

#include "editor/Widgets.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamsel
{
/// A number typed into a value edit: blanks around it and a leading "+" allowed; a number too
/// large for a float is an infinity of its sign. None for any other text.
std::optional<float> parseTypedNumber(const char* text);

class SKnobCCBox : public VSTGUI::CViewContainer, public VSTGUI::ViewListenerAdapter
{
  public:
    SKnobCCBox(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag);
    ~SKnobCCBox() override;

    void setNameLabelText(const char* text);
    void setCCLabelText(const char* text);
    void setNameLabelFont(VSTGUI::CFontDesc* font);
    void setCCLabelFont(VSTGUI::CFontDesc* font);
    void setNameLabelFontColor(const VSTGUI::CColor& color);
    void setNameLabelBackColor(const VSTGUI::CColor& color);
    void setValueEditFontColor(const VSTGUI::CColor& color);
    void setValueEditBackColor(const VSTGUI::CColor& color);
    void setCCLabelFontColor(const VSTGUI::CColor& color);
    void setCCLabelBackColor(const VSTGUI::CColor& color);
    void setShadingColor(const VSTGUI::CColor& color);
    void setKnobActiveTrackColor(const VSTGUI::CColor& color);
    void setKnobInactiveTrackColor(const VSTGUI::CColor& color);
    void setKnobPointerColor(const VSTGUI::CColor& color);
    void setKnobBodyColor(const VSTGUI::CColor& color);
    void setKnobFont(VSTGUI::CFontDesc* font);
    void setKnobFontColor(const VSTGUI::CColor& color);
    void setHighResolution(bool high);
    bool isHighResolution() const { return highResolution_; }
    void setValue(float value);
    float getValue() const;
    void setDefaultValue(float value);
    /// Copies fonts and colours (not the value edit's back colour) from another box.
    void copyStyleFrom(const SKnobCCBox& other);

    void updateLayout();
    void applyHue();

    SStyledKnob* knob() const { return knob_; }
    STextEdit* valueEdit() const { return valueEdit_; }
    VSTGUI::CTextLabel* nameLabel() const { return nameLabel_; }
    VSTGUI::CTextLabel* ccLabel() const { return ccLabel_; }
    CFilledRect* shading() const { return shading_; }
    VSTGUI::CMenuItem* resolutionItem() const { return menuItem_; }
    bool isEditing() const { return valueEdit_->isVisible(); }

    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where,
                                          const VSTGUI::CButtonState& buttons) override;
    void viewLostFocus(VSTGUI::CView* view) override;

  private:
    class MenuListener;
    VSTGUI::SharedPointer<VSTGUI::CTextLabel> nameLabel_;
    VSTGUI::SharedPointer<SStyledKnob> knob_;
    VSTGUI::SharedPointer<CFilledRect> shading_;
    VSTGUI::SharedPointer<STextEdit> valueEdit_;
    VSTGUI::SharedPointer<VSTGUI::CTextLabel> ccLabel_;
    VSTGUI::SharedPointer<VSTGUI::CMenuItem> menuItem_;
    VSTGUI::CColor shadingColor_{VSTGUI::kWhiteCColor};
    float hue_{0.35f};
    VSTGUI::SharedPointer<MenuListener> menuListener_;
    bool highResolution_{false};
};

class SControlsPanel : public VSTGUI::CScrollView, public VSTGUI::ViewListenerAdapter
{
  public:
    explicit SControlsPanel(const VSTGUI::CRect& size);
    ~SControlsPanel() override;

    std::function<void(uint32_t cc, float value)> onValueChange;
    std::function<void(uint32_t cc)> onBeginEdit;
    std::function<void(uint32_t cc)> onEndEdit;

    void setControlUsed(uint32_t cc, bool used);
    void setControlValue(uint32_t cc, float value);
    void setControlDefaultValue(uint32_t cc, float value);
    void setControlLabelText(uint32_t cc, const char* text);

    void setNameLabelFont(VSTGUI::CFontDesc* font);
    void setNameLabelFontColor(const VSTGUI::CColor& color);
    void setNameLabelBackColor(const VSTGUI::CColor& color);
    void setValueEditFontColor(const VSTGUI::CColor& color);
    void setCCLabelFont(VSTGUI::CFontDesc* font);
    void setCCLabelFontColor(const VSTGUI::CColor& color);
    void setCCLabelBackColor(const VSTGUI::CColor& color);
    void setShadingColor(const VSTGUI::CColor& color);
    void setKnobActiveTrackColor(const VSTGUI::CColor& color);
    void setKnobInactiveTrackColor(const VSTGUI::CColor& color);
    void setKnobPointerColor(const VSTGUI::CColor& color);
    void setKnobBodyColor(const VSTGUI::CColor& color);
    void setKnobFont(VSTGUI::CFontDesc* font);
    void setKnobFontColor(const VSTGUI::CColor& color);

    /// The box of a controller, or none when it has no slot.
    SKnobCCBox* box(uint32_t cc) const;
    void updateLayout();

  private:
    class SlotListener;
    struct Slot
    {
        bool used{false};
        VSTGUI::SharedPointer<SKnobCCBox> box;
    };
    Slot& getOrCreateSlot(uint32_t cc);
    void syncSlotStyle(uint32_t cc);
    void syncAllSlotStyles();
    template <typename F> void styleTemplate(F&& f);

    std::vector<std::unique_ptr<Slot>> slots_;
    std::unique_ptr<SlotListener> slotListener_;
    VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer> relayoutTimer_;
};
} // namespace tamsel
