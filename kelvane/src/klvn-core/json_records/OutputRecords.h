/*
 * klvn::engine::GroupOutputInfo and klvn::engine::ZoneOutputInfo: the output level, pan, routing
 * and playing settings of a group and of a zone, as the engine keeps them (`Group::outputInfo`,
 * `Zone::outputInfo`) and the editor's data cache holds the lead group's and zone's (engine
 * messages 18 and 17).
 *
 * Editor messages (38, 39, 40, 44 to 47) address their members by byte position, so the layouts
 * are part of the editor-engine protocol: the static_asserts below fix the positions. The member
 * tables are the engine's (engine/GroupMemberMetadata.cpp, engine/ZoneMemberMetadata.cpp).
 *
 * Threads: plain values. The engine's copies are written on the audio thread (or while audio is
 * stopped) and read by the serialization thread under the engine mutex; the editor's on the
 * user-interface thread.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace klvn::engine
{
/// Output level and playing settings of a group.
struct GroupOutputInfo
{
    float amplitude{1.f}; // output level, applied cubed
    float pan{0.f};
    float velocitySensitivity{0.6f};
    float tuning{0.f}; // semitones
    bool muted{false};
    bool soloed{false};
    int16_t oversample{2};  // 0 off, 1 auto, 2 on
    int16_t procRouting{0}; // a processor routing path, 0..6
    bool prCon{true};       // editor flag: the routing agrees across the selected groups
    int16_t routeTo{-1};    // -1 the part itself, 0 main bus, 1..16 part buses, 17..20 aux
    bool buCon{true};       // editor flag: the destination agrees across the selected groups
    bool hasPolyLimit{false};
    int32_t polyLimit{0};
    float pbUp{2.f};
    float pbDown{-2.f};
    int16_t midiChannel{-1}; // -1 none
    float glideTime{0.f};
    int32_t glideRateMode{0}; // 0 time, 1 rate
    int32_t glideFrom{0};     // 0 "g", 1 "s"
    int32_t playMode{0};      // 0 poly, 1 mono, 2 legato, 3 piano
    int32_t notePriority{0};  // 0 latest, 1 highest, 2 lowest
    int32_t exclusiveGroup{0};
};

/// Output level, pan, mute and routing of a zone.
struct ZoneOutputInfo
{
    float amplitude{1.f}; // linear output gain
    float pan{0.f};
    bool muted{false};
    int16_t procRouting{0};           // a processor routing path, 0..6
    bool procRoutingConsistent{true}; // editor flag: every selected zone has this routing
    int16_t routeTo{-1}; // -1 into the group, 0 main bus, 1..16 part buses, 17..20 aux buses
    bool busRoutingConsistent{true}; // editor flag: every selected zone has this routeTo
};

static_assert(std::is_trivially_copyable_v<GroupOutputInfo>);
static_assert(sizeof(GroupOutputInfo) == 68);
static_assert(offsetof(GroupOutputInfo, amplitude) == 0);
static_assert(offsetof(GroupOutputInfo, pan) == 4);
static_assert(offsetof(GroupOutputInfo, velocitySensitivity) == 8);
static_assert(offsetof(GroupOutputInfo, tuning) == 12);
static_assert(offsetof(GroupOutputInfo, muted) == 16);
static_assert(offsetof(GroupOutputInfo, soloed) == 17);
static_assert(offsetof(GroupOutputInfo, oversample) == 18);
static_assert(offsetof(GroupOutputInfo, procRouting) == 20);
static_assert(offsetof(GroupOutputInfo, prCon) == 22);
static_assert(offsetof(GroupOutputInfo, routeTo) == 24);
static_assert(offsetof(GroupOutputInfo, buCon) == 26);
static_assert(offsetof(GroupOutputInfo, hasPolyLimit) == 27);
static_assert(offsetof(GroupOutputInfo, polyLimit) == 28);
static_assert(offsetof(GroupOutputInfo, pbUp) == 32);
static_assert(offsetof(GroupOutputInfo, pbDown) == 36);
static_assert(offsetof(GroupOutputInfo, midiChannel) == 40);
static_assert(offsetof(GroupOutputInfo, glideTime) == 44);
static_assert(offsetof(GroupOutputInfo, glideRateMode) == 48);
static_assert(offsetof(GroupOutputInfo, glideFrom) == 52);
static_assert(offsetof(GroupOutputInfo, playMode) == 56);
static_assert(offsetof(GroupOutputInfo, notePriority) == 60);
static_assert(offsetof(GroupOutputInfo, exclusiveGroup) == 64);

static_assert(std::is_trivially_copyable_v<ZoneOutputInfo>);
static_assert(offsetof(ZoneOutputInfo, amplitude) == 0);
static_assert(offsetof(ZoneOutputInfo, pan) == 4);
static_assert(offsetof(ZoneOutputInfo, muted) == 8);
static_assert(offsetof(ZoneOutputInfo, procRouting) == 10);
static_assert(offsetof(ZoneOutputInfo, procRoutingConsistent) == 12);
static_assert(offsetof(ZoneOutputInfo, routeTo) == 14);
static_assert(offsetof(ZoneOutputInfo, busRoutingConsistent) == 16);
} // namespace klvn::engine
