/*
 * klvn::json::ZoneMemberRepeats: the zone members of a streamed state whose text repeats, byte
 * for byte, the text of the same member of a zone parsed before, read once.
 *
 * The zones of a whole bank mostly store the same modulators, processors, routing table and
 * sources: most of a bank's text. A member of those (`Member`) is read as soon as its tree is
 * complete, into what a new zone holds before its document is read, and kept with its text;
 * the member's value in the tree becomes an opaque pointer to what was read. A later zone whose
 * member's text is the same bytes, at the same depth, takes that pointer at once without being
 * parsed: the same text gives the same tree, and the same tree read into the same new zone
 * gives the same record. A member whose reading fails keeps its tree, so that the zone's reader
 * reads it again and fails as it would have; a member that is not an array or an object with
 * members is parsed as usual.
 *
 * `readRepeatable` is how the zone's reader reads such a member: the record kept for it, or
 * the reading itself for any other value. An opaque value's producer writes the member's text
 * as events, so the tree writes as the text it was parsed from.
 *
 * What is kept refers to the parsed text, which must outlive it; a pointer to it stays valid as
 * long as the object. At most `maxTextsPerMember` texts are kept per member, all in one block
 * of memory that goes as a whole when the object does, so that they leave no holes among the
 * records a load keeps.
 *
 * Threads: the caller's; one parse at a time. Reading runs under the caller's stream context.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string_view>
#include <vector>

#include <tao/json/value.hpp>

namespace klvn::engine
{
class Zone;
}

namespace klvn::json
{
class ZoneMemberRepeats
{
  public:
    enum class Member : std::uint8_t
    {
        none,
        modulatorStorage,
        processorStorage,
        routingTable,
        miscSourceStorage,
        audioSourceStorage
    };
    static constexpr std::size_t members{6};
    static constexpr std::size_t maxTextsPerMember{128};

    /// The member a zone's key names, or none.
    static Member memberOfKey(std::string_view key) noexcept;

    /// A member's text read before: the value's text `text` parsed at `depth`, then read.
    struct Kept
    {
        Member member;
        std::size_t depth;
        std::string_view text;
        virtual ~Kept() = default;
    };

    ZoneMemberRepeats();
    ~ZoneMemberRepeats();
    ZoneMemberRepeats(const ZoneMemberRepeats&) = delete;
    ZoneMemberRepeats& operator=(const ZoneMemberRepeats&) = delete;

    /// What was kept for `member` at `depth` whose text the text from `at` begins with, or null.
    const Kept* find(Member member, std::size_t depth, const char* at, const char* end) noexcept;

    /// Reads `value`, the complete tree of `member` parsed at `depth` from `text`; answers what
    /// is kept of it, or null when it is not kept (its reading failed, or there is no room).
    const Kept* keep(Member member, std::size_t depth, std::string_view text,
                     const tao::json::value& value);

    /// The opaque value that stands for `kept`.
    static void setValue(tao::json::value& value, const Kept& kept) noexcept;
    static tao::json::producer_t producer() noexcept;

    /// The record kept for `member` when `value` stands for one, else null.
    static const Kept* keptIn(const tao::json::value& value, Member member) noexcept;

  private:
    std::pmr::monotonic_buffer_resource arena;
    std::array<std::vector<Kept*>, members> kept; // the latest found first

    std::unique_ptr<engine::Zone> blank; // what a zone holds before its document is read
};

/// Elements of an array member fill the first slots in order; extra elements are ignored and
/// slots beyond the array keep their contents.
template <typename Slots, typename Read>
void readSlots(const tao::json::value& array, Slots& slots, Read read)
{
    const auto& items = array.get_array();
    const auto n = std::min(items.size(), slots.size());
    for (std::size_t i = 0; i < n; ++i)
        read(items[i], slots[i]);
}

/// Reads `value`, the zone's `member` (not none), into the zone: the record kept for it, else
/// the value itself, as the zone's reader reads it.
void readZoneMember(ZoneMemberRepeats::Member member, const tao::json::value& value,
                    engine::Zone& zone);

/// What is kept of a member: the record it was read into.
template <typename Record> struct KeptRecord : ZoneMemberRepeats::Kept
{
    Record record;
};

/// A member of a zone whose text may have repeated: the record kept for it, else `read`.
template <typename Record, typename Read>
void readRepeatable(const tao::json::value& value, ZoneMemberRepeats::Member member, Record& record,
                    Read read)
{
    if (const auto* kept = ZoneMemberRepeats::keptIn(value, member))
        record = static_cast<const KeptRecord<Record>*>(kept)->record;
    else
        read(value, record);
}
} // namespace klvn::json
