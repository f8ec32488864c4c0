/*
 * The editor's copies of the lead group's and the lead zone's output records (engine messages 18
 * and 17), held once by the editor's data cache.
 *
 * The output messages (38, 39, 40, 44 to 47) name a member by its byte position in the engine's
 * record, so the two records here repeat the engine's member for member; a test compares every
 * member's position with the engine's record.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <cstdint>
#include <type_traits>

namespace klvn::ui::app
{
/// A group's output record as the engine last sent it (same layout as the engine's).
struct GroupOutputInfo
{
    float amplitude{1.f};
    float pan{0.f};
    float velocitySensitivity{0.6f};
    float tuning{0.f};
    bool muted{false};
    bool soloed{false};
    std::int16_t oversample{2}; // 0 off, 1 auto, 2 on
    std::int16_t procRouting{0};
    bool prCon{true};
    std::int16_t routeTo{-1};
    bool buCon{true};
    bool hasPolyLimit{false};
    std::int32_t polyLimit{0};
    float pbUp{2.f};
    float pbDown{-2.f};
    std::int16_t midiChannel{-1};
    float glideTime{0.f};
    std::int32_t glideRateMode{0};
    std::int32_t glideFrom{0};
    std::int32_t playMode{0};
    std::int32_t notePriority{0};
    std::int32_t exclusiveGroup{0};
};
static_assert(std::is_trivially_copyable_v<GroupOutputInfo>);

/// A zone's output record as the engine last sent it (same layout as the engine's).
struct ZoneOutputInfo
{
    float amplitude{1.f};
    float pan{0.f};
    bool muted{false};
    std::int16_t procRouting{0};
    bool prCon{true};
    std::int16_t routeTo{-1};
    bool buCon{true};
};
static_assert(std::is_trivially_copyable_v<ZoneOutputInfo>);
} // namespace klvn::ui::app
