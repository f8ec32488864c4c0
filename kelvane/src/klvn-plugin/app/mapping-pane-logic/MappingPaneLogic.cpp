/*
 * Turns pointer gestures on the zone map and its keyboard into zone edits, selections, notes and
 * new zones. A press picks a drag mode and arms `beginEditPending`; drags go through `applyDelta`,
 * which narrows the change to what the selected zones allow, updates the local copies and sends
 * it; the release disarms the flag and asks for the part's structure. The gesture classes share
 * the model's zone summaries, selection copies and `mappingView`. `ZoneLayoutGeometry` converts
 * between pixels and key or velocity values, and free functions work out drop spans and empty
 * zones from their arguments alone.
 */
#include "mapping-pane-logic/MappingPaneLogic.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <tuple>

#include "nxa/basic_blocks/params/ParamMetaData.h"
#include "protocol/PayloadConversion.h"

namespace klvn::ui::app::edit_screen
{
using messaging::client::PayloadConversion;

namespace
{
// A missing key yields `fallback`; the callers pass the member's present value, so absent keys
// keep the summary's defaults.
std::int16_t readShort(const tao::json::value& object, const char* key, std::int16_t fallback)
{
    if (const auto* v = object.find(key))
        return PayloadConversion<std::int16_t>::fromJson(*v);
    return fallback;
}

/// Rounds half away from zero.
std::int32_t nearest(double t) noexcept
{
    if (!std::isfinite(t))
        return 0;
    // The bound keeps the cast below within 32 bits, as converting an out-of-range double to an
    // integer is undefined. 2.5 becomes 3 and -2.5 becomes -3.
    t = std::clamp(t, -1.0e9, 1.0e9);
    return static_cast<std::int32_t>(t < 0 ? t - 0.5 : t + 0.5);
}

// Limits to 0..127 and then drops the fraction, so callers that want another rounding apply floor
// or ceil first. NaN and infinities give 0.
std::int32_t clampKey(double v) noexcept
{
    if (!std::isfinite(v))
        return 0;
    return static_cast<std::int32_t>(std::clamp(v, 0.0, 127.0));
}

double distance(PointF a, PointF b) noexcept
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

bool anyBit(std::int32_t dimensions, std::int32_t bits) noexcept
{
    return (dimensions & bits) != 0;
}
} // namespace

// Each record is read inside its own try block, so one that throws costs only itself. The result
// may therefore be shorter than `records`, and positions in the two lists need not match.
std::vector<ZoneMappingSummary> readZoneMappingSummaries(const std::vector<JsonRecord>& records)
{
    std::vector<ZoneMappingSummary> out;
    out.reserve(records.size());
    for (const auto& r : records)
    {
        try
        {
            const auto& v = r.value;
            if (!v.is_object())
                continue;
            ZoneMappingSummary s;
            if (const auto* a = v.find("a"))
                s.address = PayloadConversion<WireZoneAddress>::fromJson(*a);
            if (const auto* kr = v.find("kr"))
            {
                s.keyboardRange.keyStart = readShort(*kr, "ks", s.keyboardRange.keyStart);
                s.keyboardRange.keyEnd = readShort(*kr, "ke", s.keyboardRange.keyEnd);
                s.keyboardRange.fadeStart = readShort(*kr, "fs", s.keyboardRange.fadeStart);
                s.keyboardRange.fadeEnd = readShort(*kr, "fe", s.keyboardRange.fadeEnd);
            }
            if (const auto* vr = v.find("vr"))
            {
                s.velocityRange.velStart = readShort(*vr, "vs", s.velocityRange.velStart);
                s.velocityRange.velEnd = readShort(*vr, "ve", s.velocityRange.velEnd);
                s.velocityRange.fadeStart = readShort(*vr, "fs", s.velocityRange.fadeStart);
                s.velocityRange.fadeEnd = readShort(*vr, "fe", s.velocityRange.fadeEnd);
            }
            if (const auto* name = v.find("name"))
                s.name = PayloadConversion<std::string>::fromJson(*name);
            if (const auto* f = v.find("features"))
                s.features = PayloadConversion<std::int32_t>::fromJson(*f);
            // Appended only after every member was read, so a record that throws halfway leaves no
            // partly filled summary behind.
            out.push_back(std::move(s));
        }
        catch (const std::exception&)
        {
            // A malformed entry is left out; the other zones still show.
        }
    }
    return out;
}

// ---- MappingDisplayModel -------------------------------------------------------------------

bool MappingDisplayModel::isLead(const WireZoneAddress& a) const
{
    return copies.leadZoneAddress && *copies.leadZoneAddress == a;
}

// The lead zone counts as selected even when `selectedZones` does not list it, so edits reach it
// in either case.
bool MappingDisplayModel::isSelected(const WireZoneAddress& a) const
{
    return isLead(a) || copies.selectedZones.count(a) > 0;
}

// Visibility goes by group: a zone shows when its group is the lead zone's, contains a selected
// zone or is itself selected. Unselected zones of such a group show as well.
bool MappingDisplayModel::isShown(const ZoneMappingSummary& s) const
{
    const auto g = s.address.group;
    if (copies.leadZoneAddress && copies.leadZoneAddress->group == g)
        return true;
    for (const auto& z : copies.selectedZones)
        if (z.group == g)
            return true;
    for (const auto& gr : copies.selectedGroups)
        if (gr.group == g)
            return true;
    return false;
}

void MappingDisplayModel::sendRequestPartStructure()
{
    sends.send(ClientToEngineMessageId::RequestPartStructure,
               static_cast<std::int32_t>(copies.selectedPart));
}

// Moves the chosen edges of the selected zones by a common amount. The deltas are in-out: they
// come back narrowed to what was applied. The result has bit 1 set for a key change and bit 2 for
// a velocity change; 0 means that nothing was changed or sent.
int MappingDisplayModel::applyDelta(std::int32_t dimensions, std::int32_t& keyDelta,
                                    std::int32_t& velocityDelta, bool updateLead, bool leadOnly)
{
    using namespace engine;
    if (!zoneSummaries.empty())
    {
        // Each zone can only tighten the delta left by the zones before it. With key ends at 120
        // and 125 and a whole-zone move of +10, the first cuts it to 7 and the second to 2, so the
        // zones keep their distance from each other.
        for (const auto& s : zoneSummaries)
        {
            if (!isSelected(s.address))
                continue;
            const auto& k = s.keyboardRange;
            const auto& v = s.velocityRange;
            if (anyBit(dimensions, mapWholeZone | mapKeyStart) && k.keyStart + keyDelta < 0)
                keyDelta = -k.keyStart;
            if (anyBit(dimensions, mapWholeZone | mapKeyEnd) && k.keyEnd + keyDelta > 127)
                keyDelta = 127 - k.keyEnd;
            if (anyBit(dimensions, mapWholeZone | mapVelocityStart) &&
                v.velStart + velocityDelta < 0)
                velocityDelta = -v.velStart;
            if (anyBit(dimensions, mapWholeZone | mapVelocityEnd) && v.velEnd + velocityDelta > 127)
                velocityDelta = 127 - v.velEnd;
        }
        // Needs a loop of its own: the deltas are final only once every selected zone has narrowed
        // them. One zone that refuses the shift stops it for all, before any local copy is
        // touched.
        for (const auto& s : zoneSummaries)
            if (isSelected(s.address) && !checkZoneRangeShift(dimensions, keyDelta, velocityDelta,
                                                              s.keyboardRange, s.velocityRange))
                return 0;
    }
    // Leaves `beginEditPending` armed, so a gesture that has not moved anything yet still
    // announces its edit with the first real change.
    if (keyDelta == 0 && velocityDelta == 0)
        return 0;
    const int result = (keyDelta != 0 ? 1 : 0) | (velocityDelta != 0 ? 2 : 0);

    if (updateLead)
        applyMappingRangeShift(dimensions, keyDelta, velocityDelta, mappingView);
    if (!leadOnly)
    {
        for (auto& s : zoneSummaries)
        {
            if (!isSelected(s.address))
                continue;
            // The shift works on a whole mapping record while a summary holds only the two ranges,
            // so they are carried through a temporary. Its other members are discarded.
            ZoneMappingData scratch;
            scratch.keyboardRange = s.keyboardRange;
            scratch.velocityRange = s.velocityRange;
            applyMappingRangeShift(dimensions, keyDelta, velocityDelta, scratch);
            s.keyboardRange = scratch.keyboardRange;
            s.velocityRange = scratch.velocityRange;
        }
    }
    // Sent once per gesture and ahead of the first change, so a click that changes nothing opens
    // no edit.
    if (beginEditPending)
    {
        sends.send(ClientToEngineMessageId::BeginEdit,
                   std::make_tuple(std::int32_t{1}, true, std::int32_t{-1}));
        beginEditPending = false;
    }
    // The leading `false` marks the two values as deltas; `applyAbsolute` sends the same message
    // with `true`.
    sends.send(ClientToEngineMessageId::ApplyZoneDelta,
               std::make_tuple(false, leadOnly, static_cast<std::int32_t>(copies.selectedPart),
                               dimensions, keyDelta, velocityDelta));
    return result;
}

// Sets a value instead of moving by one. The zones concerned are all checked before anything is
// sent, so a single refusal returns false with no message gone out. Unlike `applyDelta`, it
// changes neither `mappingView` nor the summaries.
bool MappingDisplayModel::applyAbsolute(std::int32_t dimensions, std::int32_t keyValue,
                                        std::int32_t velocityValue, bool leadOnly)
{
    for (const auto& s : zoneSummaries)
    {
        const bool tested = leadOnly ? isLead(s.address) : isSelected(s.address);
        if (tested && !ZoneMappingData::isValidFieldChange(dimensions, keyValue, velocityValue,
                                                           s.keyboardRange, s.velocityRange))
            return false;
    }
    if (beginEditPending)
    {
        sends.send(ClientToEngineMessageId::BeginEdit,
                   std::make_tuple(std::int32_t{1}, true, std::int32_t{-1}));
        beginEditPending = false;
    }
    sends.send(ClientToEngineMessageId::ApplyZoneDelta,
               std::make_tuple(true, leadOnly, static_cast<std::int32_t>(copies.selectedPart),
                               dimensions, keyValue, velocityValue));
    return true;
}

void MappingDisplayModel::setZoneMappingSummaries(std::vector<ZoneMappingSummary> zones)
{
    zoneSummaries = std::move(zones);
    // Without a lead zone the handles go too: a stale zone's handles would take the clicks
    // meant for the zones now shown where they were.
    setLeadZone(copies.leadZoneAddress.value_or(WireZoneAddress{}));
}

// Places the handles on the summary with this address, or removes them when no summary has it.
// Does nothing while no display is registered.
void MappingDisplayModel::setLeadZone(const WireZoneAddress& lead)
{
    if (layoutDisplay == nullptr)
        return;
    bool found = false;
    for (const auto& s : zoneSummaries)
        if (s.address == lead)
        {
            layoutDisplay->setLeadZoneBounds(s);
            found = true;
        }
    if (!found)
        layoutDisplay->clearLeadZoneBounds();
}

// ---- ZoneLayoutGeometry --------------------------------------------------------------------

double ZoneLayoutGeometry::keyToX(double key) const noexcept
{
    // `hOffset` is a fraction of the full 128-key range. At width 1280, zoom 2 and offset 0.25,
    // key 64 lands at (0.5 - 0.25) * 2 * 1280 = 640.
    return (key / 128.0 - hOffset) * hZoom * width;
}

double ZoneLayoutGeometry::velocityToY(double velocity) const noexcept
{
    // Pixels grow downward and velocity upward, hence the `1.0 -`. At height 130 with no zoom or
    // offset, velocity 128 is at 0, 64 at 64 and 0 at 128.
    return std::max(0.0, height - 2.0) * vZoom * (1.0 - velocity / 128.0 - vOffset);
}

RectD ZoneLayoutGeometry::rectangleForZone(const KeyboardRange& key,
                                           const VelocityRange& velocity) const noexcept
{
    // Ends are inclusive, so the far edge is taken one past the end: at 10 pixels per key, a zone
    // on key 60 alone covers 600 to 610 rather than having no width. Sorting first keeps that true
    // for a reversed key range.
    const int kLo = std::min(key.keyStart, key.keyEnd);
    const int kHi = std::max(key.keyStart, key.keyEnd);
    const double x0 = keyToX(kLo);
    const double x1 = keyToX(kHi + 1);
    const double y0 = velocityToY(velocity.velStart);
    const double y1 = velocityToY(velocity.velEnd + 1);
    return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
}

// Whole keys between two positions, cut toward zero: at 10 pixels per key, 19 pixels give 1 and
// -19 give -1. The caller keeps its anchor until a key is reached, so the remainder is not lost.
std::int32_t ZoneLayoutGeometry::keyDelta(double fromX, double toX) const noexcept
{
    // The negated comparison also catches NaN, so a display without width yields no movement
    // instead of a division by zero.
    const float perKey = static_cast<float>(width * hZoom / 129.0);
    if (!(perKey > 0.f))
        return 0;
    const float d = static_cast<float>(toX - fromX) / perKey;
    return std::isfinite(d) ? static_cast<std::int32_t>(std::clamp(d, -1000.f, 1000.f)) : 0;
}

std::int32_t ZoneLayoutGeometry::velocityDelta(double fromY, double toY) const noexcept
{
    // Negative because upward motion raises velocity: at height 254 and zoom 1 a velocity is -2
    // pixels, so moving up by 10 pixels gives +5.
    const double perVelocity = height * vZoom / -127.0;
    if (!(perVelocity < 0.0))
        return 0;
    const double d = (toY - fromY) / perVelocity;
    return std::isfinite(d) ? static_cast<std::int32_t>(std::clamp(d, -1000.0, 1000.0)) : 0;
}

// The inverse of `keyToX`, with the fraction kept so that callers choose their own rounding.
double ZoneLayoutGeometry::continuousKey(double x) const noexcept
{
    const double perKey = width * hZoom / 128.0;
    return perKey > 0.0 ? x / perKey + hOffset * 128.0 : 0.0;
}

// Counts downward from the top of the range, so callers subtract it from 127 to get a velocity.
// The fallback of 127 thus stands for velocity 0.
double ZoneLayoutGeometry::velocityFromTop(double y) const noexcept
{
    const double perVelocity = height * vZoom / 127.0;
    return perVelocity > 0.0 ? y / perVelocity + 128.0 * vOffset : 127.0;
}

// Can fall outside 0..127 for points beyond the keys; `emptyZoneAround` clamps it.
std::int32_t ZoneLayoutGeometry::nearestKey(double x) const noexcept
{
    const double perKey = width * hZoom / 128.0;
    return perKey > 0.0 ? nearest(x / perKey + hOffset * 128.0) : 0;
}

// At height 127 without zoom or offset, y = 27 gives velocity 100. As with `nearestKey`, the
// result is not limited to the valid range.
std::int32_t ZoneLayoutGeometry::nearestVelocity(double y) const noexcept
{
    const double perVelocity = height * vZoom / 127.0;
    return perVelocity > 0.0 ? nearest(127.0 - y / perVelocity - 128.0 * vOffset) : 0;
}

// ---- Drop placement ------------------------------------------------------------------------

std::vector<DropSpan> spansForDrop(const DropPlacement& p)
{
    if (p.count < 1)
        return {DropSpan{}};
    // Non-finite input falls back to key 0 and to the bottom of the display, which gives the
    // narrowest span.
    const float keyIn = std::isfinite(p.key) ? p.key : 0.f;
    const int k = static_cast<int>(std::clamp(keyIn, 0.f, 127.f));
    const float vf = std::isfinite(p.verticalFraction) ? p.verticalFraction : 1.f;

    // `g` is how many keys a span has beyond its first. It grows with the height `up` above the
    // bottom: the lower 70 percent runs evenly from 0 to 24, the rest steps through the table. At
    // 0.35 it is 12, a span of 13 keys; at 0.85 it is the table's entry 4, 84.
    int g = 0;
    float up = 0.f;
    if (!p.belowDisplay)
    {
        up = vf > 1.f ? 0.f : 1.f - std::max(0.f, vf);
        if (up <= 0.7f)
            g = nearest(up / 0.7f * 24.f);
        else
        {
            static constexpr std::array<int, 9> wide{36, 48, 60, 72, 84, 96, 108, 120, 127};
            // At the very top the division reaches 9, one past the table, so the clamp is needed.
            const int i = std::clamp(static_cast<int>((up - 0.7f) / 0.3f * 9.f), 0, 8);
            g = wide[static_cast<std::size_t>(i)];
        }
    }
    // Near the top the start key is held low enough for the whole span to fit: at 0.95, `g` is 120
    // and the start is at most 7, giving 7..127. Lower down, a span that runs past the top is cut
    // at 127 instead.
    const int highest = (!p.belowDisplay && vf <= 1.f && up >= 0.9f) ? std::max(127 - g, 0) : 127;

    const auto spanAt = [&](int startKey)
    {
        const int s = std::clamp(std::min(highest, startKey), 0, 127);
        const int e = std::min(s + g + 1, 128) - 1;
        // A single item gets its root in the middle, such as 66 for 60..72. Several items keep the
        // dropped key as root, moved into the span when it lies outside: dropped on 60, the span
        // 73..85 gets 73.
        const int r = p.count == 1 ? (s + e) / 2 : std::clamp(k, s, e);
        return DropSpan{static_cast<std::int16_t>(r), static_cast<std::int16_t>(s),
                        static_cast<std::int16_t>(e), 0, 127};
    };
    const DropSpan first = spanAt(k);
    // With Alt one span stands for all the items, whatever their number.
    if (p.altDown)
        return {first};

    // Bounds the memory and time that a huge item count could take.
    const int count = std::min(p.count, 4096);
    std::vector<DropSpan> out;
    out.reserve(static_cast<std::size_t>(count));
    // Stacks the items as velocity layers on the same keys. Below the display `g` is 0, so they
    // share one key there; with Shift inside the display they share the span chosen by height.
    if (p.shiftDown || (p.belowDisplay && !p.farBelowDisplay))
    {
        const float curve = std::isfinite(p.velocityCurve) ? p.velocityCurve : 0.f;
        // The exponent runs from 2 at curve -1 to 0.5 at curve 1. Four items at curve 0 get 0..32,
        // 33..64, 65..95 and 96..127; at curve 1 the first layer already reaches 64.
        const double x = std::pow(2.0, -std::clamp(static_cast<double>(curve), -1.0, 1.0));
        int b = 0;
        for (int i = 0; i < count; ++i)
        {
            int t = 127;
            if (i != count - 1)
                t = std::clamp(nearest(std::pow(double(i + 1) / count, x) * 127.0), 0, 127);
            // With more layers than velocities, the rounded top can fall below the layer's start;
            // this keeps the layer from being inverted.
            t = std::max(t, b);
            auto layer = first;
            layer.velocityStart = static_cast<std::int16_t>(b);
            layer.velocityEnd = static_cast<std::int16_t>(t);
            out.push_back(layer);
            // Starts the next layer just above this one but never past 127, so surplus layers all
            // become 127..127.
            b = std::min(t, 126) + 1;
        }
        return out;
    }
    if (!p.belowDisplay)
    {
        // Lays the spans side by side. Those past the top pile up at the last allowed start: from
        // key 120 with `g` at 4, three items get 120..124, 125..127 and 127..127.
        for (int i = 0; i < count; ++i)
            out.push_back(spanAt(k + i * (g + 1)));
        return out;
    }
    // Far below the display all items share one single-key span over the full velocity range.
    out.assign(static_cast<std::size_t>(count), first);
    return out;
}

// ---- Empty zones ---------------------------------------------------------------------------

EmptyZoneRequest emptyZoneAround(std::int32_t K, std::int32_t V,
                                 const std::vector<ZoneMappingSummary>& shown,
                                 const std::optional<WireZoneAddress>& leadGroup)
{
    K = std::clamp(K, 0, 127);
    V = std::clamp(V, 0, 127);
    int keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
    for (const auto& z : shown)
    {
        const int kS = z.keyboardRange.keyStart, kE = z.keyboardRange.keyEnd;
        const int vS = z.velocityRange.velStart, vE = z.velocityRange.velEnd;
        // Zones in the point's key column bound the velocity range, and zones in its velocity row
        // bound the key range. Zones that meet neither line are not considered here, which is why
        // one axis is measured again below.
        if (kS <= K && K <= kE)
        {
            if (vS >= V)
                velHi = std::min(velHi, vS - 1);
            if (vE <= V)
                velLo = std::max(velLo, vE + 1);
        }
        if (vS <= V && V <= vE)
        {
            if (kS >= K)
                keyHi = std::min(keyHi, kS - 1);
            if (kE <= K)
                keyLo = std::max(keyLo, kE + 1);
        }
    }
    // Tests whether any shown zone overlaps keys a..b at velocities c..d, all ends inclusive.
    const auto occupied = [&](int a, int b, int c, int d)
    {
        for (const auto& z : shown)
            if (z.keyboardRange.keyStart <= b && z.keyboardRange.keyEnd >= a &&
                z.velocityRange.velStart <= d && z.velocityRange.velEnd >= c)
                return true;
        return false;
    };
    // Grows from the point up to the first occupied value, then down, along one axis.
    const auto grow =
        [](int from, int& lo, int& hi, const auto& occupiedUpTo, const auto& occupiedDownTo)
    {
        int t = 127;
        for (int u = from; u <= 126; ++u)
            if (occupiedUpTo(u))
            {
                t = u;
                break;
            }
        // Stops one short of the obstacle, except when the starting value is itself occupied. `hi`
        // must be written before the downward scan, because the callers' second test reads that
        // same variable through its reference.
        hi = (t != from && t != 127) ? t - 1 : t;
        int b = 0;
        for (int d = from; d >= 1; --d)
            if (occupiedDownTo(d))
            {
                b = d;
                break;
            }
        lo = (b != from && b != 0) ? b + 1 : b;
    };
    // Keeps the longer axis and measures the shorter one again across its full length. With one
    // zone on keys 60..72 at all velocities and the point at key 40, velocity 64, the first pass
    // gives keys 0..59; velocity is longer, so keys are measured again and stay 0..59.
    if (keyHi - keyLo > velHi - velLo)
        grow(
            V, velLo, velHi, [&](int t) { return occupied(keyLo, keyHi, V, t); },
            [&](int b) { return occupied(keyLo, keyHi, b, velHi); });
    else
        grow(
            K, keyLo, keyHi, [&](int t) { return occupied(K, t, velLo, velHi); },
            [&](int b) { return occupied(b, keyHi, velLo, velHi); });
    // Ranges that the rules above leave reversed (a point inside a zone) are put in order, so
    // that no inverted zone is ever requested.
    if (keyLo > keyHi)
        std::swap(keyLo, keyHi);
    if (velLo > velHi)
        std::swap(velLo, velHi);
    // -1 stands for the part and group when there is no lead group.
    const auto part = leadGroup ? leadGroup->part : -1;
    const auto group = leadGroup ? leadGroup->group : -1;
    return {part,
            group,
            std::clamp(keyLo, 0, 127),
            std::clamp(keyHi, 0, 127),
            std::clamp(velLo, 0, 127),
            std::clamp(velHi, 0, 127)};
}

// ---- ZoneLayoutGestures --------------------------------------------------------------------

ZoneLayoutGestures::ZoneLayoutGestures(MappingDisplayModel& o) : owner(o)
{
    owner.layoutDisplay = this;
}

// Clears the registration only if it is still this object's, so a display that registered later
// stays connected. The model must outlive this object.
ZoneLayoutGestures::~ZoneLayoutGestures()
{
    if (owner.layoutDisplay == this)
        owner.layoutDisplay = nullptr;
}

// Keeps a copy of the summary, so the handles can be rebuilt after the model's list was replaced.
void ZoneLayoutGestures::setLeadZoneBounds(const ZoneMappingSummary& lead)
{
    leadSummary = lead;
    refreshLeadZoneBounds();
}

void ZoneLayoutGestures::clearLeadZoneBounds()
{
    leadSummary.reset();
    velocityEdgeHandles.clear();
    keyEdgeHandles.clear();
    cornerHandles.clear();
    bodyHandles.clear();
}

// Rebuilds the handles from the stored summary and the current geometry. The order within each
// list matters: `mouseDown` and `cursorAt` read the index as left then right, top then bottom, and
// corners clockwise from the top left.
void ZoneLayoutGestures::refreshLeadZoneBounds()
{
    if (!leadSummary)
        return;
    const auto r = geometry.rectangleForZone(*leadSummary);
    bodyHandles = {r};
    // Edge handles are 8 pixels thick, 6 outside the zone and 2 inside, so they can be caught
    // without covering much of the body.
    RectD left{r.x - 6, r.y, 8, std::max(r.h, 0.0)};
    RectD right{r.x + r.w - 2, r.y, 8, std::max(r.h, 0.0)};
    // For zones under 4 pixels wide the two handles would overlap and hide the body. At 2 pixels,
    // `d` is 4: the left handle then ends 2 pixels before the zone and the right one starts 2
    // pixels after it.
    if (left.x + 8 > right.x)
    {
        const double d = (right.x - left.x) / 2 + 1;
        left.x -= d;
        right.x += d;
    }
    keyEdgeHandles = {left, right};
    RectD top{r.x, r.y - 6, std::max(r.w, 0.0), 8};
    RectD bottom{r.x, r.y + r.h - 2, std::max(r.w, 0.0), 8};
    if (top.y + 8 > bottom.y)
    {
        const double d = (bottom.y - top.y) / 2 + 1;
        top.y -= d;
        bottom.y += d;
    }
    velocityEdgeHandles = {top, bottom};
    cornerHandles = {{r.x - 2, r.y - 2, 10, 10},
                     {r.x + r.w - 10, r.y - 2, 10, 10},
                     {r.x + r.w - 10, r.y + r.h - 10, 10, 10},
                     {r.x - 2, r.y + r.h - 10, 10, 10}};
}

// The pointers lead into the model's summaries and hold only until that list is replaced or
// resized, so they are for use within one call.
std::vector<const ZoneMappingSummary*> ZoneLayoutGestures::shownZones() const
{
    std::vector<const ZoneMappingSummary*> out;
    for (const auto& s : owner.zoneSummaries)
        if (owner.isShown(s))
            out.push_back(&s);
    return out;
}

RectD ZoneLayoutGestures::bandRectangle() const noexcept
{
    return {std::min(bandStart.x, dragAnchor.x), std::min(bandStart.y, dragAnchor.y),
            std::abs(bandStart.x - dragAnchor.x), std::abs(bandStart.y - dragAnchor.y)};
}

// Decides what the gesture will be. Handles of the lead zone are tried first, then the zones under
// the pointer, then empty space. Middle and right presses leave the mode at `none`, so drags after
// them do nothing.
void ZoneLayoutGestures::mouseDown(PointF p, const PointerModifiers& mods)
{
    dragMode = DragMode::none;
    pressPosition = p;
    if (mods.middle)
        return;
    owner.beginEditPending = true;
    const auto shown = shownZones();

    if (mods.right)
    {
        // The menu goes to the lead zone if it is under the pointer, else to the last selected
        // zone there, else to the last zone of any kind. A right click on overlapping zones thus
        // prefers what is already selected.
        const auto& copies = owner.copies;
        if (copies.leadZoneAddress)
        {
            const ZoneMappingSummary* hit = nullptr;
            for (const auto* s : shown)
                if (s->address == *copies.leadZoneAddress &&
                    geometry.rectangleForZone(*s).contains(p.x, p.y))
                {
                    if (showZoneMenu)
                        showZoneMenu(s->address);
                    return;
                }
            for (const auto* s : shown)
                if (owner.isSelected(s->address) &&
                    geometry.rectangleForZone(*s).contains(p.x, p.y))
                    hit = s;
            if (hit != nullptr)
            {
                if (showZoneMenu)
                    showZoneMenu(hit->address);
                return;
            }
        }
        const ZoneMappingSummary* hit = nullptr;
        for (const auto* s : shown)
            if (geometry.rectangleForZone(*s).contains(p.x, p.y))
                hit = s;
        if (hit != nullptr)
        {
            if (showZoneMenu)
                showZoneMenu(hit->address);
        }
        else if (showNonZoneMenu)
            showNonZoneMenu({std::trunc(p.x), std::trunc(p.y)});
        return;
    }

    if (switchSidebarToZones && !zoneEditsInGroupMode)
        switchSidebarToZones();

    const auto hitIn = [&](const std::vector<RectD>& list) -> int
    {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].contains(p.x, p.y))
                return static_cast<int>(i);
        return -1;
    };
    // Edges are tested before corners, which they partly overlap, and corners before the body.
    // `cursorAt` uses the same order so that the cursor matches what a press would do.
    if (const int i = hitIn(keyEdgeHandles); i >= 0)
    {
        dragMode = DragMode::keyEdge;
        keyEdgeIsHigh = i == 1;
        dragAnchor = p;
        return;
    }
    if (const int i = hitIn(velocityEdgeHandles); i >= 0)
    {
        dragMode = DragMode::velocityEdge;
        velocityEdgeIsHigh = i == 0;
        dragAnchor = p;
        return;
    }
    if (const int i = hitIn(cornerHandles); i >= 0)
    {
        dragMode = DragMode::corner;
        keyEdgeIsHigh = i == 1 || i == 2;
        velocityEdgeIsHigh = i == 0 || i == 1;
        dragAnchor = p;
        return;
    }
    if (hitIn(bodyHandles) >= 0)
    {
        dragMode = DragMode::move;
        dragAnchor = p;
        return;
    }

    std::vector<const ZoneMappingSummary*> hits;
    for (const auto* s : shown)
        if (geometry.rectangleForZone(*s).contains(p.x, p.y))
            hits.push_back(s);
    if (hits.empty())
    {
        dragMode = mods.ctrl ? DragMode::drawZone : DragMode::rubberBand;
        bandStart = p;
        dragAnchor = p;
        bandSelection.clear();
        return;
    }
    // Among overlapping zones the first with an index above the lead zone's is taken, else the
    // first hit. With zones 2, 5 and 7 under the pointer, lead zone 4 gives 5 and lead zone 9
    // gives 2.
    const ZoneMappingSummary* chosen = hits.front();
    if (hits.size() > 1)
    {
        const int leadIndex =
            owner.copies.leadZoneAddress ? owner.copies.leadZoneAddress->zone : -1;
        for (const auto* s : hits)
            if (s->address.zone > leadIndex)
            {
                chosen = s;
                break;
            }
    }
    const auto z = chosen->address;
    const bool selected = owner.isSelected(z);
    const auto action = [&](bool selecting, bool distinct, bool asLead) {
        owner.sends.doSelectionAction({z.part, z.group, z.zone, selecting, distinct, asLead, true});
    };
    // Ctrl on a selected zone deselects it and starts no drag, since the mode is still `none`.
    if (selected && mods.ctrl)
    {
        action(false, false, false);
        return;
    }
    // Puts the handles on the pressed zone at once instead of waiting for the engine's next
    // selection. The branches below differ in `distinct`, which is false whenever Ctrl or Alt
    // takes part.
    owner.setLeadZone(z);
    if (selected && mods.alt)
        action(true, false, true);
    else if (selected)
        action(true, true, true);
    else
        action(true, !mods.ctrl && !mods.alt, true);
    dragMode = DragMode::move;
    dragAnchor = p;
}

