/*
 * Turns the engine's effect slot records into the editor's own copies and maps effect type numbers
 * to display texts. A lookup by key hands the record it finds to the JSON reader, and a standard
 * exception thrown there becomes a log line and a false result. The name functions index constant
 * tables by type number and share one range check, so an unknown number falls back to entry 0. No
 * changing state is kept between calls.
 */
#include "editor-shared/BusEffectSlots.h"

#include <cmath>

#include <tao/json/value.hpp>

#include "json_records/BusEffectStorageJson.h"

#include "editor-responses/EditorModel.h"
#include "utils/Logging.h"

namespace klvn::ui::app::shared
{
namespace
{
// Guards every table index and the enum cast below; callers replace a rejected number such as -1
// or 11 with 0.
bool isType(int type)
{
    return type >= 0 && type < numEffectTypes;
}
} // namespace

void readBusEffectSlot(const BusEffectSlot& record, BusEffectSlotCopy& out)
{
    // Filled locally and moved out last, so an exception from the JSON reader leaves the caller's
    // slot untouched.
    BusEffectSlotCopy read;
    read.descriptions = record.descriptions;
    // A record without a value still delivers its descriptions; only the storage stays at its
    // defaults.
    if (!record.storage.value.is_uninitialized() && !record.storage.value.is_null())
        json::busEffectStorageFromJson(record.storage.value, read.storage);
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
    // Both tables are indexed by type number, so their order must follow the engine's numbering.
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
    return std::string{EffectStorage::streamingNameOf(
        static_cast<engine::AvailableBusEffects>(isType(type) ? type : 0))};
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
    // Each number is the effect type, not the row: the fourth row, "Delay", carries type 5.
    return {{"None", 0},    {"Reverb 1", 1}, {"Reverb 2", 2},    {"Delay", 5},  {"Floaty Delay", 9},
            {"Flanger", 3}, {"Phaser", 4},   {"TreeMonster", 6}, {"Nimbus", 7}, {"Bonsai", 10}};
}
} // namespace klvn::ui::app::shared
