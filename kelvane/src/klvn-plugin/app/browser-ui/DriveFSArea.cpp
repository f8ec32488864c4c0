/*
 * Shows one directory at a time, at or below a root, as rows drawn from a vector of entries. A
 * change of directory sets the current path and goes through rebuildContents, which drops the
 * selection, reads the directory, refreshes the list view and stores the path; opening a container
 * instead inserts its element rows into the same vector. Mouse and keyboard input ends in
 * selection, navigation, or load and preview messages on the host's send path. Row components hold
 * an index and not an entry, and a reference into the vector must not be used after a rebuild or a
 * container toggle.
 */
#include <algorithm>
#include <cctype>

#include "nxa/jucegui/components/GlyphPainter.h"

#include "browser-ui/BrowserPane.h"
#include "infrastructure/PathText.h"

namespace klvn::ui::app::browser_ui
{
namespace fs = std::filesystem;
using nxa::jucegui::components::GlyphPainter;
using nxa::jucegui::components::ListView;

namespace
{
constexpr int rowHeight{18};
constexpr std::uint32_t typeAheadPauseMs{1000};
// Width in pixels of the strip at a container row's left edge where a press opens or closes it
// instead of previewing or loading it.
constexpr int containerToggleWidth{15};
constexpr int dragThreshold{3};
} // namespace

DriveFSArea::DriveFSArea(BrowserPane& pane)
    : browserPane(pane), clock([] { return juce::Time::getMillisecondCounter(); })
{
    // Without this the list could not take the focus a row grabs for it on a press, and type-ahead
    // would get no keys.
    setWantsKeyboardFocus(true);
    listView = std::make_unique<ListView>("");
    setupListView();
    addAndMakeVisible(*listView);
}

DriveFSArea::~DriveFSArea()
{
    // The rows go with the list view; they must not reach back into a half-destroyed list.
    listView.reset();
}

void DriveFSArea::setupListView()
{
    listView->setSelectionMode(ListView::MULTI_SELECTION);
    listView->virtualRows = true;
    listView->getRowCount = [this] { return static_cast<std::uint32_t>(entries.size()); };
    listView->getRowHeight = [] { return static_cast<std::uint32_t>(rowHeight); };
    // Components are made without an index; the assign callback below gives them one, and until
    // then their index is -1 and they have no entry.
    listView->makeRowComponent = [this]()
    { return std::make_unique<DriveFSRowComponent>(browserPane, *this, *listView); };
    listView->assignComponentToRow = [](const auto& c, std::uint32_t index)
    {
        if (auto* row = dynamic_cast<DriveFSRowComponent*>(c.get()))
        {
            // The index is all that ties a component to its entry, so a new one needs a repaint to
            // show the other row's contents.
            row->rowIndex = static_cast<int>(index);
            row->repaint();
        }
    };
    listView->setRowComponentSelectedState = [](const auto& c, bool selected)
    {
        if (auto* row = dynamic_cast<DriveFSRowComponent*>(c.get()))
        {
            row->isSelected = selected;
            row->repaint();
        }
    };
}

void DriveFSArea::showLocation(const fs::path& path)
{
    rootPath = path;
    currentPath = path;
    rebuildContents();
}

void DriveFSArea::showDirectoryWithin(const fs::path& path)
{
    const auto& locations = browserPane.model.locations;
    const auto winner = containingLocation(locations, path);
    // A path outside the known locations leaves the list as it is.
    if (!winner)
        return;
    const auto& root = locations[*winner].path;
    // Already showing this directory under this root: a rebuild would only lose the selection and
    // close opened containers.
    if (root == rootPath && path == currentPath)
        return;
    rootPath = root;
    currentPath = path;
    rebuildContents();
}

void DriveFSArea::rebuildContents()
{
    // Must come before the entries are replaced, because the deselection checks the old index
    // against the rows it belongs to.
    clearSelection();
    auto listing = listDirectory(currentPath, rootPath);
    entries = std::move(listing.entries);
    ++rebuilds;
    // A failed read is reported, but the rebuild goes on: the list takes whatever entries came
    // back and the path is stored all the same.
    if (listing.error)
        browserPane.host.displayError(fileSystemErrorTitle, *listing.error);
    listView->refresh();
    browserPane.host.setTabSelection("browser.path", infrastructure::pathToUtf8(currentPath));
}

void DriveFSArea::sendPreviewStopMessage()
{
    sendPreviewStop(browserPane.host.sendPath());
}

// Returns whether a preview was started. A refusal leaves isPreviewing alone, so selectRow can
// tell that an earlier preview may still need stopping.
bool DriveFSArea::previewRow(int index)
{
    if (!hasRow(index))
        return false;
    if (!sendPreviewStart(browserPane.host.sendPath(), entries[static_cast<std::size_t>(index)],
                          browserPane.model.previewAmplitude))
        return false;
    isPreviewing = true;
    return true;
}

bool DriveFSArea::autoLoadRow(int index)
{
    return hasRow(index) &&
           sendAutoLoad(browserPane.host.sendPath(), entries[static_cast<std::size_t>(index)]);
}

std::vector<int> DriveFSArea::selectedRows() const
{
    std::vector<int> rows;
    // The list view can still hold indices from before the entries shrank, so those past the end
    // are left out.
    for (const auto i : listView->innards->selectedIndices)
        if (hasRow(static_cast<int>(i)))
            rows.push_back(static_cast<int>(i));
    return rows;
}

// Deselects in two steps: the list view is told about one row, then its index set and the flags of
// the existing row components are reset directly, so no highlight stays behind after a multiple
// selection.
void DriveFSArea::clearSelection()
{
    const auto& selected = listView->innards->selectedIndices;
    if (selected.empty())
        return;
    // Copied, because the set is referred to in place and the call below may change it.
    const auto first = *selected.begin();
    if (hasRow(static_cast<int>(first)))
        listView->rowSelected(first, false, ListView::SINGLE);
    listView->innards->selectedIndices.clear();
    for (auto* row : rowComponents)
        if (row->isSelected)
        {
            row->isSelected = false;
            row->repaint();
        }
}

// Makes the row the only selected one and scrolls to it. Auto load and auto preview follow only
// when the user caused the selection and it differs from the one before.
void DriveFSArea::selectRow(int index, bool fromUser)
{
    if (!hasRow(index))
        return;
    const auto& selected = listView->innards->selectedIndices;
    // Worked out before clearSelection, since `selected` refers to the live set. Pressing
    // "previous" on row 0 selects row 0 again, counts as no change and does not restart the
    // preview.
    const bool changed =
        !(selected.size() == 1 && *selected.begin() == static_cast<std::uint32_t>(index));
    clearSelection();
    listView->rowSelected(static_cast<std::uint32_t>(index), true, ListView::SINGLE);
    scrollRowIntoView(index);
    browserPane.model.selectedFileRow = index;
    if (!changed || !fromUser)
        return;
    if (browserPane.model.autoLoad)
        autoLoadRow(index);
    // When the new row starts no preview, the one still running from an earlier row is stopped, so
    // the sound does not outlast its selection.
    if (browserPane.model.autoPreview && !previewRow(index) && isPreviewing)
    {
        isPreviewing = false;
        sendPreviewStopMessage();
    }
}

bool DriveFSArea::rowIsDirectory(int index) const
{
    return hasRow(index) && isDirectoryRow(entries[static_cast<std::size_t>(index)]);
}

void DriveFSArea::activateRow(int index)
{
    if (!hasRow(index))
        return;
    const auto& entry = entries[static_cast<std::size_t>(index)];
    if (isParentRow(entry))
        goToParent();
    else if (entry.isDirectory && !entry.compoundElement)
    {
        // The path is copied out first; `entry` refers into the vector that the rebuild replaces.
        currentPath = entry.directoryEntry.path();
        rebuildContents();
    }
    else
        sendLoad(browserPane.host.sendPath(), entry);
}

// The keyboard's way into a directory. Unlike activateRow it treats the parent row no differently,
// following the path in the row's entry, and it leaves a row selected so that the arrow keys can
// go on from there.
void DriveFSArea::enterDirectoryRow(int index)
{
    if (!hasRow(index))
        return;
    currentPath = entries[static_cast<std::size_t>(index)].directoryEntry.path();
    rebuildContents();
    if (entries.empty())
        return;
    // Below the root, a directory with five rows starts at row 1; at the root, or with a single
    // row, it starts at row 0. The selection counts as the user's, so it may load or preview.
    const int r = isBelowRoot(currentPath, rootPath) && entries.size() > 1 ? 1 : 0;
    selectRow(r, true);
}

// Moves one level up, never above the root, and selects the directory just left. That selection is
// not the user's, so it neither loads nor previews.
void DriveFSArea::goToParent()
{
    if (!isBelowRoot(currentPath, rootPath))
        return;
    const auto left = currentPath;
    currentPath = currentPath.parent_path();
    rebuildContents();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].compoundElement && entries[i].directoryEntry.path() == left)
        {
            selectRow(static_cast<int>(i), false);
            return;
        }
}