ZoneLayoutGestures::Cursor ZoneLayoutGestures::cursorAt(PointF p) const
{
    if (owner.zoneLock)
        return Cursor::normal;
    // The lists are empty without a lead zone, so the index is checked before use.
    const auto in = [&](const std::vector<RectD>& list, std::size_t i)
    { return i < list.size() && list[i].contains(p.x, p.y); };
    if (in(keyEdgeHandles, 0) || in(keyEdgeHandles, 1))
        return Cursor::leftRight;
    if (in(velocityEdgeHandles, 0) || in(velocityEdgeHandles, 1))
        return Cursor::upDown;
    constexpr Cursor corners[] = {Cursor::topLeftCorner, Cursor::topRightCorner,
                                  Cursor::bottomRightCorner, Cursor::bottomLeftCorner};
    for (std::size_t i = 0; i < std::size(corners); ++i)
        if (in(cornerHandles, i))
            return corners[i];
    if (leadSummary && geometry.rectangleForZone(*leadSummary).contains(p.x, p.y))
        return Cursor::draggingHand;
    return Cursor::normal;
}

// Turns the way from `dragAnchor` into whole steps for the mode chosen at the press. Tiny
// movements are ignored by their distance from the press; moving a zone needs 3 pixels, so that a
// selecting click does not shift it.
void ZoneLayoutGestures::mouseDrag(PointF p, const PointerModifiers& mods)
{
    if (std::round(distance(p, pressPosition)) < 2.0)
        return;
    using namespace engine;
    std::int32_t kd = geometry.keyDelta(dragAnchor.x, p.x);
    std::int32_t vd = geometry.velocityDelta(dragAnchor.y, p.y);
    std::int32_t dims = 0;
    switch (dragMode)
    {
    case DragMode::move:
        if (distance(p, pressPosition) < 3.0)
            return;
        dims = mapWholeZone | (moveRootKeyWithZone ? mapRootKey : 0);
        break;
    case DragMode::velocityEdge:
        dims = velocityEdgeIsHigh ? mapVelocityEnd : mapVelocityStart;
        // The unused axis is zeroed so that `applyDelta` neither sends it nor reports it, which
        // would move the anchor on that axis.
        kd = 0;
        break;
    case DragMode::keyEdge:
        dims = keyEdgeIsHigh ? mapKeyEnd : mapKeyStart;
        vd = 0;
        break;
    case DragMode::corner:
        dims = (keyEdgeIsHigh ? mapKeyEnd : mapKeyStart) |
               (velocityEdgeIsHigh ? mapVelocityEnd : mapVelocityStart);
        break;
    case DragMode::rubberBand:
        dragAnchor = p;
        updateBandSelection(bandRectangle());
        return;
    case DragMode::drawZone:
        dragAnchor = p;
        return;
    case DragMode::none:
        return;
    }
    // Comes after the mode switch, so the lock stops edits while rubber bands and drawn zones
    // still work.
    if (owner.zoneLock)
        return;
    // The anchor advances only on an axis that changed. At 10 pixels per key, events at 4 and 8
    // pixels give 0 and leave it alone; at 12 pixels the step is 1 and the anchor moves there, so
    // slow drags still add up.
    const int result = owner.applyDelta(dims, kd, vd, true, mods.alt);
    if ((result & 1) != 0)
        dragAnchor.x = p.x;
    if ((result & 2) != 0)
        dragAnchor.y = p.y;
    if (result != 0 && leadSummary)
    {
        // Brings the stored copy in line with the lead's new ranges; with Alt the summaries
        // themselves are not changed by `applyDelta`.
        leadSummary->keyboardRange = owner.mappingView.keyboardRange;
        leadSummary->velocityRange = owner.mappingView.velocityRange;
    }
}

