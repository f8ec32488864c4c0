/*
 * Turns the list of locations and a source number into row counts, row indices, colours, menus and
 * press decisions, and keeps the state behind them. A location is addressed in two ways, by its
 * index in the whole list and by its shown position, and the two conversion functions must stay
 * inverse to each other. Both rely on the roots preceding the favourites, an order that nothing
 * here establishes. Changes to the model notify no view, so the caller refreshes what it shows.
 */
#include "browser-ui-model/BrowserPaneModel.h"

#include <algorithm>
#include <system_error>
#include <tuple>

#include "editor-responses/EditorSends.h"
#include "infrastructure/DefaultsProvider.h"
#include "infrastructure/PathText.h"
#include "utils/Logging.h"

namespace klvn::ui::app::browser_ui
{
std::optional<std::string> sourceText(int source)
{
    switch (source)
    {
    case sourceAll:
        return "ALL";
    case sourceRoots:
        return "OS";
    case sourceFavorites:
        return "FAVS";
    default:
        return std::nullopt;
    }
}

// Without a favourite the search stops at the end, so the result is the size of the list.
std::size_t leadingRoots(const std::vector<LocationEntry>& locations)
{
    const auto firstFavorite = std::find_if(locations.begin(), locations.end(),
                                            [](const auto& l) { return l.isFavorite != 0; });
    return static_cast<std::size_t>(firstFavorite - locations.begin());
}

std::uint32_t locationRowCount(const std::vector<LocationEntry>& locations, int source)
{
    // Uses the same nonzero test as leadingRoots, so both agree on what a favourite is. Two roots
    // and three favourites give 5, 2 and 3 rows for sources 0, 1 and 2.
    const auto count = [&](bool favorite)
    {
        return std::count_if(locations.begin(), locations.end(),
                             [&](const auto& l) { return (l.isFavorite != 0) == favorite; });
    };
    switch (source)
    {
    case sourceAll:
        return static_cast<std::uint32_t>(locations.size());
    case sourceRoots:
        return static_cast<std::uint32_t>(count(false));
    case sourceFavorites:
        return static_cast<std::uint32_t>(count(true));
    default:
        return 0;
    }
}

// The position is not checked here; the caller keeps it below locationRowCount. With two roots,
// position 1 becomes index 3 under source 2 and stays 1 under sources 0 and 1.
int locationIndexForRow(const std::vector<LocationEntry>& locations, int source,
                        std::uint32_t position)
{
    // The favourites follow every root, so under "FAVS" the rows start after the roots.
    const auto offset = source >= sourceFavorites ? leadingRoots(locations) : 0;
    return static_cast<int>(position + offset);
}

// Inverse of locationIndexForRow: with two roots, index 3 is row 1 under source 2. A root has no
// row there, and its index comes out negative (index 0 gives -2).
int rowForLocationIndex(const std::vector<LocationEntry>& locations, int source, int index)
{
    const auto offset = source >= sourceFavorites ? leadingRoots(locations) : 0;
    return index - static_cast<int>(offset);
}

std::string backlogHeaderText(int scanBacklog, int writeBacklog)
{
    if (scanBacklog == 0 && writeBacklog == 0)
        return "BROWSER";
    return "BROWSER (" + std::to_string(scanBacklog) + "; " + std::to_string(writeBacklog) + ")";
}

// With y 0 and height 400 the devices pane spans 21 to 377 and the footer 379 to 398, which leaves
// 2 pixels below it. Under a height of 44 the devices pane gets height 0 instead of a negative
// one.
PaneLayout paneLayout(const RectI& c)
{
    // A 3-pixel gap under the selector and a 2-pixel gap above the footer.
    return {{c.x, c.y, c.w, 18},
            {c.x, c.y + 21, c.w, std::max(c.h - 44, 0)},
            {c.x, c.y + c.h - 21, c.w, 19}};
}

DevicesLayout devicesLayout(const RectI& b)
{
    // The file list starts at 170 + 8 = 178 and takes the rest, so a height of 300 leaves it 122.
    return {{b.x, b.y, b.w, 170},
            {b.x, b.y + 170, b.w, 8},
            {b.x, b.y + 178, b.w, std::max(b.h - 178, 0)}};
}

RowColours locationRowColours(bool isSelected, bool isHovered)
{
    // Selection is tested before hovering, so a selected row keeps its brighter text under the
    // mouse.
    if (isSelected)
        return {"bg_3", "generic_content_high"};
    if (isHovered)
        return {"bg_3", "generic_content_medium"};
    return {"", "generic_content_medium"};
}

RowPress decideRowPress(const std::vector<LocationEntry>& locations, int source, int index,
                        bool popupButton)
{
    // The negative test has to come before the cast, which would turn -1 into a huge unsigned
    // number. An index outside the list does nothing for either button.
    if (index < 0 || static_cast<std::size_t>(index) >= locations.size())
        return {};
    if (popupButton)
        return {RowPress::Action::ShowPopup, {}, -1};
    // The result holds its own copy of the path, so it stays valid if the locations are replaced
    // while the press is carried out.
    return {RowPress::Action::ShowLocation, locations[static_cast<std::size_t>(index)].path,
            rowForLocationIndex(locations, source, index)};
}

std::vector<MenuItem<LocationMenuId>> locationMenu(const LocationEntry& entry)
{
    using Item = MenuItem<LocationMenuId>;
    return {
        Item::sectionHeader(entry.name),
        Item::separator(),
        Item::item("Remove '" + entry.name + "' from Favorites", LocationMenuId::RemoveFavorite),
        Item::item("Reveal '" + entry.name + "'...", LocationMenuId::Reveal),
        Item::separator(),
        Item::item("Add Favorite...", LocationMenuId::AddFavorite)};
}

std::filesystem::path revealFolderFor(const std::filesystem::path& location)
{
    // With an error code the status query returns false on failure instead of throwing, which
    // leads to the parent folder.
    std::error_code ec;
    if (std::filesystem::is_directory(location, ec))
        return location;
    return location.parent_path();
}

std::optional<std::size_t> containingLocation(const std::vector<LocationEntry>& locations,
                                              const std::filesystem::path& path)
{
    std::optional<std::size_t> best;
    // Starting at -1 lets a location that matches with zero elements, such as one with an empty
    // path, still count as a match.
    std::ptrdiff_t bestElements{-1};
    for (std::size_t i = 0; i < locations.size(); ++i)
    {
        const auto& root = locations[i].path;
        auto r = root.begin();
        auto p = path.begin();
        std::ptrdiff_t elements{0};
        // Whole path elements are compared, not characters, so "/data/kit" does not match
        // "/data/kits".
        for (; r != root.end() && p != path.end() && *r == *p; ++r, ++p)
            ++elements;
        // A trailing separator leaves one empty element; it matches anything below.
        if (r != root.end() && !(r->empty() && std::next(r) == root.end()))
            continue;
        // For "/data/kits/a" the location "/data" matches 2 elements (the root directory counts as
        // one) and "/data/kits" matches 3, so the latter wins.
        if (elements >= bestElements)
        {
            best = i;
            bestElements = elements;
        }
    }
    return best;
}

std::optional<std::filesystem::path> restorableDirectory(const std::string& storedText)
{
    if (storedText.empty())
        return std::nullopt;
    auto path = infrastructure::pathFromUtf8Text(storedText);
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec))
        return std::nullopt;
    return path;
}