// Inserts one row per element right below the container. Callers check isExpanded first: opening
// an open container would insert its elements twice.
void DriveFSArea::openContainer(int index)
{
    if (!hasRow(index))
        return;
    const auto i = static_cast<std::size_t>(index);
    entries[i].isExpanded = true;
    // A copy, since every element row carries the container's directory entry and the insertion
    // below may move the vector's storage.
    const auto container = entries[i].directoryEntry;
    auto elements = containerElements([this](const fs::path& p)
                                      { return browserPane.host.listContainerContents(p); },
                                      container.path());
    std::vector<FileListEntry> rows;
    rows.reserve(elements.size());
    for (auto& element : elements)
        rows.push_back({container, false, std::move(element), false});
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                   std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    listView->refresh();
    // The elements were moved out of `rows`, but its size is unchanged, so this still tells
    // whether the container had any. The first element is then selected.
    if (!rows.empty())
        listView->rowSelected(static_cast<std::uint32_t>(index + 1), true, ListView::SINGLE);
}

void DriveFSArea::closeContainer(int index)
{
    if (!hasRow(index))
        return;
    const auto i = static_cast<std::size_t>(index);
    entries[i].isExpanded = false;
    const auto path = entries[i].directoryEntry.path();
    auto end = entries.begin() + static_cast<std::ptrdiff_t>(i) + 1;
    auto stop = end;
    // Element rows follow their container directly and share its path. With a container at row 3
    // and four elements, rows 4 to 7 go and the old row 8 becomes row 4.
    while (stop != entries.end() && stop->compoundElement && stop->directoryEntry.path() == path)
        ++stop;
    entries.erase(end, stop);
    listView->rowSelected(static_cast<std::uint32_t>(index), true, ListView::SINGLE);
    listView->refresh();
}

