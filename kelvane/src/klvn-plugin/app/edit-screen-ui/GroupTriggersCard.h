/*
 * klvn::ui::app::edit_screen::GroupTriggersCard: the "TRIGGER CONDITIONS" card of the group
 * sidebar: when the lead group starts voices (note on, release trigger, pedal up) with the
 * release options, its four trigger conditions (active flag, kind, up to two arguments), note
 * learn for keyswitch kinds, and a "Mixed Triggers" notice with "Make Consistent" when the
 * selected groups do not share the lead's trigger structure.
 *
 * The card keeps its own copy of the record (message 20); every edit changes the copy and sends
 * it whole (message 48). Drags of the countdown and of the arguments are each one undo step:
 * begin-edit kind 15 at the start, end-edit at the end. Note learn arms the engine's one-shot
 * learn (98) on one row at a time; the learned key (message 22) becomes that row's key.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <string>

#include "sidebar-logic/GroupCardsLogic.h"
#include "edit-screen-ui/GroupSettingsCard.h"
#include "editor-services/EditorData.h"
#include "editor-services/HasEditor.h"
#include "connectors/PayloadDataAttachment.h"
#include "nxa/jucegui/component-adapters/DiscreteToReference.h"

namespace nxa::jucegui::components
{
struct DraggableTextEditableValue;
struct DraggableTextEditableDiscreteValue;
struct Label;
struct TextPushButton;
struct ToggleButton;
} // namespace nxa::jucegui::components

namespace klvn::ui::app::edit_screen
{
struct GroupTriggersCard : juce::Component, HasEditor, private EditorData::Listener
{
    using FloatAttachment = connectors::PayloadDataAttachment<GroupTriggerConditions>;
    using DiscreteAttachment =
        connectors::DiscretePayloadDataAttachment<GroupTriggerConditions, float>;
    using BoolAttachment = connectors::BooleanPayloadDataAttachment<GroupTriggerConditions>;
    using LearnToggle = nxa::jucegui::component_adapters::DiscreteToValueReference<
        nxa::jucegui::components::ToggleButton, bool>;

    struct ConditionRow : juce::Component, HasEditor
    {
        ConditionRow(GroupTriggersCard& card, int index, bool hasConjunction);
        ~ConditionRow() override;
        void setupValuesFromData();
        /// The kind menu, unshown, and the operation that shows it.
        juce::PopupMenu typeMenu();
        void showTypeMenu();
        /// The user chose kind `kind` from the menu.
        void chooseKind(std::int32_t kind);
        void resized() override;

        /// The editor of argument slot 0 or 1 on show, or null.
        juce::Component* argumentEditor(int slot) const;

        GroupTriggersCard& card;
        int index;
        bool hasConjunction;
        std::int32_t cachedKind{0};
        std::unique_ptr<BoolAttachment> activeAttachment;
        std::unique_ptr<nxa::jucegui::components::ToggleButton> activeToggle;
        std::unique_ptr<nxa::jucegui::components::TextPushButton> typeButton, conjunctionButton;
        bool learnValue{false};
        std::unique_ptr<LearnToggle> learnToggle;
        std::array<std::unique_ptr<FloatAttachment>, 2> continuousArgs;
        std::array<std::unique_ptr<DiscreteAttachment>, 2> discreteArgs;
        std::array<std::unique_ptr<nxa::jucegui::components::DraggableTextEditableValue>, 2>
            continuousEditors;
        std::array<std::unique_ptr<nxa::jucegui::components::DraggableTextEditableDiscreteValue>, 2>
            discreteEditors;

      private:
        void rebuildArguments();
        std::shared_ptr<int> alive{std::make_shared<int>(0)};
    };

    struct ReleaseRow
    {
        explicit ReleaseRow(GroupTriggersCard& card);
        ~ReleaseRow();
        void setupValuesFromData();
        void layout();

        GroupTriggersCard& card;
        juce::Rectangle<int> bounds;
        std::unique_ptr<BoolAttachment> releaseAttachment, onePerKeyAttachment, onPedalAttachment;
        std::unique_ptr<FloatAttachment> countdownAttachment;
        std::unique_ptr<nxa::jucegui::components::ToggleButton> releaseToggle, onePerKeyToggle,
            onPedalToggle;
        std::unique_ptr<nxa::jucegui::components::DraggableTextEditableValue> countdownEditor;
    };

    explicit GroupTriggersCard(const EditorRoles* editor);
    ~GroupTriggersCard() override;

    /// The response to message 20 (any armed learn is cancelled first).
    void setGroupTriggerConditions(const GroupTriggerConditions& record);
    /// The response to message 22.
    void onNoteLearned(std::int16_t key) override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /// The height the sidebar gives the card: taller while the "Mixed Triggers" row shows.
    int preferredHeight() const
    {
        return triggerConditions.sameStructure ? triggersCardHeight : triggersCardMixedHeight;
    }

    /// Message 48 with the card's whole copy.
    void sendConditions();
    /// Message 98.
    void sendArmNoteLearn(bool armed);
    /// Begin-edit kind 15 (group trigger conditions) and the end-edit message.
    void sendBeginEdit();
    void sendEndEdit();
    void refreshRows();
    /// The learn toggle of `row` changed to `on`.
    void armLearn(int row, bool on);

    std::array<std::unique_ptr<ConditionRow>, numTriggerConditions> rows;
    GroupTriggerConditions triggerConditions;
    int learnIndex{-1};
    bool releaseTriggerOn{false};
    bool releaseOnPedal{false};
    std::unique_ptr<ReleaseRow> releaseRow;
    std::unique_ptr<nxa::jucegui::components::Label> mixedTriggersLabel;
    std::unique_ptr<nxa::jucegui::components::TextPushButton> makeConsistentButton;

    GroupCardConnection connection;

  private:
    /// Message 20 stored the lead group's conditions in the editor model: the card shows them.
    void onGroupTriggersChanged() override;
    std::shared_ptr<int> alive{std::make_shared<int>(0)};
};
} // namespace klvn::ui::app::edit_screen
