/*
 * klvn::ui::app::edit_screen::ProcessorPane: the panel of one processor slot (0 to 3) of the lead
 * zone or lead group.
 *
 * The pane keeps the slot's storage and description as the engine last sent them (message 23),
 * and rebuilds its header (title, on/off switch, mix knob, key-tracking and tempo-sync switches)
 * and its controls from them on every message and resize: from the type's layout document, or
 * in the default four-column layout. Every edit leaves as one client message: values 52 to 54
 * (knob gestures bracketed by begin and end edit), type changes 55, copy to all 56, drops 57 or
 * 58, pastes 59. Type changes and the like show once the engine's answer arrives.
 *
 * A rebuild asked for while a gesture on one of the pane's widgets is open waits for its end, so
 * that the dragged widget survives and its end-edit message goes out.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor-responses/EditorModel.h"
#include "editor-services/HasEditor.h"
#include "editor-services/KeyBindings.h"
#include "connectors/PayloadDataAttachment.h"
#include "sidebar-logic/ProcessorPaneLogic.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/layouts/JsonLayout.h"

namespace klvn::ui::app::edit_screen
{
/// The generator laid out by hand rather than by a layout document.
inline constexpr std::int32_t virtualAnalogProcessorType{50};

class ProcessorPane : public nxa::jucegui::components::NamedPanel,
                      public HasEditor,
                      public KeyCommandTarget,
                      public juce::DragAndDropTarget,
                      public nxa::jucegui::layouts::JsonLayoutHost
{
  public:
    using FloatAttachment = connectors::PayloadDataAttachment<ProcessorStorage>;
    using IntAttachment = connectors::DiscretePayloadDataAttachment<ProcessorStorage, std::int32_t>;
    using BoolAttachment = connectors::BooleanPayloadDataAttachment<ProcessorStorage>;

    ProcessorPane(const EditorRoles* editor, int index, bool forZone);
    ~ProcessorPane() override;

    /// The response to message 23 for this slot.
    void updateSlotData(const ProcessorControlDescription& description,
                        const ProcessorStorage& storage);
    void rebuildControlsFromDescription();
    /// The same from the editor model's record of message 23 for this slot (the records' JSON
    /// read with the engine's type list); a record that cannot be read is logged and the pane
    /// keeps what it shows.
    void updateFromModel(const ProcessorPaneState& state, const ProcessorTypeList& types);

    /// The type menu, unshown; empty while the pane is disabled.
    juce::PopupMenu processorTypeMenu();
    void showProcessorTypeMenu();
    /// The pane menu of the header's menu button: copy, paste, pitch mode, presets.
    void showPresetsMenu();
    void toggleActive();
    /// A drop of `source` on this pane: message 57 or 58 (copy when `copy`).
    void dropFrom(const ProcessorPane& source, bool copy);

    /// A gesture of one of the pane's displays: the begin edit of float i's attachment, counted
    /// so that rebuilds wait; `endDisplayGesture` sends the end edit.
    void beginDisplayGesture(int i);
    void endDisplayGesture();
    /// The hand-built layouts of the graphic (type 32) and morph (type 33) equalisers.
    void layoutControlsEQGraphic();
    void layoutControlsEQMorph();

    void attachRebuildToIntAttachment(int i);
    void attachRebuildToDeactivateAttachment(int i);
    void addStereoHeaderToggle(int i);

    bool handleKeyCommand(KeyCommands command) override;

    /// The slot's preset document (LF line ends).
    std::string presetXml() const;
    /// Reads a preset document into the slot: on success sends the whole slot (message 59) and
    /// rebuilds; on failure shows "Preset Load Error", keeps the slot and sends nothing.
    void applyPresetXml(const std::string& text);
    /// The "FX Presets" folder of the user's data, joined with the type's display name.
    std::filesystem::path presetTypeFolder() const;
    /// Asks for a file (".vcfx" appended unless the name ends so) and writes the slot's preset.
    void savePreset();
    /// Asks for a preset file and applies it.
    void loadPreset();

    void resized() override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails&) override;
    void itemDragMove(const SourceDetails&) override {}
    void itemDragExit(const SourceDetails&) override;
    void itemDropped(const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

    std::string resolveJsonPath(const std::string& path) const override;
    void createBindAndPosition(const nxa::jucegui::layouts::json_document::Control& control,
                               const nxa::jucegui::layouts::json_document::Class& cls) override;
    /// The current value of integer parameter i; 0 (logged) without an attachment.
    int intAttI(int i) const;

    int index;
    bool forZone;
    bool isDragging{false};
    bool multiple{false};
    std::string multiName;
    ProcessorStorage processorView;
    ProcessorControlDescription processorControlDescription;

    std::array<std::unique_ptr<FloatAttachment>, maxProcessorFloatParams> floatAttachments;
    std::array<std::unique_ptr<IntAttachment>, maxProcessorIntParams> intAttachments;
    std::array<std::unique_ptr<BoolAttachment>, maxProcessorFloatParams> deactivateAttachments;
    std::unique_ptr<BoolAttachment> activeAttachment, keytrackAttachment, temposyncAttachment;
    std::unique_ptr<FloatAttachment> mixAttachment;

    std::array<std::unique_ptr<juce::Component>, maxProcessorFloatParams> floatEditors, floatLabels;
    std::array<std::unique_ptr<juce::Component>, maxProcessorIntParams> intEditors, intLabels;
    std::vector<std::unique_ptr<juce::Component>> otherEditors;
    std::array<std::unique_ptr<juce::Component>, maxProcessorFloatParams> jsonFloatEditors,
        jsonDeactivateToggles;
    std::array<std::unique_ptr<juce::Component>, maxProcessorIntParams> jsonIntEditors;
    std::vector<std::unique_ptr<juce::Component>> jsonOtherEditors;
    /// The response displays a layout document made.
    std::vector<std::unique_ptr<juce::Component>> eqDisplays, sinePlusDisplays;
    std::unique_ptr<juce::Component> multiLabel, multiCopyButton;

    /// The content component the controls are children of.
    juce::Component& content() const { return *contentAreaComp; }
    /// Gestures open on the pane's widgets; rebuilds wait while any is.
    int openGestures{0};
    bool rebuildPending{false};

  private:
    struct Connection;
    void resetControls();
    void layoutControlsDefault();
    void layoutControlsVirtualAnalog();
    void layoutControlsFromJson(const std::string& path);
    void placeDisplayBelowControls(std::unique_ptr<juce::Component> display,
                                   std::vector<std::unique_ptr<juce::Component>>& list);
    void addEqDisplay();
    void addSinePlusDisplay();
    void makeAttachments();
    void buildHeader();
    /// Installs the edit bracket, tooltips and value menu of a continuous widget, counting the
    /// open gesture so that rebuilds wait for its end.
    template <typename Widget, typename Attachment> void setupFloat(Widget& w, Attachment& a);
    /// A continuous widget of a hand-built layout on its attachment, titled by its label.
    template <typename Widget> void bindFloatEditor(Widget& w, FloatAttachment& a);
    void gestureEnded();
    void requestRebuild();
    bool evaluateCondition(const std::optional<nxa::jucegui::layouts::json_document::Condition>& c,
                           bool enabledIf, const std::string& controlName);
    void reportLayoutError(const std::string& controlName, const std::string& text);
    std::unique_ptr<juce::Component>
    makeLayoutLabel(const nxa::jucegui::layouts::json_document::Control& control,
                    const nxa::jucegui::layouts::json_document::Class& cls,
                    const std::optional<std::string>& override, juce::Rectangle<int> widget);

    std::unique_ptr<Connection> connection;
    std::shared_ptr<int> alive{std::make_shared<int>(0)};
};
} // namespace klvn::ui::app::edit_screen