// Returns true only when something was opened or closed, which lets the collapse key fall back to
// the parent directory. Closing from an element row closes the container around it.
bool DriveFSArea::openOrCloseContainer(int index, bool open)
{
    if (!hasRow(index))
        return false;
    const auto& entry = entries[static_cast<std::size_t>(index)];
    if (!entry.compoundElement)
    {
        if (!isContainerRow(entry))
            return false;
        if (open == entry.isExpanded)
            return false;
        open ? openContainer(index) : closeContainer(index);
        scrollRowIntoView(index);
        return true;
    }
    if (open)
        return false;
    // Walks up to the expanded row with the same path. It returns straight after closing, because
    // the erase invalidates `entry`.
    for (int r = index - 1; r >= 0; --r)
    {
        const auto& above = entries[static_cast<std::size_t>(r)];
        if (!above.compoundElement && above.isExpanded &&
            above.directoryEntry.path() == entry.directoryEntry.path())
        {
            closeContainer(r);
            scrollRowIntoView(r);
            return true;
        }
    }
    return false;
}

void DriveFSArea::scrollRowIntoView(int index)
{
    if (!listView->getRowHeight || !listView->viewport)
        return;
    auto& viewport = *listView->viewport;
    const auto h = static_cast<int>(listView->getRowHeight());
    const auto view = viewport.getViewArea();
    const int rowTop = index * h;
    // Scrolls by the least amount that shows the whole row. With 18-pixel rows and a view of 0 to
    // 100, row 10 spans 180 to 198 and the view moves to 98; a row above the view goes to its top
    // edge.
    if (rowTop < view.getY())
        viewport.setViewPosition(view.getX(), rowTop);
    else if (rowTop + h > view.getBottom())
        viewport.setViewPosition(view.getX(), rowTop + h - view.getHeight());
}

