/*
 * The voice services that the engine core holds: the voice, the voice manager and the six
 * modulation generators. Where the voice library is present this header only includes it;
 * otherwise it defines stand-ins with the same names and signatures for the operations the
 * synth and its tests use (settings, reset, polyphony groups, the per-voice envelopes and
 * LFOs), which hold state but play nothing.
 */
#pragma once

#if __has_include("tamsel/voice/VoiceManager.h")
#include "tamsel/modulation/sources/Sources.h"
#include "tamsel/voice/Voice.h"
#include "tamsel/voice/VoiceManager.h"
#include "tamsel/voice/VoiceTrigger.h"
#else

#include "tamsel/dsp/ADSREnvelope.h"
#include "tamsel/dsp/LFO.h"
#include "tamsel/modulation/ModGenerator.h"
#include "tamsel/EngineResources.h"
#include "tamsel/voice/PolyphonyGroup.h"
#include "tamsel/voice/StealingPolicy.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace sfz
{
class MidiState;
struct Region;

/// The event that started a voice.
struct VoiceTrigger
{
    enum class Type : std::int32_t
    {
        NoteOn = 0,
        NoteOff = 1,
        Controller = 2,
    };
    // The defaults here and below describe a note-on of number 0 with value 0, which is what a
    // voice reports before anything has triggered it.
    Type type{Type::NoteOn};
    std::int32_t number{0};
    float value{0.0f};

    // Compares type, number and value member by member. The float is compared exactly, so two
    // triggers whose values differ only by rounding are unequal.
    bool operator==(const VoiceTrigger&) const = default;
};

class Voice
{
  public:
    // Keeps a plain pointer to the resources without owning them, so the EngineResources object
    // must outlive the voice.
    Voice(int voiceId, EngineResources& resources) : id_(voiceId), resources_(&resources) {}

    int getId() const noexcept { return id_; }
    // A voice counts as free exactly when it has no region. Nothing in this class assigns one, so
    // here the answer is true for each voice, which agrees with numActiveVoices() returning 0.
    bool isFree() const noexcept { return region_ == nullptr; }
    const Region* getRegion() const noexcept { return region_; }
    const VoiceTrigger& getTriggerEvent() const noexcept { return trigger_; }
    EngineResources& getResources() noexcept { return *resources_; }
    // Clears only the region. The trigger, sample rate, block size, limits and the allocated
    // envelopes and LFOs survive, so a reset voice needs no new setup.
    void reset() noexcept { region_ = nullptr; }

    void setSampleRate(float sampleRate) noexcept { sampleRate_ = sampleRate; }
    void setSamplesPerBlock(int samplesPerBlock) { samplesPerBlock_ = samplesPerBlock; }
    float getSampleRate() const noexcept { return sampleRate_; }
    int getSamplesPerBlock() const noexcept { return samplesPerBlock_; }

    void updatePedalState(int delay, int ccNumber, float ccValue) noexcept
    {
        (void)delay;
        (void)ccNumber;
        (void)ccValue;
    }

    void setMaxFiltersPerVoice(std::size_t count) { maxFilters_ = count; }
    void setMaxEQsPerVoice(std::size_t count) { maxEQs_ = count; }
    // Resizing keeps the LFOs that still fit, and the loop fills only the empty slots. Going from
    // 2 to 4 leaves LFOs 0 and 1 at their old addresses and creates 2 and 3; going back to 2
    // destroys the last two, so pointers taken from getLFO() for those indices become invalid.
    void setMaxLFOsPerVoice(std::size_t count)
    {
        lfos_.resize(count);
        for (auto& lfo : lfos_)
            if (!lfo)
                lfo = std::make_unique<LFO>();
    }
    void setMaxFlexEGsPerVoice(std::size_t count) { maxFlexEGs_ = count; }
    void setPitchEGEnabledPerVoice(bool enabled) { enable(pitchEG_, enabled); }
    void setFilterEGEnabledPerVoice(bool enabled) { enable(filterEG_, enabled); }
    void setAmplitudeLFOEnabledPerVoice(bool enabled) { enable(ampLFO_, enabled); }
    void setPitchLFOEnabledPerVoice(bool enabled) { enable(pitchLFO_, enabled); }
    void setFilterLFOEnabledPerVoice(bool enabled) { enable(filterLFO_, enabled); }

    // Null while the envelope is disabled, so callers must test the result. The same holds for the
    // other envelope and LFO getters, and the pointer is valid only until the matching setter
    // disables the object.
    ADSREnvelope* getPitchEG() noexcept { return pitchEG_.get(); }
    ADSREnvelope* getFilterEG() noexcept { return filterEG_.get(); }
    LFO* getLFO(std::size_t index) noexcept
    {
        // An index past the configured count gives null instead of reading outside the vector.
        return index < lfos_.size() ? lfos_[index].get() : nullptr;
    }
    LFO* getAmplitudeLFO() noexcept { return ampLFO_.get(); }
    LFO* getPitchLFO() noexcept { return pitchLFO_.get(); }
    LFO* getFilterLFO() noexcept { return filterLFO_.get(); }

  private:
    // Enabling an object that already exists leaves it alone, so applying the same settings twice
    // keeps its state and address. Disabling destroys it, and a later enable starts with a fresh
    // one.
    template <class T> static void enable(std::unique_ptr<T>& object, bool enabled)
    {
        if (!enabled)
            object.reset();
        else if (!object)
            object = std::make_unique<T>();
    }

    int id_;
    EngineResources* resources_;
    const Region* region_{nullptr};
    VoiceTrigger trigger_{};
    // Starting values only. Synth::Impl::resetVoices() overwrites the sample rate and block size
    // right after creating the voices.
    float sampleRate_{48000.0f};
    int samplesPerBlock_{1024};
    std::size_t maxFilters_{0};
    std::size_t maxEQs_{0};
    std::size_t maxFlexEGs_{0};
    std::vector<std::unique_ptr<LFO>> lfos_;
    std::unique_ptr<ADSREnvelope> pitchEG_;
    std::unique_ptr<ADSREnvelope> filterEG_;
    std::unique_ptr<LFO> ampLFO_;
    std::unique_ptr<LFO> pitchLFO_;
    std::unique_ptr<LFO> filterLFO_;
};

// Owns the voices, the polyphony groups and the stealing policy. The voices live behind
// unique_ptr, so a Voice keeps its address for as long as it exists, even though the vector
// holding it may move its elements.
class VoiceManager
{
  public:
    static constexpr int defaultNumVoices{64};

    // Starts with policy 1 so that a policy is set before setStealingAlgorithm() is first called.
    // No voices exist until requireNumVoices() runs.
    VoiceManager() : stealer_(makeStealingPolicy(1)) {}

    // Replaces the whole set instead of adjusting it: existing voices are destroyed first, and
    // with them any pointer held elsewhere. The new ones get ids from 0 to count - 1, equal to
    // their index, and start with default settings that the caller must fill in again. The count
    // must not be negative, because it is cast to an unsigned size.
    void requireNumVoices(int count, EngineResources& resources)
    {
        voices_.clear();
        voices_.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            voices_.push_back(std::make_unique<Voice>(i, resources));
    }
    void reset() noexcept
    {
        for (auto& voice : voices_)
            voice->reset();
        // The groups go as well, so ensurePolyphonyGroup() and setGroupPolyphony() have to be
        // called again after a reset. The voices themselves stay allocated.
        groups_.clear();
    }
    void setStealingAlgorithm(int algorithm) { stealer_ = makeStealingPolicy(algorithm); }
    void ensurePolyphonyGroup(std::uint32_t group) { groups_.ensure(group); }
    void setGroupPolyphony(std::uint32_t group, int limit) { groups_.setPolyphony(group, limit); }
    const PolyphonyGroup* getPolyphonyGroup(std::uint32_t group) const noexcept
    {
        return groups_.find(group);
    }

    std::size_t size() const noexcept { return voices_.size(); }
    // There is no range check, so the index must be below size().
    Voice& operator[](std::size_t index) noexcept { return *voices_[index]; }
    const Voice& operator[](std::size_t index) const noexcept { return *voices_[index]; }
    auto begin() noexcept { return voices_.begin(); }
    auto end() noexcept { return voices_.end(); }
    auto begin() const noexcept { return voices_.begin(); }
    auto end() const noexcept { return voices_.end(); }
    int numActiveVoices() const noexcept { return 0; }

  private:
    std::vector<std::unique_ptr<Voice>> voices_;
    PolyphonyGroups groups_;
    std::unique_ptr<StealingPolicy> stealer_;
};

/// Generators that produce silence (0) for every key until the voice services land.
class SilentSource : public ModGenerator
{
  public:
    // Ignores the key and the number passed with it and overwrites the whole span, so callers
    // never read stale data from the buffer. An empty span is left as it is.
    void generate(const ModKey&, int, std::span<float> buffer) override
    {
        for (auto& value : buffer)
            value = 0.0f;
    }
};

class ControllerSource final : public SilentSource
{
  public:
    // The arguments only match the expected signature. Neither reference is stored, which is also
    // true of the other sources below.
    ControllerSource(EngineResources&, VoiceManager&) {}
    void resetSmoothers() noexcept {}
};

class LFOSource final : public SilentSource
{
  public:
    explicit LFOSource(VoiceManager&) {}
};

class FlexEnvelopeSource final : public SilentSource
{
  public:
    explicit FlexEnvelopeSource(VoiceManager&) {}
};

class ADSREnvelopeSource final : public SilentSource
{
  public:
    explicit ADSREnvelopeSource(VoiceManager&) {}
};

class ChannelAftertouchSource final : public SilentSource
{
  public:
    ChannelAftertouchSource(VoiceManager&, const MidiState&) {}
};

class PolyAftertouchSource final : public SilentSource
{
  public:
    PolyAftertouchSource(VoiceManager&, const MidiState&) {}
};
} // namespace sfz
#endif
