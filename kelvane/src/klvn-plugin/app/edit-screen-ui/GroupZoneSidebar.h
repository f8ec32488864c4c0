/*
 * The edit screen's group and zone lists: the list widget with its virtual rows (one row
 * component per row in view and a margin, re-bound as the list scrolls, one shared rename
 * editor), the list panel both tabs share (part selector, key commands, file drops and browser
 * rows dropped below the rows), and the zone and group lists themselves. The decisions are
 * GroupZoneSidebarLogic's; every user action leaves as client messages through the editor, and
 * nothing changes the rows until the engine's answer arrives.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sidebar-logic/GroupZoneSidebarLogic.h"
#include "editor-services/HasEditor.h"
#include "editor-services/EditorRoles.h"
#include "editor-services/KeyBindings.h"
#include "editor-shared-ui/SampleDropSource.h"
#include "editor-shared-ui/SidebarMenus.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/ListView.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/TextPushButton.h"
#include "nxa/jucegui/components/ToggleButton.h"

namespace klvn::ui::app::edit_screen
{
struct PartGroupSidebar;
struct ZoneSidebar;
struct GroupSidebar;
struct PartSidebar;

/// An on/off source over a bool the owner keeps, telling the owner of user changes.
struct BoolReference : nxa::jucegui::data::Discrete
{
    explicit BoolReference(bool& v) : value(v) {}
    int getValue() const override { return value ? 1 : 0; }
    void setValueFromGUI(const int& f) override
    {
        value = f != 0;
        if (onChanged)
            onChanged(value);
    }
    void setValueFromModel(const int& f) override { value = f != 0; }
    std::string getLabel() const override { return label; }

    bool& value;
    std::string label;
    std::function<void(bool)> onChanged;
};

template <typename T, bool isZone>
struct GroupZoneSidebarWidget : nxa::jucegui::components::ListView
{
    static constexpr int rowHeight{15};
    /// Rows kept beyond the view on either side.
    static constexpr std::uint32_t marginRows{8};

    struct RenameEditor : juce::TextEditor
    {
        RenameEditor() : juce::TextEditor(juce::String()) {}
        bool keyPressed(const juce::KeyPress& key) override;
        std::function<void(int)> onTab;
    };

    struct rowComponent : juce::Component, juce::DragAndDropTarget, juce::TextEditor::Listener
    {
        rowComponent();
        ~rowComponent() override;

        bool isAssigned() const;
        const StructureEntry& entry() const;
        WireZoneAddress address() const;
        bool groupHasZones() const;
        bool isZoneRow() const { return isAssigned() && entry().address.zone >= 0; }

        void refreshToggles();
        void startRename();
        /// Takes the rename editor, as it is, for this row (the row now shows the address
        /// being renamed); with `fresh` it starts over from the row's name.
        void holdRenameEditor(bool fresh);
        /// Lets go of the rename editor without ending the rename: the row is re-bound to
        /// another address while the rename goes on for its old one.
        void releaseRenameEditor();
        void commitRename();
        void stopRename(bool refocusPanel);
        void startRowDrag(const juce::MouseEvent& e);
        int computeDropPosition(const SourceDetails& d) const;
        void paintDropHighlight(juce::Graphics& g, int x0);
        void showRowMenu();

        void mouseMove(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void mouseDoubleClick(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;
        void resized() override;

        bool isInterestedInDragSource(const SourceDetails& d) override;
        void itemDragEnter(const SourceDetails& d) override;
        void itemDragMove(const SourceDetails& d) override;
        void itemDragExit(const SourceDetails& d) override;
        void itemDropped(const SourceDetails& d) override;

        void textEditorReturnKeyPressed(juce::TextEditor&) override;
        void textEditorEscapeKeyPressed(juce::TextEditor&) override;
        void textEditorFocusLost(juce::TextEditor&) override;

        int rowIndex{-1};
        GroupZoneSidebarWidget* widget{nullptr};
        T* sidebar{nullptr};
        std::unique_ptr<BoolReference> muteData, soloData;
        std::unique_ptr<nxa::jucegui::components::ToggleButton> muteToggle, soloToggle;
        bool isMuted{false};
        bool isSoloed{false};
        bool isHoveringExpander{false};
        int textIndent{16};
        int expanderWidth{16};
        int dropPosition{0};
        bool dragStarted{false};
        bool menuShown{false};
        bool expanderClicked{false};
        bool isPaintingDragImage{false};
        bool isMultiDrag{false};
        std::vector<WireZoneAddress> dragAddresses;
    };

    struct rowAddComponent : juce::Component, juce::DragAndDropTarget
    {
        rowAddComponent();
        void paint(juce::Graphics& g) override;
        void resized() override;
        bool isInterestedInDragSource(const SourceDetails& d) override;
        void itemDragEnter(const SourceDetails&) override;
        void itemDragExit(const SourceDetails&) override;
        void itemDropped(const SourceDetails& d) override;

        T* sidebar{nullptr};
        GroupZoneSidebarWidget* widget{nullptr};
        std::unique_ptr<nxa::jucegui::components::GlyphButton> addButton;
        bool isDragOver{false};
    };

    /// Holds the entry row or the add row, whichever its list row is.
    struct rowTopComponent : juce::Component
    {
        ~rowTopComponent() override;
        void resized() override;
        std::unique_ptr<rowComponent> row;
        std::unique_ptr<rowAddComponent> addRow;
    };

    explicit GroupZoneSidebarWidget(T* sidebar);
    ~GroupZoneSidebarWidget() override;

    void rebuildEntries();
    void rebuildVisibleRows() { rows.rebuildVisibleRows(); }
    void scrollToLead();
    bool setGroupCollapsed(const WireZoneAddress& group, bool collapsed);
    /// The row component showing the address, or none (its row out of view or not listed).
    rowComponent* rowShowing(const WireZoneAddress& address) const;
    /// Scrolls the row of the address into view; false when it is not listed.
    bool scrollRowIntoView(const WireZoneAddress& address);

    void mouseDown(const juce::MouseEvent& e) override;
    void resized() override;

    T* sidebar;
    GroupZoneSidebarRows rows;
    std::set<WireZoneAddress> selectedAddresses;
    /// The one rename editor, shown inside the row being renamed.
    std::unique_ptr<RenameEditor> renameEditor;
    rowComponent* renamingRow{nullptr};
    /// The address being renamed: the rename follows it when the list re-binds its rows (an
    /// engine report while the user types), and the row that shows it holds the editor.
    std::optional<WireZoneAddress> renamingAddress;
};

template <typename T, bool isZone>
struct GroupZoneSidebarBase : juce::Component,
                              HasEditor,
                              KeyCommandTarget,
                              juce::DragAndDropContainer,
                              juce::FileDragAndDropTarget,
                              juce::DragAndDropTarget
{
    using Widget = GroupZoneSidebarWidget<T, isZone>;

    explicit GroupZoneSidebarBase(PartGroupSidebar* container);
    ~GroupZoneSidebarBase() override;

    void postInit();
    juce::PopupMenu partSelectorMenu();
    void showPartSelectorMenu();
    void setPartLabel(std::int32_t part);
    bool handleKeyCommand(KeyCommands command) override;
    bool moveSelection(int direction);
    bool beginRenameOf(const WireZoneAddress& address);
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    /// Browser rows dropped where no entry row is (the add row, the space below it) load as
    /// sample files dropped there from outside the editor do; over an entry row the row decides.
    bool isInterestedInDragSource(const SourceDetails& d) override;
    void itemDropped(const SourceDetails& d) override;
    /// The entry row under a point at `y` of the panel; none on the add row and below it.
    std::optional<WireZoneAddress> entryRowAt(int y) const;
    /// The lead of the list's kind (lead zone or lead group), when its group is 0 or more.
    std::optional<WireZoneAddress> lead() const;

    PartGroupSidebar* partGroupSidebar;
    std::unique_ptr<Widget> listWidget;
    std::unique_ptr<nxa::jucegui::components::MenuButton> partSelector;

  private:
    /// Every sample among the items becomes a zone: files into the target row's part and group
    /// (the engine's selected ones without a row), container elements into the selected part and
    /// group; anything else is left out. Several loads are one undo step.
    void loadDroppedSamples(const std::vector<shared::BrowserDragItem>& items,
                            std::optional<WireZoneAddress> target);
    /// The entries of a browser drag at a point below the rows; none for another source or a
    /// point over an entry row.
    std::vector<shared::BrowserDragItem> browserItemsBelowRows(const SourceDetails& d) const;
};

struct ZoneSidebar : GroupZoneSidebarBase<ZoneSidebar, true>
{
    explicit ZoneSidebar(PartGroupSidebar* c) : GroupZoneSidebarBase(c) {}
    void resized() override;
    void onSelectionChanged();
    void processRowClick(const WireZoneAddress& address, bool wasSelected, std::int32_t modifiers);
    bool renameNextRow(const WireZoneAddress& address, int direction);

    ZoneSidebarSelection selection{WireZoneAddress{0, 0, 0}, std::nullopt};
};

struct GroupSidebar : GroupZoneSidebarBase<GroupSidebar, false>
{
    explicit GroupSidebar(PartGroupSidebar* c);
    ~GroupSidebar() override;
    void resized() override;
    void onSelectionChanged();
    void processRowClick(const WireZoneAddress& address, bool wasSelected, std::int32_t modifiers);
    bool renameNextRow(const WireZoneAddress& address, int direction);

    WireZoneAddress selectionAnchor{};
    /// The group cards belong to the group card components; until those are placed here, these
    /// stand in for them at their sizes.
    std::unique_ptr<juce::Component> groupSettingsCard;
    std::unique_ptr<juce::Component> groupTriggersCard;
    std::unique_ptr<nxa::jucegui::components::NamedPanelDivider> settingsDivider, triggersDivider;
    /// Whether the selected groups share one trigger structure (the trigger card's flag).
    bool triggersShared{true};
};
} // namespace klvn::ui::app::edit_screen
