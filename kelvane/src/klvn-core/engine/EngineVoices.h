/*
 * The engine's voices: the 512 slots they are built in, with each slot's processor buffers and
 * modulation objects, the voice manager that decides which voices a note starts, ends or moves,
 * and the engine's two responders that answer it (engine/VoiceManagerResponders.h). The engine
 * holds them as one member, `Engine::playback`; the units that play voices include this header,
 * the rest of the engine side knows voices only by pointer.
 *
 * Built with the engine, before its other services (the slots and the modulation objects are
 * filled in its constructor), and destroyed after them; the engine ends every voice and frees
 * the slots before the tree goes. Audio thread after construction.
 */
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "engine/Engine.h"
#include "engine/VoiceManagerResponders.h"
#include "engine/ZoneVoiceLists.h"
#include "nxa/voicemanager/VoiceManager.h"
#include "voice/Voice.h"
#include "voice/VoiceRenderState.h"

namespace klvn::voice::modulation
{
struct MatrixEndpoints;
struct VoiceModMatrix;
} // namespace klvn::voice::modulation

namespace klvn::engine
{
struct EngineVoices
{
    static constexpr std::size_t maxVoices{Engine::maxVoices};

    static_assert(EngineVoiceManager::maxVoiceCount == maxVoices);

    /// Storage for one voice, built in place.
    struct alignas(voice::Voice) VoiceSlot
    {
        std::byte bytes[sizeof(voice::Voice)];
    };
    /// A voice slot's processor buffers, padded so that from one slot to the next they start 13
    /// cache lines further on in the level-1 and level-2 sets. Unpadded, their 80 KB are a whole
    /// number of 4 KB level-1 set spans, so the same member of every voice's processors (the
    /// filter's record, makers and state, read by each voice in every block) fell in the same
    /// eight level-1 ways, and in one of only four places in level 2.
    struct alignas(64) SlotProcessorBuffers
    {
        voice::VoiceRenderState::ProcessorBuffers buffers;
        std::byte spread[13 * 64];
    };
    static_assert(sizeof(SlotProcessorBuffers) % 4096 != 0,
                  "slot after slot, the processor buffers would share their level-1 sets");

    explicit EngineVoices(Engine& engine);
    ~EngineVoices();
    EngineVoices(const EngineVoices&) = delete;
    EngineVoices& operator=(const EngineVoices&) = delete;

    VoiceManagerResponder responder;
    MonoVoiceManagerResponder monoResponder;
    EngineVoiceManager manager{responder, monoResponder};

    /// Voices built in `storage`; null where the slot is free. Audio thread.
    std::array<voice::Voice*, maxVoices> voices{};
    /// Every slot below this one holds an assigned voice, so a voice start looks for a free slot
    /// from here (lowered by `Voice::cleanupVoice`). Audio thread.
    std::size_t firstFreeSlot{0};
    /// One block of 512 voice slots for the engine's life, never cleared.
    std::unique_ptr<VoiceSlot[]> storage;
    /// The processor buffers of each voice slot, beside the slots (a voice reaches its own
    /// through `VoiceRenderState::processorBuffers`); made with the slots, never cleared.
    std::unique_ptr<SlotProcessorBuffers[]> processorStorage;
    /// Each slot's modulation endpoints and matrix, built once with the engine.
    std::array<std::unique_ptr<voice::modulation::MatrixEndpoints>, maxVoices> endpoints;
    std::array<std::unique_ptr<voice::modulation::VoiceModMatrix>, maxVoices> matrices;

    /// The voice lists the zones with voices hold, made with the engine.
    ZoneVoiceLists zoneVoiceLists;

    /// Memory for voice slot `slot` (0..511).
    VoiceSlot& slot(std::size_t slot) noexcept { return storage[slot]; }
};
} // namespace klvn::engine
