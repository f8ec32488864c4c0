/*
 * klvn::ui::app::mixer_screen::MixerScreen: main screen 2, below the header.
 *
 * The outputs panel with the 21 channel strips along the bottom (strip i for bus i: 0 main,
 * 1 to 16 the part buses, 17 to 20 aux), the four effect slot panes of the selected bus above it
 * and the sample browser on the right. The screen is the editor's side of the mixer's data: the
 * strips and slot panes are bound to the screen's copies of every bus's sends and every bus
 * effect slot, read from the editor model's records of the engine's messages 31 and 32, and the
 * screen sends the bus-level messages itself: a bus's sends (101), a slot's storage (100) and
 * effect type (99), the swap of two slots (61) and the outputs menu's two routing presets.
 *
 * Of the editor it takes the data, look and menus roles (EditorRoles.h); its browser pane uses
 * the lent and dialogs roles too when they are given.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "editor-shared/BusEffectSlots.h"
#include "mixer-screen/BusSendRecord.h"
#include "editor-services/HasEditor.h"
#include "mixer-screen/MixerScreenPanes.h"
#include "protocol/EngineToClientReaders.h"

namespace klvn::ui::app::mixer_screen
{
class MixerScreen : public juce::Component, public HasEditor
{
  public:
    static constexpr int numBusses{21};

    explicit MixerScreen(const EditorRoles* e);
    ~MixerScreen() override;
    void resized() override;

    /// Shows the bus's four effects and marks its strip; `store` keeps the choice under
    /// "mixer_screen" (and sends it). A bus outside 0..20 changes nothing.
    void selectBus(int bus, bool store);
    /// The bus the slot panes show.
    int selectedBus() const { return effectSlots[0]->busOrPart; }
    /// Applies a stored "mixer_screen" bus from 0 to 20.
    void onOtherTabSelection();
    /// The editor model's record of the slot's effect changed: the copy takes it, the slot's
    /// pane rebuilds when it shows the bus, and the bus's strip relabels its slots.
    void onBusEffectData(int bus, int slot);
    /// The editor model's record of the bus's sends changed: the copy takes it.
    void onBusSendData(int bus);
    /// Every mute button is enabled exactly when no bus is soloed.
    void updateSoloState();

    void sendBusSendData(int bus);
    /// Message 100 with the copy of the bus slot's storage.
    void sendBusEffectStorage(int bus, int slot);
    /// Message 99 for the slot, and the strip relabels.
    void setBusEffectType(int bus, int slot, int type);
    /// The "Effects" menu of a bus slot; a choice sets the slot's type.
    void showEffectTypeMenu(int bus, int slot);
    juce::PopupMenu effectTypeMenu(int bus, int slot);
    void swapBusEffects(std::int16_t sourceBus, std::int16_t sourceSlot, std::int16_t targetBus,
                        std::int16_t targetSlot, std::int16_t dragAction);
    /// Every bus to the main output, or each bus to the output of its own number: 21 messages.
    void setAllBussesToMain();
    void setEachBusToUniqueOutput();
    /// Left and right levels of buses 0 to 20, in that order (42 values; fewer are ignored).
    void updateLevelMeters(std::span<const float> levels);

    /// The editor's copies of every bus's sends and effect slots, which the strips and slot
    /// panes are bound to.
    std::array<BusSendRecord, numBusses> busSendData{};
    std::array<std::array<shared::BusEffectSlotCopy, 4>, numBusses> busEffectsData{};

    std::unique_ptr<MixerBrowserPane> browser;
    std::array<std::unique_ptr<BusEffectSlotPane>, 4> effectSlots;
    std::unique_ptr<BusPane> busPane;

  private:
    void routeOutputs(bool toOwnOutput);
    std::shared_ptr<int> alive{std::make_shared<int>(0)};
};
} // namespace klvn::ui::app::mixer_screen
