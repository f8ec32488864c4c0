/*
 * The identifiers by which a group's matrix rows name the group's sources and targets. The
 * group binds its values under these; the engine's group registries list the ones the editor
 * offers.
 */
#pragma once

#include <cstdint>

#include "modulation/ModulationShared.h"

namespace klvn::engine::group_matrix_ids
{
using modulation::shared::fourCharCode;
using modulation::shared::SourceIdentifier;
using modulation::shared::TargetIdentifier;

// Builds three-part identifiers at compile time: a group code, a code within that group, and an
// index. A source or target is told apart by all three together, so a short code may recur under
// another group, as "rtrg" does for envelopes and LFOs. Most functions put the caller's number in
// the index, while a few fold it into the code's characters instead. The functions hold no state
// and do not check their arguments, so callers must keep to the valid ranges.
inline constexpr uint32_t lfoGroup{fourCharCode("grlf")};
inline constexpr uint32_t envelopeGroup{fourCharCode("greg")};
inline constexpr uint32_t followerGroup{fourCharCode("gef")};
inline constexpr uint32_t keyPitchGroup{fourCharCode("gkap")};
inline constexpr uint32_t randomGroup{fourCharCode("grng")};
inline constexpr uint32_t phasorGroup{fourCharCode("gtsp")};
inline constexpr uint32_t voiceStatGroup{fourCharCode("gvoc")};
inline constexpr uint32_t outputGroup{fourCharCode("gout")};
inline constexpr uint32_t processorGroup{fourCharCode("gprc")};
inline constexpr uint32_t zoneProcessorGroup{fourCharCode("proc")};
// LFOs and envelopes have one group code as sources and another as targets: "grlf" against "glfo",
// and "greg" against "genv". Swapping them yields an identifier that matches nothing on the
// intended side.
inline constexpr uint32_t lfoTargetGroup{fourCharCode("glfo")};
inline constexpr uint32_t envelopeTargetGroup{fourCharCode("genv")};
inline constexpr uint32_t rowDepthGroup{fourCharCode("gelf")};
inline constexpr uint32_t midiCCGroup{fourCharCode("gncc")};
inline constexpr uint32_t midiGroup{fourCharCode("gmid")};
inline constexpr uint32_t macroGroup{fourCharCode("gmac")};

inline constexpr uint32_t anyGatedCode{fourCharCode("avgt")};
inline constexpr uint32_t anySoundingCode{fourCharCode("avsd")};
inline constexpr uint32_t gatedCountCode{fourCharCode("vgct")};
inline constexpr uint32_t soundingCountCode{fourCharCode("vcnt")};
inline constexpr uint32_t lowestPitchCode{fourCharCode("lpit")};
inline constexpr uint32_t highestPitchCode{fourCharCode("hpit")};
inline constexpr uint32_t latestPitchCode{fourCharCode("apit")};
inline constexpr uint32_t lowestKeyCode{fourCharCode("lkey")};
inline constexpr uint32_t highestKeyCode{fourCharCode("hkey")};
inline constexpr uint32_t latestKeyCode{fourCharCode("akey")};
// Has the same value as soundingCountCode, so the two give equal identifiers under one group and
// cannot both be case labels in one switch.
inline constexpr uint32_t voiceCountCode{fourCharCode("vcnt")};

constexpr SourceIdentifier lfoOutput(uint32_t k) noexcept
{
    return {lfoGroup, fourCharCode("outp"), k};
}
/// Group envelope k (0..4): source codes "eg1 " to "eg5 ".
constexpr SourceIdentifier envelope(uint32_t k) noexcept
{
    // The first character sits in the highest byte, so adding k shifted by 8 bits raises the third
    // character: k = 2 turns '1' into '3' and gives "eg3 ". The index stays 0 because the code
    // already tells the envelopes apart.
    return {envelopeGroup, fourCharCode("eg1 ") + (k << 8), 0};
}
/// Left output of envelope follower k (0..1).
constexpr SourceIdentifier follower(uint32_t k) noexcept
{
    return {followerGroup, fourCharCode("efsL"), k};
}
/// Right output of envelope follower k (0..1).
constexpr SourceIdentifier followerRight(uint32_t k) noexcept
{
    return {followerGroup, fourCharCode("efsR"), k};
}
constexpr SourceIdentifier random(uint32_t k) noexcept
{
    return {randomGroup, fourCharCode("rnds"), k};
}
constexpr SourceIdentifier phasor(uint32_t k) noexcept
{
    return {phasorGroup, fourCharCode("phsr"), k};
}
constexpr SourceIdentifier voiceStat(uint32_t code) noexcept
{
    // The code goes in unchanged, so it must be one that is bound under this group.
    return {voiceStatGroup, code, 0};
}
constexpr SourceIdentifier keyPitch(uint32_t code) noexcept
{
    return {keyPitchGroup, code, 0};
}

constexpr TargetIdentifier amplitude() noexcept
{
    return {outputGroup, fourCharCode("ampl"), 0};
}
constexpr TargetIdentifier pan() noexcept
{
    // The trailing space fills the code to four characters and is part of the value.
    return {outputGroup, fourCharCode("pan "), 0};
}
constexpr TargetIdentifier processorMix(uint32_t slot) noexcept
{
    return {processorGroup, fourCharCode("mix "), slot};
}
constexpr TargetIdentifier processorLevel(uint32_t slot) noexcept
{
    return {processorGroup, fourCharCode("oldb"), slot};
}
/// Float parameter j (0..8) of a slot: target codes "fp 0" to "fp 8".
constexpr TargetIdentifier processorFloat(uint32_t slot, uint32_t j) noexcept
{
    // Here the number is the last character, the lowest byte, so j is added without a shift. The
    // index is taken by the slot: slot 2 with j = 3 gives "fp 3" at index 2.
    return {processorGroup, fourCharCode("fp 0") + j, slot};
}
constexpr TargetIdentifier envelopeRetrigger(uint32_t k) noexcept
{
    return {envelopeTargetGroup, fourCharCode("rtrg"), k};
}
constexpr SourceIdentifier midiCC(uint32_t k) noexcept
{
    return {midiCCGroup, fourCharCode("m1cc"), k};
}
constexpr SourceIdentifier macro(uint32_t k) noexcept
{
    return {macroGroup, fourCharCode("mcro"), k};
}
constexpr SourceIdentifier modWheel() noexcept
{
    return {midiGroup, fourCharCode("modw"), 0};
}
constexpr SourceIdentifier channelAftertouch() noexcept
{
    return {midiGroup, fourCharCode("chat"), 0};
}
constexpr SourceIdentifier pitchBend() noexcept
{
    return {midiGroup, fourCharCode("pb11"), 0};
}
constexpr TargetIdentifier rowDepth(uint32_t row) noexcept
{
    // Makes a row's own depth a target, with the row number as the index, so one row can modulate
    // another.
    return {rowDepthGroup, fourCharCode("dpth"), row};
}
constexpr TargetIdentifier lfoParameter(uint32_t k, const char* code) noexcept
{
    // Passing "rtrg" gives the same identifier as lfoRetrigger(k).
    return {lfoTargetGroup, fourCharCode(code), k};
}
constexpr TargetIdentifier envelopeParameter(uint32_t k, const char* code) noexcept
{
    return {envelopeTargetGroup, fourCharCode(code), k};
}
constexpr TargetIdentifier lfoRetrigger(uint32_t k) noexcept
{
    return {lfoTargetGroup, fourCharCode("rtrg"), k};
}

// These two checks pin the byte order that the additions rely on, one for the third character and
// one for the last, so a change in packing stops the build.
static_assert(envelope(2).tid == fourCharCode("eg3 "));
static_assert(processorFloat(0, 8).tid == fourCharCode("fp 8"));
} // namespace klvn::engine::group_matrix_ids
