/*
 * Reads a part card's values out of the cached configuration record, writes them back, and
 * produces the card's button texts, parameter descriptions and tooltip rows. The JSON readers at
 * the top replace a missing or wrongly typed member with a fallback, so a partial record still
 * gives a complete PartCardValues. Name and description share one path, sendNamesMember, which
 * changes the cached record first and then sends that same record whole. Configuration edits are
 * only written into the record here; sending them is left to the caller.
 */
#include "editor-shared/PartCardLogic.h"

#include <cmath>
#include <type_traits>

#include <tao/json/value.hpp>

#include "protocol/ClientToEngineMessageId.h"
#include "utils/MemberMetadataTable.h"

#include "editor-shared/HeaderLogic.h"

namespace klvn::ui::app::shared
{
namespace
{
using ParamMetaData = nxa::basic_blocks::params::ParamMetaData;
using member_metadata_detail::withType;

// Gives the fallback when v is no object, the key is missing or the member is no number. For
// floating-point types an infinity or NaN also gives the fallback, so it cannot reach the card.
template <typename T> T numberOr(const tao::json::value& v, const char* key, T fallback)
{
    const auto* m = v.is_object() ? v.find(key) : nullptr;
    if (!m || !m->is_number())
        return fallback;
    if constexpr (std::is_floating_point_v<T>)
    {
        const auto d = m->as<double>();
        return std::isfinite(d) ? static_cast<T>(d) : fallback;
    }
    else
        return m->as<T>();
}

bool boolOr(const tao::json::value& v, const char* key, bool fallback)
{
    const auto* m = v.is_object() ? v.find(key) : nullptr;
    return m && m->is_boolean() ? m->get_boolean() : fallback;
}

// Gives an empty text for a part outside the copies, for a record that has not arrived and for a
// member that is no string, so a caller cannot tell these cases apart.
std::string stringOf(const EngineCopies& copies, std::int32_t part, const char* key)
{
    if (part < 0 || part >= numParts)
        return {};
    const auto& v = copies.partNames[static_cast<std::size_t>(part)].value;
    const auto* m = v.is_object() ? v.find(key) : nullptr;
    return m && m->is_string() ? m->get_string() : std::string{};
}

bool sendNamesMember(EditorSends& sends, EngineCopies& copies, std::int32_t part, const char* key,
                     const std::string& text, std::size_t maxBytes)
{
    // Checked before anything is touched, so a refused call leaves the cached names as they were.
    if (part < 0 || part >= numParts)
        return false;
    // A reference into the copies: the edit stays in the cache, and the send below carries the
    // record's other members along.
    auto& record = copies.partNames[static_cast<std::size_t>(part)].value;
    if (!record.is_object())
        record = tao::json::empty_object;
    record[key] = truncateUtf8(text, maxBytes);
    sends.send(messaging::client::ClientToEngineMessageId::UpdatePartNames,
               tao::json::value::array({static_cast<std::int16_t>(part), record}));
    return true;
}
} // namespace

PartCardValues readPartCardValues(const tao::json::value& c)
{
    // The struct's own initializers serve as the fallbacks, so changing a default there changes
    // what a missing member reads as.
    PartCardValues v;
    v.active = boolOr(c, "a", v.active);
    v.channel = numberOr<std::int32_t>(c, "c", v.channel);
    v.mute = boolOr(c, "m", v.mute);
    v.solo = boolOr(c, "s", v.solo);
    v.voiceLimit = numberOr<std::int32_t>(c, "pv", v.voiceLimit);
    v.route = numberOr<std::int32_t>(c, "rt", v.route);
    v.level = numberOr<float>(c, "lv", v.level);
    v.pan = numberOr<float>(c, "pan", v.pan);
    v.transpose = numberOr<std::int32_t>(c, "xps", v.transpose);
    v.tuning = numberOr<float>(c, "tun", v.tuning);
    return v;
}

void writePartCardValues(const PartCardValues& v, tao::json::value& c)
{
    if (!c.is_object())
        c = tao::json::empty_object;
    // The keys must match those in readPartCardValues, or an edit would be lost at the next read.
    // Channel and route are narrowed to 16 bits, while the voice limit and transpose keep 32.
    c["c"] = static_cast<std::int16_t>(v.channel);
    c["m"] = v.mute;
    c["s"] = v.solo;
    c["pv"] = v.voiceLimit;
    c["rt"] = static_cast<std::int16_t>(v.route);
    c["lv"] = static_cast<double>(v.level);
    c["pan"] = static_cast<double>(v.pan);
    c["xps"] = v.transpose;
    c["tun"] = static_cast<double>(v.tuning);
}

std::optional<MidiButtonState> midiButtonState(std::int32_t omniFlavor, std::int32_t channel)
{
    switch (omniFlavor)
    {
    case 0:
        // Channels count from 0 and are shown from 1, so channel 0 reads "CH 1"; a negative
        // channel means all of them.
        return MidiButtonState{channel < 0 ? "Omni" : "CH " + std::to_string(channel + 1), true};
    case 1:
        return MidiButtonState{"MPE", false};
    case 2:
        return MidiButtonState{"Ch/Oct", false};
    default:
        return std::nullopt;
    }
}

std::string routeButtonText(std::int32_t route)
{
    if (route == -1)
        return "PART";
    if (route == 0)
        return "MAIN";
    if (route >= 1 && route <= 16)
        return "BUS " + std::to_string(route);
    // The aux buses follow the 16 numbered buses, so route 16 reads "BUS 16" and route 17 "AUX1".
    if (route >= 17 && route <= 20)
        return "AUX" + std::to_string(route - 16);
    return "ERR";
}

// Splits the routes at the same bounds as routeButtonText; the two must change together, or the
// button and the menu would name a route differently.
std::string routeMenuText(std::int32_t route)
{
    if (route == -1)
        return "Part Default";
    if (route == 0)
        return "Main";
    if (route >= 1 && route <= 16)
        return "Bus " + std::to_string(route);
    if (route >= 17 && route <= 20)
        return "Aux " + std::to_string(route - 16);
    return "ERR";
}

std::string voiceLimitText(std::int32_t limit)
{
    return limit == 0 ? "512" : std::to_string(limit);
}

bool voiceLimitTicked(std::int32_t choice, std::int32_t limit)
{
    // A limit of 0 has no entry of its own among the choices, so it ticks 512, in line with
    // voiceLimitText.
    return choice == limit || (choice == 512 && limit == 0);
}

ParamMetaData partLevelMetaData()
{
    return ParamMetaData().asDecibelFromAmplitude(0).withName("Level");
}

ParamMetaData partPanMetaData()
{
    return ParamMetaData().asPercentBipolar().withName("Pan");
}

ParamMetaData partTuningMetaData()
{
    // Continuous, so the tuning can hold fractions of a semitone; the transpose below has the same
    // bounds but takes whole keys only.
    return withType(ParamMetaData(), ParamMetaData::CONTINUOUS)
        .withBounds(-36, 36)
        .withSemitoneUnit()
        .withName("Tuning");
}

ParamMetaData partTransposeMetaData()
{
    return withType(ParamMetaData(), ParamMetaData::INTEGER)
        .withBounds(-36, 36)
        .withLinearDisplay("keys", 1, 0)
        .withName("Transpose");
}

bool sendPartName(EditorSends& sends, EngineCopies& copies, std::int32_t part,
                  const std::string& name)
{
    // The engine's name field holds 255 bytes and a terminator.
    return sendNamesMember(sends, copies, part, "nm", name, 255);
}

bool sendPartDescription(EditorSends& sends, EngineCopies& copies, std::int32_t part,
                         const std::string& description)
{
    // The description field holds 2047 bytes and a terminator.
    return sendNamesMember(sends, copies, part, "bl", description, 2047);
}

std::string cachedPartName(const EngineCopies& copies, std::int32_t part)
{
    return stringOf(copies, part, "nm");
}

std::string cachedPartDescription(const EngineCopies& copies, std::int32_t part)
{
    return stringOf(copies, part, "bl");
}

// Rows break only at a blank or line break, so a long word is never cut and a row can run well
// past 30 characters. With five-letter words the blank after the fifth is the 30th character and
// stays; the blank after the sixth word finds 35 characters and ends the row.
std::vector<std::string> descriptionTooltipRows(const std::string& description)
{
    std::vector<std::string> rows;
    std::string row;
    std::size_t characters = 0;
    for (const char c : description)
    {
        if ((c == ' ' || c == '\n') && characters > 30)
        {
            rows.push_back(std::move(row));
            // A moved-from string has an unspecified content, so it is cleared before the next row
            // is built in it.
            row.clear();
            characters = 0;
            continue;
        }
        row.push_back(c);
        // UTF-8 continuation bytes belong to the character before them.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++characters;
    }
    // Adds the unfinished last row; a text that ends exactly at a dropped blank gets no empty row
    // after it.
    if (!row.empty())
        rows.push_back(std::move(row));
    return rows;
}
} // namespace klvn::ui::app::shared
