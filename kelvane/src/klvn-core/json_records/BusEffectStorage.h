/*
 * klvn::engine::BusEffectStorage: the stored settings of one part or bus effect slot, and the
 * registry facts of the ten bus-effect types that storing needs: the streaming id of each type,
 * its current per-type streaming version and its upgrade hook.
 *
 * Every part and every one of the 21 buses holds four slots. A slot's storage always exists; the
 * running effect reads `params`, `deact` and `temposync` straight from it at every block, so the
 * record is a plain value that can be copied whole on the audio thread without allocating.
 *
 * `streamingVersion` names the layout `params` are expressed in. Creating an effect stores the
 * type's current version; a reader that finds an older positive version runs the type's upgrade
 * hook on the parameters and then stores the current version.
 *
 * Threads: the registry functions are pure and callable from any thread (the audio thread
 * included); they do not allocate.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace klvn::engine
{
/// The bus-effect types; the enumerator names are the streaming ids.
enum struct AvailableBusEffects : int32_t
{
    none = 0,
    reverb1 = 1,
    reverb2 = 2,
    flanger = 3,
    phaser = 4,
    delay = 5,
    treemonster = 6,
    nimbus = 7,
    rotaryspeaker = 8,
    floatydelay = 9,
    bonsai = 10
};

inline constexpr int numBusEffectTypes{11};

struct BusEffectStorage
{
    static constexpr std::size_t numParams{12};

    /// The rewrite of the twelve parameters stored under an older per-type version; cannot fail.
    using UpgradeHook = void (*)(uint16_t storedVersion, float* params);

    struct StreamingInfo
    {
        int16_t streamingVersion{0};  // the version this build stores for the type
        UpgradeHook upgrade{nullptr}; // none for types whose parameters never changed layout
    };

    AvailableBusEffects type{AvailableBusEffects::none};
    bool isActive{true}; // the owner runs the effect only while set
    bool temposync{false};
    std::array<float, numParams> params{}; // in the units of each parameter's description
    std::array<bool, numParams> deact{};   // per-parameter deactivation from the editor
    /// The per-type version `params` are expressed in; -1 when a stored record carried none.
    int16_t streamingVersion{0};

    /// "none", "reverb1", ... "bonsai"; "none" for a number outside the types.
    static std::string_view streamingNameOf(AvailableBusEffects type) noexcept;
    /// The type whose streaming id is exactly `name`; none for any other text.
    static AvailableBusEffects fromStreamingName(std::string_view name) noexcept;
    /// The current version and upgrade hook of a type: version 0 and no hook for none (and any
    /// number outside the types), 2 with the phaser rule for the phaser, 1 with a hook that
    /// changes nothing for every other type.
    static StreamingInfo streamingInfoOf(AvailableBusEffects type) noexcept;

    friend bool operator==(const BusEffectStorage&, const BusEffectStorage&) = default;
};
} // namespace klvn::engine
