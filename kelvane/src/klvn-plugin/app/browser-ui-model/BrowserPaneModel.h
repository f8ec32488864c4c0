/*
 * klvn::ui::app::browser_ui: the browser pane's decisions without a toolkit.
 *
 * `BrowserPaneModel` is the state that a pane's location list, file list and footer share: the
 * locations as the engine's browser lists them (every root before every favourite), the chosen
 * source, the file row last selected, the preview settings and the workers' backlog shown in the
 * header. The free functions are the location list's row arithmetic, the row's click and menu
 * decisions and the two messages the pane sends; the components (BrowserPane.h) call them.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nxa/jucegui/data/Discrete.h"

#include "editor-responses/MenuModel.h"
#include "editor-responses/Rect.h"

namespace klvn::infrastructure
{
class DefaultsProvider;
}

namespace klvn::ui::app
{
class EditorSends;
struct EngineCopies;
} // namespace klvn::ui::app

namespace klvn::ui::app::browser_ui
{
/// One location as the engine's browser lists it.
struct LocationEntry
{
    std::uint8_t isFavorite{0}; // 0 an operating-system root, 1 a favourite
    std::string name;
    std::filesystem::path path;
    bool operator==(const LocationEntry&) const = default;
};

/// Sources: 0 every location, 1 the roots, 2 the favourites.
inline constexpr int sourceAll{0}, sourceRoots{1}, sourceFavorites{2};

/// "ALL", "OS", "FAVS"; none for any other value.
std::optional<std::string> sourceText(int source);

/// The number of locations before the first favourite.
std::size_t leadingRoots(const std::vector<LocationEntry>& locations);
/// Rows the location list shows under the source (none for a source outside 0..2).
std::uint32_t locationRowCount(const std::vector<LocationEntry>& locations, int source);
/// The index into `locations` of the row shown at `position` under the source.
int locationIndexForRow(const std::vector<LocationEntry>& locations, int source,
                        std::uint32_t position);
/// The shown position of the location at `index` under the source.
int rowForLocationIndex(const std::vector<LocationEntry>& locations, int source, int index);

/// The header text for a backlog pair: "BROWSER" when both are 0, else "BROWSER (scan; write)".
std::string backlogHeaderText(int scanBacklog, int writeBacklog);

/// What a press on a location row does.
struct RowPress
{
    enum class Action
    {
        None,
        ShowPopup,
        ShowLocation
    } action{Action::None};
    std::filesystem::path path; // ShowLocation: the location to root the file list at
    int selectRow{-1};          // ShowLocation: the shown position to select alone
};
RowPress decideRowPress(const std::vector<LocationEntry>& locations, int source, int index,
                        bool popupButton);

/// What a choice of a location row's context menu does; its ids are the menu's result ids.
enum class LocationMenuId
{
    None,
    RemoveFavorite,
    Reveal,
    AddFavorite
};
/// A location row's context menu, built anew for each click.
std::vector<MenuItem<LocationMenuId>> locationMenu(const LocationEntry& entry);
/// The folder the Reveal item shows: the location when it is an existing directory, else its
/// parent (also when its status cannot be read).
std::filesystem::path revealFolderFor(const std::filesystem::path& location);

/// The location under which a directory is shown: among the locations whose path is an
/// element-wise prefix of `path`, the one with the most elements (the later one on a tie).
std::optional<std::size_t> containingLocation(const std::vector<LocationEntry>& locations,
                                              const std::filesystem::path& path);

/// The directory a stored "browser.path" text names, when it is an existing directory.
std::optional<std::filesystem::path> restorableDirectory(const std::string& storedText);

/// Message 105 with the location's path as UTF-8 text.
void sendRemoveLocation(EditorSends& sends, const std::filesystem::path& path);
/// Message 102 [path, false] when exactly one directory was chosen; nothing otherwise.
bool sendAddLocation(EditorSends& sends, const std::vector<std::filesystem::path>& chosen);

/// The pane's children inside its panel's content area.
struct PaneLayout
{
    RectI selector, devices, footer; // the search pane takes the devices pane's place
};
PaneLayout paneLayout(const RectI& content);
/// The devices pane's children on its own bounds.
struct DevicesLayout
{
    RectI driveArea, divider, fileList;
};
DevicesLayout devicesLayout(const RectI& bounds);

/// A location row's colours by theme colour name; an empty background is fully transparent.
struct RowColours
{
    std::string background, text;
    bool operator==(const RowColours&) const = default;
};
RowColours locationRowColours(bool isSelected, bool isHovered);

/// The state a pane's parts share.
struct BrowserPaneModel
{
    /// Reads the preview settings from the user defaults (none: their defaults).
    explicit BrowserPaneModel(infrastructure::DefaultsProvider* defaults);

    /// Takes a backlog pair of message 34 (-1 keeps that half) and renames the panel.
    void showWorkerStatus(int scan, int write);
    /// Sets the source; when `store`, stores "browser.source" through the editor's send path.
    void setSource(int value, bool store, EditorSends* sends, EngineCopies* copies);
    /// Replaces the locations whole.
    void setLocations(std::vector<LocationEntry> list) { locations = std::move(list); }

    std::string panelName{"Browser"};
    int scanBacklog{0}, writeBacklog{0};
    std::vector<LocationEntry> locations;
    int source{sourceAll};
    int selectedFileRow{-1};
    float previewAmplitude{1.0f};
    bool autoPreview{true};
    bool autoLoad{false};
};

/// The source selector's data: the pane's source, 0..2, jogging round at both ends. A choice
/// made in the selector goes to `chooseSource` (the pane stores it); the model sets nothing.
struct sfData : nxa::jucegui::data::Discrete
{
    sfData(const BrowserPaneModel* pane, std::function<void(int)> chooseSource);

    std::string getLabel() const override { return "Function"; }
    int getValue() const override { return pane ? pane->source : 0; }
    int getMin() const override { return 0; }
    int getMax() const override { return 2; }
    void setValueFromGUI(const int& v) override;
    void setValueFromModel(const int&) override {}
    std::string valueToString(int v) const override { return getValueAsStringFor(v); }
    /// "ALL", "OS", "FAVS"; for another value (or with no pane) a warning and "-error-".
    std::string getValueAsStringFor(int v) const;

    const BrowserPaneModel* pane;
    std::function<void(int)> chooseSource;
};
} // namespace klvn::ui::app::browser_ui
