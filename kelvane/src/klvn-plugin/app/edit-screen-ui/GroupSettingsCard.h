/*
 * klvn::ui::app::edit_screen::GroupSettingsCard: the bottom card of the group sidebar, 142 pixels
 * high: the lead group's volume, pan, tuning, pitch-bend range, glide, play mode, polyphony, note
 * priority and exclusive group, each edit sent to the engine, which applies it to every selected
 * group of the selected part.
 *
 * The card edits the editor's copy of the lead group's output record (message 18, held by the
 * editor's data cache) in place: the value fields are bound to its members through the cache, so
 * they follow the routing pane's controls on the same members and each new record; they send one
 * value message per change inside a begin/end bracket. The menus write the copy, refresh the
 * buttons and send, so the copy runs ahead of the engine until its next record arrives. The
 * sample-rate-conversion and output buttons only show the "Coming Soon" notice.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <string>

#include "editor-shared-ui/EditorSendConnection.h"
#include "sidebar-logic/GroupCardsLogic.h"
#include "editor-services/HasEditor.h"
#include "connectors/KLVNEditorDataCache.h"
#include "connectors/PayloadDataAttachment.h"

namespace nxa::jucegui::components
{
struct DraggableTextEditableValue;
struct GlyphPainter;
struct Label;
struct TextPushButton;
struct TickSeparatorLabel;
} // namespace nxa::jucegui::components

namespace klvn::ui::app::edit_screen
{
/// The group cards' send path and value tooltip: the editor's. It lives as long as its card, so
/// that a callback that outlives the card sends nothing.
using GroupCardConnection = EditorSendConnection;

struct GroupSettingsCard : juce::Component, HasEditor
{
    using FloatAttachment = connectors::PayloadDataAttachment<GroupOutputInfo>;
    static constexpr int height{142};

    explicit GroupSettingsCard(const EditorRoles* editor);
    ~GroupSettingsCard() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /// Button texts and enabled states from the copy; run by the cache on each new record.
    void updateFromOutputInfo();

    // The five menus, unshown, and the operations that show them.
    juce::PopupMenu polyMenu();
    juce::PopupMenu polyModeMenu();
    juce::PopupMenu notePrioMenu();
    juce::PopupMenu glideRateModeMenu();
    juce::PopupMenu exclusiveGroupMenu();
    void showPolyMenu();
    void showPolyModeMenu();
    void showNotePrioMenu();
    void showGlideRateModeMenu();
    void showExclusiveGroupMenu();

    /// The editor's copy of the lead group's output record (in its data cache).
    GroupOutputInfo& outputInfo;

    std::unique_ptr<nxa::jucegui::components::GlyphPainter> volumeGlyph, panGlyph, tuningGlyph,
        glideGlyph, exclusiveGroupGlyph, polyphonyGlyph, notePriorityGlyph, outputGlyph;
    std::unique_ptr<nxa::jucegui::components::Label> pitchBendCaption, conversionCaption;
    std::unique_ptr<nxa::jucegui::components::TextPushButton> glideModeButton, exclusiveGroupButton,
        playModeButton, polyphonyButton, notePriorityButton, conversionButton, outputButton;
    std::unique_ptr<nxa::jucegui::components::TickSeparatorLabel> pitchBendDash, glideDash,
        upperBracket, lowerBracket, firstLinkTick, secondLinkTick;
    /// The six value fields, by `groupOutputFields` order (volume, pan, tuning, pitch bend down
    /// and up, glide time), and their attachments.
    std::array<std::unique_ptr<nxa::jucegui::components::DraggableTextEditableValue>, 6> fields;
    std::array<std::unique_ptr<FloatAttachment>, 6> attachments;

    nxa::jucegui::components::DraggableTextEditableValue& field(GroupOutputField f) const
    {
        return *fields[static_cast<std::size_t>(f)];
    }

  private:
    template <typename Value> void sendOutputValue(std::int32_t id, std::int64_t offset, Value v);
    void setInt32(std::int32_t GroupOutputInfo::*member, std::int32_t value);
    void makeField(GroupOutputField f);
    /// The "New Group" choice: the lead group's part hands out its next exclusive group.
    void newExclusiveGroup();
    juce::PopupMenu::Options menuOptions() const;

    GroupCardConnection connection;
    std::shared_ptr<int> alive{std::make_shared<int>(0)};
};
} // namespace klvn::ui::app::edit_screen
