/*
 * klvn::ui::app::edit_screen::PartEditScreen: what the edit screen shows on its part side: a
 * strip across the top with the selected part's macros ("MACROS" tab) or its keyswitch settings
 * ("SETTINGS" tab), and below it the part's four effect slots.
 *
 * PartSettingsDisplay is the "SETTINGS" tab: the articulation (latching keyswitch) the selected
 * part starts with, chosen from a menu of the part's latching keyswitches and sent to the engine
 * as the part's whole configuration.
 *
 * The four effect slot panes show the selected part's slots from the screen's copy of every
 * part's effect slots (`partEffectsData`), which the engine's messages 31 fill.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor-shared/BusEffectSlots.h"
#include "editor-responses/EditorModel.h"
#include "editor-services/HasEditor.h"

namespace nxa::jucegui::components
{
struct Label;
struct MenuButton;
struct NamedPanel;
} // namespace nxa::jucegui::components

namespace klvn::ui::app::shared
{
template <int N> class PartEffectsPane;
}

namespace klvn::ui::app::edit_screen
{
struct MacroDisplay;

struct PartSettingsDisplay : HasEditor, juce::Component
{
    explicit PartSettingsDisplay(const EditorRoles* editor);
    ~PartSettingsDisplay() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /// The menu button's label from the selected part's cached configuration.
    void refresh();
    /// The default keyswitch menu of the selected part, unshown (none with no part selected).
    std::optional<juce::PopupMenu> defaultKeySwitchMenu();
    void showDefaultKeySwitchMenu();
    /// A key's note name ("C3"), or its number when it has none.
    static std::string keyswitchNoteName(int key);

    std::unique_ptr<nxa::jucegui::components::Label> defaultArticulationLabel;
    std::unique_ptr<nxa::jucegui::components::MenuButton> defaultArticulationMenu;

  private:
    /// The part's default key when it is one of the part's latching keyswitches now.
    std::optional<int> currentDefaultKey(int part) const;
    void chooseKey(int part, int key);
};

struct PartEditScreen : juce::Component, HasEditor
{
    static constexpr int slotWidth{198};
    static constexpr int slotHeight{290};
    static constexpr int topHeight{280};

    explicit PartEditScreen(HasEditor* from);
    ~PartEditScreen() override;

    void resized() override;

    /// The edit screen's calls: a new selected part, a part configuration or keyswitch table
    /// stored, a macro of the selected part changed (indices outside 0..15 are ignored).
    void selectedPartChanged();
    void partConfigurationChanged(int part);
    void macroDataChanged(int part, int index);
    /// A part effect slot's new data (message 31): the slot pane showing that part rebuilds.
    void partEffectDataChanged(int part, int slot);
    /// The slot panes' operations: message 99 (bus -1 for a part slot) and 60.
    void setPartEffectType(int part, int slot, int type);
    void swapPartEffects(std::int16_t fromPart, std::int16_t fromSlot, std::int16_t toPart,
                         std::int16_t toSlot, std::int16_t action);

    std::unique_ptr<MacroDisplay> macroDisplay;
    std::unique_ptr<PartSettingsDisplay> partSettings;
    std::unique_ptr<nxa::jucegui::components::NamedPanel> macroPanel;
    std::array<std::unique_ptr<shared::PartEffectsPane<0>>, 4> partEffects;
    /// The engine's last report of every part's effect slots, by part and slot.
    std::array<std::array<shared::BusEffectSlotCopy, 4>, numParts> partEffectsData{};
};
} // namespace klvn::ui::app::edit_screen
