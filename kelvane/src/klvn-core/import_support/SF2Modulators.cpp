/*
 * Turns SF2 modulators into modulation routes for one zone in two phases. The mapping phase
 * translates each modulator's source and destination, adds whatever it contributes at rest to the
 * zone's mapping or the caller's filter offset, and queues the remainder as a pending route with
 * amount and scale kept apart. The later phase takes finished routes: amplitude depths are bounded
 * against the zone's level, and a route is written only when the zone still has an empty row.
 * Problems are reported through the shared warning filter, and a modulator that cannot be mapped
 * is skipped without stopping the others.
 */
#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/Zone.h"
#include "modulation/ModulationShared.h"
#include "import_support/SF2Import.h"

namespace klvn::sample
{
using import_support::ImportedSource;
using modulation::shared::fourCharCode;

void SF2WarningFilter::warnOnce(const std::string& title, const std::string& text)
{
    // The pair is the key, so one title may appear several times with different texts; emplace
    // reports true only for a pair not met before.
    if (seen.emplace(title, text).second)
        context.addWarning(title, text);
}

namespace
{
// Velocity, aftertouch and controller sources take the operand's direction, polarity and shape
// as a curve.
void shapeSF2Source(SF2MappedSource& m, const SF2Operand& op, std::string& warning)
{
    m.scale = 1.f;
    m.keyTransform = false;
    m.ok = true;
    // Direction becomes the sign of the scale here, because one curve serves both directions. A
    // non-linear shape still yields a usable source, so a warning can accompany ok being true.
    if (op.bipolar)
    {
        m.curve = fourCharCode("bip ");
        m.scale = op.reversed ? -1.f : 1.f;
        if (op.type != 0)
            warning = "bipolar non-linear source treated as linear";
        return;
    }
    switch (op.type)
    {
    // A forward linear source leaves the curve empty, which is what lets isPlainSource accept it.
    case 0:
        if (op.reversed)
            m.curve = fourCharCode("1-x ");
        break;
    case 1:
        m.curve = fourCharCode(op.reversed ? "f01E" : "r01L");
        break;
    case 2:
        m.curve = fourCharCode(op.reversed ? "f01L" : "r01E");
        break;
    case 3:
        m.curve = fourCharCode(op.reversed ? "cmnh" : "cmph");
        break;
    default:
        warning = "unknown controller type " + std::to_string(op.type);
        m.ok = false;
    }
}

// Target, indirection, envelope and stage use the codes of PendingSF2Route. When direct is false,
// the modulator scales the depth of an LFO or EG2 instead of moving the target itself.
struct SF2Destination
{
    int targetKind{-1};
    int depthIndirection{0};
    float scale{1.f};
    bool direct{true};
    int envelope{0};
    int stage{0};
};

// The scale converts one unit of the modulator amount into the unit of the target: cents to
// semitones (1200 becomes 12), tenths of a percent of pan to -1..1 (500 becomes 1), centibels to
// decibels.
std::optional<SF2Destination> sf2Destination(int generator)
{
    switch (generator)
    {
    case 5:
        return SF2Destination{0, 2, 0.01f, false};
    case 6:
        return SF2Destination{0, 1, 0.01f, false};
    case 7:
        return SF2Destination{0, 3, 0.01f, false};
    case 8:
        return SF2Destination{1, 0, 0.01f, true};
    case 9:
        return SF2Destination{2, 0, 0.01f, true};
    case 10:
        return SF2Destination{1, 2, 0.01f, false};
    case 11:
        return SF2Destination{1, 3, 0.01f, false};
    case 13:
        return SF2Destination{4, 2, 0.1f, false};
    case 17:
        return SF2Destination{3, 0, 0.002f, true};
    case 25:
    case 26:
    case 27:
    case 28:
        // Generators 25 to 28 run in stage order, so the subtraction gives 0 to 3, delay to decay.
        // Release is written out as 5 because the sustain level, generator 29, sits between them
        // with its own target kind.
        return SF2Destination{5, 0, 1.f, true, 1, generator - 25};
    case 30:
        return SF2Destination{5, 0, 1.f, true, 1, 5};
    case 29:
        // Negative because the generator states a decrease from full level in tenths of a percent:
        // an amount of 250 lowers sustain by 0.25.
        return SF2Destination{6, 0, -0.001f, true, 1, 4};
    case 33:
    case 34:
    case 35:
    case 36:
        return SF2Destination{5, 0, 1.f, true, 0, generator - 33};
    case 38:
        return SF2Destination{5, 0, 1.f, true, 0, 5};
    case 48:
        // Attenuation counts downwards while the target is a level, hence the sign: an amount of
        // 60 gives -6 dB.
        return SF2Destination{4, 0, -0.1f, true};
    case 51:
        return SF2Destination{0, 0, 1.f, true};
    case 52:
        return SF2Destination{0, 0, 0.01f, true};
    default:
        return std::nullopt;
    }
}

// Plain means that the source kind and index alone describe the operand. A reversed bipolar pitch
// wheel has no curve and is excluded by its negative scale.
bool isPlainSource(const SF2MappedSource& m) noexcept
{
    return m.ok && !m.curve && m.scale > 0.f && !m.keyTransform;
}
} // namespace

SF2MappedSource mapSF2Source(const SF2Operand& op, int rootKey, std::string& warning)
{
    // Cleared first, since the caller takes any text left here as a warning about this operand.
    warning.clear();
    SF2MappedSource m;
    if (op.cc)
    {
        if (op.index >= 128 || op.index < 0)
        {
            warning = "CC index out of range";
            return m;
        }
        m.source = op.index == 1 ? ImportedSource{7, 0} : ImportedSource{2, op.index};
        shapeSF2Source(m, op, warning);
        return m;
    }
    switch (op.index)
    {
    case 0:
        warning = "no-controller source";
        return m;
    case 2:
        m.source = {3, 0};
        shapeSF2Source(m, op, warning);
        return m;
    case 3:
    {
        if (op.type != 0)
        {
            warning = "non-linear key number source";
            return m;
        }
        // The key track counts octaves from the root key, so the operand is split into its value
        // at the root (offset) and its change per octave (slope). With root 60, a forward unipolar
        // operand at key 72 gives 60/127 + 12/127 = 72/127, the key number over 127.
        const float r = static_cast<float>(rootKey) / 127.f;
        m.source = {9, 0};
        m.keyTransform = true;
        if (op.bipolar)
        {
            m.slope = 24.f / 127.f;
            m.offset = op.reversed ? 1.f - 2.f * r : 2.f * r - 1.f;
        }
        else
        {
            m.slope = 12.f / 127.f;
            m.offset = op.reversed ? 1.f - r : r;
        }
        if (op.reversed)
            m.slope = -m.slope;
        m.ok = true;
        return m;
    }
    case 10:
        m.source = {6, 0};
        shapeSF2Source(m, op, warning);
        return m;
    case 13:
        m.source = {5, 0};
        shapeSF2Source(m, op, warning);
        return m;
    case 14:
        if (op.type != 0)
        {
            warning = "non-linear pitch wheel source";
            return m;
        }
        m.source = {8, 0};
        // The wheel's own range is already -1..1, so the bipolar form needs no curve, only a sign;
        // the unipolar form needs one to reach 0..1.
        if (op.bipolar)
        {
            m.scale = op.reversed ? -1.f : 1.f;
            m.ok = true;
        }
        else if (!op.reversed)
        {
            m.curve = fourCharCode("unip");
            m.ok = true;
        }
        else
            warning = "unipolar reversed pitch wheel source";
        return m;
    case 16:
        warning = "pitch wheel sensitivity source";
        return m;
    case 127:
        warning = "linked modulators";
        return m;
    default:
        warning = "unknown source " + std::to_string(op.index);
        return m;
    }
}

void mapSF2Modulators(SF2ModulatorContext& c, const std::vector<SF2Modulator>& modulators)
{
    for (const auto& mod : modulators)
    {
        const bool pitchWheelToFineTune =
            !mod.source.cc && mod.source.index == 14 && mod.destination == 52;
        if (pitchWheelToFineTune && !mod.amountSource.cc && mod.amountSource.index == 16)
            continue; // the pitch-bend range, which the group's own bend range covers
        const auto dest = sf2Destination(mod.destination);
        if (!dest)
        {
            c.warnings.warnOnce("SF2 modulator destination",
                                "generator " + std::to_string(mod.destination));
            continue;
        }
        std::string warning;
        const auto primary = mapSF2Source(mod.source, c.rootKey, warning);
        if (!warning.empty())
            c.warnings.warnOnce("SF2 modulator", warning);
        if (!primary.ok)
            continue;
        if (mod.transform != 0)
            c.warnings.warnOnce("SF2 modulator", "absolute value transform treated as linear");

        std::optional<ImportedSource> via;
        if (mod.amountSource.cc || mod.amountSource.index != 0)
        {
            std::string ignored;
            const auto amount = mapSF2Source(mod.amountSource, c.rootKey, ignored);
            // A via holds only a source, with no place for a curve, sign or offset. The primary
            // must be plain too, because the static parts added below for key number and bipolar
            // controllers would not follow a second controller.
            if (isPlainSource(amount) && isPlainSource(primary))
                via = amount.source;
            else
                c.warnings.warnOnce("SF2 modulator",
                                    "shaped amount source dropped; primary source kept");
        }
        // An amount source dropped just above leaves via empty, so a plain primary still passes
        // this test and scales the depth alone.
        if (!dest->direct && (!isPlainSource(primary) || via))
        {
            c.warnings.warnOnce("SF2 modulator",
                                "shaped controller scaling an LFO or envelope depth");
            continue;
        }
        // A value v the modulator gives at rest, added to the zone's own setting of a direct
        // destination; false for a destination without one.
        const auto addStatic = [&](float v)
        {
            auto& mapping = c.zone.mapping;
            switch (dest->targetKind)
            {
            case 0:
                mapping.pitchOffset += v;
                return true;
            case 1:
                c.filterOffset += v;
                return true;
            case 3:
                // Clamped after every addition, so the order of modulators can matter: from 0.8,
                // adding 0.4 and then -0.4 ends at 0.6.
                mapping.pan = std::clamp(mapping.pan + v, -1.f, 1.f);
                return true;
            case 4:
                mapping.amplitude += v;
                return true;
            default:
                return false;
            }
        };
        const float linear = dest->scale * static_cast<float>(mod.amount);
        // The value at the root key goes into the zone now; slope and source stay in the pending
        // route. With root 60, a forward unipolar operand and an amount of 127 on fine tune,
        // linear is 1.27 and the static part is 0.6 semitones. Without a static setting to take
        // it, the route would be off by that offset, so the modulator is dropped.
        if (dest->direct && primary.keyTransform && !addStatic(linear * primary.offset))
        {
            c.warnings.warnOnce("SF2 modulator", "key number to this destination is not supported");
            continue;
        }
        // A bipolar controller's centre is 64, where its row reads 2 * 64/127 - 1 = 1/127: the
        // zone takes the opposite, so that the controller at 64 leaves the destination as it is.
        if (dest->direct && mod.source.cc && primary.curve == fourCharCode("bip "))
            addStatic(-linear * primary.scale / 127.f);
        // Reached only by modulators that were mapped, and whatever their amount: zero also marks
        // the group.
        if (!mod.source.cc && mod.source.index == 2 && mod.destination == 48)
            c.velocityHandledGroups.insert(c.groupIndex);
        PendingSF2Route route;
        route.source = primary;
        route.via = via;
        route.targetKind = dest->targetKind;
        route.depthIndirection = dest->depthIndirection;
        route.scale = dest->scale;
        route.envelope = dest->envelope;
        route.stage = dest->stage;
        route.amount = static_cast<float>(mod.amount);
        c.pending.push_back(route);
    }
}

namespace
{
struct ValueRange
{
    float low, high;
};

// The values a route's source gives: shaped ones 0..1 (-1..1 through "bip "), LFOs and the
// pitch wheel -1..1, the key track in octaves from the root key, the rest 0..1.
ValueRange sourceRange(const import_support::ImportedSource& source, std::optional<int> curve,
                       int rootKey)
{
    // A curve decides the range whatever the source kind, so it is tested before the kind.
    if (curve)
        return *curve == static_cast<int>(fourCharCode("bip ")) ? ValueRange{-1.f, 1.f}
                                                                : ValueRange{0.f, 1.f};
    switch (source.kind)
    {
    case 0:
    case 8:
        return {-1.f, 1.f};
    case 9:
        // With root 60 this is -5 to about 5.58 octaves.
        return {static_cast<float>(-rootKey) / 12.f, static_cast<float>(127 - rootKey) / 12.f};
    default:
        return {0.f, 1.f};
    }
}

// The most a route can raise the level, in decibels.
float loudestRise(const import_support::ImportedModRoute& route, int rootKey)
{
    auto range = sourceRange(route.source, route.curve, rootKey);
    if (route.via)
    {
        // A via carries no curve, so its range follows from its kind alone.
        const auto via = sourceRange(*route.via, std::nullopt, rootKey);
        // The extremes of a product of two ranges lie at their corners. All four are needed
        // because either range may reach below zero.
        const float products[] = {range.low * via.low, range.low * via.high, range.high * via.low,
                                  range.high * via.high};
        range = {*std::min_element(std::begin(products), std::end(products)),
                 *std::max_element(std::begin(products), std::end(products))};
    }
    // Both ends are tried because a negative depth peaks at the low end: -6 over -1..1 rises by 6.
    // The zero keeps a route that only lowers the level from offsetting the rise of another.
    return std::max({0.f, route.depth * range.low, route.depth * range.high});
}
} // namespace

void boundSF2Loudness(engine::Zone& zone, float attenuationDb, int rootKey,
                      const std::vector<import_support::ImportedModRoute*>& routes)
{
    auto& level = zone.mapping.amplitude;
    level = std::min(level, attenuationDb);
    const float headroom = attenuationDb - level;
    float rise = 0.f;
    for (const auto* route : routes)
        rise += loudestRise(*route, rootKey);
    // The headroom is not negative after the min above, so a rise of zero returns here and the
    // division below has a non-zero divisor.
    if (!(rise > headroom))
        return;
    const float share = headroom / rise;
    // Routes that can only lower the level keep their depth. With a headroom of 6 and rises of 4
    // and 8, the share is 0.5 and the rises become 2 and 4.
    for (auto* route : routes)
        if (loudestRise(*route, rootKey) > 0.f)
            route->depth *= share;
}

void addSF2Route(engine::Zone& zone, SF2WarningFilter& warnings,
                 import_support::ImportContext& context,
                 const import_support::ImportedModRoute& route)
{
    const auto& rows = zone.routingTable.routes;
    const bool anyFree = std::any_of(rows.begin(), rows.end(),
                                     [](const auto& r)
                                     {
                                         // A row counts as free only if it is active and wholly
                                         // empty; zero depth alone is not enough, since a row with
                                         // a source or target set is in use.
                                         return r.active && r.depth == 0.f && !r.source &&
                                                !r.sourceVia && !r.target && !r.curve &&
                                                !r.extraPayload;
                                     });
    if (!anyFree)
    {
        warnings.warnOnce("SF2 modulator", "more modulators than klvn matrix rows");
        return;
    }
    import_support::addImportedModRoute(zone, context, route);
}
} // namespace klvn::sample
