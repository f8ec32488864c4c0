/*
 * nxa::jucegui::components::NamedPanel: the titled box around a pane (style class "namedpanel"):
 * a rounded body, a 20-pixel header with the name or a row of tabs, optionally a power toggle
 * on the left, a three-dot menu button on the right, a label menu and small header extras. It
 * owns one content component, placed below the header. Without a sheet it paints red.
 *
 * NamedPanelDivider: the line between panels or sections (style class "namedpaneldivider").
 *
 * Threads: the message thread only.
 */
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "nxa/jucegui/components/ToggleButton.h"
#include "nxa/jucegui/components/WheelSteps.h"
#include "nxa/jucegui/style/StyledComponent.h"

namespace nxa::jucegui::components
{
struct NamedPanel : public juce::Component,
                    public style::ComponentStyleConsumer,
                    public style::SettingsConsumer
{
    explicit NamedPanel(const std::string& name);
    ~NamedPanel() override;

    void setName(const juce::String& n) override;
    juce::Rectangle<int> getContentArea() const;
    void setContentAreaComponent(std::unique_ptr<juce::Component> c);
    void setTogglable(bool b);
    void setToggleDataSource(data::Discrete* d);
    void addHeaderExtraComponent(std::unique_ptr<juce::Component> c, int width = -1);
    void selectTab(int i);
    void resetTabState();
    void resizeHeaderComponents();

    void resized() override;
    void paint(juce::Graphics& g) override;
    virtual void paintHeader(juce::Graphics& g);
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override;
    void onStyleChanged() override { resetTabState(); }

    /// The centre of the three-dot button's middle dot.
    float hamburgerCentreX() const;

    std::string name;
    bool isAccented{false};
    bool centeredHeader{false};
    bool selectable{false}, selected{false};
    bool isTogglable{false};
    std::unique_ptr<ToggleButton> toggleButton;
    bool isTabbed{false};
    std::vector<std::string> tabNames;
    std::size_t selectedTab{0};
    std::function<void(int)> onTabSelected;
    std::vector<juce::Rectangle<int>> tabPositions;
    juce::Rectangle<int> totalTabArea;
    bool hasHamburger{false};
    std::function<void()> onHamburger;
    bool hasLabelMenu{false};
    std::function<void()> onLabelMenu;
    std::optional<juce::MouseCursor> headerMouseCursor;
    std::vector<std::pair<std::unique_ptr<juce::Component>, int>> headerExtraComponents;
    std::unique_ptr<juce::Component> contentAreaComp;

  private:
    int labelTextWidth(const juce::Font& f) const;
    /// The selected tab's label: the name in brackets, tight ones when the tabs lack room.
    juce::String selectedTabText(const std::string& name) const;
    bool compactTabs{false};
    void setHeaderCursorShown(bool shown);

    WheelStepper wheelAccumulator;
    bool isLabelMenuHovered{false};
    juce::Rectangle<int> labelMenuArea;
    bool isHeaderCursorShown{false};
    juce::Rectangle<int> headerArea;
};

struct NamedPanelDivider : public juce::Component,
                           public style::ComponentStyleConsumer,
                           public style::SettingsConsumer
{
    explicit NamedPanelDivider(bool horizontal)
        : style::ComponentStyleConsumer("namedpaneldivider"), isHorizontal(horizontal)
    {
    }
    void paint(juce::Graphics& g) override;

    bool isHorizontal;
    bool hasCentreGap{true};
};
} // namespace nxa::jucegui::components
