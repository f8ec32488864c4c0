/*
 * VoiceManager: the engine's voices in one list in creation order (entry n has id n), the
 * list of active voices (a voice joins when it starts playing and leaves when it returns to
 * idle), the polyphony groups and the stealing policy.
 *
 * Building the list, the groups and the policy allocates (never during a render); starting,
 * finding, enforcing limits and resetting run on the audio thread and allocate nothing: the
 * active list has room for every voice.
 */
#pragma once

#include "tamsel/voice/PolyphonyGroup.h"
#include "tamsel/voice/StealingPolicy.h"
#include "tamsel/voice/Voice.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace sfz
{
class EngineResources;
struct Region;

class VoiceManager final : public Voice::StateListener
{
  public:
    static constexpr int defaultNumVoices = 64;

    VoiceManager();
    ~VoiceManager() override;
    VoiceManager(const VoiceManager&) = delete;
    VoiceManager& operator=(const VoiceManager&) = delete;

    /// Rebuilds the list with `count` idle voices over `resources` (at least one voice).
    void requireNumVoices(int count, EngineResources& resources);
    /// Resets every voice and empties the polyphony groups.
    void reset() noexcept;
    /// 0 first, 1 oldest, 2 envelope and age (any other number: oldest).
    void setStealingAlgorithm(int algorithm);
    void ensurePolyphonyGroup(std::uint32_t group);
    void setGroupPolyphony(std::uint32_t group, int limit);
    /// Forgets every polyphony group (before a load).
    void clearPolyphonyGroups() noexcept { groups_.clear(); }
    const PolyphonyGroup* getPolyphonyGroup(std::uint32_t group) const noexcept
    {
        return groups_.find(group);
    }

    /// Turns off, at `delay`, the voices that the limits of a new voice of `region` exceed:
    /// the region's polyphony, its note polyphony, its group's polyphony and the voice count.
    void enforcePolyphony(const Region& region, int delay, const VoiceTrigger& trigger) noexcept;
    /// The first idle voice; else a released or dying voice chosen by the stealing policy;
    /// else null after logging "Engine hard polyphony reached".
    Voice* findFreeVoice() noexcept;
    /// Some voice not idle was started by a note on inside the region's key and velocity
    /// ranges.
    bool playingNoteOnInRange(const Region& region) const noexcept;
    /// Whether the time since the latest voice start in the region's group lies in its
    /// `timer_range`; true for a group without a record.
    bool withinTimerRange(const Region& region, std::int64_t time, float sampleRate) const noexcept;

    std::size_t size() const noexcept { return voices_.size(); }
    Voice& operator[](std::size_t index) noexcept { return *voices_[index]; }
    const Voice& operator[](std::size_t index) const noexcept { return *voices_[index]; }
    /// The voice of an id, or null.
    Voice* getVoiceById(int id) noexcept;
    const std::vector<Voice*>& getActiveVoices() const noexcept { return active_; }
    /// Writes the amplitude envelope block of every active voice whose envelope decays through
    /// the next `frames`, several voices side by side; each of them then renders that block
    /// (the same levels it would write itself). A voice whose envelope is in the same state as
    /// the last one written (and neither under a volume modulation) reads that voice's block
    /// in place of its own. Audio thread; allocates nothing.
    void prepareAmplitudeEnvelopes(std::size_t frames) noexcept;
    /// The same for the pitch and filter envelopes that decay through the next `frames`, each
    /// block taken by the envelope's next getBlock; the envelopes of one kind in the same
    /// state one voice after another (a chord) share one block. Audio thread; allocates
    /// nothing.
    void prepareModulationEnvelopes(std::size_t frames) noexcept;
    /// Whether the filter envelopes' blocks are read at their last frame alone (the instrument
    /// connects them to nothing but filter and equaliser settings, which a block takes at its
    /// last frame): prepareModulationEnvelopes then writes that frame of them alone.
    void setFilterEnvelopesReadAtLastFrame(bool lastFrame) noexcept
    {
        filterEnvelopesReadAtLastFrame_ = lastFrame;
    }
    auto begin() noexcept { return voices_.begin(); }
    auto end() noexcept { return voices_.end(); }
    auto begin() const noexcept { return voices_.begin(); }
    auto end() const noexcept { return voices_.end(); }
    /// Voices not idle.
    int numActiveVoices() const noexcept { return static_cast<int>(active_.size()); }

    void onVoiceStarted(Voice& voice) noexcept override;
    void onVoiceIdle(Voice& voice) noexcept override;

  private:
    /// Turns off one voice chosen by the stealing policy among `candidates` (none taken when
    /// empty).
    void stealOne(std::size_t numCandidates, int delay) noexcept;

    std::vector<std::unique_ptr<Voice>> voices_;
    std::vector<VoiceView*> views_;
    std::vector<Voice*> active_;
    std::vector<VoiceView*> candidates_; ///< scratch with room for every voice
    PolyphonyGroups groups_;
    std::unique_ptr<StealingPolicy> stealer_;
    bool filterEnvelopesReadAtLastFrame_{false};
};
} // namespace sfz
