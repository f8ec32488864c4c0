/*
 * The sampler's host parameters: the 16 macros of each of the 16 parts, 256 parameters with ids
 * 0x30000 + part * 256 + macro, host range 0..1.
 *
 * The macro keeps its own range (-1..1 when bipolar) and stepping; the functions here convert
 * between that and the host's 0..1, and build the infos and texts the host shows.
 *
 * Threads: pure functions of the macro record given; the caller reads the record consistently
 * (the plug-in does so under the engine mutex). They allocate, so never on the audio thread,
 * except `isMacroParamId` and `macroAddressOf`, which are audio-safe.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <clap/ext/params.h>

#include "json_records/Macro.h"

namespace klvn::clap_first::klvn_plugin
{
inline constexpr std::uint32_t macroParamCount{256};
inline constexpr clap_id macroParamBase{0x30000};

struct MacroAddress
{
    std::int32_t part{0};  // 0..15
    std::int32_t macro{0}; // 0..15
};

/// Parameter index 0..255 to id.
constexpr clap_id macroParamId(std::uint32_t index) noexcept
{
    return macroParamBase + ((index >> 4) << 8) + (index & 15);
}

/// At least 0x30000 and 0x30000 once the part and macro bits (mask 0xF0F) are cleared.
constexpr bool isMacroParamId(clap_id id) noexcept
{
    return id >= macroParamBase && (id & ~clap_id{0xF0F}) == macroParamBase;
}

constexpr std::optional<MacroAddress> macroAddressOf(clap_id id) noexcept
{
    if (!isMacroParamId(id))
        return std::nullopt;
    return MacroAddress{static_cast<std::int32_t>((id - macroParamBase) >> 8),
                        static_cast<std::int32_t>(id & 0xF)};
}

/// The host's 0..1 value of the macro's value.
double macroHostValue(const engine::Macro& macro) noexcept;
/// The parameter info of macro `address`, drawn from its record.
void fillMacroParamInfo(const engine::Macro& macro, MacroAddress address, clap_param_info_t& info);
/// The text of host value `value` (taken as a 32-bit float), cut to `size` - 1 bytes at a
/// character boundary and zero-terminated; nothing is written when `size` is 0.
void macroValueToText(const engine::Macro& macro, double value, char* display, std::uint32_t size);
/// The host value of a typed text, which is read in the macro's own range.
double macroTextToHostValue(const engine::Macro& macro, std::string_view text);

/// Copies `text` into `into` with at most `size` - 1 bytes, never splitting a UTF-8 character,
/// and a final zero byte. Nothing when `size` is 0.
void copyBounded(std::string_view text, char* into, std::size_t size) noexcept;
} // namespace klvn::clap_first::klvn_plugin