// Adds zones when the band first touches them and drops them when it leaves. The list therefore
// keeps the order of touching, from which `mouseUp` takes its first and last entries.
void ZoneLayoutGestures::updateBandSelection(const RectD& band)
{
    for (const auto* s : shownZones())
    {
        const auto it = std::find(bandSelection.begin(), bandSelection.end(), s->address);
        const bool touches = geometry.rectangleForZone(*s).intersects(band);
        if (touches && it == bandSelection.end())
            bandSelection.push_back(s->address);
        else if (!touches && it != bandSelection.end())
            bandSelection.erase(it);
    }
}

// Finishes the gesture: a band becomes a selection and a drawn rectangle a request for a zone.
// Every release then disarms the pending edit and asks for the part's structure.
void ZoneLayoutGestures::mouseUp(PointF p, const PointerModifiers& mods)
{
    if (switchSidebarToZones && !zoneEditsInGroupMode && !mods.right)
        switchSidebarToZones();
    if (dragMode == DragMode::rubberBand)
    {
        dragAnchor = p;
        updateBandSelection(bandRectangle());
        std::vector<SelectionAction> actions;
        for (std::size_t i = 0; i < bandSelection.size(); ++i)
        {
            const auto& a = bandSelection[i];
            // Only the first action carries `distinct`, and only without Shift; set on later ones,
            // it would apply again in the middle of the same batch. The last zone touched becomes
            // the lead.
            actions.push_back({a.part, a.group, a.zone, true, i == 0 && !mods.shift,
                               i + 1 == bandSelection.size(), true});
        }
        // A band that touched no zone still sends one action, addressed with -1 throughout.
        if (actions.empty())
            actions.push_back({-1, -1, -1, true, true, false, true});
        owner.sends.doMultiSelectionAction(actions);
        bandSelection.clear();
    }
    else if (dragMode == DragMode::drawZone && std::round(distance(p, bandStart)) >= 2.0)
    {
        // A click without a drag creates nothing: a band of no height would give a velocity
        // start above its end.
        const double left = std::min(bandStart.x, p.x);
        const double right = left + std::abs(bandStart.x - p.x);
        const double top = std::min(bandStart.y, p.y);
        const double bottom = top + std::abs(bandStart.y - p.y);
        // Keys round outward and velocities inward. Key positions 40.3 and 44.6 give 40..45; tops
        // of 27.4 and 60.8 from `velocityFromTop` give velocities 67..99. In a very low band the
        // inward rounding can cross, hence the swap below.
        int keyStart = clampKey(std::floor(geometry.continuousKey(left)));
        int keyEnd = clampKey(std::ceil(geometry.continuousKey(right)));
        int velStart = clampKey(127.0 - std::floor(geometry.velocityFromTop(bottom)));
        int velEnd = clampKey(127.0 - std::ceil(geometry.velocityFromTop(top)));
        if (keyStart > keyEnd)
            std::swap(keyStart, keyEnd);
        if (velStart > velEnd)
            std::swap(velStart, velEnd);
        const auto& lead = owner.copies.leadGroupAddress;
        owner.sends.send(ClientToEngineMessageId::CreateEmptyZone,
                         EmptyZoneRequest{lead ? lead->part : -1, lead ? lead->group : -1, keyStart,
                                          keyEnd, velStart, velEnd});
    }
    dragMode = DragMode::none;
    owner.beginEditPending = false;
    owner.sendRequestPartStructure();
}

