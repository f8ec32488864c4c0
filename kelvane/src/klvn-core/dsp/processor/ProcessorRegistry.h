/*
 * The processor type registry: constant facts about the 54 processor types (0 "None" to 53),
 * answered by type number. Compile-time data; no state, no locks, callable from any thread
 * (the description list allocates, so not from the audio thread).
 *
 * Types 4 and 17 are placeholders that no processor implements; both stream as "error". The
 * columns come from the list of types in ProcessorTypeList.h.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/ProcessorStorage.h"

namespace klvn::dsp::processor
{
// ProcessorType and the slot's parameter counts come with the slot record.
inline constexpr int processorTypeCount{54};

/// The mix a slot takes when it is set to `type` (1.0 for most types). A number outside the
/// registry answers 1.0.
float getProcessorDefaultMix(ProcessorType type) noexcept;

/// False for the placeholders 4 and 17 and for numbers outside the registry.
bool isProcessorImplemented(ProcessorType type) noexcept;
/// Menu name ("Fast SVF", ...); "error" for the placeholders, "None" outside the registry.
std::string_view getProcessorName(ProcessorType type) noexcept;
/// Menu group ("Filters", ...); "none" for type 0 and outside the registry.
std::string_view getProcessorDisplayGroup(ProcessorType type) noexcept;
/// A label of at most four characters: "None" for 0, "ERR" for the placeholders, "TREE" for
/// 49, else derived from the display name (its letters and digits without vowels, the first four
/// in upper case; when three or fewer remain, the first four letters and digits instead).
std::string getProcessorShortName(ProcessorType type);
/// True for the types that may only sit in a group slot (the two reverbs and the dual delay).
bool getProcessorGroupOnly(ProcessorType type) noexcept;

/// The text that names the type in stored settings ("none", "filt-cytomic", "SnH", ...; both
/// placeholders "error"). A number outside the registry answers "none".
std::string_view getProcessorStreamingName(ProcessorType type) noexcept;
/// The type whose streaming name equals `name` byte for byte, the lowest such type ("error" is
/// 4); nothing when no type has that name.
std::optional<ProcessorType> fromProcessorStreamingName(std::string_view name) noexcept;
/// The per-type version of the stored parameters that this build writes: 0 for none and the
/// placeholders, 2 for types 3, 16, 31, 38 and 43, 3 for type 45, 1 for every other type.
int16_t getProcessorStreamingVersion(ProcessorType type) noexcept;

/// The float (0..9) and integer (0..5) parameters the type uses; 0 for none, the placeholders
/// and numbers outside the registry.
int getProcessorFloatParamCount(ProcessorType type) noexcept;
int getProcessorIntParamCount(ProcessorType type) noexcept;
/// The name of the effect the type wraps, under which its presets are listed; empty for the
/// placeholders, "None" for type 0 and outside the registry.
std::string getProcessorEffectName(ProcessorType type);

/// Rewrites parameters stored by an older per-type version into the current layout, in place.
/// Arguments: the stored version, the nine float and five integer parameters and nine flag
/// words (per float parameter: 1 tempo sync, 2 parameter deactivated, 4 key tracking). A hook
/// changes only what the versions it knows need and never produces a non-finite value from a
/// finite one.
using ParameterRemap = void (*)(uint16_t storedVersion,
                                std::array<float, maxProcessorFloatParams>& floats,
                                std::array<int32_t, maxProcessorIntParams>& ints,
                                const std::array<int32_t, maxProcessorFloatParams>& flags) noexcept;
/// The type's upgrade hook; none for type 0, the placeholders and numbers outside the registry.
ParameterRemap remapParametersForStreamingVersion(ProcessorType type) noexcept;

/// One entry of the editor's processor menu.
struct ProcessorDescription
{
    int32_t id{0}; // the processor type
    std::string streamingName{"ERROR"};
    std::string displayName{"ERROR"};
    std::string displayGroup{"ERROR"};
    std::string shortName{"ERR"};
    bool groupOnly{false};
};

/// Every implemented type: "None" first, then ordered by display group and display name, both
/// compared byte by byte.
std::vector<ProcessorDescription> getAllProcessorDescriptions();
} // namespace klvn::dsp::processor
