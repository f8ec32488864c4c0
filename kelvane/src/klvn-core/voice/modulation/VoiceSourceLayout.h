/*
 * klvn::voice::modulation::VoiceSourceLayout: the entries of the voice source table that a
 * zone's 21 source-use flags stand for, and which flag each entry sets.
 *
 * Entries in table order: zone LFO 1-4, group LFO 1-4, group envelope outputs 1-5, zone
 * envelopes 1-5 (the amplitude envelope first), four envelope-follower entries and four phasor
 * entries. Flags: one per LFO and envelope entry (0..17), then the left follower (entries 18 and
 * 20), the right follower (19 and 21) and the phasor (22..25).
 *
 * Threads: the process-wide layout is filled once by the endpoint registration before any zone
 * reads it, and only read afterwards.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "modulation/ModulationShared.h"

namespace klvn::voice::modulation
{
struct VoiceSourceLayout
{
    static constexpr int entryCount{26};
    static constexpr int flagCount{21};
    static constexpr int firstGroupFlag{4}; // group LFOs and group envelopes: flags 4..12
    static constexpr int groupFlagCount{9};
    static constexpr int firstZoneEnvelopeFlag{13};
    static constexpr int phasorFlag{20};

    std::array<std::optional<klvn::modulation::shared::SourceIdentifier>, entryCount> entries{};

    static constexpr int flagOfEntry(int entry) noexcept
    {
        if (entry < 0 || entry >= entryCount)
            return -1;
        if (entry < 18)
            return entry;
        if (entry < 22)
            return entry % 2 == 0 ? 18 : 19;
        return 20;
    }
    /// The flag `source` sets; -1 for a source that no flag stands for.
    int flagFor(const klvn::modulation::shared::SourceIdentifier& source) const noexcept
    {
        for (int i = 0; i < entryCount; ++i)
            if (entries[static_cast<std::size_t>(i)] == source)
                return flagOfEntry(i);
        return -1;
    }
};

/// The process-wide layout.
inline VoiceSourceLayout& voiceSourceLayout() noexcept
{
    static VoiceSourceLayout layout;
    return layout;
}
} // namespace klvn::voice::modulation
