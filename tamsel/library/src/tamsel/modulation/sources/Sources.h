/*
 * The engine's modulation generators, one per family of source keys:
 *
 * - ControllerSource (kinds 1 and 12): a controller's events through the key's curve, quantised
 *   to the key's step and smoothed over the key's smoothing time (milliseconds, one pole); the
 *   per-voice kind reads the voice's own values (velocity, note, gate, random, alternate).
 * - LFOSource (kinds 3 to 6), FlexEnvelopeSource (kind 2), ADSREnvelopeSource (kinds 7 to 9):
 *   the voice's LFOs and envelopes, reached through the voice manager by voice id. When the
 *   matrix starts or releases a voice, they start (and release) the envelope or LFO behind each
 *   of the region's sources, so a voice runs only those its connections use; the amplitude
 *   envelope is the voice's own.
 * - ChannelAftertouchSource (kind 10) and PolyAftertouchSource (kind 11): the aftertouch events
 *   of the channel, or of the voice's note.
 *
 * Event values hold from their frame until the next event. Generators run on the audio thread
 * and allocate nothing; the controller smoothers live in a fixed table filled on first use.
 */
#pragma once

#include "tamsel/dsp/ADSREnvelope.h"
#include "tamsel/dsp/LFO.h"
#include "tamsel/modulation/ModGenerator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sfz
{
class EngineResources;
class VoiceManager;
class MidiState;

class ControllerSource final : public ModGenerator
{
  public:
    /// Smoothers kept at most; keys beyond that are not smoothed.
    static constexpr std::size_t maxSmoothers = 1024;

    ControllerSource(EngineResources& resources, VoiceManager& voiceManager);
    void setSampleRate(double sampleRate) override;
    void generate(const ModKey& sourceKey, int voiceId, std::span<float> buffer) override;
    /// Every smoother jumps to its controller's current value.
    void resetSmoothers() noexcept;

  private:
    struct Smoother
    {
        bool used{false};
        ModKey::Parameters parameters{};
        float value{0.0f};
    };
    Smoother* findSmoother(const ModKey::Parameters& parameters) noexcept;
    float smoothingFactor(const ModKey::Parameters& parameters) const noexcept;
    /// A block of one controller value, shaped (and smoothed when its smoother has settled);
    /// false when the smoother still moves and the block needs its frames one by one.
    bool fillSteady(const ModKey::Parameters& parameters, float value,
                    std::span<float> buffer) noexcept;
    float shape(const ModKey::Parameters& parameters, float value) const noexcept;

    EngineResources& resources_;
    VoiceManager& voiceManager_;
    double sampleRate_{48000.0};
    std::array<Smoother, maxSmoothers> smoothers_{};
};

class LFOSource final : public ModGenerator
{
  public:
    explicit LFOSource(VoiceManager& voiceManager) : voiceManager_(voiceManager) {}
    void setSamplesPerBlock(unsigned count) override;
    void generate(const ModKey& sourceKey, int voiceId, std::span<float> buffer) override;
    /// A block the cache of its kind holds is left there: the next voice to miss that cache,
    /// the only writer of its block, comes in a later voice's part.
    ModBlock generateForVoice(const ModKey& sourceKey, int voiceId,
                              std::span<float> buffer) override;
    void init(const ModKey& sourceKey, int voiceId, unsigned delay) override;

  private:
    /// The first four numbered LFOs, then the amplitude, pitch and filter LFOs.
    static constexpr std::size_t numCaches = 7;
    VoiceManager& voiceManager_;
    /// The last steady block of each kind of LFO, which the same kind of the next voice
    /// copies when it starts the block in the same state.
    std::array<LFOBlockCache, numCaches> caches_{};
};

class FlexEnvelopeSource final : public ModGenerator
{
  public:
    explicit FlexEnvelopeSource(VoiceManager& voiceManager) : voiceManager_(voiceManager) {}
    void generate(const ModKey& sourceKey, int voiceId, std::span<float> buffer) override;
    void init(const ModKey& sourceKey, int voiceId, unsigned delay) override;
    void release(const ModKey& sourceKey, int voiceId, unsigned delay) override;

  private:
    VoiceManager& voiceManager_;
};

class ADSREnvelopeSource final : public ModGenerator
{
  public:
    explicit ADSREnvelopeSource(VoiceManager& voiceManager) : voiceManager_(voiceManager) {}
    void setSamplesPerBlock(unsigned count) override;
    void generate(const ModKey& sourceKey, int voiceId, std::span<float> buffer) override;
    /// A pitch or filter envelope's decay written before the voices render is read where it
    /// was written, not copied into `buffer`.
    ModBlock generateForVoice(const ModKey& sourceKey, int voiceId,
                              std::span<float> buffer) override;
    void init(const ModKey& sourceKey, int voiceId, unsigned delay) override;
    void release(const ModKey& sourceKey, int voiceId, unsigned delay) override;

  private:
    VoiceManager& voiceManager_;
    /// The last moving block of the pitch and of the filter envelopes, which the same envelope
    /// of the next voice copies when it starts the block in the same state.
    ADSRBlockCache pitchCache_;
    ADSRBlockCache filterCache_;
    /// A block of the pitch (0) and of the filter (1) envelopes held at their sustain: the
    /// last level handed out, which the next voice held at the same level reads as it is.
    struct SteadyBlock
    {
        std::vector<float> levels;
        std::size_t frames{0};
        std::uint32_t levelBits{0};
    };
    std::array<SteadyBlock, 2> steady_{};
    /// The block of `frames` values of `level`, for envelope kind `kind` (0 or 1).
    const float* steadyBlock(std::size_t kind, float level, std::size_t frames) noexcept;
};

class ChannelAftertouchSource final : public ModGenerator
{
  public:
    ChannelAftertouchSource(VoiceManager& voiceManager, const MidiState& midiState)
        : voiceManager_(voiceManager), midiState_(midiState)
    {
    }
    void generate(const ModKey& sourceKey, int voiceId, std::span<float> buffer) override;

  private:
    VoiceManager& voiceManager_;
    const MidiState& midiState_;
};

class PolyAftertouchSource final : public ModGenerator
{
  public:
    PolyAftertouchSource(VoiceManager& voiceManager, const MidiState& midiState)
        : voiceManager_(voiceManager), midiState_(midiState)
    {
    }
    void generate(const ModKey& sourceKey, int voiceId, std::span<float> buffer) override;

  private:
    VoiceManager& voiceManager_;
    const MidiState& midiState_;
};
} // namespace sfz
