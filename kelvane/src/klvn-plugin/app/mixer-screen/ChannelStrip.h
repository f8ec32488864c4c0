/*
 * klvn::ui::app::mixer_screen::ChannelStrip: one mixer bus's strip in the outputs panel: the four
 * effect slots (name button, on/off switch, drag and drop between slots), for part buses the four
 * aux sends with their tap points, pan, level, mute and solo, the bus's plug-in output and a
 * stereo level meter. Clicking the strip's background selects the bus.
 *
 * The strip keeps no bus data of its own: its attachments point into the mixer screen's copies
 * of the bus's sends and effect slots and edit them in place; every edit sends the whole record
 * through the mixer screen. Meter levels arrive from the mixer screen's tick; the meter repaints
 * only when a level changed, and a level that is not a finite number shows as 0.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>

#include "mixer-screen/BusSendRecord.h"
#include "editor-shared-ui/EditorSendConnection.h"
#include "editor-shared-ui/FXSlotDragDrop.h"
#include "editor-services/HasEditor.h"
#include "connectors/PayloadDataAttachment.h"
#include "editor-shared/BusEffectSlots.h"
#include "nxa/jucegui/components/GlyphButton.h"
#include "nxa/jucegui/components/Knob.h"
#include "nxa/jucegui/components/Label.h"
#include "nxa/jucegui/components/NamedPanel.h"
#include "nxa/jucegui/components/Sliders.h"
#include "nxa/jucegui/components/ToggleButton.h"
#include "nxa/jucegui/components/VUMeter.h"

namespace klvn::ui::app::mixer_screen
{
class MixerScreen;

/// An effect slot's name button: opens the slot's type menu, drags the slot onto another one
/// ("BusEffect") and takes drops of slots.
struct DraggableMenuButton : nxa::jucegui::components::MenuButton,
                             shared::FXSlotDropTarget,
                             shared::FXSlotBearing
{
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void showDropHover(bool shown) override;
    void slotDropped(const shared::FXSlotBearing& source) override;

    MixerScreen* mixer{nullptr};
    bool isDragging{false};
    bool clickArmed{false};
    bool dropHovered{false};
};

class ChannelStrip : public HasEditor, public nxa::jucegui::components::NamedPanel
{
  public:
    enum BusType : std::int32_t
    {
        PART = 0,
        AUX = 1,
        MAIN = 2
    };
    using FloatAttachment = connectors::PayloadDataAttachment<BusSendRecord>;
    using SendFlagAttachment = connectors::BooleanPayloadDataAttachment<BusSendRecord>;
    using EffectFlagAttachment = connectors::BooleanPayloadDataAttachment<shared::EffectStorage>;

    ChannelStrip(const EditorRoles* e, MixerScreen& mixer, int busIndex, BusType busType);
    ~ChannelStrip() override;

    /// Relabels the slot buttons from the mixer's copy of the bus's effects ("-" for none).
    void effectsChanged();
    /// "MAIN" for output 0, else "OUT " and the number; nothing on the main strip.
    void updateOutputLabel();
    /// Routing button i shows the tap of send i (an unknown tap keeps its glyph).
    void updateAuxRoutingGlyph(int i);
    /// The mixer stored new send data for the bus.
    void busSendDataChanged();
    /// Enables or disables the mute button (the main strip has none).
    void setMuteEnabled(bool enabled);

    /// The send's tap menu, and choosing tap `location` (0..2) for send i from it.
    juce::PopupMenu auxRoutingMenu(int i);
    void chooseAuxLocation(int i, int location);
    void showAuxRouting(int i);
    /// The plug-in output menu, and choosing output n (0 main, 1..20) from it.
    juce::PopupMenu pluginOutputMenu();
    void choosePluginOutput(int n);
    void showPluginOutput();

    /// The meter's levels from the mixer's tick; repaints the meter only when either changed.
    /// Returns whether it did. A non-finite level reads 0.
    bool setLevels(float left, float right);

    void mouseDown(const juce::MouseEvent& e) override;
    void resized() override;

    MixerScreen* mixer;
    std::int16_t busIndex;
    BusType busType;

    std::array<std::unique_ptr<DraggableMenuButton>, 4> fxMenu;
    std::unique_ptr<nxa::jucegui::components::Label> fxLabel;
    std::array<std::unique_ptr<nxa::jucegui::components::ToggleButton>, 4> fxToggle;
    std::array<std::unique_ptr<EffectFlagAttachment>, 4> fxToggleAttachment;
    std::array<std::unique_ptr<nxa::jucegui::components::HSliderFilled>, 4> auxSlider;
    std::array<std::unique_ptr<FloatAttachment>, 4> auxAttachment;
    std::unique_ptr<nxa::jucegui::components::Label> auxLabel;
    std::array<std::unique_ptr<nxa::jucegui::components::ToggleButton>, 4> auxNumber;
    std::array<std::unique_ptr<nxa::jucegui::components::GlyphButton>, 4> auxRouting;
    std::unique_ptr<FloatAttachment> levelAttachment;
    std::unique_ptr<nxa::jucegui::components::VSlider> levelSlider;
    std::unique_ptr<FloatAttachment> panAttachment;
    std::unique_ptr<nxa::jucegui::components::Knob> panKnob;
    std::unique_ptr<SendFlagAttachment> soloAttachment;
    std::unique_ptr<SendFlagAttachment> muteAttachment;
    std::unique_ptr<nxa::jucegui::components::ToggleButton> soloButton;
    std::unique_ptr<nxa::jucegui::components::ToggleButton> muteButton;
    std::unique_ptr<nxa::jucegui::components::MenuButton> outputMenu;
    std::array<float, 2> lastVULevel{0.f, 0.f};
    std::unique_ptr<nxa::jucegui::components::VUMeter> vuMeter;
    /// Times the meter was given new levels (for the checks of the tick).
    int meterUpdates{0};

  private:
    BusSendRecord& sends() const;
    template <typename Widget, typename Attachment> void setupContinuous(Widget& w, Attachment& a);
    void beginEdit();

    std::unique_ptr<EditorSendConnection> connection;
    std::shared_ptr<int> alive{std::make_shared<int>(0)};
};
} // namespace klvn::ui::app::mixer_screen
