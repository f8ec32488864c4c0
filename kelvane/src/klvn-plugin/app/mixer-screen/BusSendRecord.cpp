/*
 * Converts a bus's send record from JSON and back. Reading fills a copy and assigns it at the end,
 * so an exception on the way leaves the caller's record untouched. A missing key means one of two
 * things: supportsSends, the aux lists and the output keep their old value, while mute, solo,
 * level and pan go to their defaults, because the writer leaves those four out at default.
 */
#include "BusSendRecord.h"

#include <cmath>
#include <string>

#include <tao/json/value.hpp>

namespace klvn::ui::app::mixer_screen
{
namespace
{
// The index is the stored location value, in reading as in writing, so the order must match the
// record's enumeration.
constexpr std::array<const char*, 3> locationNames{"pre_fx", "post_fx_pre_vca", "post_vca"};
constexpr int maxPluginOutput{20};

float finiteOr(const tao::json::value& v, float fallback)
{
    const auto f = v.as<float>();
    return std::isfinite(f) ? f : fallback;
}

std::int32_t readLocation(const tao::json::value& v)
{
    // Whatever is not an object with a known name under "e" counts as post_vca, which the writer
    // puts out as an empty object.
    const auto* e = v.is_object() ? v.find("e") : nullptr;
    if (!e || !e->is_string())
        return BusSendRecord::post_vca;
    for (std::size_t i = 0; i < locationNames.size(); ++i)
        if (e->get_string() == locationNames[i])
            return static_cast<std::int32_t>(i);
    return BusSendRecord::post_vca;
}
} // namespace

void readBusSendRecord(const tao::json::value& v, BusSendRecord& record)
{
    BusSendRecord r = record;
    // Throws if v is not an object, before a field is looked up.
    const auto& o = v.get_object();
    (void)o;
    if (const auto* s = v.find("supportsSends"))
        r.supportsSends = s->get_boolean();
    if (const auto* a = v.find("auxLocation"))
    {
        const auto& list = a->get_array();
        // Surplus entries are ignored; a shorter list leaves the remaining sends as they were.
        for (std::size_t i = 0; i < list.size() && i < r.auxLocation.size(); ++i)
            r.auxLocation[i] = readLocation(list[i]);
    }
    if (const auto* a = v.find("sendLevels"))
    {
        const auto& list = a->get_array();
        for (std::size_t i = 0; i < list.size() && i < r.sendLevels.size(); ++i)
            r.sendLevels[i] = finiteOr(list[i], 0.f);
    }
    const auto* mute = v.find("mute");
    r.mute = mute && mute->get_boolean();
    const auto* solo = v.find("solo");
    r.solo = solo && solo->get_boolean();
    const auto* level = v.find("level");
    r.level = level ? finiteOr(*level, 1.f) : 1.f;
    const auto* pan = v.find("pan");
    r.pan = pan ? finiteOr(*pan, 0.f) : 0.f;
    if (const auto* out = v.find("pluginOutputBus"))
    {
        const auto n = out->as<long long>();
        // Outputs run from 0 to 20; a number outside, such as 21, becomes 0, the main output.
        r.pluginOutputBus = static_cast<std::int16_t>(n >= 0 && n <= maxPluginOutput ? n : 0);
    }
    record = r;
}

tao::json::value busSendRecordToJson(const BusSendRecord& r)
{
    tao::json::value locations = tao::json::empty_array;
    for (const auto l : r.auxLocation)
        if (l == BusSendRecord::pre_fx || l == BusSendRecord::post_fx_pre_vca)
            locations.push_back(
                tao::json::value{{"e", locationNames[static_cast<std::size_t>(l)]}});
        else
            locations.push_back(tao::json::empty_object);
    tao::json::value levels = tao::json::empty_array;
    for (const auto l : r.sendLevels)
        levels.push_back(static_cast<double>(l));
    tao::json::value out{{"supportsSends", r.supportsSends},
                         {"auxLocation", std::move(locations)},
                         {"sendLevels", std::move(levels)},
                         {"pluginOutputBus", static_cast<std::int64_t>(r.pluginOutputBus)}};
    if (r.mute)
        out["mute"] = true;
    if (r.solo)
        out["solo"] = true;
    if (r.level != 1.f)
        out["level"] = static_cast<double>(r.level);
    if (r.pan != 0.f)
        out["pan"] = static_cast<double>(r.pan);
    return out;
}
} // namespace klvn::ui::app::mixer_screen
