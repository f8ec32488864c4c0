/*
 * klvn::ui::app::browser_ui::BrowserPane: the editor's sample browser panel. A source selector
 * above the devices pane (the list of locations over the chosen location's file list), a search
 * pane that stays hidden, and the footer's place at the bottom. Each screen owns one; the three
 * show the same locations, read again from the engine's browser on each browser-data message.
 *
 * The editor reaches the pane through `BrowserPaneHost`: its send path and UI-state copies, the
 * user defaults, the engine browser's location list, the folder reveal and the directory chooser
 * (seams that tests replace). Decisions live in BrowserPaneModel.h.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "nxa/jucegui/components/ListView.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/ToggleButton.h"

#include "BrowserPaneModel.h"

namespace klvn::ui::app::browser_ui
{
/// What the pane asks of the editor.
struct BrowserPaneHost
{
    virtual ~BrowserPaneHost() = default;
    virtual EditorSends& sendPath() = 0;
    virtual EngineCopies& uiState() = 0;
    virtual infrastructure::DefaultsProvider* userDefaults() = 0;
    /// The engine browser's locations: roots, then "User Patches", then the stored ones.
    virtual std::vector<LocationEntry> listBrowserLocations() = 0;
    virtual void revealFolder(const std::filesystem::path& folder) = 0;
    /// Opens the "Add Location" directory chooser; `done` gets the chosen paths (none when
    /// cancelled) unless the chooser was replaced first.
    virtual void chooseDirectory(std::function<void(std::vector<std::filesystem::path>)> done) = 0;
    /// A colour of the active colour map by name ("bg_3", "generic_content_high", ...).
    virtual juce::Colour themeColour(const std::string& name) = 0;
    /// Shows a menu asynchronously; `chosen` gets the item id (0 when dismissed).
    virtual void showMenu(juce::PopupMenu menu, std::function<void(int)> chosen) = 0;
};

/// The file list's place until it lists: the location it is rooted at and the directory shown.
struct DriveFSArea : juce::Component
{
    void showLocation(const std::filesystem::path& path);
    void showDirectoryWithin(const std::vector<LocationEntry>& locations,
                             const std::filesystem::path& path);
    std::filesystem::path rootPath, currentPath;
    int rebuilds{0};
};

struct BrowserPane;

struct DriveArea : juce::Component
{
    struct DriveAreaRow : juce::Component
    {
        explicit DriveAreaRow(DriveArea& area) : driveArea(area) {}
        void mouseEnter(const juce::MouseEvent&) override;
        void mouseExit(const juce::MouseEvent&) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;
        /// A press: the popup button opens the menu, any other shows the location.
        void press(bool popupButton);
        void showPopup();

        DriveArea& driveArea;
        int index{0};
        bool isSelected{false}, isHovered{false};
    };

    explicit DriveArea(BrowserPane& pane);
    void paint(juce::Graphics& g) override;
    void resized() override;

    BrowserPane& pane;
    std::unique_ptr<nxa::jucegui::components::ListView> listView;
    int source{0};
};

struct DevicesPane : juce::Component
{
    explicit DevicesPane(BrowserPane& pane);
    void resized() override;

    BrowserPane& pane;
    std::unique_ptr<DriveArea> driveArea;
    std::unique_ptr<DriveFSArea> fileList;
    std::unique_ptr<nxa::jucegui::components::NamedPanelDivider> divider;
};

struct TempPane : juce::Component
{
    explicit TempPane(std::string n) : name(std::move(n)) {}
    void paint(juce::Graphics& g) override;
    std::string name;
};

struct SearchPane : TempPane
{
    SearchPane() : TempPane("Search") {}
};

struct BrowserPane : nxa::jucegui::components::NamedPanel
{
    explicit BrowserPane(BrowserPaneHost& host);
    ~BrowserPane() override;
    void resized() override;

    void setSource(int source, bool store);
    void refreshLocations();
    void showWorkerStatus(int scan, int write);
    void restorePath(const std::string& text);

    BrowserPaneHost& host;
    BrowserPaneModel model;
    std::unique_ptr<nxa::jucegui::components::ToggleButtonRadioGroup> sourceSelector;
    std::unique_ptr<sfData> sourceData;
    std::unique_ptr<DevicesPane> devicesPane;
    std::unique_ptr<SearchPane> searchPane;
    /// The footer's strip; its controls come with the footer.
    std::unique_ptr<juce::Component> footer;
    std::shared_ptr<bool> alive{std::make_shared<bool>(true)};
};
} // namespace klvn::ui::app::browser_ui
