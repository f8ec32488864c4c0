/*
 * Modulation endpoint identifiers shared by the voice and group matrices.
 *
 * A source or target is named by a group code, a source or target code and an instance index.
 * Codes are four-character codes held as 32-bit numbers with the first character in the most
 * significant byte ("zmap" is 0x7A6D6170); codes may contain spaces ("pan ") and may be shorter
 * than four characters, in which case the top bytes are zero.
 */
#pragma once

#include <cstdint>
#include <string_view>

namespace klvn::modulation::shared
{
/// The 32-bit code of up to four characters, the first in the most significant byte.
constexpr uint32_t fourCharCode(std::string_view code) noexcept
{
    uint32_t v{0};
    for (std::size_t i = 0; i < code.size() && i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(code[i]);
    return v;
}

struct SourceIdentifier
{
    uint32_t gid{0};   // group code
    uint32_t tid{0};   // source code within the group
    uint32_t index{0}; // instance number (LFO, slot, macro ...)

    bool operator==(const SourceIdentifier&) const = default;
};

struct TargetIdentifier
{
    uint32_t gid{0};   // group code
    uint32_t tid{0};   // target code within the group
    uint32_t index{0}; // instance number

    bool operator==(const TargetIdentifier&) const = default;
};

static_assert(fourCharCode("zmap") == 0x7A6D6170);
} // namespace klvn::modulation::shared
