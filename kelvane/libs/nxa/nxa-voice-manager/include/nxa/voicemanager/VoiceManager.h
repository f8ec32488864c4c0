/*
 * nxa::voicemanager::VoiceManager: turns note and MIDI events into voices of a synth through
 * its responder, and keeps track of the voices it started.
 *
 * `Cfg` gives `voice_t` (the synth's voice type) and `maxVoiceCount`; `Responder` is the synth's
 * answer to voice creation and must offer `setVoiceEndCallback(std::function<void(voice_t*)>)`;
 * `MonoResponder` answers mono and legato play.
 *
 * This holds the manager's life with the synth: its per-channel key table, the callback by which
 * the synth reports a finished voice, the per-port tables of sounding voices, the polyphony
 * groups with their limits and the MPE flag. The note-on, note-off and pedal protocols, stealing
 * and MIDI dispatch join with voice processing.
 *
 * Threads: the audio thread, except construction and the per-port table set-up, which run where
 * the synth is built.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace nxa::voicemanager
{
template <typename Cfg, typename Responder, typename MonoResponder> class VoiceManager
{
  public:
    using voice_t = typename Cfg::voice_t;
    static constexpr std::size_t maxVoiceCount{Cfg::maxVoiceCount};
    static constexpr int numChannels{16};
    static constexpr int numKeys{128};
    /// The limit of a polyphony group that was never given one.
    static constexpr std::int32_t defaultPolyphonyLimit{static_cast<std::int32_t>(maxVoiceCount)};

    /// The voices sounding on one port: a voice count per channel and key.
    struct PortVoiceTable
    {
        std::array<std::array<std::uint16_t, numKeys>, numChannels> voiceCounts{};
    };

    struct PolyphonyGroup
    {
        std::int32_t limit{defaultPolyphonyLimit};
        std::int32_t voiceCount{0};
        std::uint64_t parent{0}; // 0: none
    };

    VoiceManager(Responder& r, MonoResponder& m) : responder(r), monoResponder(m)
    {
        for (auto& channel : heldKeys)
            channel.fill(false);
        responder.setVoiceEndCallback([this](voice_t* v) { onVoiceEnded(v); });
    }

    VoiceManager(const VoiceManager&) = delete;
    VoiceManager& operator=(const VoiceManager&) = delete;

    /// The table of `port`, made when the port has none yet.
    PortVoiceTable& voiceTableForPort(std::int16_t port)
    {
        auto& table = portTables[port];
        if (!table)
            table = std::make_unique<PortVoiceTable>();
        return *table;
    }
    bool hasVoiceTableForPort(std::int16_t port) const { return portTables.count(port) != 0; }

    /// Makes sure a polyphony group keyed by `key` exists (a new one: limit 512, no voices).
    void guaranteePolyphonyGroup(std::uint64_t key) { polyphonyGroups.try_emplace(key); }
    void setPolyphonyGroupVoiceLimit(std::uint64_t key, std::int32_t limit)
    {
        polyphonyGroups[key].limit = limit;
    }
    const PolyphonyGroup* polyphonyGroup(std::uint64_t key) const
    {
        auto it = polyphonyGroups.find(key);
        return it == polyphonyGroups.end() ? nullptr : &it->second;
    }

    /// Records a voice the synth started for a note.
    void registerVoice(voice_t* v)
    {
        for (auto& slot : voiceSlots)
        {
            if (!slot)
            {
                slot = v;
                ++totalVoiceCount;
                return;
            }
        }
    }

    Responder& responder;
    MonoResponder& monoResponder;
    std::array<std::array<bool, numKeys>, numChannels> heldKeys{};
    std::array<voice_t*, maxVoiceCount> voiceSlots{};
    std::int32_t totalVoiceCount{0};
    bool mpeEnabled{false};

  private:
    // The synth reports a finished voice: every slot holding it is cleared.
    void onVoiceEnded(voice_t* v) noexcept
    {
        for (auto& slot : voiceSlots)
        {
            if (slot == v)
            {
                slot = nullptr;
                if (totalVoiceCount > 0)
                    --totalVoiceCount;
            }
        }
    }

    std::map<std::int16_t, std::unique_ptr<PortVoiceTable>> portTables;
    std::map<std::uint64_t, PolyphonyGroup> polyphonyGroups;
};
} // namespace nxa::voicemanager
