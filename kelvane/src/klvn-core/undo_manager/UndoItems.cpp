#include "undo_manager/UndoItems.h"

#include "engine/Engine.h"

namespace klvn::undo
{
void storePartStreamRestore(engine::Engine&, std::int16_t, const std::string&,
                            UndoHistory::StoreMode)
{
    throw engine::NotYetAvailable("Streaming one part for undo");
}
} // namespace klvn::undo
