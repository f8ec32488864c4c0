/*
 * Undo steps of whole-engine and whole-part changes, the multi's name and the order of a part's
 * groups.
 *
 * Threads: serialization thread, engine mutex held. Steps hold texts and identities, never
 * pointers they follow: a group identity is only compared with the groups the part holds when the
 * step is restored.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Part.h"
#include "json/SelectionStateJson.h"
#include "undo_manager/UndoHistory.h"

namespace klvn::engine
{
class Group;
}

namespace klvn::undo
{
/// The whole engine state as compact stored text, captured before a multi replaces it. Restoring
/// pauses audio, ends every voice, reloads the text (which refreshes the editor) and restarts
/// audio; a text that cannot be read is reported as "Undo Error" and changes nothing.
class EngineStateRestoreItem : public UndoableItem
{
  public:
    explicit EngineStateRestoreItem(std::string stateText) : state(std::move(stateText)) {}
    /// Applies pending macro values, then streams the engine.
    static std::unique_ptr<EngineStateRestoreItem> capture(engine::Engine& engine);

    void restore(engine::Engine& engine) override;
    std::unique_ptr<UndoableItem> makeInverse(engine::Engine& engine) override;
    std::string describe() const override { return "Load Multi"; }

    std::string state;
};

/// The multi's name before a rename.
class MultiRenameItem : public UndoableItem
{
  public:
    explicit MultiRenameItem(std::string oldName) : name(std::move(oldName)) {}

    void restore(engine::Engine& engine) override;
    std::unique_ptr<UndoableItem> makeInverse(engine::Engine& engine) override;
    std::string describe() const override { return "Rename Multi"; }

    std::string name;
};

/// The order of one part's groups before a group move, by identity.
class GroupOrderRestoreItem : public UndoableItem
{
  public:
    /// Sets the part (0..15) and records its groups in their present order.
    void captureGroupOrder(const engine::Engine& engine, std::int16_t capturedPart);

    /// A kind-2 pair: the audio half swaps the part's groups back into the recorded order
    /// (identities no longer in the part are skipped); the serial half sends the structure.
    void restore(engine::Engine& engine) override;
    std::unique_ptr<UndoableItem> makeInverse(engine::Engine& engine) override;
    /// "Move Group [part=P]".
    std::string describe() const override;

    std::int16_t part{-1};
    std::vector<const engine::Group*> order;
};

/// A zone's name before a rename. Restoring sets the name on the serialization thread (the audio
/// thread never reads names) and sends the structure and the part's zone mapping summary.
class ZoneRenameItem : public UndoableItem
{
  public:
    /// Null when the address names no zone.
    static std::unique_ptr<ZoneRenameItem> capture(const engine::Engine& engine, std::int16_t part,
                                                   std::int16_t group, std::int16_t zone);

    void restore(engine::Engine& engine) override;
    std::unique_ptr<UndoableItem> makeInverse(engine::Engine& engine) override;
    /// "Rename Zone [part=P, group=G, zone=Z, name=N]".
    std::string describe() const override;

    std::int16_t part{-1};
    std::int16_t group{-1};
    std::int16_t zone{-1};
    std::string name;
};

/// A group's name before a rename; as `ZoneRenameItem`, sending the structure only.
class GroupRenameItem : public UndoableItem
{
  public:
    /// Null when the address names no group.
    static std::unique_ptr<GroupRenameItem> capture(const engine::Engine& engine, std::int16_t part,
                                                    std::int16_t group);

    void restore(engine::Engine& engine) override;
    std::unique_ptr<UndoableItem> makeInverse(engine::Engine& engine) override;
    /// "Rename Group [part=P, group=G, name=N]".
    std::string describe() const override;

    std::int16_t part{-1};
    std::int16_t group{-1};
    std::string name;
};

/// Parts whose activation and groups a part-slot edit changes: for each part its active flag,
/// its names, its selection (so that the editor's selection comes back with the groups) and every
/// group as stored text. Restoring builds every group from its text first,
/// then, with the audio thread paused, puts back each part's groups, flag and names; a text that
/// cannot be read changes nothing and is reported as "Undo Error". Audio is restarted on every
/// path.
class PartsStateItem : public UndoableItem
{
  public:
    struct PartRecord
    {
        std::int16_t part{-1};
        bool active{false};
        engine::Part::PartNames names{};
        json::SelectionState selection;
        std::vector<std::string> groups;
    };

    /// Records the parts of `parts` (those outside 0..15 are skipped), in order.
    void capture(engine::Engine& engine, const std::vector<std::int16_t>& parts);

    void restore(engine::Engine& engine) override;
    std::unique_ptr<UndoableItem> makeInverse(engine::Engine& engine) override;
    /// "Part State [N parts]".
    std::string describe() const override;

    std::vector<PartRecord> records;
};

/// Streams `part` into a part-stream undo step with `description` and stores it. Throws what
/// streaming a part raises.
void storePartStreamRestore(engine::Engine& engine, std::int16_t part,
                            const std::string& description, std::int32_t mode);
} // namespace klvn::undo
