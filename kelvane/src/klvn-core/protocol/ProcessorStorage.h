/*
 * Processor slots of zones and groups.
 *
 * klvn::dsp::processor::ProcessorStorage is the stored setting of one processor slot: every
 * zone and group holds four, and the editor keeps the lead slot's. Editor messages (52 to 54)
 * address its members by byte position, so the record lives here with the protocol (the editor
 * includes no DSP header; the processors take it from dsp/processor/ProcessorStorage.h, which
 * adds its member table, dsp/processor/ProcessorStorageMemberMetadata.cpp). The static_asserts
 * below fix the positions that protocol relies on.
 *
 * Threads: a plain value. The engine's copies are written on the audio thread (or while audio
 * is stopped) and read by the serialization thread under the engine mutex; the editor's on the
 * user-interface thread.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace klvn::dsp::processor
{
/// A processor type number, 0 to processorTypeCount - 1 (dsp/processor/ProcessorRegistry.h).
using ProcessorType = int32_t;

/// The float and integer parameters a slot stores.
inline constexpr int maxProcessorFloatParams{9};
inline constexpr int maxProcessorIntParams{5};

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

    bool operator==(const ProcessorStorage&) const = default;
};

static_assert(std::is_trivially_copyable_v<ProcessorStorage>);
static_assert(offsetof(ProcessorStorage, type) == 4 && sizeof(ProcessorType) == 4);
static_assert(offsetof(ProcessorStorage, mix) == 8);
static_assert(offsetof(ProcessorStorage, outputLevel) == 12);
} // namespace klvn::dsp::processor
