/*
 * nxa::jucegui::components::TabbedComponent: JUCE's tab container (tabs at the top) in the
 * sheet's colours (style class "tabbedcomponent"): an 18-pixel tab row indented by 4, tabs with
 * curved upper corners, the page below, and an optional handler for right-clicks on a tab.
 *
 * TextEditor: JUCE's text entry in the sheet's colours and font (style class "texteditor"),
 * taken again whenever the sheet changes and when the editor is put under a styled parent (an
 * editor built after its theme was installed finds the theme then).
 *
 * Threads: the message thread only.
 */
#pragma once

#include <cstdint>
#include <functional>

#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
struct TabbedComponent : public juce::TabbedComponent, public style::ComponentStyleConsumer
{
    struct ButtonImpl : juce::TabBarButton
    {
        ButtonImpl(TabbedComponent& owner, const juce::String& name, int index);
        void mouseEnter(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;
        int getBestTabLength(int depth) override;

        TabbedComponent& owner;
        juce::String label;
        int index;
        bool hovered{false};
    };

    TabbedComponent();
    void paint(juce::Graphics& g) override;
    void resized() override;
    void currentTabChanged(int newIndex, const juce::String& name) override;
    juce::TabBarButton* createTabButton(const juce::String& name, int index) override;
    void onStyleChanged() override { resized(); }

    std::function<void(std::uint64_t)> onTabPopupMenu;
};

struct TextEditor : public juce::TextEditor,
                    public style::ComponentStyleConsumer,
                    public style::SettingsConsumer
{
    TextEditor();
    void onStyleChanged() override;
    void parentHierarchyChanged() override;
    void setAllText(const juce::String& t);
};
} // namespace nxa::jucegui::components
