#include "engine/ZoneVoiceLists.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

namespace klvn::engine
{
namespace
{
voice::Voice* const noVoices[ZoneVoiceLists::listLength]{};
} // namespace

ZoneVoiceLists::ZoneVoiceLists()
{
    // calloc, not new[]: the system's zeroed pages stay untouched until a zone first holds a
    // list there.
    static_assert(std::is_trivial_v<List>, "calloc makes the lists");
    lists.reset(static_cast<List*>(std::calloc(listCount, sizeof(List))));
    if (!lists)
        throw std::bad_alloc();
    // List 0 on top, then 1, ...: taken in order of their place in memory.
    for (std::size_t i = 0; i < listCount; ++i)
        freeLists[i] = static_cast<std::uint16_t>(listCount - 1 - i);
    freeListCount = listCount;
}

void ZoneVoiceLists::FreeLists::operator()(List* p) const noexcept
{
    std::free(p);
}

ZoneVoiceLists::List* ZoneVoiceLists::take() noexcept
{
    if (freeListCount == 0)
        return nullptr;
    const std::size_t number = freeLists[--freeListCount];
    held[number] = true;
    return lists.get() + number;
}

void ZoneVoiceLists::giveBack(List* list) noexcept
{
    // Compared as addresses: a pointer from elsewhere is no element of the array.
    const auto first = reinterpret_cast<std::uintptr_t>(lists.get());
    const auto at = reinterpret_cast<std::uintptr_t>(list);
    constexpr std::uintptr_t listBytes{sizeof(List)};
    if (at < first || (at - first) % listBytes != 0 || (at - first) / listBytes >= listCount)
        return;
    const std::size_t number = (at - first) / listBytes;
    if (!held[number])
        return;
    held[number] = false;
    freeLists[freeListCount++] = static_cast<std::uint16_t>(number);
}

voice::Voice* const* ZoneVoiceLists::emptyList() noexcept
{
    return noVoices;
}
} // namespace klvn::engine
