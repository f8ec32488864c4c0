/*
 * nxa::jucegui::components::ToggleButton: the two-state button over a discrete source (style
 * class "togglebutton"), drawn as a text button, a value display, a coloured block or glyphs. It
 * flips on release, wherever the pointer is; the press and release are one edit bracket.
 *
 * ToggleButtonRadioGroup: one toggle per value of a source, exactly one of them on; each edits
 * the shared source through a `subordinateDiscrete`.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <memory>
#include <vector>

#include "nxa/jucegui/components/DiscreteParamEditor.h"
#include "nxa/jucegui/components/GlyphPainter.h"
#include "nxa/jucegui/components/TooltipHost.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
struct ToggleButton : public DiscreteParamEditor,
                      public style::ComponentStyleConsumer,
                      public style::SettingsConsumer
{
    enum DrawMode
    {
        LABELED = 0,
        VALUE_TEXT = 1,
        FILLED = 2,
        GLYPH = 3,
        GLYPH_WITH_BODY = 4,
        DUAL_GLYPH = 5
    };

    ToggleButton() : style::ComponentStyleConsumer("togglebutton")
    {
        explainOnIdleHover(*this, [this] { return explanation(); });
    }
    /// The toggle's tooltip: `tooltip` when set; else for a glyph toggle its accessible title,
    /// else its glyph's name; else empty (no tooltip) for the modes that show text.
    std::string explanation() const;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    juce::AccessibilityRole accessibilityRole() const override
    {
        return juce::AccessibilityRole::toggleButton;
    }

    DrawMode drawMode{LABELED};
    bool drawBody{true};
    GlyphPainter::GlyphType onGlyph{GlyphPainter::SMALL_POWER_LIGHT};
    GlyphPainter::GlyphType offGlyph{GlyphPainter::SMALL_POWER_LIGHT_OFF};
    bool isPressed{false};
    bool popupOnRightClick{false};
    std::string label;
    /// What the toggle does, in words, for its tooltip.
    std::string tooltip;

  private:
    void paintOnFace(juce::Graphics& g);
};

/// One value of a parent source as an on/off source: on while the parent holds that value.
struct subordinateDiscrete : public data::Discrete
{
    subordinateDiscrete(data::Discrete* p, int i) : parent(p), index(i) { jogWrapsAtEnd = true; }
    ~subordinateDiscrete() override = default;
    std::string getLabel() const override;
    int getValue() const override;
    void setValueFromGUI(const int& v) override;
    void setValueFromModel(const int&) override {}

    data::Discrete* parent;
    int index;
};

struct ToggleButtonRadioGroup : public juce::Component,
                                public style::SettingsConsumer,
                                public EditableComponentBase<ToggleButtonRadioGroup>,
                                public data::WithDataListener<data::Discrete>::DataListener
{
    ToggleButtonRadioGroup() = default;
    ~ToggleButtonRadioGroup() override;

    void setSource(data::Discrete* s);
    void dataChanged() override;
    void sourceVanished(data::Discrete* s) override;
    void resized() override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override;

    data::Discrete* data{nullptr};
    WheelStepper wheelAccumulator;
    std::vector<std::unique_ptr<ToggleButton>> buttons;
    std::vector<std::unique_ptr<subordinateDiscrete>> sources;

  private:
    void dropButtons();
};
} // namespace nxa::jucegui::components
