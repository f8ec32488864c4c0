/*
 * klvn::ui::app::edit_screen::AdsrPane: one envelope of the lead zone or group on the edit
 * screen: six stage sliders with their labels, three shape knobs, the tempo-sync toggle in the
 * header and the gate-mode menu behind the hamburger. A pane built with index 0 shows the
 * amplitude envelope; one built with index 1 has four tabs for envelopes 1 to 4 and parks the
 * envelopes of the tabs not shown. The decisions live in AdsrPaneLogic.h.
 *
 * The controls edit `currentStorage` in place and send each change; the engine's message 5
 * comes back through `showEnvelope` and overwrites it in place.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <array>
#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/Sliders.h"
#include "nxa/jucegui/components/ToggleButton.h"

#include "sidebar-logic/AdsrPaneLogic.h"
#include "editor-services/HasEditor.h"
#include "connectors/PayloadDataAttachment.h"

namespace klvn::ui::app
{
class EditorSends;
}

namespace klvn::ui::app::edit_screen
{
struct AdsrPane : nxa::jucegui::components::NamedPanel, HasEditor
{
    AdsrPane(const EditorRoles* e, int index, bool forZone);
    ~AdsrPane() override;

    /// Message 5 for envelope 0 (index-0 panes).
    void showEnvelope(const AdsrStorage& s);
    /// Message 5 for envelope 1..4 (the tabbed pane).
    void showEnvelope(const AdsrStorage& s, int envelope);
    void deactivate();
    void applyGateMode(std::int32_t mode);
    void showHamburgerMenu();
    void showTab(int tab, bool storeSelection);
    void resized() override;

    void rebuildControls(int envelope);
    void setEnabledState(bool enabled);
    void updateGateModeDisplay();
    EditorSends* sendPath() const;
    int envelopeIndex() const { return envelopeIndexFor(index, currentTab); }

    using FloatAttachment = connectors::PayloadDataAttachment<AdsrStorage>;
    using FlagAttachment = connectors::BooleanPayloadDataAttachment<AdsrStorage>;

    /// Delay, attack, hold, decay, sustain, release, then the three shapes.
    std::array<std::unique_ptr<FloatAttachment>, 9> attachments;
    std::array<std::unique_ptr<nxa::jucegui::components::VSlider>, 6> sliders;
    std::array<std::unique_ptr<nxa::jucegui::components::Label>, 6> labels;
    std::array<std::unique_ptr<nxa::jucegui::components::Knob>, 3> knobs;
    std::unique_ptr<FlagAttachment> gateAttachment;
    std::unique_ptr<FlagAttachment> tempoSyncAttachment;
    nxa::jucegui::components::ToggleButton* tempoSyncButton{nullptr}; // owned by the header

    AdsrStorage currentStorage{};
    std::array<AdsrStorage, 4> tabCopies{};
    int currentTab{0};
    int index;
    bool forZone;
    bool controlsEnabled{true};

    EditorSends* sendsOverride{nullptr};
    std::function<void(juce::PopupMenu)> menuSeam;

    JUCE_DECLARE_WEAK_REFERENCEABLE(AdsrPane)
};
} // namespace klvn::ui::app::edit_screen
