/*
 * nxa::jucegui::style::LookAndFeelManager: the editor's one look-and-feel, for JUCE's own
 * components: popup menus take their colours and font from the sheet's "popupmenu" class and
 * tab decorations are invisible. Until a sheet is applied menus use an 18-point "Comic Sans MS",
 * which shows on screen where a sheet is missing.
 *
 * The manager installs the look-and-feel on its component and takes it off again when it goes,
 * so the component never holds a look-and-feel that is gone.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "nxa/jucegui/style/StyleSheet.h"

namespace nxa::jucegui::style
{
struct LookAndFeelManager
{
    struct NXAJGLookAndFeel : juce::LookAndFeel_V4
    {
        NXAJGLookAndFeel();
        void setStyle(const std::shared_ptr<StyleSheet>& sheet);
        void drawPopupMenuBackgroundWithOptions(juce::Graphics& g, int width, int height,
                                                const juce::PopupMenu::Options& options) override;
        juce::Font getPopupMenuFont() override { return popupMenuFont; }

        juce::Font popupMenuFont;
    };

    explicit LookAndFeelManager(juce::Component& c);
    ~LookAndFeelManager();
    LookAndFeelManager(const LookAndFeelManager&) = delete;
    LookAndFeelManager& operator=(const LookAndFeelManager&) = delete;

    std::shared_ptr<NXAJGLookAndFeel> lookAndFeel;

  private:
    juce::Component::SafePointer<juce::Component> component;
};
} // namespace nxa::jucegui::style
