/*
 * The editor's copy of one bus or part effect slot and the names of the effect types.
 *
 * A slot copy is what the owning screen (the mixer for bus slots, the part edit screen for part
 * slots) keeps per slot: the twelve parameter descriptions and the storage the engine last sent
 * (message 31), read from the editor model's record. The effect slot pane and the channel
 * strips bind their widgets to these copies and send the storage whole.
 *
 * A slot's storage is the engine's record (`engine::BusEffectStorage`), read and written with the
 * engine's JSON of it (json::busEffectStorageFromJson and json::busEffectStorageToJson).
 *
 * Threads: the user-interface thread (pure functions over their arguments).
 */
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <tao/json/forward.hpp>

#include "nxa/basic_blocks/params/ParamMetaData.h"

#include "json_records/BusEffectStorage.h"

namespace klvn::ui::app
{
struct BusEffectSlot;
}

namespace klvn::ui::app::shared
{
inline constexpr int numEffectParams{static_cast<int>(engine::BusEffectStorage::numParams)};
inline constexpr int numEffectTypes{engine::numBusEffectTypes};

/// The effect types: 0 none, 1 reverb1, 2 reverb2, 3 flanger, 4 phaser, 5 delay, 6 treemonster,
/// 7 nimbus, 8 rotaryspeaker, 9 floatydelay, 10 bonsai.
using EffectStorage = engine::BusEffectStorage;

struct BusEffectSlotCopy
{
    std::array<nxa::basic_blocks::params::ParamMetaData, numEffectParams> descriptions{};
    EffectStorage storage{};
};

/// The copy of the model's record of message 31. A record the engine has not sent yet gives a
/// default slot. Throws (and leaves `out` as it was) when the record cannot be read.
void readBusEffectSlot(const BusEffectSlot& record, BusEffectSlotCopy& out);
/// The copy of the record at `key` of the model's records of message 31 (by bus or by part, and
/// slot). False, with `out` as it was, when there is none or it cannot be read (logged).
bool copyBusEffectRecord(
    const std::map<std::pair<std::int32_t, std::int32_t>, BusEffectSlot>& records,
    std::pair<std::int32_t, std::int32_t> key, BusEffectSlotCopy& out);

/// The name of an effect type: the menu form ("None", "Reverb 1", ... "Delay", "TreeMonster")
/// or the panel-title form ("FX", "REVERB 1", ... "ROTARY", "FLOATY DELAY"). A number outside
/// the types reads as an empty slot.
std::string busEffectDisplayName(int type, bool menuForm);
/// The name a mixer strip's slot button shows: the panel-title form, but "FLOATY" and
/// "TREEMON" for the two that no strip is wide enough for.
std::string busEffectStripName(int type);
/// The engine's display name of a type ("Dual Delay" for the delay), which names its preset
/// folder.
std::string busEffectFolderName(int type);
/// The streaming id of a type ("reverb1"); "none" outside the types.
std::string busEffectStreamingName(int type);

/// The description of an on/off flag shown by a switch.
nxa::basic_blocks::params::ParamMetaData switchDescription(const std::string& name);

/// The items of the "Effects" menu in menu order: (text, type); the rotary speaker is not offered.
std::vector<std::pair<std::string, int>> busEffectMenuItems();
} // namespace klvn::ui::app::shared
