/*
 * The SF2 importer: one preset of an SF2 file, or all of them, as groups and zones of the
 * selected part; and the mapping of SF2 modulators onto zone modulation rows.
 *
 * Each instrument region reached through a preset region becomes one zone over the intersection
 * of the two key and velocity ranges, with the combined generators as mapping, tune, level, pan,
 * offsets, loop, both envelopes, a low-pass filter and the two LFOs, and the generator amounts and
 * modulators as routing rows. What the engine cannot express is dropped, most of it with a warning
 * (each distinct warning once per import).
 *
 * Threads: the serialization thread, engine mutex held, audio stopped.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "import_support/BankImports.h"
#include "import_support/import_harness.h"

namespace klvn::engine
{
class Engine;
class Zone;
} // namespace klvn::engine

namespace klvn::sample
{
/// Adds each distinct (title, text) warning to the import once.
struct SF2WarningFilter
{
    explicit SF2WarningFilter(import_support::ImportContext& context) : context(context) {}
    void warnOnce(const std::string& title, const std::string& text);

    import_support::ImportContext& context;
    std::set<std::pair<std::string, std::string>> seen;
};

/// One modulator operand as the file states it.
struct SF2Operand
{
    int index{0};   // controller index 0..127
    bool cc{false}; // a MIDI controller rather than a general source
    bool reversed{false};
    bool bipolar{false};
    int type{0}; // 0 linear, 1 concave, 2 convex, 3 switch
};

/// One modulator of a region.
struct SF2Modulator
{
    SF2Operand source;
    int destination{0}; // generator number
    std::int16_t amount{0};
    SF2Operand amountSource;
    int transform{0};
};

struct SF2MappedSource
{
    import_support::ImportedSource source{};
    std::optional<std::uint32_t> curve; // a four-character curve code
    float scale{1.f};
    bool keyTransform{false};
    float slope{0.f};
    float offset{0.f};
    bool ok{false};
};

/// A modulator kept until the zone's LFOs, EG2 and filter exist.
struct PendingSF2Route
{
    SF2MappedSource source;
    std::optional<import_support::ImportedSource> via;
    /// 0 pitch, 1 filter cutoff, 2 filter resonance, 3 pan, 4 amplitude, 5 envelope stage time,
    /// 6 envelope sustain level.
    int targetKind{0};
    /// 0 none, 1 vibrato LFO, 2 modulation LFO, 3 EG2: the route scales that source's depth.
    int depthIndirection{0};
    float scale{1.f};
    int envelope{0}; // 0 amplitude envelope, 1 EG2
    int stage{0};    // 0 delay, 1 attack, 2 hold, 3 decay, 5 release
    float amount{0.f};
};

/// What `mapSF2Modulators` works on for one zone.
struct SF2ModulatorContext
{
    SF2WarningFilter& warnings;
    int rootKey{60};
    engine::Zone& zone;
    float& filterOffset; // semitones
    std::set<int>& velocityHandledGroups;
    int groupIndex{0};
    std::vector<PendingSF2Route>& pending;
};

/// Maps an operand onto a route source; `warning` receives what there is to say (empty when
/// nothing).
SF2MappedSource mapSF2Source(const SF2Operand& operand, int rootKey, std::string& warning);
/// Applies the static parts of `modulators` to the zone and appends their routes to the pending
/// list; unusable ones are dropped with a warning.
void mapSF2Modulators(SF2ModulatorContext& context, const std::vector<SF2Modulator>& modulators);
/// Bounds the level a zone's amplitude routes can reach. The file format sums a region's
/// attenuation and what its modulators add, and never attenuates by less than nothing, so no
/// controller makes a zone louder than its sample: the zone's static level is held at or below
/// unity, and the routes that can raise it share the headroom the attenuation leaves
/// (`attenuationDb`, 0..144), scaled down together when their loudest sum would exceed it.
/// `routes` are the zone's amplitude routes in decibels; `rootKey` sizes the key-track range.
void boundSF2Loudness(engine::Zone& zone, float attenuationDb, int rootKey,
                      const std::vector<import_support::ImportedModRoute*>& routes);
/// Writes the route into a free routing row of the zone, or warns that none is left.
void addSF2Route(engine::Zone& zone, SF2WarningFilter& warnings,
                 import_support::ImportContext& context,
                 const import_support::ImportedModRoute& route);
} // namespace klvn::sample
