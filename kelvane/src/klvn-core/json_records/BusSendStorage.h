/*
 * klvn::engine::BusSendStorage: the part of a mixer bus the editor edits (its aux sends, output
 * choice, mute, solo, level and pan), read by the engine's buses and by the editor's mixer.
 *
 * Threads: the record is trivially copyable, so the audio thread can take a new one without
 * allocating; its functions neither allocate nor lock.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace klvn::engine
{
/// Each bus's sends, to aux buses 1 to 4.
inline constexpr int numBusSends{4};
/// The plug-in's outputs a bus can play into: 0 the main one, 1..20 the further ones.
inline constexpr int numPluginOutputs{21};

/// The part of a bus the editor edits: its aux sends, output choice, mute, solo, level and
/// pan. Copied whole by messages and undo; trivially copyable, so the audio thread can take
/// a new one without allocating.
struct BusSendStorage
{
    /// Where send n taps the bus on its way to aux bus n+1.
    enum AuxLocation : int32_t
    {
        pre_fx = 0,          // the input, before the effects
        post_fx_pre_vca = 1, // after the effects, before pan, level, mute and solo
        post_vca = 2         // the bus output
    };

    /// Derived: some send level is non-zero. Never stored; call `recomputeHasSends` after
    /// replacing the levels.
    bool hasSends{false};
    /// The bus may feed aux buses: true for the 16 part buses only.
    bool supportsSends{false};
    std::array<AuxLocation, numBusSends> auxLocation{post_vca, post_vca, post_vca, post_vca};
    std::array<float, numBusSends> sendLevels{}; // linear gain of each send
    bool mute{false};
    bool solo{false};
    float pan{0.f};   // -1 left .. +1 right
    float level{1.f}; // fader position; the applied gain is its cube
    /// 0: into the main bus; k in 1..20: straight to further plug-in output k.
    std::uint16_t pluginOutputBus{0};

    void recomputeHasSends() noexcept
    {
        hasSends = false;
        for (auto l : sendLevels)
            hasSends = hasSends || l != 0.f;
    }

    /// Makes a storage from outside (a message, an undo step) safe to run: a plug-in output
    /// above 20 becomes 0 (the main bus), a tap point outside the three becomes post_vca, a
    /// level, pan or send level that is not finite takes its default; then `hasSends` is
    /// recomputed.
    void limitToValidValues() noexcept;

    /// "pre_fx", "post_fx_pre_vca", "post_vca"; "post_vca" for a value outside them.
    static std::string_view toStringAuxLocation(AuxLocation location) noexcept;
    /// The location of a stream name; post_vca for any other text.
    static AuxLocation fromStringAuxLocation(std::string_view name) noexcept;

    friend bool operator==(const BusSendStorage&, const BusSendStorage&) = default;
};
} // namespace klvn::engine