void sendRemoveLocation(EditorSends& sends, const std::filesystem::path& path)
{
    sends.send(ClientToEngineMessageId::RemoveBrowserDeviceLocation,
               infrastructure::pathToUtf8(path));
}

bool sendAddLocation(EditorSends& sends, const std::vector<std::filesystem::path>& chosen)
{
    if (chosen.size() != 1)
        return false;
    sends.send(ClientToEngineMessageId::AddBrowserDeviceLocation,
               std::tuple<std::string, bool>{infrastructure::pathToUtf8(chosen.front()), false});
    return true;
}

BrowserPaneModel::BrowserPaneModel(infrastructure::DefaultsProvider* defaults)
{
    using infrastructure::DefaultKeys;
    const auto value = [defaults](DefaultKeys key, std::int32_t fallback)
    { return defaults ? defaults->getUserDefaultValue(key, fallback, false) : fallback; };
    autoPreview = value(DefaultKeys::browserAutoPreviewEnabled, 1) != 0;
    autoLoad = value(DefaultKeys::browserAutoLoadEnabled, 0) != 0;
    // A hand-edited defaults file may hold any number; the volume stays within 0..100 %.
    const auto percent = std::clamp(value(DefaultKeys::browserPreviewAmplitude, 100), 0, 100);
    // A stored 250 is cut to 100 and gives 1.0, a stored -5 gives 0.0.
    previewAmplitude = static_cast<float>(percent) / 100.0f;
}

void BrowserPaneModel::showWorkerStatus(int scan, int write)
{
    // With backlogs 0 and 5, the pair (3, -1) changes only the first and yields "BROWSER (3; 5)".
    if (scan != -1)
        scanBacklog = scan;
    if (write != -1)
        writeBacklog = write;
    panelName = backlogHeaderText(scanBacklog, writeBacklog);
}

void BrowserPaneModel::setSource(int value, bool store, EditorSends* sends, EngineCopies* copies)
{
    // The value is taken without a range check; outside 0..2 the location list has no rows. If
    // either pointer is null, the source changes here but is not stored.
    source = value;
    if (store && sends && copies)
        sends->setTabSelection(*copies, "browser.source", std::to_string(source));
}

sfData::sfData(const BrowserPaneModel* p, std::function<void(int)> choose)
    : pane(p), chooseSource(std::move(choose))
{
    jogWrapsAtEnd = true;
}

// The pane's source is not touched here. getValue returns the new choice only once the callback
// has set it on the model.
void sfData::setValueFromGUI(const int& v)
{
    if (chooseSource)
        chooseSource(v);
}

std::string sfData::getValueAsStringFor(int v) const
{
    if (pane)
        if (auto text = sourceText(v))
            return *text;
    KLVN_LOG_WARNING("getValueAsStringFor with invalid value " + std::to_string(v));
    return "-error-";
}
} // namespace klvn::ui::app::browser_ui
