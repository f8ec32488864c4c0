/*
 * The LFO pane's "MISC" and "AUDIO" tabs and its mixed-shape notice:
 *
 *  - MiscPanel: four phasors (sync mode, phase, direction, rate as a note value or a free
 *    ratio) beside four random sources (distribution); every edit sends the whole record;
 *  - AudioPane: two envelope followers, each with its source and stereo menu and Attack, Release
 *    and Gain knobs;
 *  - ConsistencyLFOPane: shown while the selection's shapes differ in a slot, with a button that
 *    gives every selected zone or group the lead's shape.
 *
 * Each edits the LFO pane's copy of its record in place; the LFO pane builds a new panel when a
 * new record arrives. Every callback handed out holds a weak reference.
 *
 * Threads: the user-interface thread.
 */
#pragma once

#include <array>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "nxa/jucegui/components/DraggableTextEditableValue.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/TextPushButton.h"

#include "editor-services/HasEditor.h"
#include "sidebar-logic/MiscPanelLogic.h"
#include "connectors/PayloadDataAttachment.h"

namespace klvn::ui::app::edit_screen
{
struct LfoPane;

struct MiscPanel : juce::Component, HasEditor
{
    using IntAttachment =
        connectors::DiscretePayloadDataAttachment<MiscSourceStorage, std::int32_t>;

    /// One phasor's ratio as one value: the base-two exponent of numerator / denominator.
    struct NumDenQuantAtt : nxa::jucegui::data::Continuous
    {
        NumDenQuantAtt(IntAttachment& numerator, IntAttachment& denominator, MiscPanel& panel,
                       int index);
        std::string getLabel() const override { return "NQ"; }
        float getValue() const override { return exponent; }
        void setValueFromGUI(const float& f) override;
        void setValueFromModel(const float& f) override { exponent = f; }
        float getDefaultValue() const override { return 0.f; }
        std::string getValueAsStringFor(float f) const override { return rateExponentText(f); }
        bool setValueAsString(const std::string& s) override;
        float getMin() const override { return minimumRateExponent; }
        float getMax() const override { return maximumRateExponent; }

        IntAttachment& numerator;
        IntAttachment& denominator;
        MiscPanel& panel;
        int index;
        float exponent{0.f};
    };

    /// The quantised rate, drawn like the ratio trio when its text is a fraction.
    struct CustomDTEV : nxa::jucegui::components::DraggableTextEditableValue
    {
        void paint(juce::Graphics& g) override;
    };

    MiscPanel(bool forZone, HasEditor& parent, MiscSourceStorage& storage, LfoPane* pane);
    ~MiscPanel() override;

    void buildComponents();
    void refreshFromStorage();
    void resized() override;
    void showSyncMenu(int phasor);
    void showDivisionMenu(int phasor);
    void showQuantValueMenu(int phasor);
    void showRandomModeMenu(int random);
    void quantizeRatio(int phasor);
    void setDivision(int phasor, PhasorStorage::Division d);
    /// Message 21 with a copy of the whole record.
    void pushStorage();

    bool forZone;
    MiscSourceStorage& storage;
    LfoPane* lfoPane;

    using Label = nxa::jucegui::components::Label;
    using MenuButton = nxa::jucegui::components::MenuButton;
    using DiscreteEditor = nxa::jucegui::components::DraggableTextEditableDiscreteValue;
    static constexpr std::size_t N{MiscSourceStorage::phasorCount};
    std::unique_ptr<Label> phasorsLabel, randomLabel;
    std::array<std::unique_ptr<Label>, N> phasorLetters, slashLabels;
    std::array<std::unique_ptr<MenuButton>, N> modeButtons, divisionButtons;
    std::array<std::unique_ptr<DiscreteEditor>, N> numeratorEditors, denominatorEditors;
    std::array<std::unique_ptr<IntAttachment>, N> numeratorAttachments, denominatorAttachments;
    std::array<bool, N> ratioShown{};
    std::array<std::unique_ptr<NumDenQuantAtt>, N> quantSources;
    std::array<std::unique_ptr<CustomDTEV>, N> quantEditors;
    std::unique_ptr<nxa::jucegui::components::NamedPanelDivider> divider;
    std::array<std::unique_ptr<Label>, MiscSourceStorage::randomCount> randomLetters;
    std::array<std::unique_ptr<MenuButton>, MiscSourceStorage::randomCount> randomButtons;

    JUCE_DECLARE_WEAK_REFERENCEABLE(MiscPanel)
};

struct AudioPane : juce::Component, HasEditor
{
    using FloatAttachment = connectors::PayloadDataAttachment<AudioSourceStorage>;
    explicit AudioPane(LfoPane& pane);
    ~AudioPane() override;

    void showSourceMenu(int follower);
    void updateSourceLabels();
    void resized() override;

    LfoPane& pane;
    using Label = nxa::jucegui::components::Label;
    std::array<std::unique_ptr<nxa::jucegui::components::MenuButton>, 2> sourceButtons;
    std::array<std::unique_ptr<Label>, 2> sourceLabels;
    /// Attack, Release and Gain of each follower: [control][follower].
    std::array<std::array<std::unique_ptr<FloatAttachment>, 2>, 3> attachments;
    std::array<std::array<std::unique_ptr<nxa::jucegui::components::Knob>, 2>, 3> knobs;
    std::array<std::array<std::unique_ptr<Label>, 2>, 3> knobLabels;

    JUCE_DECLARE_WEAK_REFERENCEABLE(AudioPane)
};

struct ConsistencyLFOPane : juce::Component
{
    explicit ConsistencyLFOPane(LfoPane& pane);
    ~ConsistencyLFOPane() override;
    void visibilityChanged() override;
    void resized() override;

    LfoPane& pane;
    std::unique_ptr<nxa::jucegui::components::Label> label;
    std::unique_ptr<nxa::jucegui::components::TextPushButton> button;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ConsistencyLFOPane)
};
} // namespace klvn::ui::app::edit_screen
