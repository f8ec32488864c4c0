#include "sidebar-logic/RoutingPaneLogic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <tao/json/value.hpp>

#include "json_records/JsonRules.h"
#include "utils/MemberMetadataTable.h"

namespace klvn::ui::app::edit_screen
{
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;

namespace
{
constexpr std::array<std::string_view, numRoutingPaths> pathNames{
    "procRoute_linear", "procRoute_ser2", "procRoute_ser3",  "procRoute_par1",
    "procRoute_par2",   "procRoute_par3", "procRoute_bypass"};
// Streams of an older engine misspelled the three parallel paths.
constexpr std::array<std::string_view, 3> retiredParallelNames{"procRoete_par1", "procRoete_par2",
                                                               "procRoete_par3"};
constexpr std::array<std::string_view, 3> oversampleNames{"off", "auto", "on"};
// The group's voice settings (the group settings card's), stream names by value.
constexpr std::array<std::string_view, 2> glideRateModeNames{"time", "rate"};
constexpr std::array<std::string_view, 2> glideFromNames{"g", "s"};
constexpr std::array<std::string_view, 4> playModeNames{"p", "m", "l", "pn"};
constexpr std::array<std::string_view, 3> notePriorityNames{"lat", "hi", "lo"};

// An enumeration member by its stream name; absent or unknown names read as 0.
template <std::size_t N>
std::int32_t enumFromJson(const tao::json::value& v, const char* key,
                          const std::array<std::string_view, N>& names)
{
    const auto* e = v.find(key);
    if (!e)
        return 0;
    const auto name = json::enumNameFromJson(*e, {});
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? 0 : static_cast<std::int32_t>(it - names.begin());
}

template <typename T> void readNumber(const tao::json::value& v, const char* key, T& out)
{
    if (const auto* f = v.find(key))
    {
        const double d = f->as<double>();
        if constexpr (std::is_floating_point_v<T>)
        {
            if (std::isfinite(d))
                out = static_cast<T>(d);
        }
        else
            out = static_cast<T>(d);
    }
}

void readFlag(const tao::json::value& v, const char* key, bool& out)
{
    if (const auto* f = v.find(key))
        out = f->get_boolean();
}

std::int16_t pathFromJson(const tao::json::value& v)
{
    const auto name = json::enumNameFromJson(v, "engine::Group::ProcRoutingPath");
    for (std::size_t i = 0; i < pathNames.size(); ++i)
        if (name == pathNames[i])
            return static_cast<std::int16_t>(i);
    for (std::size_t i = 0; i < retiredParallelNames.size(); ++i)
        if (name == retiredParallelNames[i])
            return static_cast<std::int16_t>(3 + i);
    return 0;
}

// An address that names no bus goes through the default output, as the engine reads it.
std::int16_t routeFromJson(const tao::json::value& v)
{
    const auto route = v.as<std::int64_t>();
    return static_cast<std::int16_t>(route >= -2 && route <= 21 ? route : -1);
}
} // namespace

GroupOutputInfo readGroupOutputInfo(const tao::json::value& v)
{
    (void)v.get_object();
    GroupOutputInfo r;
    readNumber(v, "amplitude", r.amplitude);
    readNumber(v, "pan", r.pan);
    readNumber(v, "velocitySensitivity", r.velocitySensitivity);
    readNumber(v, "tn", r.tuning);
    readFlag(v, "muted", r.muted);
    readFlag(v, "soloed", r.soloed);
    if (const auto* osm = v.find("osm"))
    {
        const auto name = json::enumNameFromJson(*osm, "engine::Group::OversampleMode");
        const auto it = std::find(oversampleNames.begin(), oversampleNames.end(), name);
        r.oversample = static_cast<std::int16_t>(
            it == oversampleNames.end() ? 2 : it - oversampleNames.begin());
    }
    if (const auto* path = v.find("procRouting"))
        r.procRouting = pathFromJson(*path);
    readFlag(v, "prCon", r.prCon);
    if (const auto* to = v.find("routeTo"))
        r.routeTo = routeFromJson(*to);
    readFlag(v, "buCon", r.buCon);
    readFlag(v, "hip", r.hasPolyLimit);
    readNumber(v, "pl", r.polyLimit);
    readNumber(v, "pbu", r.pbUp);
    readNumber(v, "pbd", r.pbDown);
    readNumber(v, "mc", r.midiChannel);
    readNumber(v, "glt", r.glideTime);
    r.glideRateMode = enumFromJson(v, "grm", glideRateModeNames);
    r.glideFrom = enumFromJson(v, "glf", glideFromNames);
    r.playMode = enumFromJson(v, "pm", playModeNames);
    r.notePriority = enumFromJson(v, "np", notePriorityNames);
    readNumber(v, "excg", r.exclusiveGroup);
    return r;
}

ZoneOutputInfo readZoneOutputInfo(const tao::json::value& v)
{
    (void)v.get_object();
    ZoneOutputInfo r;
    if (v.find("amp"))
        readNumber(v, "amp", r.amplitude);
    else
        readNumber(v, "amplitude", r.amplitude);
    readNumber(v, "pan", r.pan);
    readFlag(v, "muted", r.muted);
    readFlag(v, "prc", r.prCon);
    if (const auto* path = v.find("prt"))
        r.procRouting = pathFromJson(*path);
    else if (const auto* old = v.find("procRouting"))
        r.procRouting = pathFromJson(*old);
    if (const auto* to = v.find("to"))
        r.routeTo = routeFromJson(*to);
    else if (const auto* old = v.find("routeTo"))
        r.routeTo = routeFromJson(*old);
    readFlag(v, "brc", r.buCon);
    return r;
}

std::string routingDisplayName(int path)
{
    static const std::array<const char*, numRoutingPaths> names{
        "Ser 1 : Linear",
        "Ser 2 : > { 1 | 2 } > { 3 | 4 } >",
        "Ser 3 : > 1 > { 2 | 3 } > 4 >",
        "Par 1 : > { 1 | 2 | 3 |4 } >",
        "Par 2 : > { { 1>2 } | { 3 > 4 } } >",
        "Par 3 : > { 1 | 2 | 3 } > 4 >",
        "Bypass"};
    return path >= 0 && path < numRoutingPaths ? names[static_cast<std::size_t>(path)] : "ERROR";
}

std::string routingLayoutDocument(int path)
{
    static const std::array<const char*, numRoutingPaths> files{
        "linear.json", "ser2.json", "ser3.json", "par1.json", "par2.json", "par3.json", "byp.json"};
    const char* file =
        path >= 0 && path < numRoutingPaths ? files[static_cast<std::size_t>(path)] : files[0];
    return std::string("procrouting-layouts/") + file;
}

std::string routingDrawingFor(const std::string& document)
{
    const auto at = document.find(".json");
    if (at == std::string::npos)
        return {};
    return document.substr(0, at) + "_path.svg";
}

std::string busName(int address, const std::string& defaultName)
{
    if (address < 0)
        return defaultName;
    if (address == 0)
        return "Main";
    if (address <= 16)
        return "Bus " + std::to_string(address);
    return "Aux " + std::to_string(address - 16);
}

namespace
{
constexpr std::array<int, 3> oversampleOrder{0, 2, 1};

int oversamplePosition(int mode)
{
    const auto it = std::find(oversampleOrder.begin(), oversampleOrder.end(), mode);
    return it == oversampleOrder.end() ? -1 : static_cast<int>(it - oversampleOrder.begin());
}
} // namespace

std::string oversampleLabel(int mode)
{
    if (mode == 0)
        return "HQ: OFF";
    if (mode == 1)
        return "HQ: AUTO";
    return "HQ: ON";
}

int oversampleAfterClick(int mode)
{
    const int at = oversamplePosition(mode);
    // A mode outside the three steps to "on".
    if (at < 0)
        return 2;
    return oversampleOrder[static_cast<std::size_t>((at + 1) % 3)];
}

int oversampleAfterWheel(int mode, int steps)
{
    const int at = std::max(oversamplePosition(mode), 0);
    return oversampleOrder[static_cast<std::size_t>(std::clamp(at + steps, 0, 2))];
}

const ParamMetaData& volumeMetaData()
{
    static const auto md = ParamMetaData().asDecibelFromAmplitudeUpTo(12).withName("Volume");
    return md;
}

const ParamMetaData& panMetaData()
{
    static const auto md = ParamMetaData().asPanPosition().withName("Pan");
    return md;
}

const ParamMetaData& velocitySensitivityMetaData()
{
    static const auto md = member_metadata_detail::withDefault(ParamMetaData().asPercent(), 0.6f)
                               .withName("Velocity Sensitivity");
    return md;
}

const ParamMetaData& routingPathMetaData()
{
    namespace mm = member_metadata_detail;
    static const auto md = mm::withType(ParamMetaData(), ParamMetaData::INTEGER)
                               .withBounds(0, numRoutingPaths - 1)
                               .withDiscreteValueList(mm::processorRoutingLabels(), false);
    return md;
}

const ParamMetaData& processorOutputMetaData()
{
    static const auto md = ParamMetaData().asDecibelFromAmplitude(18).withName("Output");
    return md;
}
} // namespace klvn::ui::app::edit_screen
