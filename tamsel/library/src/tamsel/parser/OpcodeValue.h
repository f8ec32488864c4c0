/*
 * Readers that turn opcode value texts into typed values: numbers under a value spec (default,
 * bounds, flags for clamping and unit conversion), MIDI note names, on/off switches and the named
 * values of the format's enumerations.
 *
 * They never throw and allocate nothing: text that cannot be read gives no value and the caller
 * keeps what it had. The enumeration readers write one line to the error stream for a text they
 * do not know. Pure functions otherwise; any thread may call them (the enumeration warnings
 * share the error stream).
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace sfz
{
/// Flags of an OpcodeValueSpec.
enum OpcodeFlags : std::uint32_t
{
    AllowNoteName = 1u << 0, ///< integers: where the text is not a number, read a note name
    ClampLow = 1u << 1,      ///< below the lower bound: the lower bound
    ClampHigh = 1u << 2,     ///< above the upper bound: the upper bound
    AcceptBelow = 1u << 3,   ///< below the lower bound, not clamped: passes unchanged
    AcceptAbove = 1u << 4,   ///< above the upper bound, not clamped: passes unchanged
    Percent = 1u << 5,       ///< floats: divided by 100
    MidiRange = 1u << 6,     ///< floats: divided by 127
    BendRange = 1u << 7,     ///< floats: divided by 8191
    PhaseWrap = 1u << 8,     ///< floats: only the fractional part, in 0..1
    Decibels = 1u << 9,      ///< floats: decibels to gain, 10^(x/20)
    MidiFillGap = 1u << 10,  ///< with MidiRange: 0..126 become the largest float below (x+1)/127
};

/// The unit conversion of the flags of float value rules (the first of Percent, MidiRange with or
/// without MidiFillGap, BendRange and Decibels that is set).
float convertValueUnit(std::uint32_t flags, float value);

/// How one opcode value is read: default, bounds and flags, in the unit the user types.
/// Value types in use: uint8_t, uint16_t, int32_t, uint32_t, int64_t, float and bool (whose
/// bounds are not consulted).
template <typename T> struct OpcodeValueSpec
{
    T defaultInput{};
    T lowerBound{};
    T upperBound{};
    std::uint32_t flags{0};

    /// The unit conversion of the flags, without the bounds (for the default input). Only
    /// floats are converted.
    T normalizeInput(T input) const
    {
        if constexpr (std::is_same_v<T, float>)
            return convertValueUnit(flags, input);
        else
            return input;
    }
};

/// Integer readers: the leading integer of the text (an optional sign and digits), or a note
/// name with AllowNoteName; then the bounds and the saturation to the value type.
std::optional<std::uint8_t> readOpcodeValue(const OpcodeValueSpec<std::uint8_t>& spec,
                                            std::string_view text);
std::optional<std::uint16_t> readOpcodeValue(const OpcodeValueSpec<std::uint16_t>& spec,
                                             std::string_view text);
std::optional<std::int32_t> readOpcodeValue(const OpcodeValueSpec<std::int32_t>& spec,
                                            std::string_view text);
std::optional<std::uint32_t> readOpcodeValue(const OpcodeValueSpec<std::uint32_t>& spec,
                                             std::string_view text);
std::optional<std::int64_t> readOpcodeValue(const OpcodeValueSpec<std::int64_t>& spec,
                                            std::string_view text);
/// A switch; the value rules are not consulted (as readBoolean).
std::optional<bool> readOpcodeValue(const OpcodeValueSpec<bool>& spec, std::string_view text);

/// The leading decimal number of the text (sign, digits, fraction, lower-case exponent), then
/// PhaseWrap, the bounds and the unit conversion of the value rules.
std::optional<float> readLeadingNumber(const OpcodeValueSpec<float>& spec, std::string_view text);

/// The leading integer, accepted only between the lower bound and the larger of the two bounds.
std::optional<std::int32_t> readIntInRange(const OpcodeValueSpec<std::int32_t>& spec,
                                           std::string_view text);

/// The bounds and flags of a spec applied to a number at hand (numbers arriving in messages).
/// Not-a-number is never a value.
std::optional<float> applyValueSpec(const OpcodeValueSpec<float>& spec, float value);
std::optional<std::uint8_t> applyValueSpec(const OpcodeValueSpec<std::uint8_t>& spec,
                                           std::int64_t value);
std::optional<std::int32_t> applyValueSpec(const OpcodeValueSpec<std::int32_t>& spec,
                                           std::int64_t value);
/// As applyValueSpec, with the larger of the two bounds as the upper bound (for opcode-like
/// values of messages whose specs may list their bounds in either order).
std::optional<std::int32_t> applyValueSpecUpToLargerBound(const OpcodeValueSpec<std::int32_t>& spec,
                                                          std::int64_t value);

/// "on" / "off" in any ASCII case, else the leading integer (true when not 0).
std::optional<bool> readBoolean(std::string_view text);
/// "auto" (exactly) gives -1; otherwise readBoolean as 1 or 0.
std::optional<std::int32_t> readAutoOrBoolean(std::string_view text);
/// A note name such as C4 (60), a#3, Bb3 or e♭4; octave -1 to 9, note 0 to 127.
std::optional<std::uint8_t> readNoteName(std::string_view text);

enum class XfadeCurve : std::uint8_t
{
    Gain = 0,
    Power = 1,
};

enum class EqShape : std::uint8_t
{
    None = 0,
    Peak = 1,
    Lshelf = 2,
    Hshelf = 3,
};

enum class LoopBehaviour : std::uint8_t
{
    NoLoop = 0,
    OneShot = 1,
    LoopContinuous = 2,
    LoopSustain = 3,
};

enum class OffStyle : std::uint8_t
{
    Fast = 0,
    Normal = 1,
    Time = 2,
};

enum class NoteSelfMask : std::uint8_t
{
    Mask = 0,
    DontMask = 1,
};

enum class TriggerKind : std::uint8_t
{
    Attack = 0,
    Release = 1,
    ReleaseKey = 2,
    First = 3,
    Legato = 4,
};

enum class SwitchVelocity : std::uint8_t
{
    Current = 0,
    Previous = 1,
};

/// Filter shapes by their reply names. none, apf_1p, bpf_4p, bpf_6p and brf_1p (6) are never
/// read from text; the text "brf_1p" reads as brf_2p.
enum class FilterShape : std::uint8_t
{
    none = 0,
    apf_1p = 1,
    bpf_1p = 2,
    bpf_2p = 3,
    bpf_4p = 4,
    bpf_6p = 5,
    brf_1p = 6,
    brf_2p = 7,
    hpf_1p = 8,
    hpf_2p = 9,
    hpf_4p = 10,
    hpf_6p = 11,
    lpf_1p = 12,
    lpf_2p = 13,
    lpf_4p = 14,
    lpf_6p = 15,
    pink = 16,
    lpf_2p_sv = 17,
    hpf_2p_sv = 18,
    bpf_2p_sv = 19,
    brf_2p_sv = 20,
    lsh = 21,
    hsh = 22,
    peq = 23,
};

/// Enumeration readers: the whole text, case-sensitively. An unknown text writes one line to
/// the error stream (the reader's prefix and the text) and gives no value.
std::optional<XfadeCurve> readXfadeCurve(std::string_view text);
std::optional<EqShape> readEqShape(std::string_view text);
std::optional<FilterShape> readFilterShape(std::string_view text);
std::optional<LoopBehaviour> readLoopBehaviour(std::string_view text);
std::optional<OffStyle> readOffStyle(std::string_view text);
std::optional<NoteSelfMask> readNoteSelfMask(std::string_view text);
std::optional<TriggerKind> readTriggerKind(std::string_view text);
std::optional<SwitchVelocity> readSwitchVelocity(std::string_view text);
} // namespace sfz