bool DriveFSArea::handleKeyCommand(KeyCommands command)
{
    // Also keeps clampRow valid, whose upper bound would be -1 for an empty list.
    if (entries.empty())
        return false;
    const auto selected = selectedRows();
    const int count = static_cast<int>(entries.size());
    const auto clampRow = [count](int r) { return std::clamp(r, 0, count - 1); };
    switch (command)
    {
    case selectPrevious:
        // Moves from the edge of a multiple selection: with rows 3 to 6 selected, previous goes to
        // 2 and next to 7. With nothing selected, previous takes the last row and next the first.
        selectRow(clampRow(selected.empty() ? count - 1 : selected.front() - 1), true);
        return true;
    case selectNext:
        selectRow(clampRow(selected.empty() ? 0 : selected.back() + 1), true);
        return true;
    case activate:
        if (selected.empty())
            return false;
        rowIsDirectory(selected.front()) ? enterDirectoryRow(selected.front())
                                         : activateRow(selected.front());
        return true;
    case collapse:
        // An open container is closed first; only when there is none to close does the key leave
        // the directory.
        if (!selected.empty() && openOrCloseContainer(selected.front(), false))
            return true;
        if (isBelowRoot(currentPath, rootPath))
        {
            goToParent();
            return true;
        }
        return false;
    case expand:
        if (selected.empty())
            return false;
        if (rowIsDirectory(selected.front()))
        {
            enterDirectoryRow(selected.front());
            return true;
        }
        return openOrCloseContainer(selected.front(), true);
    default:
        return false;
    }
}

bool DriveFSArea::keyPressed(const juce::KeyPress& press)
{
    const auto character = press.getTextCharacter();
    // Control characters and Ctrl or Alt combinations are not typed text. Returning false lets the
    // press travel on to the parent components.
    if (character < ' ' || character == 0x7f || press.getModifiers().isCtrlDown() ||
        press.getModifiers().isAltDown())
        return false;
    // Bound keys win over type-ahead, so a plain letter used as a shortcut keeps working while the
    // list has the focus.
    if (browserPane.host.keyPressIsBound(press))
        return false;
    return typeAheadSelect(character);
}

bool DriveFSArea::typeAheadSelect(juce::juce_wchar character)
{
    const auto now = clock();
    // Unsigned subtraction survives the counter's wrap: from 4294967000 to 204 gives 500, which
    // still counts as the same word.
    if (now - lastTypeAheadTime > typeAheadPauseMs)
        typeAheadText.clear();
    lastTypeAheadTime = now;
    // A space can be part of a name being typed but cannot begin one; the press is then left for
    // others to use.
    if (typeAheadText.empty() && character == ' ')
        return false;
    typeAheadText += juce::String::charToString(character).toStdString();
    if (!entries.empty())
    {
        const auto selected = selectedRows();
        const int firstSelected = selected.empty() ? -1 : selected.front();
        // With row 4 selected, a first letter searches from row 5, so typing it again after a
        // pause moves on to the next match. Further letters search from row 4 itself, so a row
        // that still matches stays selected.
        const int start = std::max(firstSelected + (typeAheadText.size() == 1 ? 1 : 0), 0);
        if (const auto match =
                typeAheadMatch(entries, typeAheadText, static_cast<std::size_t>(start)))
            selectRow(static_cast<int>(*match), true);
    }
    // The press counts as used even when nothing matched.
    return true;
}

void DriveFSArea::paint(juce::Graphics& g)
{
    g.setColour(browserPane.colour("brightoutline"));
    g.drawRoundedRectangle(getLocalBounds().toFloat(), 2.0f, 1.0f);
}

void DriveFSArea::resized()
{
    // One pixel on each side keeps the rows off the outline.
    listView->setBounds(getLocalBounds().reduced(1));
}

// ---- Rows

DriveFSRowComponent::DriveFSRowComponent(BrowserPane& pane, DriveFSArea& area, ListView& list)
    : browserPane(pane), fileArea(area), listView(list)
{
    // Registered for as long as the component lives, so that clearSelection can reset its
    // highlight.
    fileArea.rowComponents.insert(this);
}

DriveFSRowComponent::~DriveFSRowComponent()
{
    fileArea.rowComponents.erase(this);
}

