/*
 * Keeps zone member records that were already read, so that a repeated text costs a byte
 * comparison instead of a parse. A parser asks find first; when that answers null it parses the
 * member, passes the tree to keep, and puts what either returns into the tree with setValue. Later
 * readZoneMember recognises such a value through keptIn and copies the record, or reads an
 * ordinary tree. Both keep and readZoneMember choose the field and its reader through withMember,
 * so a kept record has the type and content the zone's reader would produce.
 */
#include "json/ZoneMemberRepeats.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "engine/Zone.h"
#include "json_records/ModulatorStorageJson.h"
#include "json_records/ProcessorStorageJson.h"
#include "json/RoutingTableJson.h"
#include "protocol/JsonTextEvents.h"

namespace klvn::json
{
namespace
{
using Member = ZoneMemberRepeats::Member;

// `f(field, read)` for the member: the zone's record it is read into and how it is read.
template <typename F> decltype(auto) withMember(Member member, F&& f)
{
    // Every branch calls f with a different field type, so f must return the same type for all of
    // them. Member::none would land in the default branch and be read as an audio source, so
    // callers rule it out first.
    switch (member)
    {
    case Member::modulatorStorage:
        return f(&engine::Zone::modulatorStorage,
                 [](const tao::json::value& v, auto& slots)
                 {
                     readSlots(v, slots,
                               [](const tao::json::value& e, auto& slot)
                               { modulatorStorageFromJson(e, slot); });
                 });
    case Member::processorStorage:
        return f(&engine::Zone::processorStorage,
                 [](const tao::json::value& v, auto& slots)
                 {
                     readSlots(v, slots,
                               [](const tao::json::value& e, auto& slot)
                               { processorStorageFromJson(e, slot); });
                 });
    case Member::routingTable:
        return f(&engine::Zone::routingTable,
                 [](const tao::json::value& v, auto& table) { routingTableFromJson(v, table); });
    case Member::miscSourceStorage:
        return f(&engine::Zone::miscSourceStorage,
                 [](const tao::json::value& v, auto& s) { miscSourceStorageFromJson(v, s); });
    case Member::audioSourceStorage:
    default:
        return f(&engine::Zone::audioSourceStorage,
                 [](const tao::json::value& v, auto& s) { audioSourceStorageFromJson(v, s); });
    }
}

void produceKept(tao::json::events::virtual_base& consumer, const void* data)
{
    // The pointer must have been stored as a Kept pointer, as setValue does, because the cast from
    // void cannot adjust it.
    protocol::jsonTextEvents(consumer, static_cast<const ZoneMemberRepeats::Kept*>(data)->text);
}
} // namespace

// Room for every member's texts at once: one block, asked for when the first is kept.
constexpr std::size_t arenaBytes =
    ZoneMemberRepeats::maxTextsPerMember *
    (sizeof(KeptRecord<decltype(engine::Zone::modulatorStorage)>) +
     sizeof(KeptRecord<decltype(engine::Zone::processorStorage)>) +
     sizeof(KeptRecord<decltype(engine::Zone::routingTable)>) +
     sizeof(KeptRecord<decltype(engine::Zone::miscSourceStorage)>) +
     sizeof(KeptRecord<decltype(engine::Zone::audioSourceStorage)>) + 5 * 64);

ZoneMemberRepeats::ZoneMemberRepeats() : arena(arenaBytes) {}

ZoneMemberRepeats::~ZoneMemberRepeats()
{
    // The arena gives its memory back without running destructors, so the records are destroyed by
    // hand here, while the arena still exists. The virtual destructor reaches the record inside
    // each KeptRecord.
    for (auto& list : kept)
        for (auto* k : list)
            k->~Kept();
}

ZoneMemberRepeats::Member ZoneMemberRepeats::memberOfKey(std::string_view key) noexcept
{
    if (key == "modulatorStorage")
        return Member::modulatorStorage;
    if (key == "processorStorage")
        return Member::processorStorage;
    if (key == "routingTable")
        return Member::routingTable;
    if (key == "miscSourceStorage")
        return Member::miscSourceStorage;
    if (key == "audioSourceStorage")
        return Member::audioSourceStorage;
    return Member::none;
}

const ZoneMemberRepeats::Kept* ZoneMemberRepeats::find(Member member, std::size_t depth,
                                                       const char* at, const char* end) noexcept
{
    // The list for Member::none is always empty, since keep refuses that member, so looking it up
    // simply finds nothing.
    auto& list = kept[static_cast<std::size_t>(member)];
    const auto left = static_cast<std::size_t>(end - at);
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        const auto& k = *list[i];
        // Comparing only the beginning of the remaining text is enough for an array or object,
        // whose closing bracket ends it; a bare number 12 would also match 123. The size test
        // comes before memcmp so that it cannot read past the end.
        if (k.depth == depth && k.text.size() <= left &&
            std::memcmp(k.text.data(), at, k.text.size()) == 0)
        {
            // The latest found is looked at first: zones that follow each other mostly repeat
            // the same texts.
            if (i > 0)
                std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i),
                            list.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            // A hit at index 2 turns the order a, b, c into c, a, b, which puts it in front. Only
            // the pointers move; the records stay where they are, so pointers handed out earlier
            // remain valid.
            return list.front();
        }
    }
    return nullptr;
}

