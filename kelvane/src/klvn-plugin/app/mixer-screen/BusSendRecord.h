/*
 * The editor's copy of one mixer bus's sends and channel settings, as the engine keeps them, and
 * its JSON (the record of engine message 32 and of client message 101).
 *
 * The editor does not link the engine's bus type, so the record repeats the members the mixer
 * edits; its JSON is the engine's: "auxLocation" entries are {} for after the fader and
 * {"e": name} for the other two taps, and "mute", "solo", "level" and "pan" are written only
 * when they differ from their defaults. Reading follows the engine's rules: a level, pan or
 * send level that is not finite takes its default, an output above 20 reads as the main one.
 *
 * Threads: the user-interface thread (pure functions over their arguments).
 */
#pragma once

#include <array>
#include <cstdint>

#include <tao/json/forward.hpp>

namespace klvn::ui::app::mixer_screen
{
struct BusSendRecord
{
    /// Where send n taps the bus: 0 before the effects, 1 after them before the fader, 2 after.
    enum AuxLocation : std::int32_t
    {
        pre_fx = 0,
        post_fx_pre_vca = 1,
        post_vca = 2
    };
    bool supportsSends{false};
    std::array<std::int32_t, 4> auxLocation{post_vca, post_vca, post_vca, post_vca};
    std::array<float, 4> sendLevels{};
    bool mute{false};
    bool solo{false};
    float pan{0.f};
    float level{1.f};
    /// 0 the main output, n the plug-in's further output n.
    std::int16_t pluginOutputBus{0};
    bool operator==(const BusSendRecord&) const = default;
};

/// Reads the engine's JSON over `record` (absent keys as the engine reads them). Throws on a
/// malformed record and leaves `record` unchanged.
void readBusSendRecord(const tao::json::value& v, BusSendRecord& record);
tao::json::value busSendRecordToJson(const BusSendRecord& record);
} // namespace klvn::ui::app::mixer_screen
