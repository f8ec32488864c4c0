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
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "nxa/jucegui/component-adapters/ContinuousToValueReference.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/ListView.h"
#include "nxa/jucegui/components/Sliders.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/ToggleButton.h"

#include "browser-ui-model/BrowserFileList.h"
#include "browser-ui-model/BrowserPaneModel.h"
#include "editor-responses/EditorSends.h"
#include "editor-services/EditorData.h"
#include "editor-services/HasEditor.h"
#include "editor-services/KeyBindings.h"
#include "connectors/PayloadDataAttachment.h"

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
    /// The editor's modal error alert.
    virtual void displayError(const std::string& title, const std::string& message) = 0;
    /// The elements of a container file (the engine browser's listing; may throw).
    virtual std::vector<sample::compound::CompoundElement>
    listContainerContents(const std::filesystem::path& path) = 0;
    /// True when the editor's key bindings bind a command to the press.
    virtual bool keyPressIsBound(const juce::KeyPress&) { return false; }
    /// Stores a UI-state pair and sends it to the engine.
    void setTabSelection(const std::string& key, const std::string& value)
    {
        sendPath().setTabSelection(uiState(), key, value);
    }
};

struct BrowserPane;
struct DriveFSArea;

/// What a dragged browser item carries; drop targets read it from the drag's source.
struct WithSampleInfo
{
    virtual ~WithSampleInfo() = default;
    virtual std::optional<std::filesystem::directory_entry> sampleDirectoryEntry() = 0;
    virtual std::optional<sample::compound::CompoundElement> sampleCompoundElement() = 0;
    virtual bool coversSeveralSamples() = 0;
    virtual std::vector<WithSampleInfo*> coveredSampleInfos() = 0;
};

/// One selected row of a drag that covers several: the rows in view carry themselves, the
/// others are carried by these copies, which the file list keeps until the next drag.
struct EntrySampleInfo : WithSampleInfo
{
    explicit EntrySampleInfo(FileListEntry e) : entry(std::move(e)) {}
    std::optional<std::filesystem::directory_entry> sampleDirectoryEntry() override
    {
        return entry.directoryEntry;
    }
    std::optional<sample::compound::CompoundElement> sampleCompoundElement() override
    {
        return entry.compoundElement;
    }
    bool coversSeveralSamples() override { return false; }
    std::vector<WithSampleInfo*> coveredSampleInfos() override { return {this}; }
    FileListEntry entry;
};

/// One row of the file list.
struct DriveFSRowComponent : juce::Component, WithSampleInfo
{
    DriveFSRowComponent(BrowserPane& pane, DriveFSArea& area,
                        nxa::jucegui::components::ListView& list);
    ~DriveFSRowComponent() override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void showDirectoryPopup();
    void stopRowPreview();

    std::optional<std::filesystem::directory_entry> sampleDirectoryEntry() override;
    std::optional<sample::compound::CompoundElement> sampleCompoundElement() override;
    bool coversSeveralSamples() override { return dragCoversSeveral; }
    std::vector<WithSampleInfo*> coveredSampleInfos() override;

    /// The row's entry, when `rowIndex` lies inside the list.
    const FileListEntry* entry() const;

    bool isSelected{false};
    int rowIndex{-1};
    BrowserPane& browserPane;
    DriveFSArea& fileArea;
    nxa::jucegui::components::ListView& listView;
    bool isDragging{false}, isMouseDown{false}, startedPreview{false}, dragCoversSeveral{false},
        isPaintingDragImage{false}, isHovered{false};
};

/// The file list: the directories and loadable files of the directory shown, with containers
/// opened in place. Only the rows in view have components.
struct DriveFSArea : juce::Component, KeyCommandTarget
{
    explicit DriveFSArea(BrowserPane& pane);
    ~DriveFSArea() override;
    void setupListView();

    void showLocation(const std::filesystem::path& path);
    void showDirectoryWithin(const std::filesystem::path& path);
    void rebuildContents();

    bool previewRow(int index);
    void selectRow(int index, bool fromUser);
    /// The selected rows, in row order.
    std::vector<int> selectedRows() const;
    void activateRow(int index);
    void enterDirectoryRow(int index);
    void goToParent();
    bool openOrCloseContainer(int index, bool open);
    void openContainer(int index);
    void closeContainer(int index);
    void scrollRowIntoView(int index);
    void clearSelection();
    bool autoLoadRow(int index);
    bool rowIsDirectory(int index) const;
    bool typeAheadSelect(juce::juce_wchar character);

