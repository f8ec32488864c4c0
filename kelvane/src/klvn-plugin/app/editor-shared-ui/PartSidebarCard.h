/*
 * klvn::ui::app::shared::PartSidebarCard: the compact editor of one part, shown by the part
 * sidebar and by the play screen, one card per part. It shows and edits the part's name and
 * description, MIDI channel, output routing, voice limit, mute, solo, level, pan, tuning and
 * transpose; marks the selected part and tints an inactive one; selects the part on a click,
 * opens the part menu on a right click, and copies or pastes the part while it has the focus.
 *
 * The controls edit the card's values, which it reads from and writes into the editor's cached
 * configuration record of the part; every change sends that whole record. A description being
 * typed is sent on Return, on focus loss or after a pause, and the engine's reports never
 * overwrite it while it is being typed.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <string>

#include "editor-services/HasEditor.h"
#include "editor-services/KeyBindings.h"
#include "editor-shared/PartCardLogic.h"
#include "nxa/jucegui/components/TabbedComponent.h"
#include "nxa/jucegui/components/WithIdleTimer.h"

namespace nxa::jucegui::components
{
struct ToggleButton;
struct NameJogLabel;
struct TextPushButton;
struct HSliderFilled;
struct DraggableTextEditableValue;
struct DraggableTextEditableDiscreteValue;
} // namespace nxa::jucegui::components

namespace klvn::ui::connectors
{
class EditorConnection;
template <typename Payload> struct PayloadDataAttachment;
template <typename Payload, typename V> struct DiscretePayloadDataAttachment;
template <typename Payload> struct BooleanPayloadDataAttachment;
} // namespace klvn::ui::connectors

namespace klvn::ui::app::shared
{
struct PartSidebarCard : juce::Component,
                         HasEditor,
                         KeyCommandTarget,
                         nxa::jucegui::components::WithIdleTimer,
                         juce::TextEditor::Listener,
                         private juce::Timer
{
    /// How long typing rests before the description is sent.
    static constexpr int descriptionDebounceMs{400};

    PartSidebarCard(int part, const EditorRoles* editor);
    ~PartSidebarCard() override;

    void resetFromEditorCache();
    /// Stores the channel (-1 omni) in the cached configuration and sends it whole.
    void setMidiChannel(std::int32_t channel);
    /// Shows or hides the description editor (the owner's expanded display) and refreshes.
    void setShowDescription(bool show);
    void setDropHint(int mode, const std::string& text, bool upper);
    void clearDropHint();

    juce::PopupMenu midiModeMenu();
    juce::PopupMenu routingMenu();
    juce::PopupMenu polyMenu();
    juce::PopupMenu partMenu();
    void showMidiModeMenu();
    void showRoutingMenu();
    void showPolyMenu();
    void showPartMenu();

    /// The name label's rename: cut to 255 bytes and sent with the description unchanged.
    void rename(const std::string& name);
    /// Sends the typed description now when there is one not yet sent.
    void flushDescription();
    bool descriptionPending() const { return descriptionDirty; }

    bool handleKeyCommand(KeyCommands command) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    void textEditorTextChanged(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorFocusLost(juce::TextEditor&) override;

    using Payload = PartCardValues;
    int part;
    /// The members the controls edit; read from the cache on every refresh.
    PartCardValues values;
    std::unique_ptr<connectors::EditorConnection> connection;
    std::unique_ptr<nxa::jucegui::components::ToggleButton> soloToggle, muteToggle;
    std::unique_ptr<connectors::BooleanPayloadDataAttachment<Payload>> muteAttachment,
        soloAttachment;
    std::unique_ptr<connectors::PayloadDataAttachment<Payload>> levelAttachment, panAttachment,
        tuningAttachment;
    std::unique_ptr<connectors::DiscretePayloadDataAttachment<Payload, std::int32_t>>
        transposeAttachment;
    std::unique_ptr<nxa::jucegui::components::NameJogLabel> nameLabel;
    std::unique_ptr<nxa::jucegui::components::TextPushButton> midiButton, outputButton,
        voiceLimitButton;
    std::unique_ptr<nxa::jucegui::components::HSliderFilled> levelSlider, panSlider;
    std::unique_ptr<nxa::jucegui::components::DraggableTextEditableValue> tuningValue;
    std::unique_ptr<nxa::jucegui::components::DraggableTextEditableDiscreteValue> transposeValue;
    std::unique_ptr<nxa::jucegui::components::TextEditor> descriptionEditor;
    std::unique_ptr<juce::FileChooser> fileChooser;
    bool showDescription{false};
    int dropHintMode{0};
    std::string dropHintText;
    bool dropHintUpper{false};

  private:
    void timerCallback() override;
    void configurationChanged();
    juce::PopupMenu::Options menuOptions(juce::Component* target);

    bool descriptionDirty{false};
};
} // namespace klvn::ui::app::shared
