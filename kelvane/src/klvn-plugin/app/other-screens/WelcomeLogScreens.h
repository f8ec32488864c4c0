/*
 * klvn::ui::app::other_screens::WelcomeScreen: the greeting over the whole editor, shown once
 * after the editor opens until the user has dismissed it (the user default "welcomeScreenSeen"
 * then holds 4) and again from the main menu. A click on it or Escape dismisses it.
 *
 * klvn::ui::app::other_screens::LogScreen: the sampler's retained log, read afresh each time the
 * screen becomes visible, in a read-only monospace text area with "Close"; Escape closes it too.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor-services/HasEditor.h"

namespace klvn::ui::app::other_screens
{
/// The welcome screen's body text: five paragraphs.
extern const char* const welcomeBodyText;

struct WelcomeScreen : juce::Component, HasEditor
{
    explicit WelcomeScreen(const EditorRoles* editor);
    void visibilityChanged() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    /// Stores that the user has seen the welcome and hides the screen.
    void dismiss();
};

struct LogScreen : juce::Component, HasEditor
{
    explicit LogScreen(const EditorRoles* editor);
    void visibilityChanged() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

    std::unique_ptr<juce::TextEditor> textArea;
    std::unique_ptr<juce::TextButton> closeButton;
    juce::Font monoFont;
};
} // namespace klvn::ui::app::other_screens