// Looked up anew on each call, since the list may have shrunk under the row. The pointer is good
// only until the entries change.
const FileListEntry* DriveFSRowComponent::entry() const
{
    if (!fileArea.hasRow(rowIndex))
        return nullptr;
    return &fileArea.entries[static_cast<std::size_t>(rowIndex)];
}

std::optional<fs::directory_entry> DriveFSRowComponent::sampleDirectoryEntry()
{
    if (const auto* e = entry())
        return e->directoryEntry;
    return std::nullopt;
}

std::optional<sample::compound::CompoundElement> DriveFSRowComponent::sampleCompoundElement()
{
    if (const auto* e = entry())
        return e->compoundElement;
    return std::nullopt;
}

std::vector<WithSampleInfo*> DriveFSRowComponent::coveredSampleInfos()
{
    // Rows out of view have no component; the list keeps a copy of their entries for the drag.
    std::vector<WithSampleInfo*> infos;
    // This ends the life of the copies handed out by the previous call, so pointers from it must
    // not be kept.
    fileArea.dragInfos.clear();
    for (const auto index : fileArea.selectedRows())
    {
        if (auto* row = dynamic_cast<DriveFSRowComponent*>(
                listView.componentForRow(static_cast<std::uint32_t>(index))))
            infos.push_back(row);
        else
        {
            fileArea.dragInfos.push_back(std::make_unique<EntrySampleInfo>(
                fileArea.entries[static_cast<std::size_t>(index)]));
            infos.push_back(fileArea.dragInfos.back().get());
        }
    }
    return infos;
}

