/*
 * Processor slots of zones and groups.
 *
 * klvn::dsp::processor::ProcessorStorage is the stored setting of one processor slot: every
 * zone and group holds four. Editor messages address its members by byte position, and its
 * member table (dsp/processor/ProcessorStorageMemberMetadata.cpp) uses the same numbers; the
 * static_asserts below fix the positions that protocol relies on.
 *
 * Threads: a plain value. The engine's copies are written on the audio thread (or while audio
 * is stopped) and read by the serialization thread under the engine mutex.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "dsp/processor/ProcessorRegistry.h"
#include "utils/MemberMetadata.h"

namespace klvn::dsp::processor
{
struct ProcessorStorage
{
    /// In a group slot, which pitch the group hands to the processor for key tracking: a fixed
    /// pitch, or that of the note chosen by the group's priority, the latest, the highest or
    /// the lowest sounding note. Streamed as "const", "prio", "lat", "hi", "lo".
    enum GroupProcessorPitch : int32_t
    {
        constantPitch = 0,
        priorityNotePitch = 1,
        latestNotePitch = 2,
        highestNotePitch = 3,
        lowestNotePitch = 4
    };

    /// A `GroupProcessorPitch`, held as its number (editor messages write it as one).
    int32_t pitchControl{priorityNotePitch};
    ProcessorType type{0};
    float mix{0.f};                // wet/dry balance, 1 all processed
    float outputLevel{0.5011872f}; // cube-root scale, 1 is +18 dB; the default is unity
    std::array<float, maxProcessorFloatParams> floatParams{};
    std::array<bool, maxProcessorFloatParams> deactivated{};
    std::array<int32_t, maxProcessorIntParams> intParams{};
    bool isActive{true};
    bool isKeytracked{false};
    bool isTemposynced{false};
    int16_t streamingVersion{-1};  // per-type version of the stored parameters
    bool procTypeConsistent{true}; // editor flag: every selected slot has the lead one's type

    /// Stream names of `pitchControl`: "const", "prio", "lat", "hi", "lo"; "prio" for a value
    /// outside 0 to 4, and 1 ("prio") for a name not in that list. Pure, any thread.
    static std::string_view toStringGroupProcessorPitch(int32_t pitch) noexcept;
    static int32_t fromStringGroupProcessorPitch(std::string_view name) noexcept;
};

static_assert(std::is_trivially_copyable_v<ProcessorStorage>);
static_assert(offsetof(ProcessorStorage, type) == 4 && sizeof(ProcessorType) == 4);
static_assert(offsetof(ProcessorStorage, mix) == 8);
static_assert(offsetof(ProcessorStorage, outputLevel) == 12);
} // namespace klvn::dsp::processor

namespace klvn
{
KLVN_DECLARE_MEMBER_METADATA(dsp::processor::ProcessorStorage,
                             "klvn::dsp::processor::ProcessorStorage");
} // namespace klvn