const ZoneMemberRepeats::Kept* ZoneMemberRepeats::keep(Member member, std::size_t depth,
                                                       std::string_view text,
                                                       const tao::json::value& value)
{
    auto& list = kept[static_cast<std::size_t>(member)];
    // A full list refuses new texts rather than replacing old ones, because values in the tree may
    // still point to any record kept so far.
    if (member == Member::none || list.size() >= maxTextsPerMember)
        return nullptr;
    // One untouched zone serves every call. Records are copied from it and never read into it, so
    // what one text sets cannot leak into the record of the next.
    if (!blank)
        blank = std::make_unique<engine::Zone>();
    return withMember(member,
                      [&](auto field, auto read) -> const Kept*
                      {
                          using Record = std::remove_cvref_t<decltype(blank.get()->*field)>;
                          Record record = blank.get()->*field;
                          try
                          {
                              // Reading goes into a local record before the arena is asked for
                              // room, so a failed read discards its partial result and uses up no
                              // space.
                              read(value, record);
                          }
                          catch (...)
                          {
                              return nullptr;
                          }
                          void* place = arena.allocate(sizeof(KeptRecord<Record>),
                                                       alignof(KeptRecord<Record>));
                          auto* k = new (place) KeptRecord<Record>();
                          k->record = std::move(record);
                          k->member = member;
                          k->depth = depth;
                          k->text = text;
                          list.insert(list.begin(), k);
                          return k;
                      });
}

tao::json::producer_t ZoneMemberRepeats::producer() noexcept
{
    return &produceKept;
}

void ZoneMemberRepeats::setValue(tao::json::value& value, const Kept& kept) noexcept
{
    value.set_opaque_ptr(static_cast<const void*>(&kept), &produceKept);
}

const ZoneMemberRepeats::Kept* ZoneMemberRepeats::keptIn(const tao::json::value& value,
                                                         Member member) noexcept
{
    if (!value.is_opaque_ptr())
        return nullptr;
    // The producer's address serves as the type tag: only a value made by setValue carries it, and
    // only then may the data be cast. The member must match as well, because readRepeatable goes
    // on to cast to that member's record type.
    const auto o = value.get_opaque_ptr();
    if (o.producer != &produceKept)
        return nullptr;
    const auto* kept = static_cast<const Kept*>(o.data);
    return kept->member == member ? kept : nullptr;
}

void readZoneMember(Member member, const tao::json::value& value, engine::Zone& zone)
{
    withMember(member,
               [&](auto field, auto read) { readRepeatable(value, member, zone.*field, read); });
}
} // namespace klvn::json
