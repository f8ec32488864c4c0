/*
 * nxa::jucegui::components::NameJogLabel: a name the user renames in place, after an optional
 * dimmed prefix, with small up and down arrows that step to the previous or next item while
 * `showJog` is set (style class "menubutton"). Return commits a changed, non-empty name; Escape
 * or a loss of focus keeps the old one.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
struct NameJogLabel : public juce::Component,
                      public style::ComponentStyleConsumer,
                      public style::SettingsConsumer,
                      public juce::TextEditor::Listener
{
    NameJogLabel();
    ~NameJogLabel() override;

    void setPrefix(const std::string& p);
    void setLabel(const std::string& n);
    void setShowJog(bool b);
    int prefixWidth();
    juce::Rectangle<int> nameField();
    /// -1 on the up arrow, +1 on the down arrow, 0 elsewhere or while the arrows are off.
    int arrowAt(juce::Point<int> p) const;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override { mouseMove(e); }
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override { stopEditing(); }
    void textEditorFocusLost(juce::TextEditor&) override { stopEditing(); }

    std::function<void(const std::string&)> onNameChanged;
    std::function<void(int)> onJog;
    std::function<void()> onPopupClick;
    std::function<void()> onNameClick;
    std::string prefix;
    std::string name;
    bool showJog{false};
    int hoveredArrow{0};
    std::unique_ptr<juce::TextEditor> editor;

  private:
    void startEditing();
    void stopEditing();
};
} // namespace nxa::jucegui::components
