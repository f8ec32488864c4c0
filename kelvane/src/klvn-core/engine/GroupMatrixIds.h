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

inline constexpr uint32_t lfoGroup{fourCharCode("grlf")};
inline constexpr uint32_t envelopeGroup{fourCharCode("greg")};
inline constexpr uint32_t followerGroup{fourCharCode("gef")};
inline constexpr uint32_t keyPitchGroup{fourCharCode("gkap")};
inline constexpr uint32_t randomGroup{fourCharCode("grng")};
inline constexpr uint32_t phasorGroup{fourCharCode("gphs")};
inline constexpr uint32_t voiceStatGroup{fourCharCode("gvst")};
inline constexpr uint32_t outputGroup{fourCharCode("gout")};
inline constexpr uint32_t processorGroup{fourCharCode("gprc")};
inline constexpr uint32_t zoneProcessorGroup{fourCharCode("proc")};
inline constexpr uint32_t lfoTargetGroup{fourCharCode("glfo")};

inline constexpr uint32_t anyGatedCode{fourCharCode("anyg")};
inline constexpr uint32_t anySoundingCode{fourCharCode("anys")};
inline constexpr uint32_t gatedCountCode{fourCharCode("ngat")};
inline constexpr uint32_t soundingCountCode{fourCharCode("nsnd")};
inline constexpr uint32_t lowestPitchCode{fourCharCode("lowp")};
inline constexpr uint32_t highestPitchCode{fourCharCode("hiap")};
inline constexpr uint32_t latestPitchCode{fourCharCode("latp")};
inline constexpr uint32_t lowestKeyCode{fourCharCode("lowk")};
inline constexpr uint32_t highestKeyCode{fourCharCode("hiak")};
inline constexpr uint32_t latestKeyCode{fourCharCode("latk")};

constexpr SourceIdentifier lfoOutput(uint32_t k) noexcept
{
    return {lfoGroup, fourCharCode("outp"), k};
}
/// Group envelope k (0..4): source codes "eg1 " to "eg5 ".
constexpr SourceIdentifier envelope(uint32_t k) noexcept
{
    return {envelopeGroup, fourCharCode("eg1 ") + (k << 8), 0};
}
constexpr SourceIdentifier follower(uint32_t k) noexcept
{
    return {followerGroup, fourCharCode("outp"), k};
}
constexpr SourceIdentifier random(uint32_t k) noexcept
{
    return {randomGroup, fourCharCode("rnd "), k};
}
constexpr SourceIdentifier phasor(uint32_t k) noexcept
{
    return {phasorGroup, fourCharCode("phsr"), k};
}
constexpr SourceIdentifier voiceStat(uint32_t code) noexcept
{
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
    return {processorGroup, fourCharCode("fp 0") + j, slot};
}
constexpr TargetIdentifier envelopeRetrigger(uint32_t k) noexcept
{
    return {envelopeGroup, fourCharCode("rtrg"), k};
}
constexpr TargetIdentifier lfoRetrigger(uint32_t k) noexcept
{
    return {lfoTargetGroup, fourCharCode("rtrg"), k};
}

static_assert(envelope(2).tid == fourCharCode("eg3 "));
static_assert(processorFloat(0, 8).tid == fourCharCode("fp 8"));
} // namespace klvn::engine::group_matrix_ids
