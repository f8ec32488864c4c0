/*
 * Stand-ins for the voice services that the engine core holds: the voice, the voice manager and
 * the six modulation generators, with exactly the operations the synth calls today (settings,
 * reset, polyphony groups, the per-voice object counts). They hold state but play nothing.
 *
 * This header is replaced, as a whole, by the headers of voice/ and modulation/sources/ once
 * those exist; it refuses to compile beside them so that two definitions of one class can never
 * meet in one program.
 */
#pragma once

#if __has_include("tamsel/voice/Voice.h") || __has_include("tamsel/voice/VoiceManager.h")
#error "voice/ now provides the voice services: include its headers instead of this stand-in"
#endif

#include "tamsel/modulation/ModGenerator.h"
#include "tamsel/resources/EngineResources.h"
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
    Type type{Type::NoteOn};
    std::int32_t number{0};
    float value{0.0f};
};

class Voice
{
  public:
    Voice(int voiceId, EngineResources& resources) : id_(voiceId), resources_(resources) {}

    int getId() const noexcept { return id_; }
    bool isFree() const noexcept { return region_ == nullptr; }
    const Region* getRegion() const noexcept { return region_; }
    const VoiceTrigger& getTriggerEvent() const noexcept { return trigger_; }
    void reset() noexcept { region_ = nullptr; }

    void setSampleRate(float sampleRate) noexcept { sampleRate_ = sampleRate; }
    void setSamplesPerBlock(int samplesPerBlock) noexcept { samplesPerBlock_ = samplesPerBlock; }
    float getSampleRate() const noexcept { return sampleRate_; }
    int getSamplesPerBlock() const noexcept { return samplesPerBlock_; }

    void updatePedalState(int delay, int ccNumber, float value) noexcept
    {
        (void)delay;
        (void)ccNumber;
        (void)value;
    }

    void setMaxFiltersPerVoice(std::size_t count) { maxFilters_ = count; }
    void setMaxEQsPerVoice(std::size_t count) { maxEQs_ = count; }
    void setMaxLFOsPerVoice(std::size_t count) { maxLFOs_ = count; }
    void setMaxFlexEGsPerVoice(std::size_t count) { maxFlexEGs_ = count; }
    void setPitchEGEnabledPerVoice(bool enabled) { pitchEG_ = enabled; }
    void setFilterEGEnabledPerVoice(bool enabled) { filterEG_ = enabled; }
    void setAmplitudeLFOEnabledPerVoice(bool enabled) { amplitudeLFO_ = enabled; }
    void setPitchLFOEnabledPerVoice(bool enabled) { pitchLFO_ = enabled; }
    void setFilterLFOEnabledPerVoice(bool enabled) { filterLFO_ = enabled; }
    std::size_t getMaxFiltersPerVoice() const noexcept { return maxFilters_; }
    std::size_t getMaxLFOsPerVoice() const noexcept { return maxLFOs_; }
    bool pitchEGEnabled() const noexcept { return pitchEG_; }

  private:
    int id_;
    EngineResources& resources_;
    const Region* region_{nullptr};
    VoiceTrigger trigger_{};
    float sampleRate_{48000.0f};
    int samplesPerBlock_{1024};
    std::size_t maxFilters_{0};
    std::size_t maxEQs_{0};
    std::size_t maxLFOs_{0};
    std::size_t maxFlexEGs_{0};
    bool pitchEG_{false};
    bool filterEG_{false};
    bool amplitudeLFO_{false};
    bool pitchLFO_{false};
    bool filterLFO_{false};
};

class VoiceManager
{
  public:
    static constexpr int defaultNumVoices{64};

    VoiceManager() : stealer_(makeStealingPolicy(1)) {}

    void reset() noexcept
    {
        for (auto& voice : voices_)
            voice->reset();
        groups_.clear();
    }
    void requireNumVoices(int numVoices, EngineResources& resources)
    {
        voices_.clear();
        voices_.reserve(static_cast<std::size_t>(numVoices));
        for (int i = 0; i < numVoices; ++i)
            voices_.push_back(std::make_unique<Voice>(i, resources));
    }
    void setStealingAlgorithm(int algorithm)
    {
        algorithm_ = algorithm;
        stealer_ = makeStealingPolicy(algorithm);
    }
    int getStealingAlgorithm() const noexcept { return algorithm_; }
    void ensurePolyphonyGroup(std::uint32_t group) { groups_.ensure(group); }
    void setGroupPolyphony(std::uint32_t group, int limit) { groups_.setPolyphony(group, limit); }
    const PolyphonyGroup* getPolyphonyGroup(std::uint32_t group) const noexcept
    {
        return groups_.find(group);
    }
    std::size_t getNumPolyphonyGroups() const noexcept { return groups_.size(); }
    int getNumActiveVoices() const noexcept { return 0; }

    std::size_t size() const noexcept { return voices_.size(); }
    Voice& operator[](std::size_t index) noexcept { return *voices_[index]; }
    const Voice& operator[](std::size_t index) const noexcept { return *voices_[index]; }

    template <class F> void forEachVoice(F&& f)
    {
        for (auto& voice : voices_)
            f(*voice);
    }

  private:
    std::vector<std::unique_ptr<Voice>> voices_;
    PolyphonyGroups groups_;
    std::unique_ptr<StealingPolicy> stealer_;
    int algorithm_{1};
};

/// Generators that produce silence (0) for every key until the voice services land.
class SilentSource : public ModGenerator
{
  public:
    void generate(const ModKey&, int, std::span<float> buffer) override
    {
        for (auto& value : buffer)
            value = 0.0f;
    }
};

class ControllerSource final : public SilentSource
{
  public:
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
    ChannelAftertouchSource(VoiceManager&, MidiState&) {}
};

class PolyAftertouchSource final : public SilentSource
{
  public:
    PolyAftertouchSource(VoiceManager&, MidiState&) {}
};
} // namespace sfz
