/*
 * Builds the browser pane's components and connects them to the shared model and to a host that
 * supplies locations, menus, colours and the send path. A choice in the selector reaches
 * setSource, which updates the model, copies the source to the location list and refreshes it. A
 * press on a location row asks the model for a decision and hands the location to the file list.
 * Stored state takes the same setSource route, without being stored again. The host is either lent
 * by the caller or owned by the pane.
 */
#include "browser-ui/BrowserPane.h"

#include <algorithm>

#include "editor-responses/EditorSends.h"
#include "editor-services/EditorData.h"
#include "editor-responses/KLVNEditorResponseHandlers.h"
#include "editor-services/ToolkitConversions.h"

namespace klvn::ui::app::browser_ui
{
// The callbacks read the pane's model each time they run, so the model must be constructed before
// this object; the refresh below already asks for the row count.
DriveArea::DriveArea(BrowserPane& p) : pane(p)
{
    listView = std::make_unique<nxa::jucegui::components::ListView>("");
    listView->getRowCount = [this] { return locationRowCount(pane.model.locations, source); };
    listView->getRowHeight = [] { return 18u; };
    listView->makeRowComponent = [this] { return std::make_unique<DriveAreaRow>(*this); };
    listView->assignComponentToRow = [this](const auto& c, std::uint32_t position)
    {
        if (auto* row = dynamic_cast<DriveAreaRow*>(c.get()))
        {
            // The row keeps an index into the model's whole list, not its shown position, so
            // painting, pressing and the menu can look up the location without knowing the source.
            row->index = locationIndexForRow(pane.model.locations, source, position);
            row->repaint();
        }
    };
    listView->setRowComponentSelectedState = [](const auto& c, bool selected)
    {
        if (auto* row = dynamic_cast<DriveAreaRow*>(c.get()))
        {
            row->isSelected = selected;
            row->repaint();
        }
    };
    listView->refresh();
    addAndMakeVisible(*listView);
}

void DriveArea::paint(juce::Graphics& g)
{
    g.setColour(pane.colour("outline"));
    g.drawRoundedRectangle(getLocalBounds().toFloat(), 2.0f, 1.0f);
}

void DriveArea::resized()
{
    listView->refresh();
    // The one-pixel inset keeps the list from covering the outline, since children are drawn over
    // their parent.
    listView->setBounds(getLocalBounds().reduced(1));
}

void DriveArea::DriveAreaRow::mouseEnter(const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void DriveArea::DriveAreaRow::mouseExit(const juce::MouseEvent&)
{
    isHovered = false;
    repaint();
}

void DriveArea::DriveAreaRow::mouseDown(const juce::MouseEvent& e)
{
    // The popup test also covers a control-click on macOS.
    press(e.mods.isPopupMenu());
}

void DriveArea::DriveAreaRow::press(bool popupButton)
{
    auto& pane = driveArea.pane;
    const auto decision =
        decideRowPress(pane.model.locations, driveArea.source, index, popupButton);
    switch (decision.action)
    {
    case RowPress::Action::None:
        return;
    case RowPress::Action::ShowPopup:
        showPopup();
        return;
    case RowPress::Action::ShowLocation:
        pane.devicesPane->fileList->showLocation(decision.path);
        // The list expects the shown position, which decideRowPress has already derived from the
        // index. SINGLE makes this the sole selected row.
        driveArea.listView->rowSelected(static_cast<std::uint32_t>(decision.selectRow), true,
                                        nxa::jucegui::components::ListView::SINGLE);
        return;
    }
}

void DriveArea::DriveAreaRow::paint(juce::Graphics& g)
{
    const auto& locations = driveArea.pane.model.locations;
    // A row keeps its index until it is assigned again, while the locations can be replaced by a
    // shorter list, so the index is checked at each use.
    if (index < 0 || static_cast<std::size_t>(index) >= locations.size())
        return;
    const auto colours = locationRowColours(isSelected, isHovered);
    auto& host = driveArea.pane.host;
    if (!colours.background.empty())
        g.fillAll(host.themeColour(colours.background));
    g.setColour(host.themeColour(colours.text));
    g.setFont(12.0f);
    g.drawText(locations[static_cast<std::size_t>(index)].name, getLocalBounds().reduced(1),
               juce::Justification::centredLeft, true);
}

void DriveArea::DriveAreaRow::showPopup()
{
    auto& pane = driveArea.pane;
    const auto& locations = pane.model.locations;
    if (index < 0 || static_cast<std::size_t>(index) >= locations.size())
        return;
    // The entry is copied because the callback may run after the model's list has been replaced; a
    // reference could dangle by then.
    const auto entry = locations[static_cast<std::size_t>(index)];
    const auto revealed = revealFolderFor(entry.path);
    auto menu = toPopupMenu(locationMenu(entry));
    // The callback can outlive the pane and the row, so it holds a weak pointer to one and a safe
    // pointer to the other. The raw host pointer is used only after one of these checks, which
    // matters when the pane owns the host.
    std::weak_ptr<bool> paneAlive = pane.alive;
    juce::Component::SafePointer<DriveAreaRow> self(this);
    auto* host = &pane.host;
    pane.host.showMenu(std::move(menu),
                       [paneAlive, self, host, entry, revealed](int chosen)
                       {
                           using enum LocationMenuId;
                           if (paneAlive.expired())
                               return;
                           // Remove and Reveal work from the captured copies and need just the
                           // pane. Add also needs the row, which is checked again when the
                           // directory chooser answers, as the row may be gone by then.
                           const auto id = static_cast<LocationMenuId>(chosen);
                           if (id == RemoveFavorite)
                               sendRemoveLocation(host->sendPath(), entry.path);
                           else if (id == Reveal)
                               host->revealFolder(revealed);
                           else if (id == AddFavorite && self)
                               host->chooseDirectory(
                                   [self, host](std::vector<std::filesystem::path> result)
                                   {
                                       if (self)
                                           sendAddLocation(host->sendPath(), result);
                                   });
                       });
}

DevicesPane::DevicesPane(BrowserPane& p) : pane(p)
{
    driveArea = std::make_unique<DriveArea>(pane);
    fileList = std::make_unique<DriveFSArea>(pane);
    divider = std::make_unique<nxa::jucegui::components::NamedPanelDivider>(true);
    addAndMakeVisible(*driveArea);
    addAndMakeVisible(*fileList);
    addAndMakeVisible(*divider);
}

void DevicesPane::resized()
{
    const auto layout = devicesLayout(rectFromJuce(getLocalBounds()));
    driveArea->setBounds(toJuceRectangle(layout.driveArea));
    divider->setBounds(toJuceRectangle(layout.divider));
    fileList->setBounds(toJuceRectangle(layout.fileList));
}

void TempPane::paint(juce::Graphics& g)
{
    g.setColour(juce::Colours::white);
    g.setFont(20.0f);
    // Both texts are centred in boxes of equal height, the second 20 pixels lower: at height 100
    // their centres lie at 40 and 60. The lower bound keeps a very small pane from asking for a
    // negative height.
    g.drawText(name, 0, 0, getWidth(), std::max(getHeight() - 20, 0), juce::Justification::centred);
    g.setFont(14.0f);
    g.drawText("Coming Soon", 0, 20, getWidth(), std::max(getHeight() - 20, 0),
               juce::Justification::centred);
}

BrowserPane::BrowserPane(BrowserPaneHost& h) : BrowserPane(&h, nullptr, nullptr) {}

BrowserPane::BrowserPane(const EditorRoles& e) : BrowserPane(nullptr, makeEditorBrowserHost(e), &e)
{
    // Registration happens after the delegated constructor has finished, so a callback finds all
    // child components in place. The roles' data must outlive the pane, because the destructor
    // unregisters from it.
    e.data->addListener(this);
}

// Exactly one of the two host arguments is expected to be set. Members are initialised in the
// order of their declaration, so ownedHost must be declared before host, and host before model,
// which reads the user defaults through it.
BrowserPane::BrowserPane(BrowserPaneHost* external, std::unique_ptr<BrowserPaneHost> owned,
                         const EditorRoles* e)
    : HasEditor(e), nxa::jucegui::components::NamedPanel("Browser"), ownedHost(std::move(owned)),
      host(external ? *external : *ownedHost), model(host.userDefaults())
{
    hasHamburger = false;
    sourceSelector = std::make_unique<nxa::jucegui::components::ToggleButtonRadioGroup>();
    sourceData = std::make_unique<sfData>(&model, [this](int v) { setSource(v, true); });
    sourceData->setJogWrapsAtEnd(true);
    sourceSelector->setSource(sourceData.get());
    addAndMakeVisible(*sourceSelector);
    devicesPane = std::make_unique<DevicesPane>(*this);
    // Added hidden, like the search pane; the setSource call below makes the devices pane visible.
    addChildComponent(*devicesPane);
    searchPane = std::make_unique<SearchPane>();
    addChildComponent(*searchPane);
    footer = std::make_unique<BrowserPaneFooter>(*this);
    addAndMakeVisible(*footer);
    // Has to follow the creation of both panes, which setSource uses without a null check. Passing
    // false applies the initial source without storing it.
    setSource(model.source, false);
    refreshLocations();
}

BrowserPane::~BrowserPane()
{
    if (editor)
        editor->data->removeListener(this);
    *alive = false;
    // Detaches the selector from its data before the members are destroyed, so neither can reach
    // the other half-way through.
    sourceSelector->setSource(nullptr);
}

void BrowserPane::onBrowserStateArrived(std::int32_t source, const std::string& path)
{
    if (!takesStoredBrowserState)
        return;
    // Not stored again, since the value comes from the stored state.
    setSource(source, false);
    restorePath(path);
}

void BrowserPane::resized()
{
    const auto layout = paneLayout(rectFromJuce(getContentArea()));
    sourceSelector->setBounds(toJuceRectangle(layout.selector));
    devicesPane->setBounds(toJuceRectangle(layout.devices));
    searchPane->setBounds(toJuceRectangle(layout.devices));
    footer->setBounds(toJuceRectangle(layout.footer));
}

void BrowserPane::setSource(int value, bool store)
{
    // The order matters: the model takes the value first, the location list copies it from there,
    // and the refresh then counts rows with that copy.
    model.setSource(value, store, &host.sendPath(), &host.uiState());
    devicesPane->setVisible(true);
    searchPane->setVisible(false);
    devicesPane->driveArea->source = model.source;
    devicesPane->driveArea->listView->refresh();
    repaint();
}

void BrowserPane::refreshLocations()
{
    // Replacing the locations makes the indices held by the rows outdated, so the list is
    // refreshed right after to assign them anew.
    model.setLocations(host.listBrowserLocations());
    if (devicesPane && devicesPane->driveArea && devicesPane->driveArea->listView)
        devicesPane->driveArea->listView->refresh();
    repaint();
}

void BrowserPane::showWorkerStatus(int scan, int write)
{
    model.showWorkerStatus(scan, write);
    setName(model.panelName);
    repaint();
}

void BrowserPane::restorePath(const std::string& text)
{
    if (!devicesPane || !devicesPane->fileList)
        return;
    // Text that is empty or names no existing directory leaves the file list as it is.
    if (const auto directory = restorableDirectory(text))
    {
        devicesPane->fileList->showDirectoryWithin(*directory);
        repaint();
    }
}

void BrowserPane::followStoredFolder()
{
    const auto& stored = host.uiState().tabSelection;
    // Returns a copy, and an empty text for a missing key. A missing key and an empty value are
    // therefore treated alike: the current source or folder stays.
    const auto text = [&stored](const char* key)
    {
        const auto found = stored.find(key);
        return found == stored.end() ? std::string{} : found->second;
    };
    if (const auto source = text("browser.source"); !source.empty())
        setSource(leadingNumber(source), false);
    if (const auto path = text("browser.path"); !path.empty())
        restorePath(path);
}
} // namespace klvn::ui::app::browser_ui
