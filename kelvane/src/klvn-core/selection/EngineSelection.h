/*
 * klvn::selection::EngineSelection: the engine's operations that read or change the user's
 * selection: selecting what an edit added, the structure of all parts as the editor shows it
 * (groups marked collapsed there), and the part names the selection and undo steps send. The
 * object holds only the engine: make one where an operation is called.
 *
 * Threads: serialization thread, engine mutex held.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "engine/PartGroupZoneStructureEntry.h"
#include "engine/ZoneAddress.h"

namespace klvn::engine
{
class Engine;
}

namespace klvn::selection
{
class EngineSelection
{
  public:
    explicit EngineSelection(engine::Engine& engine) noexcept : engine(engine) {}

    /// Selects what an operation added: zone addresses select zones, addresses with zone -1
    /// select groups; the first applied address becomes the only selection and the lead, the
    /// others join it. Addresses naming nothing are skipped.
    void selectAddedItems(const std::vector<engine::ZoneAddress>& added);
    /// The structure of all 16 parts: each part, then each of its groups followed by its zones.
    engine::PartGroupZoneStructure getPartGroupZoneStructure() const;
    /// Engine-to-client message 25 for a part 0..15; nothing for any other part.
    void sendPartNamesToClient(std::int16_t part);

  private:
    engine::Engine& engine;
};
} // namespace klvn::selection
