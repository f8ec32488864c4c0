/*
 * Keeps copied zones, groups, a single variant or a part as msgpack strings and reads them back
 * into engine objects. Each store prepares the clipboard for the new type and names, then
 * storeItems adds one string per object. Each restore looks up the string by type and index,
 * decodes it and passes the value to the reader for that kind of object. The functions before them
 * give the JSON forms of the content type and of a structure entry.
 */
#include "json/ClipboardJson.h"
#include <tao/json/msgpack/to_string.hpp>
#include <tao/json/value.hpp>

#include <stdexcept>

#include "engine/Engine.h"
#include "engine/Group.h"
#include "engine/Part.h"
#include "engine/Zone.h"
#include "json/EngineState.h"
#include "json_records/JsonRules.h"
#include "json/PartJson.h"
#include "json/ZoneAddressJson.h"
#include "json/ZoneGroupJson.h"
#include "json/ZoneVariantsJson.h"

namespace klvn::json
{
namespace
{
// One complete msgpack value and nothing after it; an empty item is refused as well.
tao::json::value decodeClipboardItem(const std::string& bytes)
{
    if (bytes.empty())
        throw std::runtime_error("empty clipboard item");
    // The flag selects msgpack, and parseStream builds the value under the same nesting limit as
    // an engine state.
    return parseStream(bytes, true);
}
} // namespace

tao::json::value clipboardContentTypeToJson(engine::Clipboard::ContentType type)
{
    return enumToJson(engine::Clipboard::contentTypeLetter(type));
}

engine::Clipboard::ContentType clipboardContentTypeFromJson(const tao::json::value& v)
{
    return engine::Clipboard::contentTypeFromLetter(
        enumNameFromJson(v, "engine::Clipboard::ContentType"));
}

tao::json::value structureEntryToJson(const engine::PartGroupZoneStructureEntry& entry)
{
    return tao::json::value{{"address", tao::json::value{{"p", entry.address.part},
                                                         {"g", entry.address.group},
                                                         {"z", entry.address.zone}}},
                            {"name", entry.name},
                            {"features", entry.features}};
}

void structureEntryFromJson(const tao::json::value& v, engine::PartGroupZoneStructureEntry& entry)
{
    // Without an address the entry keeps the one it came with, which for the traits reader is that
    // of a fresh entry.
    if (const auto* a = v.find("address"))
        readZoneAddress(*a, entry.address);
    readTextIfPresent(v, "name", entry.name);
    readIfPresent(v, "features", entry.features);
}
} // namespace klvn::json

namespace klvn::engine
{
namespace
{
// Items are appended, so the list must be empty on entry. Each value is turned into its string
// before the next is built, so the trees of a large selection never exist together.
template <typename Write>
Clipboard::ContentType storeItems(Clipboard& clipboard, std::size_t count, Write write)
{
    try
    {
        for (std::size_t i = 0; i < count; ++i)
            clipboard.streamedItems.push_back(tao::json::msgpack::to_string(write(i)));
    }
    catch (...)
    {
        // A clipboard is either complete or empty: if the third of five zones throws, the two
        // strings already stored go as well, together with the type and the names. What the
        // clipboard held before the store does not come back.
        clipboard.contentType = Clipboard::NONE;
        clipboard.streamedItems.clear();
        clipboard.itemNames.clear();
        throw;
    }
    return clipboard.contentType;
}
} // namespace

Clipboard::ContentType Clipboard::store(ContentType type, const std::vector<const Zone*>& zones,
                                        std::vector<std::string> names)
{
    resetFor(type, std::move(names));
    // Each pointer is dereferenced when its turn comes, so none may be null. An empty list adds no
    // item and is not an error.
    return storeItems(*this, zones.size(),
                      [&](std::size_t i) { return json::zoneToJson(*zones[i]); });
}

Clipboard::ContentType Clipboard::store(ContentType type, const std::vector<const Group*>& groups,
                                        std::vector<std::string> names)
{
    resetFor(type, std::move(names));
    return storeItems(*this, groups.size(),
                      [&](std::size_t i) { return json::groupToJson(*groups[i]); });
}

Clipboard::ContentType Clipboard::store(ContentType type, const Zone::SingleVariant& variant,
                                        std::vector<std::string> names)
{
    resetFor(type, std::move(names));
    // There is one item, so a restore finds it at index 0.
    return storeItems(*this, 1, [&](std::size_t) { return json::singleVariantToJson(variant); });
}

Clipboard::ContentType Clipboard::store(ContentType type, const Part& part,
                                        std::vector<std::string> names)
{
    resetFor(type, std::move(names));
    return storeItems(*this, 1, [&](std::size_t) { return json::partToJson(part); });
}

bool Clipboard::restoreInto(ContentType type, std::size_t index, Zone& into) const
{
    const auto* item = itemFor(type, index);
    if (!item)
        return false;
    // Decoding finishes before the zone is touched, so bytes that do not parse raise an error and
    // leave it as it was. False is kept for the case where there is no item to read.
    json::zoneFromJson(json::decodeClipboardItem(*item), into);
    return true;
}

bool Clipboard::restoreInto(ContentType type, std::size_t index, Group& into) const
{
    const auto* item = itemFor(type, index);
    if (!item)
        return false;
    json::groupFromJson(json::decodeClipboardItem(*item), into);
    return true;
}

bool Clipboard::restoreInto(ContentType type, std::size_t index, Zone::SingleVariant& into) const
{
    const auto* item = itemFor(type, index);
    if (!item)
        return false;
    json::singleVariantFromJson(json::decodeClipboardItem(*item), into);
    return true;
}

bool Clipboard::restoreInto(ContentType type, std::size_t index, Part& into) const
{
    const auto* item = itemFor(type, index);
    if (!item)
        return false;
    // The stored string is only read, never taken out, so one copied part can be restored many
    // times.
    json::partFromJson(json::decodeClipboardItem(*item), into);
    return true;
}
} // namespace klvn::engine
