/*
 * klvn::selection::SelectionManager: the engine's record of what the user has selected.
 *
 * Threads: serialization thread, with the engine mutex held. Audio halves never read it: a
 * handler copies the address set it needs before handing a change to the audio thread.
 *
 * For each of the 16 parts it keeps the set of selected zone addresses, the set of selected
 * group addresses (zone -1), the lead zone and the lead group; and which part is selected.
 */
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace klvn::engine
{
class Engine;
}

namespace klvn::messaging::client
{
/// One step of a selection edit sent by the editor (client message 10): the address and four
/// flags. An absent address member is -1 and an absent flag is true.
struct SelectionAction
{
    std::int32_t part{-1};
    std::int32_t group{-1};
    std::int32_t zone{-1};
    bool select{true};          // "s"
    bool distinct{true};        // "d"
    bool selectingAsLead{true}; // "sl"
    bool forZone{true};         // "fz"

    bool operator==(const SelectionAction&) const = default;
};
} // namespace klvn::messaging::client

namespace klvn::selection
{
class SelectionManager
{
  public:
    static constexpr std::int16_t noPart{-1};
    static constexpr int numParts{16};

    /// A zone, a group (zone -1) or a part (group and zone -1); -1 is "none" in every field.
    struct ZoneAddress
    {
        std::int32_t part{-1};
        std::int32_t group{-1};
        std::int32_t zone{-1};

        bool operator==(const ZoneAddress&) const = default;
        /// Part, then group, then zone: ordered sets and sorted lists of addresses.
        auto operator<=>(const ZoneAddress&) const = default;

        /// Part at most 15 (and not negative), group and zone present in the engine's tree.
        bool isValidZoneIn(const engine::Engine& engine) const;
        /// Part at most 15 (and not negative), group present in the engine's tree.
        bool isValidGroupIn(const engine::Engine& engine) const;

        struct Hash
        {
            std::size_t operator()(const ZoneAddress& a) const noexcept
            {
                const auto h =
                    (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a.part)) << 42) ^
                    (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a.group)) << 21) ^
                    static_cast<std::uint64_t>(static_cast<std::uint32_t>(a.zone));
                return std::hash<std::uint64_t>{}(h);
            }
        };
    };
    using AddressSet = std::unordered_set<ZoneAddress, ZoneAddress::Hash>;

    /// 0..15, or `noPart`.
    std::int16_t selectedPart{0};

    std::array<AddressSet, numParts> selectedZones;
    std::array<AddressSet, numParts> selectedGroups;
    std::array<ZoneAddress, numParts> leadZone;
    std::array<ZoneAddress, numParts> leadGroup;

    /// The selected zones (or groups) of the selected part; an empty set when no part is
    /// selected. The reference lives as long as the manager.
    const AddressSet& selectedZonesOfSelectedPart() const;
    const AddressSet& selectedGroupsOfSelectedPart() const;
    /// The lead zone (or group) of the selected part; all -1 when no part is selected.
    ZoneAddress leadZoneOfSelectedPart() const;
    ZoneAddress leadGroupOfSelectedPart() const;

    // ---- Operations of the selection subsystem
    // --------------------------------------------------- Each runs on the serialization thread.
    // Those whose records or senders are not built yet throw klvn::engine::NotYetAvailable, which
    // the message boundary reports.

    /// Applies the actions in order, makes sure a lead exists, then sends the selection state.
    void applySelectionActions(engine::Engine& engine,
                               const std::vector<messaging::client::SelectionAction>& actions);
    /// Stores `part` (the caller keeps it within 0..15) as the selected part, then sends it
    /// (engine-to-client 27), the lead data and the part's macros.
    void selectPart(engine::Engine& engine, std::int16_t part);
    /// The lead zone's state (engine-to-client 6, 7, 5, 14, 15, 16, 23, 10, 11, 17).
    void sendLeadZoneData(engine::Engine& engine, std::int32_t part, std::int32_t group,
                          std::int32_t zone);
    /// The lead group's state (engine-to-client 18, 5, 14, 15, 16, 23, 12, 13, 20, 21).
    void sendLeadGroupData(engine::Engine& engine, std::int32_t part, std::int32_t group);
    /// Zone >= 0: the zone's matrix metadata and routing (10, 11); zone -1: the group's (12, 13).
    void sendSelectedZonesEditData(engine::Engine& engine, std::int32_t part, std::int32_t group,
                                   std::int32_t zone);
    /// Lead zone data for the zone side, lead group data for the group side; each only when that
    /// lead is valid.
    void sendLeadDataFor(engine::Engine& engine, bool forZone);
    /// Copies the lead group's trigger conditions to every selected group.
    void copyGroupTriggerStructureLeadToAll(engine::Engine& engine);
    /// Copies the lead zone's (group's) processor in `slot` to every selected zone (group).
    void copyZoneOrGroupProcessorLeadToAll(engine::Engine& engine, bool forZone, std::int32_t slot);
    /// Renames the multi and records the new paths.
    void setPatchName(engine::Engine& engine, const std::string& name);
};
} // namespace klvn::selection
