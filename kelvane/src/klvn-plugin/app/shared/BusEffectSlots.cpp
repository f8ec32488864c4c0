/*
 * Turns a slot's JSON record into a typed copy and supplies the names, switch description and menu
 * entries for the bus effect types. The name lookups share isType, so a number outside the known
 * range is treated as type 0.
 */
#include "BusEffectSlots.h"

#include <tao/json.hpp>

#include "EditorModel.h"
#include "json/BusEffectStorageJson.h"
#include "json/ParamMetaDataJson.h"

namespace klvn::ui::app::shared
{
namespace
{
bool isType(int type)
{
    return type >= 0 && type < engine::numBusEffectTypes;
}
} // namespace

void readBusEffectSlot(const BusEffectSlot& record, BusEffectSlotCopy& out)
{
    // Reads into a fresh copy, so missing fields end up with defaults and not with what the slot
    // held before. Surplus descriptions are ignored.
    BusEffectSlotCopy read;
    if (record.descriptions.is_array())
    {
        const auto& list = record.descriptions.get_array();
        for (std::size_t i = 0; i < list.size() && i < read.descriptions.size(); ++i)
            json::paramMetaDataFromJson(list[i], read.descriptions[i]);
    }
    if (!record.storage.value.is_uninitialized() && !record.storage.value.is_null())
        json::busEffectStorageFromJson(record.storage.value, read.storage);
    out = std::move(read);
}

std::string busEffectDisplayName(int type, bool menuForm)
{
    // The position in each table is the type number. If numBusEffectTypes grows, extend every
    // table: a missing entry would be a null pointer, which cannot become a string.
    static const std::array<const char*, engine::numBusEffectTypes> menu{
        "None",        "Reverb 1", "Reverb 2",       "Flanger",      "Phaser", "Delay",
        "TreeMonster", "Nimbus",   "Rotary Speaker", "Floaty Delay", "Bonsai"};
    static const std::array<const char*, engine::numBusEffectTypes> title{
        "FX",          "REVERB 1", "REVERB 2", "FLANGER",      "PHASER", "DELAY",
        "TREEMONSTER", "NIMBUS",   "ROTARY",   "FLOATY DELAY", "BONSAI"};
    const auto i = static_cast<std::size_t>(isType(type) ? type : 0);
    return menuForm ? menu[i] : title[i];
}

// These names are directory names for presets and differ from the menu for types 5 and 6 ("Dual
// Delay", "Treemonster"). Changing one changes where presets are looked for.
std::string busEffectFolderName(int type)
{
    static const std::array<const char*, engine::numBusEffectTypes> names{
        "None",        "Reverb 1", "Reverb 2",       "Flanger",      "Phaser", "Dual Delay",
        "Treemonster", "Nimbus",   "Rotary Speaker", "Floaty Delay", "Bonsai"};
    return names[static_cast<std::size_t>(isType(type) ? type : 0)];
}

std::string busEffectStreamingName(int type)
{
    return std::string(engine::BusEffectStorage::streamingNameOf(
        static_cast<engine::AvailableBusEffects>(isType(type) ? type : 0)));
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

// The order is the menu's own, so each entry carries its type number; type 8 is not offered.
std::vector<std::pair<std::string, int>> busEffectMenuItems()
{
    return {{"None", 0},    {"Reverb 1", 1}, {"Reverb 2", 2},    {"Delay", 5},  {"Floaty Delay", 9},
            {"Flanger", 3}, {"Phaser", 4},   {"TreeMonster", 6}, {"Nimbus", 7}, {"Bonsai", 10}};
}
} // namespace klvn::ui::app::shared
