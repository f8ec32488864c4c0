/*
 * Undo steps of whole-engine and whole-part changes.
 *
 * Threads: serialization thread, engine mutex held.
 */
#pragma once

#include <cstdint>
#include <string>

#include "undo_manager/UndoHistory.h"

namespace klvn::undo
{
/// The whole engine state as stored text, captured before a multi replaces it.
class EngineStateRestoreItem : public UndoableItem
{
  public:
    explicit EngineStateRestoreItem(std::string stateText) : state(std::move(stateText)) {}
    std::string state;
};

/// The multi's name before a rename.
class MultiRenameItem : public UndoableItem
{
  public:
    explicit MultiRenameItem(std::string oldName) : name(std::move(oldName)) {}
    std::string name;
};

/// Streams `part` into a part-stream undo step with `description` and stores it. Throws what
/// streaming a part raises.
void storePartStreamRestore(engine::Engine& engine, std::int16_t part,
                            const std::string& description, UndoHistory::StoreMode mode);
} // namespace klvn::undo