    bool handleKeyCommand(KeyCommands command) override;
    bool keyPressed(const juce::KeyPress& press) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    bool hasRow(int index) const
    {
        return index >= 0 && static_cast<std::size_t>(index) < entries.size();
    }
    void sendPreviewStopMessage();

    BrowserPane& browserPane;
    std::set<DriveFSRowComponent*> rowComponents;
    std::unique_ptr<nxa::jucegui::components::ListView> listView;
    std::filesystem::path rootPath, currentPath;
    std::vector<FileListEntry> entries;
    bool isPreviewing{false};
    std::string typeAheadText;
    std::uint32_t lastTypeAheadTime{0};
    /// The millisecond counter type-ahead reads; tests replace it.
    std::function<std::uint32_t()> clock;
    /// The selected rows of the drag in progress that have no component.
    std::vector<std::unique_ptr<EntrySampleInfo>> dragInfos;
    int rebuilds{0};
};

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

/// The pane's view of the real editor.
std::unique_ptr<BrowserPaneHost> makeEditorBrowserHost(const EditorRoles& editor);

/// The strip under the file list: auto preview, launch preview, the preview volume, auto load.
/// The switches write the pane's flags and the user defaults at once; the volume goes to the
/// engine on every change and to the user defaults when the drag ends.
struct BrowserPaneFooter : juce::Component
{
    explicit BrowserPaneFooter(BrowserPane& pane);
    ~BrowserPaneFooter() override;
    void resized() override;
    /// "Launch Preview": previews the file row last selected, when it is still in the list.
    void launchPreview();
    /// The end of a volume gesture: the volume in percent into the user defaults.
    void storeVolume();

    BrowserPane& pane;
    std::unique_ptr<nxa::jucegui::components::ToggleButton> autoPreviewButton, autoLoadButton;
    std::unique_ptr<nxa::jucegui::components::GlyphButton> launchPreviewButton;
    std::unique_ptr<nxa::jucegui::component_adapters::ContinuousToValueReference<
        nxa::jucegui::components::HSliderFilled>>
        volumeAdapter;
    std::unique_ptr<connectors::DirectBooleanPayloadDataAttachment> autoPreviewAttachment,
        autoLoadAttachment;
    std::shared_ptr<bool> alive{std::make_shared<bool>(true)};
};

struct BrowserPane : HasEditor, nxa::jucegui::components::NamedPanel, private EditorData::Listener
{
    /// A pane over a host the caller keeps (tests).
    explicit BrowserPane(BrowserPaneHost& host);
    /// A screen's pane over the editor; it registers with the editor for messages 33, 34 and 30.
    explicit BrowserPane(const EditorRoles& editor);
    explicit BrowserPane(const EditorRoles* editor) : BrowserPane(*editor) {}
    ~BrowserPane() override;
    void resized() override;

    void setSource(int source, bool store);
    void refreshLocations();
    void showWorkerStatus(int scan, int write);
    void restorePath(const std::string& text);
    /// The pane of a screen coming into view shows the folder the user has open: the source
    /// and directory last stored (by whichever pane stored them), neither stored again.
    void followStoredFolder();

    std::unique_ptr<BrowserPaneHost> ownedHost;
    BrowserPaneHost& host;
    BrowserPaneModel model;
    std::unique_ptr<nxa::jucegui::components::ToggleButtonRadioGroup> sourceSelector;
    std::unique_ptr<sfData> sourceData;
    std::unique_ptr<DevicesPane> devicesPane;
    std::unique_ptr<SearchPane> searchPane;
    std::unique_ptr<BrowserPaneFooter> footer;
    std::shared_ptr<bool> alive{std::make_shared<bool>(true)};
    /// The edit screen's pane alone takes the stored browser source and directory back (30).
    bool takesStoredBrowserState{false};

  private:
    void onBrowserDataChanged() override { refreshLocations(); }
    void onBrowserWorkerStatus(std::int32_t scan, std::int32_t write) override
    {
        showWorkerStatus(scan, write);
    }
    void onBrowserStateArrived(std::int32_t source, const std::string& path) override;
    BrowserPane(BrowserPaneHost* external, std::unique_ptr<BrowserPaneHost> owned,
                const EditorRoles* editor);
};
} // namespace klvn::ui::app::browser_ui
