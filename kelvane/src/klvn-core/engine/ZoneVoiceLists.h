/*
 * klvn::engine::ZoneVoiceLists: the engine's voice lists, one held by each zone that has voices.
 *
 * A zone lists the voices that play it (engine/Zone.h), and keeps beside them the settings its
 * held voices' steady blocks were last compared on (engine/ZoneRender.cpp). The list has room
 * for every voice of the engine, since all of them may play one zone; held inline by each zone,
 * list and settings would take 4.7 KB a zone, most of a large bank's zones never sounding. So
 * the engine makes them once, as many as it has voices (a sounding zone holds at least one, so
 * that many zones at most sound at once), and a zone takes one when its first voice starts and
 * hands it back when its last one leaves.
 *
 * Every entry of a free list is null, and so is every entry past a held list's voices: a zone
 * empties each entry its voices leave. The settings words of a list just taken are those its
 * last zone left; the zone writes them before it reads them. The lists are made zeroed by the
 * system, so the memory of lists no zone has held yet is not touched; freed lists are taken
 * again last freed first.
 *
 * Threads: made with the engine; then used by whichever thread owns the engine's audio state
 * (the audio thread while audio runs). Taking and handing back allocate and lock nothing.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace klvn::voice
{
class Voice;
}

namespace klvn::engine
{
class ZoneVoiceLists
{
  public:
    /// Entries of one list: every voice of the engine.
    static constexpr std::size_t listLength{512};
    /// Lists made: one for each voice, as many zones as may sound at once.
    static constexpr std::size_t listCount{512};
    /// Words of the steady-block settings kept with each list.
    static constexpr std::size_t steadySettingWordCount{95};

    struct List
    {
        std::array<voice::Voice*, listLength> voices;
        std::array<std::uint64_t, steadySettingWordCount> steadySettingWords;
    };

    /// Makes the lists, all free. Throws std::bad_alloc when the memory cannot be had.
    ZoneVoiceLists();
    ZoneVoiceLists(const ZoneVoiceLists&) = delete;
    ZoneVoiceLists& operator=(const ZoneVoiceLists&) = delete;

    /// A free list (all `listLength` voice entries null) for a zone's first voice; null when
    /// every list is held.
    List* take() noexcept;
    /// A list `take` gave, its voice entries null again, becomes free. Anything else (a list
    /// already free, a pointer that is no list of these) is ignored.
    void giveBack(List* list) noexcept;
    /// Lists not held by any zone.
    std::size_t freeCount() const noexcept { return freeListCount; }

    /// A list of `listLength` null entries that no zone writes: what a zone without voices reads.
    static voice::Voice* const* emptyList() noexcept;

  private:
    struct FreeLists
    {
        void operator()(List* lists) const noexcept;
    };
    std::unique_ptr<List[], FreeLists> lists;
    /// The free lists' numbers, the last freed on top.
    std::array<std::uint16_t, listCount> freeLists{};
    std::size_t freeListCount{0};
    /// Whether each list is held by a zone.
    std::array<bool, listCount> held{};
};
} // namespace klvn::engine
