// Shorthands of the region's opcode readers: value specs by their bound words, and the numbers
// of an opcode name (family number first, controller number last). Included by the region's
// sources only.
#pragma once

#include "tamsel/parser/Opcode.h"
#include "tamsel/parser/OpcodeValue.h"
#include "tamsel/utility/TextHash.h"

#include <cstdint>
#include <optional>

namespace sfz::region_reading
{
inline constexpr int numCCs{512};

inline constexpr std::uint32_t keep = AcceptBelow | AcceptAbove;
inline constexpr std::uint32_t clamp = ClampLow | ClampHigh;
inline constexpr std::uint32_t clampHigh = ClampHigh;
inline constexpr std::uint32_t reject = 0;
inline constexpr std::uint32_t clampLowKeepHigh = ClampLow | AcceptAbove;
inline constexpr std::uint32_t note = AllowNoteName;

using FloatSpec = OpcodeValueSpec<float>;
using U8Spec = OpcodeValueSpec<std::uint8_t>;
using U16Spec = OpcodeValueSpec<std::uint16_t>;
using I32Spec = OpcodeValueSpec<std::int32_t>;
using U32Spec = OpcodeValueSpec<std::uint32_t>;
using I64Spec = OpcodeValueSpec<std::int64_t>;

/// Curve index of a `_curvecc` opcode.
inline constexpr U8Spec curveSpec{0, 0, 255, reject};

/// The first number of the name (the family number), 0 when the name has none.
inline unsigned familyNumber(const Opcode& opcode)
{
    return opcode.parameters.empty() ? 0u : opcode.parameters.front();
}

/// The second number of the name (point, sub-oscillator, filter ...), 0 when it has none.
inline unsigned secondNumber(const Opcode& opcode)
{
    return opcode.parameters.size() < 2 ? 0u : opcode.parameters[1];
}

/// The controller number, the last number of the name; nothing when it is 512 or more.
inline std::optional<int> controllerNumber(const Opcode& opcode)
{
    if (opcode.parameters.empty() || opcode.parameters.back() >= numCCs)
        return std::nullopt;
    return static_cast<int>(opcode.parameters.back());
}

/// Case labels of the four controller-modulation forms of one stem.
#define TAMSEL_CC_FORMS(stem)                                                                      \
    case ::sfz::hashText(stem "_oncc&"):                                                           \
    case ::sfz::hashText(stem "_curvecc&"):                                                        \
    case ::sfz::hashText(stem "_stepcc&"):                                                         \
    case ::sfz::hashText(stem "_smoothcc&")
} // namespace sfz::region_reading
