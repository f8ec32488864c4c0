/*
 * The SFZ region mappers: each reads the opcodes of one area from a region's `RegionOpcodes`
 * (marking what it reads) and writes the new zone through the import setters. Key, velocity and
 * crossfades; level, pitch, loops and play range; envelopes, filters and modulation routes; and
 * the group trigger conditions.
 *
 * Threads: the serialization thread, inside an import (audio stopped).
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "import_support/import_harness.h"
#include "sfz_support/SFZOpcodes.h"

namespace klvn::engine
{
class Group;
class Part;
class Zone;
} // namespace klvn::engine

namespace klvn::sfz_support
{
/// Which settings a zone takes from its sample file at attach time (the zone's attach flags).
enum SampleAttachFlags : std::int32_t
{
    useSampleMapping = 1,
    useSampleLoop = 2,
    useSamplePlayRange = 4,
    useSampleRootKey = 8
};

using WarningCallback = std::function<void(const std::string& title, const std::string& text)>;

/// Key range, root key, key tracking, velocity range and velocity crossfades.
void applyKeyVelocityOpcodes(engine::Zone& zone, RegionOpcodes& table, std::int32_t& attachFlags,
                             const WarningCallback& warn, std::int32_t octaveOffset);

/// Level (dB), pan and pitch offset (replaced on every call).
void applyLevelAndPitchOpcodes(engine::Zone& zone, RegionOpcodes& table);

// Frame positions: SFZ writes "offset" and "loop_start" as the first frame and "end" and
// "loop_end" as the last frame (inclusive); a zone's variant holds the frame after its last one
// played (`endSample`) and after the last frame of its loop (`endLoop`), as a WAV file's loop
// reads in. So "end" e becomes `endSample` e + 1 and "loop_end" e becomes `endLoop` e + 1.

/// A "loop_end" at the largest value the format has (its default, and what every larger value is
/// held to) names no frame: the loop then runs to the end of the sample.
inline constexpr std::int64_t sfzOpenLoopEnd{2147483647};

struct SFZLoopSettings
{
    /// `endLoop` is one past the last frame of the loop.
    import_support::ImportedVariant variant;
    bool oneShot{false};
};
SFZLoopSettings readLoopOpcodes(RegionOpcodes& table, import_support::ImportContext& context,
                                std::int32_t& attachFlags);

struct SFZPlayRange
{
    std::optional<std::int64_t> offset;
    std::optional<std::int64_t> end; // last frame played, inclusive
    bool reverse{false};
};
SFZPlayRange readPlayRangeOpcodes(RegionOpcodes& table, import_support::ImportContext& context);
void applyPlayRange(engine::Zone& zone, import_support::ImportContext& context, int variantIndex,
                    const SFZPlayRange& range);

/// One SFZ envelope ("ampeg", "fileg") into zone envelope `egIndex`.
void importEnvelopeOpcodes(engine::Zone& zone, import_support::ImportContext& context,
                           RegionOpcodes& table, int egIndex, std::string_view prefix);
/// The region's filter into processor slot `slot`; the slot, or -1 when the region has none.
int importFilterOpcodes(engine::Zone& zone, import_support::ImportContext& context,
                        RegionOpcodes& table, std::set<std::string>& warnedFilterTypes, int slot);
/// Velocity and controller modulation of the stages of envelope `egIndex`.
void importEnvelopeModulation(RegionOpcodes& table, import_support::ImportContext& context,
                              engine::Zone& zone, std::string_view prefix, int egIndex);

using TargetMaker = std::function<import_support::ImportedTarget()>;
using DepthConverter = std::function<float(float)>;
/// Controller and aftertouch modulation of one target (prefix_onccN, prefix_chanaft).
void importModulationOpcodes(RegionOpcodes& table, import_support::ImportContext& context,
                             engine::Zone& zone, std::string_view prefix,
                             const TargetMaker& targetMaker, const DepthConverter& depthConverter);
/// Key-track modulation of one target (prefix_keytrack, prefix_keycenter).
void importKeytrackOpcodes(RegionOpcodes& table, import_support::ImportContext& context,
                           engine::Zone& zone, std::string_view prefix,
                           const TargetMaker& targetMaker, const DepthConverter& depthConverter);
std::optional<import_support::ImportedSource>
parseModulationSource(std::string_view key, std::string_view prefix,
                      import_support::ImportContext& context);

/// Puts one trigger condition into the first free slot of `group` and rebuilds its triggers.
void addGroupTrigger(engine::Group& group, engine::Part& part,
                     import_support::ImportContext& context, std::int32_t kind, float argument0,
                     float argument1);
} // namespace klvn::sfz_support
