// The effect slot pane's rules for a part's own slot: the part edit screen's copy of the part's
// slot, the address (-1, part, slot), the undo key of the part slot, the part type menu and the
// part swap (message 60).
#include <algorithm>

#include "editor-services/EditorMenus.h"
#include "edit-screen-ui/PartEditScreen.h"
#include "editor-shared-ui/PartEffectsPane.h"

namespace klvn::ui::app::shared
{
template <>
PartEffectsPane<0>::PartEffectsPane(const EditorRoles* e, Screen& s, int slotIndex)
    : EffectSlotPane(e, slotIndex, false), screen(&s)
{
    ready = true;
}

template <> BusEffectSlotCopy& PartEffectsPane<0>::slotCopy() const
{
    const auto part = static_cast<std::size_t>(std::clamp(busOrPart, 0, numParts - 1));
    return screen->partEffectsData[part][static_cast<std::size_t>(std::clamp(slot, 0, 3))];
}

template <> std::array<std::int64_t, 3> PartEffectsPane<0>::slotAddress() const
{
    return {-1, busOrPart, slot};
}

template <> std::int64_t PartEffectsPane<0>::beginEditIndex() const
{
    return (static_cast<std::int64_t>(busOrPart + 1) << 16) | slot;
}

template <> void PartEffectsPane<0>::swapFrom(const FXSlotBearing& source)
{
    screen->swapPartEffects(
        static_cast<std::int16_t>(source.busOrPart), static_cast<std::int16_t>(source.slot),
        static_cast<std::int16_t>(busOrPart), static_cast<std::int16_t>(slot), source.dragMode);
}

template <>
juce::PopupMenu PartEffectsPane<0>::fxSelectionMenu(Screen* screen, int busOrPart, int slot)
{
    if (!screen)
        return {};
    juce::Component::SafePointer<juce::Component> weak(screen);
    return effectTypeMenu(
        [weak, screen, busOrPart, slot](int type)
        {
            if (weak)
                screen->setPartEffectType(busOrPart, slot, type);
        });
}

template <> void PartEffectsPane<0>::showFXSelectionMenu(Screen* screen, int busOrPart, int slot)
{
    // With no part selected there is no slot to set.
    if (screen && screen->editor && busOrPart >= 0)
        fxSelectionMenu(screen, busOrPart, slot)
            .showMenuAsync(screen->editor->menus->defaultPopupMenuOptions());
}

template class PartEffectsPane<0>;
} // namespace klvn::ui::app::shared
