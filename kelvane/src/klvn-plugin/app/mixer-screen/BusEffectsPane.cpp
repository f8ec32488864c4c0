// The effect slot pane's rules for a mixer bus slot: the mixer screen's copy of the bus's slot,
// the address (bus, -1, slot), the undo key of the bus slot, the bus type menu and the bus swap.
#include <algorithm>

#include "editor-services/EditorRoles.h"
#include "mixer-screen/MixerScreen.h"
#include "editor-shared-ui/PartEffectsPane.h"

namespace klvn::ui::app::shared
{
template <>
PartEffectsPane<1>::PartEffectsPane(const EditorRoles* e, Screen& s, int slotIndex)
    : EffectSlotPane(e, slotIndex, true), screen(&s)
{
    ready = true;
}

template <> BusEffectSlotCopy& PartEffectsPane<1>::slotCopy() const
{
    const auto bus = static_cast<std::size_t>(std::clamp(busOrPart, 0, Screen::numBusses - 1));
    return screen->busEffectsData[bus][static_cast<std::size_t>(std::clamp(slot, 0, 3))];
}

template <> std::array<std::int64_t, 3> PartEffectsPane<1>::slotAddress() const
{
    return {busOrPart, -1, slot};
}

template <> std::int64_t PartEffectsPane<1>::beginEditIndex() const
{
    return (static_cast<std::int64_t>(busOrPart + 1) << 8) | slot;
}

template <> void PartEffectsPane<1>::swapFrom(const FXSlotBearing& source)
{
    screen->swapBusEffects(
        static_cast<std::int16_t>(source.busOrPart), static_cast<std::int16_t>(source.slot),
        static_cast<std::int16_t>(busOrPart), static_cast<std::int16_t>(slot), source.dragMode);
}

template <>
juce::PopupMenu PartEffectsPane<1>::fxSelectionMenu(Screen* screen, int busOrPart, int slot)
{
    return screen ? screen->effectTypeMenu(busOrPart, slot) : juce::PopupMenu{};
}

template <> void PartEffectsPane<1>::showFXSelectionMenu(Screen* screen, int busOrPart, int slot)
{
    if (screen)
        screen->showEffectTypeMenu(busOrPart, slot);
}

template class PartEffectsPane<1>;
} // namespace klvn::ui::app::shared
