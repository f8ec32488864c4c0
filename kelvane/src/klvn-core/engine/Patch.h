/*
 * klvn::engine::Patch and klvn::engine::Bus: the engine's mixer frame and the blocks the
 * plug-in copies to the host.
 *
 * The patch owns 21 buses: the main bus (address 0), 16 part buses (1..16) and 4 aux buses
 * (17..20). After each 16-sample block the main bus holds the plug-in's main output and
 * `outputBuffers` the 20 further stereo outputs; `usedOutputs[k]` says whether some bus feeds
 * output k (entry 0, the main output, is always true).
 *
 * This holds what the block render and the plug-in front exchange (block audio, peak meters and
 * output routing) and what the editor stores per bus: its send storage and its four effect-slot
 * storages. Running the sends and effects, sleep state and the 16 parts join as the mixer is
 * built.
 *
 * Threads: the audio thread writes the blocks and meters in `Engine::renderBlock`; the plug-in
 * front reads the blocks on the same thread right after. The meter falloff is written by the
 * host's main thread during activation, while the audio thread is not processing.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/BusEffectStorage.h"
#include "engine/ObjectID.h"
#include "engine/Part.h"
#include "utils/MoveableOnly.h"
#include "utils/SampleRateSupport.h"

namespace klvn::engine
{
inline constexpr int blockSize{16};

struct Bus
{
    static constexpr std::int16_t noAddress{-2};
    static constexpr int numSends{4};
    static constexpr int numEffectSlots{4};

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
        std::array<AuxLocation, numSends> auxLocation{post_vca, post_vca, post_vca, post_vca};
        std::array<float, numSends> sendLevels{}; // linear gain of each send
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

        /// "pre_fx", "post_fx_pre_vca", "post_vca"; "post_vca" for a value outside them.
        static std::string_view toStringAuxLocation(AuxLocation location) noexcept;
        /// The location of a stream name; post_vca for any other text.
        static AuxLocation fromStringAuxLocation(std::string_view name) noexcept;

        friend bool operator==(const BusSendStorage&, const BusSendStorage&) = default;
    };

    explicit Bus(std::int16_t busAddress = noAddress) : address(busAddress) {}

    std::int16_t address{noAddress};
    /// Left and right of the current block: the bus input while mixing, its output afterwards.
    float output[2][blockSize]{};
    /// Peak meter, left and right: each block the larger of the block's peak and the old level
    /// times `vuFalloff`.
    float vuLevel[2]{0.f, 0.f};
    /// Per-block decay of the meter; 0 until the plug-in is activated.
    float vuFalloff{0.f};

    BusSendStorage busSendStorage;
    /// The four effect slots, run in slot order; a new slot is empty and switched on.
    std::array<BusEffectStorage, numEffectSlots> busEffectStorage{};
};

class Engine;

class Patch : public MoveableOnly<Patch>, public SampleRateSupport
{
  public:
    static constexpr int numParts{16};

    /// Builds the bus set, draws the patch's identity, then builds the 16 parts.
    Patch();
    ~Patch();

    struct Busses
    {
        static constexpr int numPartBusses{16};
        static constexpr int numAuxBusses{4};
        static constexpr int numBusses{1 + numPartBusses + numAuxBusses};
        /// Stereo outputs of the plug-in: the main output and 20 further ones.
        static constexpr int numPluginOutputs{21};

        Busses();

        Bus mainBus{0};
        std::array<Bus, numPartBusses> partBusses;
        std::array<Bus, numAuxBusses> auxBusses;

        /// Plug-in outputs 1..20 at index 0..19: left and right of the current block.
        std::array<std::array<std::array<float, blockSize>, 2>, numPluginOutputs - 1>
            outputBuffers{};
        /// Indexed by plug-in output number; entry 0 is always true.
        std::array<bool, numPluginOutputs> usedOutputs{};

        /// 0 main, 1..16 part buses, 17..20 aux buses; any other address names the main bus.
        Bus& busByAddress(std::int16_t address) noexcept;

        /// Main bus, part buses 1..16, aux buses 1..4, in address order.
        template <typename F> void forEachBus(F&& f)
        {
            f(mainBus);
            for (auto& b : partBusses)
                f(b);
            for (auto& b : auxBusses)
                f(b);
        }
    };

    Busses busses;
    /// Kind 2; lasts the engine's life.
    const ObjectID id{ObjectID::next(ObjectID::patchKind)};
    /// Set by the engine right after it stores the patch.
    Engine* parentEngine{nullptr};
    /// Slots 0..15, never null after construction.
    std::array<std::unique_ptr<Part>, numParts> parts{};

    /// Audio thread: silences the main output and the 20 further output blocks.
    void clearOutputBlocks() noexcept;

    /// Replaces the 16 parts by new ones (new identities), slot by slot: the new part is stored,
    /// the old one deleted with its groups and zones, the new one's patch set. Then, when the
    /// patch's rate is not 1.0, it goes back to 1.0 with notification (a reader gives the engine's
    /// rate back afterwards). Serialization thread with audio stopped, or construction.
    void resetToBlankPatch();

    /// Hands the rate to parts 0..15 in order, then to the buses.
    void onSampleRateChanged() override;
};
} // namespace klvn::engine