// Only shown zones act as obstacles, so zones of hidden groups do not limit the new one.
void ZoneLayoutGestures::createEmptyZoneAt(PointF p)
{
    std::vector<ZoneMappingSummary> shown;
    for (const auto* s : shownZones())
        shown.push_back(*s);
    owner.sends.send(ClientToEngineMessageId::CreateEmptyZone,
                     emptyZoneAround(geometry.nearestKey(p.x), geometry.nearestVelocity(p.y), shown,
                                     owner.copies.leadGroupAddress));
}

// Translates the pointer and modifiers into a placement. It also changes state: the Ctrl anchor
// lives in the model, so successive calls during one drag work from the same anchor.
std::vector<DropSpan> ZoneLayoutGestures::dropSpansAt(PointF p, int count,
                                                      const PointerModifiers& mods)
{
    DropPlacement d;
    d.count = count;
    d.key = static_cast<float>(std::clamp(geometry.continuousKey(p.x), 0.0, 128.0));
    const double h = geometry.height;
    d.belowDisplay = p.y >= h;
    d.farBelowDisplay = p.y - h >= 9.0;
    d.shiftDown = mods.shift;
    d.altDown = mods.alt;
    // The first call with Ctrl stores the pointer's relative height; -1 means no anchor. While it
    // is held, vertical movement bends the velocity curve and the key span stays as at the anchor:
    // from 0.5 up to 0.25 gives a curve of 0.5.
    if (mods.ctrl && owner.curveAnchor < 0)
        owner.curveAnchor = h > 0 ? std::clamp(p.y, 0.0, h) / h : 1.0;
    if (!mods.ctrl)
        owner.curveAnchor = -1.0;
    const double fraction = h > 0 ? std::clamp(p.y, 0.0, h) / h : 1.0;
    if (owner.curveAnchor >= 0)
    {
        d.velocityCurve =
            static_cast<float>(std::clamp((owner.curveAnchor - fraction) * 2, -1.0, 1.0));
        d.verticalFraction = static_cast<float>(owner.curveAnchor);
    }
    else
        d.verticalFraction = static_cast<float>(fraction);
    return spansForDrop(d);
}

