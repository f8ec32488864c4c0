/*
 * klvn::ui::app::shared::FXSlotBearing: what every effect-slot component that can be dragged or
 * dropped on carries (the channel strips' slot buttons, the effect slot panes). A drop target
 * recognises a dragged slot by its source component carrying this, and sends the owning screen's
 * swap message with the source's address and `dragMode` (0 swap, 1 move, 2 copy).
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <cstdint>

namespace klvn::ui::app::shared
{
struct FXSlotBearing
{
    /// The effect slot, 0..3.
    int slot{0};
    /// Bus slots: the mixer bus (0 main, 1..16 part buses, 17..20 aux); part slots: the part;
    /// -1 until the owning screen assigns it.
    int busOrPart{-1};
    bool isBus{true};
    /// The action of a drag begun here: 2 with Ctrl held, else 1 with Shift, else 0.
    std::int16_t dragMode{0};
};

/// The drag action of the modifiers held when a drag starts.
inline std::int16_t dragModeFor(bool ctrlHeld, bool shiftHeld)
{
    return ctrlHeld ? std::int16_t{2} : (shiftHeld ? std::int16_t{1} : std::int16_t{0});
}
} // namespace klvn::ui::app::shared
