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
 * storages; the buses themselves (effects, sends, sleep) are in Bus.h.
 *
 * Threads: the audio thread writes the blocks and meters in `Engine::renderBlock`; the plug-in
 * front reads the blocks on the same thread right after. The meter falloff is written by the
 * host's main thread during activation, while the audio thread is not processing. The set of
 * buses the block visits (`awakeBusses`) is the audio thread's alone; every other thread asks
 * for a wake through one atomic word, which the block takes as it starts.
 */
#pragma once

#include "engine/Bus.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "json_records/BusEffectStorage.h"
#include "engine/ObjectID.h"
#include "engine/Part.h"
#include "utils/MoveableOnly.h"
#include "utils/SampleRateSupport.h"

namespace klvn::engine
{
/// The patch: its bus set (the buses themselves are in Bus.h) and, as the tree grows, its parts.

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
        static constexpr int numPluginOutputs{engine::numPluginOutputs};

        Busses();

        Bus mainBus{0};
        std::array<Bus, numPartBusses> partBusses;
        std::array<Bus, numAuxBusses> auxBusses;

        /// Plug-in outputs 1..20 at index 0..19: left and right of the current block.
        std::array<std::array<std::array<float, blockSize>, 2>, numPluginOutputs - 1>
            outputBuffers{};
        /// Bit k - 1 for each further output k that a bus wrote into since its block was last
        /// cleared; the others hold zeros.
        std::uint32_t writtenOutputs{0};
        /// Indexed by plug-in output number; entry 0 is always true.
        std::array<bool, numPluginOutputs> usedOutputs{};
        /// The `pluginOutputBus` of part buses 1..16, then aux buses 1..4.
        std::array<std::int16_t, numBusses - 1> outputRouting{};
        /// Indexed by bus address: some source has written into that bus since the last reset.
        std::array<bool, numBusses> busUsed{};
        /// The same for the part buses, bit p for part bus p (address p + 1), so the block
        /// visits only those.
        std::uint32_t usedPartBusses{0};
        /// The buses whose meters may differ from what the editor was last shown, bit a for the
        /// bus at address a: those that ran since (only a running bus moves its meter), and
        /// every bus of a set just built, reset or read.
        static constexpr std::uint32_t allBusses{(std::uint32_t{1} << numBusses) - 1};
        std::uint32_t levelsToPublish{allBusses};
        /// Bit a for each bus at address a that the block visits (clears and steps). Audio
        /// thread only. A bus that rests with its block cleared and no tail pending leaves the
        /// set: its clear and its step would change nothing (`Bus::restsUnchanged`). On the
        /// audio thread a source, a send or the routing writing into a bus puts it back at once
        /// (`wake`); every other change reaches a bus through `busByAddress`, `forEachBus` or a
        /// read of the set, which ask for a wake through `wakeRequests`.
        std::uint32_t awakeBusses{allBusses};
        static constexpr int firstAuxAddress{1 + numPartBusses};
        static constexpr std::uint32_t auxBits{(std::uint32_t{1} << numAuxBusses) - 1};
        /// Audio thread: the bus at `address` (outside 0..20, the main bus) is visited from the
        /// next step on.
        void wake(std::int16_t address) noexcept { awakeBusses |= addressBit(address); }
        /// Any thread: the buses of `which` (bit a for address a) are visited again from the
        /// next block the audio thread starts. The edit that calls for it is made before that
        /// block starts (an audio half, or a change while audio is stopped), so the block that
        /// takes the request sees the edit too.
        void requestWake(std::uint32_t which) noexcept
        {
            wakeRequests.fetch_or(which, std::memory_order_release);
        }
        void requestWakeAll() noexcept { requestWake(allBusses); }
        static constexpr std::uint32_t addressBit(std::int16_t address) noexcept
        {
            return std::uint32_t{1} << (address >= 0 && address < numBusses ? address : 0);
        }

        /// Default storages and no effects on every bus, part buses with sends allowed, no bus
        /// used, solo and routing recomputed, every bus silent. Serialization thread with audio
        /// stopped.
        void reset();
        /// Each part and aux bus is solo-muted when another of them is soloed; the main bus
        /// never is.
        void reconfigureSolo() noexcept;
        /// Copies each part and aux bus's plug-in output into `outputRouting` and marks the
        /// outputs in use.
        void rebuildOutputRouting() noexcept;
        /// Replaces the send storage of the bus at `address` (limited to valid values; the bus
        /// keeps whether it supports sends), then recomputes solo and routing. The write path of
        /// editor requests and undo; an address outside 0..20 names the main bus.
        void setBusSendStorage(std::int16_t address, const Bus::BusSendStorage& storage) noexcept;
        /// After the bus set was read: sends allowed on part buses only, `hasSends`, solo and
        /// routing recomputed, every bus's effects rebuilt from its storages. Returns per bus (in
        /// address order) the slots that hold an effect, bit n for slot n.
        std::array<unsigned, numBusses> initializeAfterUnstream(Engine* engine);
        /// Hands `rate` to every bus whose rate differs: main, part buses, aux buses.
        void setSampleRate(double rate, double reciprocal);

