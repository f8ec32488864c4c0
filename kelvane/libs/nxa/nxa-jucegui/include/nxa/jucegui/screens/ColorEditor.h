/*
 * nxa::jucegui::screens::ColorEditor: a titled panel ("Color Editor") listing named colours, one
 * row each: a swatch, the name, and the colour as hexadecimal text that can be typed over.
 * Clicking a swatch opens JUCE's colour picker in a call-out box beside it. Every change is
 * reported at once through `onColorChanged` (then `onChange`); there is no undo, OK or Cancel.
 *
 * The picker and its call-out box take the panel's style sheet through `PickerLookAndFeel`.
 * JUCE owns the call-out box; the panel only holds a weak reference to the picker.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/ListView.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/TabbedComponent.h"
#include "nxa/jucegui/screens/KeyBindingEditor.h"

namespace nxa::jucegui::screens
{
struct ColorEditor : public components::NamedPanel, public juce::ChangeListener
{
    using Entry = std::pair<std::string, juce::Colour>;

    struct PickerLookAndFeel : juce::LookAndFeel_V4
    {
        void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height,
                              float sliderPos, float minSliderPos, float maxSliderPos,
                              juce::Slider::SliderStyle style, juce::Slider& slider) override;
        void drawCallOutBoxBackground(juce::CallOutBox& box, juce::Graphics& g,
                                      const juce::Path& path, juce::Image& cachedImage) override;

        juce::Colour calloutBackground, calloutOutline;
    };

    struct RowComponent : juce::Component
    {
        explicit RowComponent(ColorEditor& editor);
        ~RowComponent() override;
        void setIndex(int i);
        void commitText();
        /// Where the swatch is drawn; no height under 7 pixels.
        juce::Rectangle<int> swatch() const;

        void mouseMove(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void parentHierarchyChanged() override;
        void paint(juce::Graphics& g) override;
        void resized() override;

        ColorEditor& editor;
        int index{-1};
        bool isSwatchHovered{false};
        std::unique_ptr<components::Label> nameLabel;
        std::unique_ptr<components::TextEditor> valueEditor;
    };

    ColorEditor(std::vector<Entry> entries,
                std::function<void(const std::string&, const juce::Colour&)> onColorChanged,
                bool showAlpha);
    ~ColorEditor() override;

    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    /// Opens the picker for an entry in a call-out box pointing at `screenArea`.
    void showPicker(int index, juce::Rectangle<int> screenArea);
    std::string formatColor(const juce::Colour& c) const
    {
        return screens::formatColor(c, showAlpha);
    }
    std::optional<juce::Colour> parseColor(const std::string& text) const
    {
        return screens::parseColor(text, showAlpha);
    }
    void stylePicker();
    /// The open picker (a `juce::ColourSelector`), or none.
    juce::Component* openPicker() const { return picker.getComponent(); }

    std::vector<Entry> entries;
    std::function<void()> onChange;
    std::function<void(const std::string&, const juce::Colour&)> onColorChanged;
    bool showAlpha;
    std::unique_ptr<components::ListView> listView;
    int pickerIndex{-1};
    juce::Component::SafePointer<juce::Component> picker;
    std::unique_ptr<PickerLookAndFeel> pickerLookAndFeel;

  private:
    void setupListView();
    /// Stores an entry's new colour and tells the owner.
    void apply(int index, const juce::Colour& c);
};
} // namespace nxa::jucegui::screens
