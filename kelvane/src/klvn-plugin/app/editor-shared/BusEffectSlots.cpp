#include "BusEffectSlots.h"

#include <cmath>

#include <tao/json/value.hpp>

#include "EditorModel.h"
#include "utils/Logging.h"

namespace klvn::ui::app::shared
{
namespace
{
bool isType(int type)
{
    return type >= 0 && type < numEffectTypes;
}

constexpr std::array<const char*, numEffectTypes> streamingNames{
    "none",        "reverb1", "reverb2",       "flanger",     "phaser", "delay",
    "treemonster", "nimbus",  "rotaryspeaker", "floatydelay", "bonsai"};

int typeNamed(const std::string& name)
{
    for (std::size_t i = 0; i < streamingNames.size(); ++i)
        if (name == streamingNames[i])
            return static_cast<int>(i);
    return 0;
}

const tao::json::value* firstOf(const tao::json::value& v, const char* key, const char* other)
{
    const auto* found = v.find(key);
    return found ? found : v.find(other);
}
} // namespace

void readEffectStorage(const tao::json::value& v, EffectStorage& s)
{
    (void)v.get_object();
    EffectStorage r = s;
    const auto* name = firstOf(v, "t", "type");
    r.type = name ? typeNamed(name->get_string()) : 0;
    if (r.type == 0)
    {
        r.isActive = true;
        r.temposync = false;
        r.params.fill(0.f);
        r.deact.fill(false);
        s = r;
        return;
    }
    if (const auto* p = firstOf(v, "p", "params"))
    {
        const auto& list = p->get_array();
        for (std::size_t i = 0; i < list.size() && i < r.params.size(); ++i)
        {
            const auto f = list[i].as<float>();
            r.params[i] = std::isfinite(f) ? f : 0.f;
        }
    }
    if (const auto* d = v.find("deact"))
    {
        const auto& list = d->get_array();
        for (std::size_t i = 0; i < list.size() && i < r.deact.size(); ++i)
            r.deact[i] = list[i].get_boolean();
    }
    const auto* active = v.find("isActive");
    r.isActive = active ? active->get_boolean() : true;
    if (const auto* sync = v.find("temposync"))
        r.temposync = sync->get_boolean();
    const auto* version = v.find("streamingVersion");
    r.streamingVersion = version ? version->as<std::int16_t>() : std::int16_t{-1};
    s = r;
}

tao::json::value effectStorageToJson(const EffectStorage& s)
{
    if (!isType(s.type) || s.type == 0)
        return tao::json::empty_object;
    tao::json::value params = tao::json::empty_array, deact = tao::json::empty_array;
    for (const auto p : s.params)
        params.push_back(static_cast<double>(p));
    for (const auto d : s.deact)
        deact.push_back(d);
    return tao::json::value{{"t", streamingNames[static_cast<std::size_t>(s.type)]},
                            {"isActive", s.isActive},
                            {"temposync", s.temposync},
                            {"p", std::move(params)},
                            {"deact", std::move(deact)},
                            {"streamingVersion", static_cast<std::int64_t>(s.streamingVersion)}};
}

void readBusEffectSlot(const BusEffectSlot& record, BusEffectSlotCopy& out)
{
    BusEffectSlotCopy read;
    read.descriptions = record.descriptions;
    if (!record.storage.value.is_uninitialized() && !record.storage.value.is_null())
        readEffectStorage(record.storage.value, read.storage);
    out = std::move(read);
}

bool copyBusEffectRecord(
    const std::map<std::pair<std::int32_t, std::int32_t>, BusEffectSlot>& records,
    std::pair<std::int32_t, std::int32_t> key, BusEffectSlotCopy& out)
{
    const auto it = records.find(key);
    if (it == records.end())
        return false;
    try
    {
        readBusEffectSlot(it->second, out);
        return true;
    }
    catch (const std::exception& error)
    {
        KLVN_LOG_WARNING(std::string("Unreadable effect slot record: ") + error.what());
        return false;
    }
}

std::string busEffectDisplayName(int type, bool menuForm)
{
    static const std::array<const char*, numEffectTypes> menu{
        "None",        "Reverb 1", "Reverb 2",       "Flanger",      "Phaser", "Delay",
        "TreeMonster", "Nimbus",   "Rotary Speaker", "Floaty Delay", "Bonsai"};
    static const std::array<const char*, numEffectTypes> title{
        "FX",          "REVERB 1", "REVERB 2", "FLANGER",      "PHASER", "DELAY",
        "TREEMONSTER", "NIMBUS",   "ROTARY",   "FLOATY DELAY", "BONSAI"};
    const auto i = static_cast<std::size_t>(isType(type) ? type : 0);
    return menuForm ? menu[i] : title[i];
}

std::string busEffectStripName(int type)
{
    if (type == 9)
        return "FLOATY";
    if (type == 6)
        return "TREEMON";
    return busEffectDisplayName(type, false);
}

std::string busEffectFolderName(int type)
{
    static const std::array<const char*, numEffectTypes> names{
        "None",        "Reverb 1", "Reverb 2",       "Flanger",      "Phaser", "Dual Delay",
        "Treemonster", "Nimbus",   "Rotary Speaker", "Floaty Delay", "Bonsai"};
    return names[static_cast<std::size_t>(isType(type) ? type : 0)];
}

std::string busEffectStreamingName(int type)
{
    return streamingNames[static_cast<std::size_t>(isType(type) ? type : 0)];
}

nxa::basic_blocks::params::ParamMetaData switchDescription(const std::string& name)
{
    nxa::basic_blocks::params::ParamMetaData md;
    md.type = nxa::basic_blocks::params::ParamMetaData::SWITCH;
    md.name = name;
    md.minimum = 0.f;
    md.maximum = 1.f;
    return md;
}

std::vector<std::pair<std::string, int>> busEffectMenuItems()
{
    return {{"None", 0},    {"Reverb 1", 1}, {"Reverb 2", 2},    {"Delay", 5},  {"Floaty Delay", 9},
            {"Flanger", 3}, {"Phaser", 4},   {"TreeMonster", 6}, {"Nimbus", 7}, {"Bonsai", 10}};
}
} // namespace klvn::ui::app::shared
