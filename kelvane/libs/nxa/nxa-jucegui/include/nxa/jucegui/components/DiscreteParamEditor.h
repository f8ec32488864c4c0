/*
 * nxa::jucegui::components::DiscreteParamEditor: the base of every widget that edits a
 * `data::Discrete` source. It owns the look-independent behaviour: hover tracking, the wheel as a
 * jog, keyboard editing, the default value menu and the accessibility handler with its value
 * interface. Derived widgets paint and handle the mouse buttons.
 *
 * Every user change (wheel event, key, accessibility set, menu item) lies in one
 * `onBeginEdit`/`onEndEdit` bracket; a change from the model brackets nothing.
 *
 * Threads: the message thread only.
 */
#pragma once

#include "nxa/jucegui/accessibility/KeyboardEdits.h"
#include "nxa/jucegui/components/EditableComponentBase.h"
#include "nxa/jucegui/components/WheelSteps.h"
#include "nxa/jucegui/data/Discrete.h"

namespace nxa::jucegui::components
{
struct DiscreteParamEditor : public juce::Component,
                             public EditableComponentBase<DiscreteParamEditor>,
                             public data::WithDataListener<data::Discrete>::DataListener,
                             public accessibility::AccessibilityConfiguration,
                             public accessibility::IssueIDIfMissingMarker
{
    DiscreteParamEditor();
    ~DiscreteParamEditor() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override;
    bool keyPressed(const juce::KeyPress& key) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    virtual void attachDataSource(data::Discrete* s);
    virtual void showPopup(const juce::ModifierKeys& m);
    virtual void openTypeIn() {}
    virtual juce::AccessibilityRole accessibilityRole() const
    {
        return juce::AccessibilityRole::slider;
    }

    void dataChanged() override { repaint(); }
    void sourceVanished(data::Discrete*) override;

    void notifyAccessibilityValueChanged();
    /// A user edit of the value: bracketed, set from the editor, announced and repainted.
    void setValueFromUser(int v);

    data::Discrete* source{nullptr};
    bool wheelUpIncreases{false};
    bool forwardWheelToParent{false};
    WheelStepper wheelRemainder;
    float hoverX{0.f}, hoverY{0.f};
};

/// The popup menu of a discrete source's values, and stepping in the menu's order.
struct DiscreteParamMenuBuilder
{
    enum Mode
    {
        LINEAR = 0,
        GROUP_LIST = 1
    };
    struct Entry
    {
        int value{0};
        std::string groupName;
    };

    int mode{LINEAR};
    data::Discrete* source{nullptr};
    std::function<juce::PopupMenu::Options()> makeMenuOptions;
    std::vector<Entry> groupList;

    /// The menu as `showMenu` shows it.
    juce::PopupMenu buildMenu(DiscreteParamEditor* target);
    void showMenu(DiscreteParamEditor* target);
    void populateLinearMenu(juce::PopupMenu& m, DiscreteParamEditor* target);
    void populateGroupListMenu(juce::PopupMenu& m, DiscreteParamEditor* target);
    int jog(int value, int direction) const;
};

struct HasDiscreteParamMenuBuilder
{
    std::unique_ptr<DiscreteParamMenuBuilder> popupMenuBuilder;
};
} // namespace nxa::jucegui::components
