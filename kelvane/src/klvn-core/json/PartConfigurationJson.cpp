/*
 * Writes a part's configuration as a flat JSON object and reads it back with a fallback for each
 * key. Index-like values pass a range check and floats a finiteness check before they reach the
 * record. The reader also depends on the stream context, which decides whether the channel is
 * taken and which channel values are accepted.
 */
#include "json/PartConfigurationJson.h"
#include <tao/json/value.hpp>

#include <cmath>

#include "json_records/JsonRules.h"
#include "json_records/StreamContext.h"

namespace klvn::json
{
using Configuration = engine::Part::PartConfiguration;

namespace
{
// Replaces instead of clamping: a route of 25 with the range -1 to 20 becomes the fallback -1, not
// 20. Both bounds are included.
template <typename T> T inRangeOr(T value, T lowest, T highest, T fallback)
{
    return value >= lowest && value <= highest ? value : fallback;
}

int16_t sanitisedChannel(int16_t channel)
{
    // Lets -2 and -3 through for old streams only; in other reads they fall to -1, as 16 does.
    if (isVersionedReadAtMost(lastStreamWithChannelSentinels) && (channel == -2 || channel == -3))
        return channel;
    return inRangeOr<int16_t>(channel, -1, 15, -1);
}
} // namespace

tao::json::value partConfigurationToJson(const Configuration& c)
{
    tao::json::value out{{"mbr", c.mpeBendRange},
                         {"mps", c.mpePitchSmoothing},
                         {"a", c.active},
                         {"c", c.channel},
                         {"m", c.mute},
                         {"s", c.solo},
                         {"pv", c.polyphonyLimit},
                         {"nexg", c.exclusiveGroupCount},
                         {"rt", c.route},
                         {"lv", floatToJson(c.level)},
                         {"pan", floatToJson(c.pan)},
                         {"xps", c.transpose},
                         {"tun", floatToJson(c.tuning)}};
    // The values left out here must equal the reader's fallbacks for "dks" and "f12", or a default
    // would change on a round trip.
    addUnlessDefault(out, "dks", int16_t{-1}, c.defaultKeyswitch);
    addUnlessDefault(out, "f12", false, c.skipTuning);
    return out;
}

void partConfigurationFromJson(const tao::json::value& v, Configuration& c)
{
    (void)v.get_object();
    // Read into a copy so that a document that fails part-way changes nothing.
    Configuration r = c;
    // An absent key resets its member and does not keep the old value. The copy matters for what
    // is not assigned below: the members that are not streamed, and the channel in a part load.
    r.mpeBendRange = numberOr<int32_t>(v, "mbr", 24);
    r.mpePitchSmoothing = numberOr<int32_t>(v, "mps", 0);
    r.active = flagOr(v, "a", true);
    // Read even when the reason is PART, so a "c" of the wrong kind still fails the read although
    // its value would be dropped.
    const auto channel = sanitisedChannel(numberOr<int16_t>(v, "c", -1));
    if (streamContext().reason != StreamReason::PART)
        r.channel = channel;
    r.mute = flagOr(v, "m", false);
    r.solo = flagOr(v, "s", false);
    r.polyphonyLimit = numberOr<int32_t>(v, "pv", 0);
    r.exclusiveGroupCount = numberOr<int32_t>(v, "nexg", 0);
    r.defaultKeyswitch = inRangeOr<int16_t>(numberOr<int16_t>(v, "dks", -1), -1, 127, -1);
    // Read as 32 bits so that a value beyond 16 bits is refused rather than wrapped into range.
    r.route = static_cast<int16_t>(inRangeOr<int32_t>(numberOr<int32_t>(v, "rt", -1), -1, 20, -1));
    // Guards against NaN and infinity only; any finite level is kept as it is.
    r.level = finiteOr(numberOr<float>(v, "lv", 1.f), 1.f);
    r.pan = finiteOr(numberOr<float>(v, "pan", 0.f), 0.f);
    r.transpose = numberOr<int32_t>(v, "xps", 0);
    r.tuning = finiteOr(numberOr<float>(v, "tun", 0.f), 0.f);
    r.skipTuning = flagOr(v, "f12", false);
    c = r;
}
} // namespace klvn::json