void DriveFSRowComponent::mouseEnter(const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void DriveFSRowComponent::mouseExit(const juce::MouseEvent&)
{
    isHovered = false;
    repaint();
}

void DriveFSRowComponent::mouseDown(const juce::MouseEvent& e)
{
    // Remembered for the footer's launch button, even when the press does nothing else.
    browserPane.model.selectedFileRow = rowIndex;
    fileArea.grabKeyboardFocus();
    isMouseDown = true;
    const auto* row = entry();
    if (!row)
        return;
    if (isContainerRow(*row) && e.x <= containerToggleWidth)
    {
        // Both calls change the entries, so `row` is dead afterwards. Returning here also keeps a
        // toggle from previewing or loading the container.
        row->isExpanded ? fileArea.closeContainer(rowIndex) : fileArea.openContainer(rowIndex);
        repaint();
        return;
    }
    if (browserPane.model.autoPreview && fileArea.previewRow(rowIndex))
    {
        startedPreview = true;
        repaint();
    }
    if (browserPane.model.autoLoad)
        fileArea.autoLoadRow(rowIndex);
    if (e.mods.isPopupMenu() && row->isDirectory)
        showDirectoryPopup();
}

void DriveFSRowComponent::mouseDrag(const juce::MouseEvent& e)
{
    const auto* row = entry();
    if (!row || row->isDirectory)
        return;
    // An unselected row joins the selection before the drag, so that the drag covers the row under
    // the mouse.
    if (!isSelected)
        listView.rowSelected(static_cast<std::uint32_t>(rowIndex), true, e.mods);
    isMouseDown = false;
    // Starts at most one drag per gesture, and none for a movement under three pixels.
    if (isDragging || e.getDistanceFromDragStart() < dragThreshold)
        return;
    stopRowPreview();
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
    if (!container)
        return;
    // Set before the drag starts, because painting the drag image reads it.
    dragCoversSeveral = fileArea.selectedRows().size() > 1;
    getProperties().set("DragAndDropSample",
                        juce::String(infrastructure::pathToUtf8(row->directoryEntry.path())));
    // Given an empty image, JUCE takes a snapshot of this component inside the call; the flag
    // makes paint draw the "N items" form for that snapshot alone.
    isPaintingDragImage = true;
    container->startDragging("FileSystem Row", this, juce::ScaledImage(), false);
    isPaintingDragImage = false;
    isDragging = true;
}

void DriveFSRowComponent::mouseUp(const juce::MouseEvent& e)
{
    // Selection waits for the release, so pressing on one of several selected rows can drag them
    // all. The index is checked again because the press may have shortened the list.
    if (!isDragging && fileArea.hasRow(rowIndex))
        listView.rowSelected(static_cast<std::uint32_t>(rowIndex), true, e.mods);
    isMouseDown = false;
    isDragging = false;
}

void DriveFSRowComponent::mouseDoubleClick(const juce::MouseEvent& e)
{
    isMouseDown = false;
    stopRowPreview();
    const auto* row = entry();
    if (!row)
        return;
    if (row->compoundElement || row->isDirectory)
        fileArea.activateRow(rowIndex);
    else if (isContainerRow(*row) && e.x < containerToggleWidth + 1)
    {
        fileArea.openOrCloseContainer(rowIndex, !row->isExpanded);
        repaint();
    }
    else
        fileArea.activateRow(rowIndex);
}

void DriveFSRowComponent::stopRowPreview()
{
    // Only the row whose press started a preview sends the stop.
    if (!startedPreview)
        return;
    startedPreview = false;
    repaint();
    fileArea.sendPreviewStopMessage();
}

void DriveFSRowComponent::showDirectoryPopup()
{
    const auto* row = entry();
    if (!row)
        return;
    juce::PopupMenu menu;
    menu.addSectionHeader("Directory");
    menu.addSeparator();
    menu.addItem(1, "Add to Favorites");
    // The menu answers later, when this row may show another entry or be gone. The callback
    // therefore holds a copy of the path and a weak token of the pane, and not the row.
    std::weak_ptr<bool> paneAlive = browserPane.alive;
    auto* host = &browserPane.host;
    const auto path = row->directoryEntry.path();
    browserPane.host.showMenu(std::move(menu),
                              [paneAlive, host, path](int chosen)
                              {
                                  if (chosen == 1 && !paneAlive.expired())
                                      sendAddLocation(host->sendPath(), {path});
                              });
}

void DriveFSRowComponent::paint(juce::Graphics& g)
{
    const auto* row = entry();
    if (!row)
        return;
    auto& host = browserPane.host;
    const auto colours = locationRowColours(isSelected, isHovered);
    auto text = host.themeColour(colours.text);
    const bool asDragImage = dragCoversSeveral && isPaintingDragImage;
    if (asDragImage)
        g.fillAll(host.themeColour("bg_3"));
    else if (!colours.background.empty())
        g.fillAll(host.themeColour(colours.background));
    g.setFont(12.0f);
    if (asDragImage)
    {
        g.setColour(host.themeColour("generic_content_high"));
        const auto count = fileArea.selectedRows().size();
        g.drawText(std::to_string(count) + " items",
                   getLocalBounds().withTrimmedLeft(2).withWidth(std::max(getWidth() - 4, 0)),
                   juce::Justification::centredLeft, true);
        return;
    }
    const auto glyphColour = text.withAlpha(isSelected ? 1.0f : 0.5f);
    juce::Rectangle<int> icon(1, (getHeight() - 14) / 2, 14, 14);
    if (row->compoundElement)
    {
        const auto type = row->compoundElement->type;
        // Element rows are indented by 16 pixels, which sets them under their container; their
        // text starts at 32 instead of 16.
        icon = icon.translated(16, 0);
        if (type == sample::compound::CompoundElement::SAMPLE)
            GlyphPainter::paintGlyph(g, icon, GlyphPainter::SPEAKER, glyphColour);
        else if (type == sample::compound::CompoundElement::ERROR)
            GlyphPainter::paintGlyph(g, icon, GlyphPainter::SMALL_POWER_LIGHT_OFF,
                                     host.themeColour("warning_1a"));
        else
            GlyphPainter::paintGlyph(g, icon, GlyphPainter::FILE_MUSIC, glyphColour);
        g.setColour(text);
        g.drawText(row->compoundElement->name, 32, 0, std::max(getWidth() - 34, 0), getHeight(),
                   juce::Justification::centredLeft, true);
        return;
    }
    const auto glyph = row->isDirectory ? GlyphPainter::FOLDER
                       : isContainerRow(*row)
                           ? (row->isExpanded ? GlyphPainter::DOWN : GlyphPainter::RIGHT)
                           : GlyphPainter::FILE_MUSIC;
    GlyphPainter::paintGlyph(g, icon, glyph, glyphColour);
    g.setColour(text);
    g.drawText(juce::String::fromUTF8(rowName(*row).c_str()), 16, 1, std::max(getWidth() - 16, 0),
               std::max(getHeight() - 2, 0), juce::Justification::centredLeft, true);
}
} // namespace klvn::ui::app::browser_ui
