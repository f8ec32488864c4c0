/*
 * klvn::engine::Clipboard: the engine's one clipboard of copied zones, groups, one sample variant
 * or one part. It is created empty with the engine and never saved.
 *
 * Every copied object is kept as its stored JSON value encoded as msgpack, so that what a later
 * paste builds does not depend on the object it was copied from (which may be edited or deleted
 * meanwhile). Zones and groups hold no samples; a variant or a part keeps the samples it uses
 * loaded through `heldSamples` until the next copy replaces the content.
 *
 * `store` and `restoreInto` use the kinds' JSON writers and readers; they are defined with those
 * writers (json/ClipboardJson.cpp), so only code at or above the JSON layer calls them.
 *
 * Threads: serialization thread, engine mutex held. The audio thread never touches it.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Zone.h"
#include "engine/ZoneAddress.h"

namespace klvn::sample
{
struct Sample;
}

namespace klvn::engine
{
class Engine;
class Group;
class Part;

class Clipboard
{
  public:
    /// What the clipboard holds; streamed as {"e": letter} with the letters "n", "z", "g", "v",
    /// "p" (a value outside 0..4 as an empty text).
    enum ContentType : std::int32_t
    {
        NONE = 0,
        ZONES = 1,
        GROUPS = 2,
        VARIANT = 3,
        PART = 4
    };
    /// The stream letter of a content type; "" outside the enumeration.
    static std::string_view contentTypeLetter(ContentType type) noexcept;
    /// The content type of a stream letter; NONE for any other text.
    static ContentType contentTypeFromLetter(std::string_view letter) noexcept;

    ContentType contentType{NONE};
    /// One msgpack-encoded JSON value per copied object, in copy order.
    std::vector<std::string> streamedItems;
    /// Zones: the display name of each copied zone; a part: its name; otherwise empty.
    std::vector<std::string> itemNames;
    /// Samples kept loaded while a variant or a part is held.
    std::vector<std::shared_ptr<sample::Sample>> heldSamples;

    /// Replaces the whole content: type and names as given, the items written by the kind's
    /// writer in order, the held samples released. Returns the content type. A failure to write
    /// an item leaves the clipboard empty (NONE) and passes the error on.
    ContentType store(ContentType type, const std::vector<const Zone*>& zones,
                      std::vector<std::string> names);
    ContentType store(ContentType type, const std::vector<const Group*>& groups,
                      std::vector<std::string> names);
    ContentType store(ContentType type, const Zone::SingleVariant& variant,
                      std::vector<std::string> names);
    ContentType store(ContentType type, const Part& part, std::vector<std::string> names);

    /// Decodes item `index` into `into` with the kind's reader under the thread's stream context.
    /// False when the content type is not `type` or there is no such item; an undecodable item
    /// raises the decoder's or reader's error.
    bool restoreInto(ContentType type, std::size_t index, Zone& into) const;
    bool restoreInto(ContentType type, std::size_t index, Group& into) const;
    bool restoreInto(ContentType type, std::size_t index, Zone::SingleVariant& into) const;
    bool restoreInto(ContentType type, std::size_t index, Part& into) const;

    /// Replaces `heldSamples`.
    void setHeldSamples(std::vector<std::shared_ptr<sample::Sample>> samples)
    {
        heldSamples = std::move(samples);
    }

  private:
    /// The item's bytes when the type matches and the item exists, else null.
    const std::string* itemFor(ContentType type, std::size_t index) const noexcept;
    /// Empties items and held samples and sets type and names.
    void resetFor(ContentType type, std::vector<std::string> names);
};

/// The name a copy of an object named `name` takes among `inUse`: `name` itself, else
/// "name (copy)", else "name (copy 2)", "name (copy 3)" and so on, the first not in use. The
/// result is added to `inUse`, so several copies in one paste get distinct names.
std::string makeUniqueCopyName(const std::string& name, std::set<std::string>& inUse);

/// The display names of every zone of a part (`Zone::getName`).
std::set<std::string> zoneNamesOfPart(const Part& part);
/// A new group, not yet in `part`, that already points at it and runs at its rate.
std::unique_ptr<Group> newGroupFor(Part& part);

/// The zone addresses that name existing zones (part 0..15, group and zone within their lists),
/// sorted by part, group and zone and without repeats.
std::vector<ZoneAddress> existingZoneAddresses(const Engine& engine,
                                               const std::vector<ZoneAddress>& addresses);
/// The same for groups: part 0..15 and group within the part's list; the zone field takes part
/// only in the sort and the removal of repeats.
std::vector<ZoneAddress> existingGroupAddresses(const Engine& engine,
                                                const std::vector<ZoneAddress>& addresses);
} // namespace klvn::engine