        /// Records in `busUsed` (and `usedPartBusses`) that a source wrote into `bus`.
        void markUsed(const Bus& bus) noexcept;
        /// Audio thread, block start: takes the wakes asked for, then clears the main bus, the
        /// part buses in use and the aux buses, each only while it is awake.
        void clearForBlock() noexcept;
        /// Audio thread, block start: no wake is asked for, no bus in use is awake and no further
        /// output holds a block of the last one, so that `clearForBlock` and, with no source
        /// writing in between, `processBusses` would change nothing.
        bool restsWhole() const noexcept
        {
            return (visitedBusses() | writtenOutputs) == 0 &&
                   wakeRequests.load(std::memory_order_relaxed) == 0;
        }
        /// The buses a block steps: the awake ones among the main bus, the part buses in use
        /// and the aux buses.
        std::uint32_t visitedBusses() const noexcept
        {
            return awakeBusses & (1 | usedPartBusses << 1 | auxBits << firstAuxAddress);
        }
        /// Audio thread: a source adds one block into the bus at `address` (any address outside
        /// 1..20 is the main bus), marking it used and its input live.
        void addToBus(std::int16_t address, const float* left, const float* right) noexcept;
        /// The same for a source rendering at twice the rate: 32 samples per channel.
        void addOversampledToBus(std::int16_t address, const float* left,
                                 const float* right) noexcept;
        /// Audio thread, after the sources: the part buses in use with their sends, the aux
        /// buses, the routing into the main bus or the further outputs, then the main bus.
        void processBusses() noexcept;

        /// 0 main, 1..16 part buses, 17..20 aux buses; any other address names the main bus.
        /// Any thread: the bus is asked to wake (`requestWake`), since the caller may change it.
        Bus& busByAddress(std::int16_t address) noexcept;
        const Bus& busByAddress(std::int16_t address) const noexcept;

        /// Main bus, part buses 1..16, aux buses 1..4, in address order. Any thread: every bus
        /// is asked to wake, since the caller may change them.
        template <typename F> void forEachBus(F&& f)
        {
            requestWakeAll();
            f(mainBus);
            for (auto& b : partBusses)
                f(b);
            for (auto& b : auxBusses)
                f(b);
        }

      private:
        /// Wakes asked for by `requestWake`, taken into `awakeBusses` as a block starts.
        std::atomic<std::uint32_t> wakeRequests{0};
        /// `busByAddress` without the request: the audio thread's path, which wakes plainly.
        Bus& busAt(std::int16_t address) noexcept
        {
            return const_cast<Bus&>(std::as_const(*this).busByAddress(address));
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
    /// Audio thread, one block: the buses cleared, each sounding part processed (the others only
    /// forget their active groups), then the buses with their sends and outputs.
    void process(Engine& engine) noexcept;
    /// Bit p for each part the last `process` processed: the only parts whose active groups
    /// may be set.
    std::uint32_t processedParts{0};
    /// Bit p for each part that may sound or hold recorded active groups: raised when a group of
    /// the part becomes active and when a part is put in slot p, lowered by `process` once the
    /// part has no active group, no effect tail still to ring and no recorded group. Only these
    /// parts are visited in a block; every other part would be neither processed nor changed.
    std::uint32_t liveParts{(std::uint32_t{1} << numParts) - 1};
    /// Raises part `slot`'s bit of `liveParts` (a slot outside 0..15 changes nothing).
    void markPartLive(std::int16_t slot) noexcept
    {
        if (slot >= 0 && slot < numParts)
            liveParts |= std::uint32_t{1} << slot;
    }

    /// Replaces the 16 parts by new ones (new identities), slot by slot: the new part is stored,
    /// the old one deleted with its groups and zones, the new one's patch set. Then, when the
    /// patch's rate is not 1.0, it goes back to 1.0 with notification (a reader gives the engine's
    /// rate back afterwards). Serialization thread with audio stopped, or construction.
    void resetToBlankPatch();

    /// Hands the rate to parts 0..15 in order, then to the buses.
    void onSampleRateChanged() override;
};
} // namespace klvn::engine
