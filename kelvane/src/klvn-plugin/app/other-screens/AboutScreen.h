/*
 * klvn::ui::app::other_screens::AboutScreen: the overlay that says what the product is and what
 * runs: the icon, name and maker line; the version, system, build, plug-in environment, host and
 * install path with a link that copies them; the open-source credits as links; eight icons that
 * open outside pages, each saying which in a tooltip when the pointer rests on it. A click
 * anywhere else closes it.
 *
 * The install path comes from the loaded module's path; when that cannot be found the "Path"
 * line reads "unknown" (the lookup's failure never leaves the screen).
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor-services/HasEditor.h"
#include "nxa/jucegui/components/WithIdleTimer.h"

namespace klvn::ui::app::other_screens
{
/// The install path shown for a module: its nearest ancestor folder that is a plug-in or
/// application bundle, else the module itself.
std::filesystem::path installPathFor(const std::filesystem::path& module);
/// The credits text as (URL, label) pairs: non-empty lines taken two by two.
std::vector<std::pair<std::string, std::string>> parseCredits(const std::string& text);

struct AboutLink : juce::Component, HasEditor
{
    AboutLink(const EditorRoles* editor, std::string url, std::string label);
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    std::string url;
    std::string label;
    bool isHovered{false};
    juce::Font font;
    /// Colour ids: while hovered, otherwise.
    std::array<std::uint32_t, 2> colours{5, 24};
    std::function<void()> onClick;
};

struct AboutScreen : juce::Component, HasEditor, nxa::jucegui::components::WithIdleTimer
{
    struct InfoLine
    {
        std::string label;
        std::string value;
    };
    using ModulePathLookup = std::function<std::filesystem::path()>;

    /// `modulePath` finds the loaded module (the plug-in's own by default); it may throw.
    explicit AboutScreen(const EditorRoles* editor, ModulePathLookup modulePath = {});

    void resetInfo();
    /// The text "Copy Version Info" puts on the clipboard.
    std::string infoText() const;
    /// What icon i opens, as its tooltip says.
    static std::string iconTooltip(std::size_t i);
    void copyInfo();

    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override { mouseMove(e); }
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    std::vector<InfoLine> info;
    std::unique_ptr<juce::Drawable> appIcon;
    std::unique_ptr<juce::Drawable> aboutIcons;
    std::unique_ptr<AboutLink> copyButton;
    std::array<juce::Rectangle<int>, 8> buttonRects;
    juce::Font titleFont, subtitleFont, infoFont;
    std::array<std::function<void()>, 8> buttonRectActions;
    juce::Point<float> mousePosition{-1.f, -1.f};
    /// The icon under the pointer, or -1.
    int hoveredIcon{-1};
    std::string creditsText;
    std::vector<std::pair<std::string, std::string>> credits;
    std::vector<std::unique_ptr<AboutLink>> creditLinks;
    ModulePathLookup modulePathLookup;
};
} // namespace klvn::ui::app::other_screens