// Computes the drop's rectangles with the same `dropSpansAt` a drop position goes through, so it
// also updates the Ctrl anchor. Returns an empty preview when the model shows none.
DropPreview ZoneLayoutGestures::dropPreview(const PointerModifiers& mods)
{
    DropPreview out;
    if (!owner.showsDropPreview())
        return out;
    out.spans = dropSpansAt(owner.dragPosition, owner.dragItemCount, mods);
    for (std::size_t i = 0; i < out.spans.size(); ++i)
    {
        const auto& s = out.spans[i];
        const double x0 = geometry.keyToX(std::min(s.keyStart, s.keyEnd));
        const double x1 = geometry.keyToX(std::max(s.keyStart, s.keyEnd) + 1);
        const double y0 = geometry.velocityToY(s.velocityStart);
        const double y1 = geometry.velocityToY(s.velocityEnd);
        const RectD r{std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
        out.areas.push_back(r);
        if (i == 0)
            continue;
        // Each span after the first gets a line on its border with the one before: the left edge
        // for spans side by side over the full velocity range, the bottom edge for velocity
        // layers.
        if (s.velocityStart == 0 && s.velocityEnd == 127)
            out.dividers.push_back({{r.x, r.y}, {r.x, r.y + r.h}});
        else
            out.dividers.push_back({{r.x, r.y + r.h}, {r.x + r.w, r.y + r.h}});
    }
    // Several items yield a single span only while Alt is held.
    if (owner.dragItemCount > 1 && out.spans.size() == 1)
        out.label = std::to_string(owner.dragItemCount) + " variants";
    return out;
}

// `bodyHandles` holds just the lead zone's rectangle, so a double click elsewhere does nothing.
void ZoneLayoutGestures::mouseDoubleClick(PointF p)
{
    if (!showSampleTab)
        return;
    for (const auto& body : bodyHandles)
        if (body.contains(p.x, p.y))
        {
            showSampleTab();
            return;
        }
}

// ---- ZoneLayoutKeyboardLogic ---------------------------------------------------------------

int ZoneLayoutKeyboardLogic::keyAt(double x, double width) const noexcept
{
    const double keyWidth = std::max(hZoom * width / 128.0, 0.0);
    if (!(keyWidth > 0.0))
        return -1;
    // The key whose half-open column holds x, first from key 0.
    for (int i = 0; i < 128; ++i)
    {
        const double left = width * hZoom * (i / 128.0 - hOffset);
        if (x >= left && x < left + keyWidth)
            return i;
    }
    return -1;
}

// Sounds the key under the pointer, louder toward the top: at height 100, y = 25 gives 0.75. Any
// note still held is released first, so at most one sounds from here. Pressing the root key also
// starts a root-key drag.
void ZoneLayoutKeyboardLogic::mouseDown(double x, double y, double width, double height)
{
    const int key = keyAt(x, width);
    if (key < 0)
        return;
    const float velocity =
        height > 0 ? static_cast<float>(std::clamp(1.0 - y / height, 0.0, 1.0)) : 1.f;
    if (heldNote >= 0)
        owner.sends.playNote(heldNote, 0.f, false);
    owner.sends.playNote(key, velocity, true);
    heldNote = key;
    // A stale mapping (no lead zone shown) takes no root-key drags.
    if (owner.active && key == owner.mappingView.rootKey)
    {
        draggingRootKey = true;
        owner.beginEditPending = true;
    }
}

// Either moves the root key or plays from key to key. Leaving the keyboard changes nothing, so a
// held note goes on until the release.
void ZoneLayoutKeyboardLogic::mouseDrag(double x, double y, double width, double height)
{
    const int key = keyAt(x, width);
    if (key < 0)
        return;
    if (draggingRootKey)
    {
        const int root = owner.mappingView.rootKey;
        if (key == root)
            return;
        // The press on the root key sounded it; the note ends once the drag moves the root, and no
        // new one starts.
        if (heldNote >= 0)
        {
            owner.sends.playNote(heldNote, 0.f, false);
            heldNote = -1;
        }
        // Measured from the current root in `mappingView`, which `applyDelta` updates, so
        // successive moves do not accumulate: from root 60 to key 64 the delta is 4, then to 65 it
        // is 1.
        std::int32_t kd = key - root;
        std::int32_t vd = 0;
        owner.applyDelta(engine::mapRootKey, kd, vd, true, false);
        return;
    }
    if (key == heldNote)
        return;
    if (heldNote >= 0)
        owner.sends.playNote(heldNote, 0.f, false);
    heldNote = key;
    const float velocity =
        height > 0 ? static_cast<float>(std::clamp(1.0 - y / height, 0.0, 1.0)) : 1.f;
    owner.sends.playNote(key, velocity, true);
}

// Asks for the part's structure only after a root-key drag, as plain playing changes no zone.
void ZoneLayoutKeyboardLogic::mouseUp()
{
    if (draggingRootKey)
    {
        owner.beginEditPending = false;
        draggingRootKey = false;
        owner.sendRequestPartStructure();
    }
    if (heldNote >= 0)
    {
        owner.sends.playNote(heldNote, 0.f, false);
        heldNote = -1;
    }
}

// Ends the gesture like `mouseUp` but without asking for the part's structure. `heldNote` goes
// back to -1, so a second call sends nothing.
void ZoneLayoutKeyboardLogic::releaseHeldNote()
{
    if (draggingRootKey)
    {
        owner.beginEditPending = false;
        draggingRootKey = false;
    }
    if (heldNote >= 0)
    {
        owner.sends.playNote(heldNote, 0.f, false);
        heldNote = -1;
    }
}

// Stores 1 for a gated voice and 2 for one that is not; a later voice on the same key replaces the
// state. The 64-bit key is checked before it is used as an index.
void ZoneLayoutKeyboardLogic::addVoice(std::int64_t key, bool gated) noexcept
{
    if (key >= 0 && key <= 127)
        voiceStates[static_cast<std::size_t>(key)] = gated ? 1 : 2;
}

std::string ZoneLayoutKeyboardLogic::octaveLabel(int n)
{
    using nxa::basic_blocks::params::midiNoteOctaveOffset;
    std::string label{"C"};
    // With an octave offset of 0, n = 5 gives "C4". A relaxed load is enough because no other data
    // depends on the offset's order.
    label += std::to_string(n - 1 + midiNoteOctaveOffset.load(std::memory_order_relaxed));
    return label;
}
} // namespace klvn::ui::app::edit_screen
