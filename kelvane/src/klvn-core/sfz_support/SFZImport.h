/*
 * Import of one SFZ instrument file into the engine's selected part: the headers are walked in
 * file order, every region becomes a zone (or one more variant of a zone built earlier) and the
 * zones are gathered into engine groups by their grouping key, so that release regions,
 * keyswitches, chokes and round-robin positions each get groups of their own. Every opcode no
 * reader used is sent to the editor as an unhandled item and named, with the number of regions
 * that carried it, in the import's warnings.
 *
 * Threads: the serialization thread, engine mutex held, audio stopped for the whole import.
 */
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

#include "import_support/RoundRobinMerge.h"

namespace klvn::engine
{
class Engine;
class Zone;
} // namespace klvn::engine

namespace klvn::import_support
{
class ImportContext;
}

namespace klvn::sfz_support
{
/// Imports `file` into the selected part. True when at least one zone was added. On a false
/// result, and when a file-system error leaves it, the groups this import added are taken out
/// of the part again, so a failed import leaves the part as it was.
bool importSFZ(const std::filesystem::path& file, engine::Engine& engine);

/// Makes `zone` play the built-in sample `name` (a generator in processor slot 0, or silence);
/// false when the name is not built in.
bool applyBuiltinSample(engine::Zone& zone, import_support::ImportContext& context,
                        std::string_view name);

/// The integers by which regions gather into engine groups.
struct SFZGroupKey
{
    std::int32_t headerOrdinal{0};
    std::int32_t release{0};
    std::int32_t keyswitchKind{0};
    std::int32_t keyswitchKey{-1};
    std::int32_t exclusiveGroup{0};
    std::int32_t chokeLowKey{-1};
    std::int32_t chokeHighKey{-1};
    std::int32_t roundRobinSet{-1};
    std::int32_t roundRobinPosition{0};

    auto operator<=>(const SFZGroupKey&) const = default;
};

/// The random alternatives of one engine group, merged into variants at the end of the import.
struct RandomSet
{
    std::vector<import_support::RoundRobinEntry> entries;
    std::map<std::tuple<std::int16_t, std::int16_t, std::int16_t, std::int16_t>, float> widths;
    bool unequal{false};

    void add(std::unique_ptr<engine::Zone> zone, float width);
};
} // namespace klvn::sfz_support
