/*
 * The editor-message forms of the clipboard's content type (engine-to-client message 19:
 * {"e": letter}) and of the entries of the engine structure (message 8: {"address": {"p", "g",
 * "z"}, "name", "features"}).
 *
 * The clipboard's own store and restore (klvn::engine::Clipboard) are defined in
 * ClipboardJson.cpp, beside these forms, because they use the zone, group, variant and part
 * writers of this layer.
 */
#pragma once

#include <cstdint>

#include <tao/json/forward.hpp>

#include "engine/Clipboard.h"
#include "engine/PartGroupZoneStructureEntry.h"

namespace klvn::json
{
tao::json::value clipboardContentTypeToJson(engine::Clipboard::ContentType type);
engine::Clipboard::ContentType clipboardContentTypeFromJson(const tao::json::value& v);
tao::json::value structureEntryToJson(const engine::PartGroupZoneStructureEntry& entry);
void structureEntryFromJson(const tao::json::value& v, engine::PartGroupZoneStructureEntry& entry);
} // namespace klvn::json

namespace tao::json
{
template <> struct traits<klvn::engine::Clipboard::ContentType>
{
    static klvn::engine::Clipboard::ContentType as(const tao::json::value& v)
    {
        return klvn::json::clipboardContentTypeFromJson(v);
    }
    // The record's type is deduced so that the call below is resolved where the full
    // value type is known.
    template <template <typename...> class Traits,
              typename Record = klvn::engine::Clipboard::ContentType>
    static void assign(basic_value<Traits>& v, Record t)
    {
        v = klvn::json::clipboardContentTypeToJson(t);
    }
};
template <> struct traits<klvn::engine::PartGroupZoneStructureEntry>
{
    static klvn::engine::PartGroupZoneStructureEntry as(const tao::json::value& v)
    {
        klvn::engine::PartGroupZoneStructureEntry e;
        klvn::json::structureEntryFromJson(v, e);
        return e;
    }
    // The record's type is deduced so that the call below is resolved where the full
    // value type is known.
    template <template <typename...> class Traits,
              typename Record = klvn::engine::PartGroupZoneStructureEntry>
    static void assign(basic_value<Traits>& v, const Record& e)
    {
        v = klvn::json::structureEntryToJson(e);
    }
};
} // namespace tao::json
