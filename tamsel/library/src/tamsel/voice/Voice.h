/*
 * Voice: one playing note of a region.
 *
 * A voice starts from a layer (its region) and the event that triggered it. It reads its sample
 * from the file pool (the preloaded head, then the streamed rest once it is ready), or runs a
 * built-in generator (`*sine`, `*saw`, `*square`, `*triangle`, `*noise`, `*silence`). Per block it
 * computes the playback speed from the pitch (key tracking, transpose, tune, velocity, bend,
 * tuning, the modulation matrix's pitch target), interpolates the source (nearest, linear or a
 * windowed sinc of 8 to 72 points by sample quality), follows the loop mode, filters and
 * equalises, applies gain, velocity, crossfades, pan, width and position, and finally the
 * amplitude envelope (through the matrix's master-amplitude target when it is connected, or
 * directly otherwise).
 *
 * Every envelope and LFO a region can use lives in the voice; the modulation sources reach them
 * through the voice manager. Objects are built by the per-voice setters (never while rendering);
 * the render and every event operation run on the audio thread and allocate nothing: temporary
 * buffers are borrowed from the engine's buffer pool, and a refused loan gives a silent block.
 *
 * A voice whose sound has ended (envelope finished, sample played out, start refused) waits to be
 * cleaned up: the render resets it at the end of the block.
 */
#pragma once

#include "tamsel/dsp/ADSREnvelope.h"
#include "tamsel/dsp/Filter.h"
#include "tamsel/dsp/FlexEnvelope.h"
#include "tamsel/dsp/LFO.h"
#include "tamsel/dsp/Wavetables.h"
#include "tamsel/buffers/AudioSpan.h"
#include "tamsel/files/FilePool.h"
#include "tamsel/modulation/ModKey.h"
#include "tamsel/voice/VoiceLanes.h"
#include "tamsel/voice/VoiceSend.h"
#include "tamsel/voice/VoiceTrigger.h"
#include "tamsel/voice/VoiceView.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace sfz
{
class EngineResources;
class Layer;
struct Region;
struct EGDescription;
struct LFODescription;

class Voice final : public VoiceView
{
  public:
    enum class State : std::uint8_t
    {
        Idle,
        Playing,
        CleanMeUp,
    };

    /// Told when a voice starts playing and when it returns to idle.
    class StateListener
    {
      public:
        virtual ~StateListener() = default;
        virtual void onVoiceStarted(Voice& voice) noexcept = 0;
        virtual void onVoiceIdle(Voice& voice) noexcept = 0;
    };

    /// Release time of a fast release (a voice turned off by a polyphony limit or `off_mode`
    /// fast).
    static constexpr float fastReleaseTime = 0.006f;
    /// Upper bound of the interpolation points (the largest windowed sinc).
    static constexpr int maxInterpolationPoints = 72;

    Voice(int voiceId, EngineResources& resources);
    ~Voice() override;
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    void setStateListener(StateListener* listener) noexcept { listener_ = listener; }

    // Settings (not on the audio thread while a render runs).
    void setSampleRate(float sampleRate) noexcept;
    void setSamplesPerBlock(int samplesPerBlock);
    float getSampleRate() const noexcept { return sampleRate_; }
    int getSamplesPerBlock() const noexcept { return samplesPerBlock_; }
    void setMaxFiltersPerVoice(std::size_t count);
    void setMaxEQsPerVoice(std::size_t count);
    void setMaxLFOsPerVoice(std::size_t count);
    void setMaxFlexEGsPerVoice(std::size_t count);
    void setPitchEGEnabledPerVoice(bool enabled);
    void setFilterEGEnabledPerVoice(bool enabled);
    void setAmplitudeLFOEnabledPerVoice(bool enabled);
    void setPitchLFOEnabledPerVoice(bool enabled);
    void setFilterLFOEnabledPerVoice(bool enabled);

    // Events (audio thread).
    /// Starts on the layer's region; false when the region is disabled or its sample cannot be
    /// had (the voice then waits to be cleaned up).
    bool startVoice(Layer& layer, int delay, const VoiceTrigger& trigger) noexcept;
    /// Back to idle at once, out of its sister ring.
    void reset() noexcept;
    /// Chokes the voice when its region's `off_by` is the group of `region`; true when it did.
    bool turnOffIfOffBy(const Region& region, int delay, int number) noexcept;
    void noteOffReceived(int delay, int noteNumber, float velocity) noexcept;
    void updatePedalState(int delay, int ccNumber, float ccValue) noexcept;
    /// Releases now at `delay` with the region's own release.
    void release(int delay) noexcept;
    /// Releases at `delay` over `seconds` (fast release, `off_time`).
    void releaseWithTime(int delay, float seconds) noexcept;
    /// Turned off by a polyphony limit: a fast release at `delay`.
    void turnOff(int delay) noexcept { releaseWithTime(delay, fastReleaseTime); }

    /// When the amplitude envelope decays through the next `frames` (a playing voice without a
    /// flexible amplitude envelope), the buffer its next block goes into, which the caller
    /// fills with ADSREnvelope::renderDecays before the voice renders; otherwise null. The next
    /// render then takes that block as its envelope.
    float* prepareDecayingAmplitudeEnvelope(std::size_t frames) noexcept;
    /// Whether the voice's prepared amplitude envelope block may serve other voices, or be
    /// another voice's: a voice under a volume modulation writes its gains over its own block.
    bool sharesAmplitudeEnvelopes() const noexcept { return targets_.volume < 0; }
    /// After the voice manager wrote `other`'s prepared block (both voices' envelopes in the
    /// same state to the bit, each prepared for the same frames): this voice's envelope moves
    /// on as `other`'s did, and its next render reads `other`'s block, which stays as it is
    /// until the render cycle ends, in place of a copy of its own.
    void takeAmplitudeEnvelopeOf(const Voice& other) noexcept;
    /// Whether an envelope of the voice may decay through its next block: false only when, at
    /// the end of its last block, neither its amplitude envelope nor a pitch or filter envelope
    /// was in a decay or a release, and no event has started or released one since. When false,
    /// prepareDecayingAmplitudeEnvelope and decayingModulationEnvelopes would find nothing, so
    /// the passes before the voice walk go past the voice on its first cache line alone.
    bool envelopesMayDecay() const noexcept { return envelopesMayDecay_; }
    /// The voice's pitch and filter envelopes (in that order, those its region has) that decay
    /// through the next `frames` of a playing voice, each with the buffer for its next block,
    /// which ADSREnvelope::prepareDecays fills for the envelope's next getBlock; returns how
    /// many. Drops the blocks prepared for an earlier one. `kinds[i]` is 0 for the pitch
    /// envelope, 1 for the filter envelope.
    std::size_t decayingModulationEnvelopes(std::size_t frames, ADSREnvelope* envelopes[2],
                                            float* outputs[2], int kinds[2]) noexcept;
    /// Overwrites the span (two channels) with the voice's next frames.
    void renderBlock(const AudioSpan<float>& buffer) noexcept;
    /// Adds the voice's next frames, times each send's gain, into every send's pair (each of at
    /// least the span's frames). `scratch` (two channels) is working room, left undefined.
    /// Adds the same values as rendering into a span and adding that, without the extra pass.
    void renderBlock(const AudioSpan<float>& scratch, std::span<const VoiceSend> sends) noexcept;
    /// The same, but a mono voice with one biquad filter, no equaliser, at most
    /// VoiceLanes::maxSends sends and a gain and pan that the lanes run (the envelope as master
    /// amplitude, steady amplitude and pan controllers) renders its source into the lanes and
    /// joins them, which finish its block; true then (the lanes also reset the voice when it
    /// waits to be cleaned up). Any other voice finishes the lanes before it renders. Every
    /// voice of a block's walk gets the same `scratch`: the first voice of the lanes keeps its
    /// source there.
    bool renderBlock(const AudioSpan<float>& scratch, std::span<const VoiceSend> sends,
                     VoiceLanes& lanes) noexcept;

    // State.
    int getId() const noexcept { return id_; }
    State getState() const noexcept { return state_; }
    bool isFree() const noexcept override { return state_ == State::Idle; }
    bool toBeCleanedUp() const noexcept { return state_ == State::CleanMeUp; }
    bool isPlaying() const noexcept { return state_ == State::Playing; }
    bool releasedOrDying() const noexcept override;
    std::int64_t startTime() const noexcept override { return startTime_; }
    float averageEnvelope() const noexcept override { return averageEnvelope_; }
    /// The lanes set the average of a block whose envelope they read.
    void setAverageEnvelope(float average) noexcept { averageEnvelope_ = average; }
    /// The voice's note was released (note off seen, whether or not a pedal holds it).
    bool isNoteReleased() const noexcept { return noteReleased_; }
    /// The amplitude envelope is releasing (or will release within the next block).
    bool isReleased() const noexcept { return released_; }
    bool offedOrFastReleased() const noexcept { return turnedOff_; }
    const VoiceTrigger& getTriggerEvent() const noexcept { return trigger_; }
    const Region* getRegion() const noexcept { return region_; }
    /// The id of the region the voice plays.
    int getRegionId() const noexcept { return regionId_; }
    /// The output the voice's region plays into.
    unsigned getOutput() const noexcept { return output_; }
    /// The gain of the voice's send to bus `bus` of its output.
    float getSendGain(std::size_t bus) const noexcept;
    Layer* getLayer() const noexcept { return layer_; }
    int getRemainingDelay() const noexcept { return initialDelay_; }
    int getSourcePosition() const noexcept;
    bool sustainHeld() const noexcept { return sustainHeld_; }
    bool sostenutoHeld() const noexcept { return sostenutoState_ == Sostenuto::Holding; }

    // Sister ring.
    Voice* getNextSister() const noexcept { return nextSister_; }
    Voice* getPreviousSister() const noexcept { return previousSister_; }
    void setNextSister(Voice* voice) noexcept { nextSister_ = voice; }
    void setPreviousSister(Voice* voice) noexcept { previousSister_ = voice; }
    bool isInSisterRing() const noexcept { return nextSister_ != this; }

    // Modulation sources of the voice (the generators fill the matrix's buffers from them).
    /// The amplitude envelope of the current block (rendered before the matrix asks).
    std::span<const float> amplitudeEnvelopeBlock() const noexcept;
    /// The amplitude envelope's block, or none when the envelope holds its level over the
    /// block (ampEnvelopeLevel_ at every frame; the block is then not written).
    const float* heldEnvelopeOrBlock() const noexcept;
    ADSREnvelope& getAmplitudeEG() noexcept { return ampEG_; }
    ADSREnvelope* getPitchEG() noexcept { return modulationEnvelope(0); }
    ADSREnvelope* getFilterEG() noexcept { return modulationEnvelope(1); }
    FlexEnvelope* getFlexEG(std::size_t index) noexcept;
    /// The flexible envelope that serves as amplitude envelope, or null.
    const FlexEnvelope* getFlexAmplitudeEG() const noexcept { return flexAmpEG_; }
    LFO* getLFO(std::size_t index) noexcept;
    LFO* getAmplitudeLFO() noexcept { return ampLFO_.get(); }
    LFO* getPitchLFO() noexcept { return pitchLFO_.get(); }
    LFO* getFilterLFO() noexcept { return filterLFO_.get(); }
    /// Starts the envelope or LFO behind a modulation source of kind `kind` (the pitch or
    /// filter envelope, flexible envelope `index`, LFO `index`, the amplitude, pitch or filter
    /// LFO) at `delay`, as the region describes it. The generators call this when the matrix
    /// starts a voice, so only what the region's connections use runs; the amplitude envelope
    /// (and a flexible one standing in for it) the voice starts itself. Audio thread.
    void startModulator(ModId kind, std::size_t index, int delay) noexcept;
    /// Releases the pitch, filter or flexible envelope behind a source at `delay` (called by
    /// the generators when the matrix releases the voice).
    void releaseModulator(ModId kind, std::size_t index, int delay) noexcept;
    /// Per-voice controller values (velocity, note, gate, random, alternate, key deltas).
    float getExtendedCCValue(int ccNumber) const noexcept;
    /// The voice's note number for note-keyed sources (its trigger number).
    int getNoteNumber() const noexcept { return trigger_.number; }
    EngineResources& getResources() noexcept { return resources_; }

  private:
    enum class Sostenuto : std::uint8_t
    {
        None,
        Holding,
        NotHolding,
    };
    enum class Generator : std::uint8_t
    {
        None, ///< a sample file
        Silence,
        Noise,
        Wave,
    };
    struct ModTargets
    {
        int masterAmplitude{-1};
        int amplitude{-1};
        int volume{-1};
        int pan{-1};
        int width{-1};
        int position{-1};
        int pitch{-1};
    };
    struct FilterTargets
    {
        int cutoff{-1};
        int resonance{-1};
        int gain{-1};
    };
    /// A filter's parameters before modulation (its region's resonance and gain, taken when the
    /// voice starts, so that a block reads the voice's line in place of the region's) and the
    /// matrix's targets of its parameters.
    struct FilterSettings
    {
        float baseCutoff{0.0f};
        float baseResonance{0.0f};
        float baseGain{0.0f};
        FilterTargets targets{};
    };
    /// The pitch or filter envelope, on a cache line of its own (its running state fills it),
    /// and the block that the voice manager writes ahead for it.
    struct ModulationEnvelope
    {
        alignas(64) ADSREnvelope envelope;
        std::vector<float> block;
    };

    /// Playback speed of a block: one value for every frame, or a value per frame.
    struct Speeds
    {
        std::span<const float> perFrame; ///< empty when constant
        float constant{0.0f};
        bool isConstant() const noexcept { return perFrame.empty(); }
        float at(std::size_t frame) const noexcept
        {
            return perFrame.empty() ? constant : perFrame[frame];
        }
    };

    enum class Rendered : std::uint8_t
    {
        Nothing, ///< the voice has nothing to render this block (nothing written)
        Written, ///< into `out`, or added into the sends
        Joined,  ///< the lanes finish the block
    };

    void setCleanUp() noexcept;
    /// envelopesMayDecay() from the envelopes' states, at the end of a block.
    void updateEnvelopesMayDecay() noexcept;
    /// The pitch (0) or filter (1) envelope when the voices have one, else null.
    ADSREnvelope* modulationEnvelope(std::size_t kind) noexcept
    {
        return modulationEnvelopeEnabled_[kind] ? &modulationEnvelopes_[kind].envelope : nullptr;
    }
    void enableModulationEnvelope(std::size_t kind, bool enabled) noexcept;
    /// Filter `index`'s settings (the first is kept in the voice, beside what a block reads).
    FilterSettings& filterSettings(std::size_t index) noexcept
    {
        return index == 0 ? firstFilterSettings_ : moreFilterSettings_[index - 1];
    }
    /// The render behind the renderBlock forms: writes `out`, or with sends adds into them, or
    /// with lanes may join them.
    Rendered render(const AudioSpan<float>& out, std::span<const VoiceSend> sends,
                    VoiceLanes* lanes) noexcept;
    /// Whether the voice's block can finish in the lanes: one biquad filter on a mono source,
    /// the amplitude envelope as master amplitude, steady amplitude and pan controllers.
    bool fitsLanes(const VoiceLanes& lanes, std::size_t frames, std::size_t numSends) noexcept;
    /// Joins the lanes with the source block in `input`, their next input (fitsLanes was
    /// true); `work` is a block of working room.
    void joinLanes(VoiceLanes& lanes, float* input, std::span<const VoiceSend> sends,
                   std::span<float> work) noexcept;
    /// Starts the amplitude envelope, then the matrix's sources of the region.
    void startEnvelopes(int delay) noexcept;
    ADSRParameters envelopeParameters(const EGDescription& eg) const noexcept;
    void startFlexEnvelope(std::size_t index, int delay) noexcept;
    void startLFO(LFO& lfo, const LFODescription& description, int delay) noexcept;
    /// Sets up the oscillators of a wave generator from the region: the main one on `wave`
    /// and, by `oscillator_mode`, detuned copies (unison), a ring modulator or a frequency
    /// modulator.
    void startOscillators(const Region& region, const WavetableMulti* wave) noexcept;
    float computeBasePitchRatio() const noexcept;
    float computeBaseGain() const noexcept;
    float crossfadeControllerGain() const noexcept;
    void setupSampleWindow() noexcept;
    void lookUpTargets() noexcept;
    /// Writes the source's frames into the first channel (mono) or both (stereo).
    void renderSource(const AudioSpan<float>& out, Speeds speeds) noexcept;
    template <int kind, int channels, int fixedPoints, bool constantSpeed>
    std::size_t renderPlainRun(const AudioSpan<float>& out, Speeds speeds, std::size_t first,
                               double safeEnd, const float* const sources[2]) noexcept;
    /// Writes the generator's frames into the first channel.
    void renderGenerator(const AudioSpan<float>& out, Speeds speeds) noexcept;
    void applyFiltersAndEqs(const AudioSpan<float>& out) noexcept;
    /// Gain, envelope, pan, width and position; the result overwrites `out` or, with sends,
    /// is added into them.
    void applyGainAndPan(const AudioSpan<float>& out, std::span<float> scratch,
                         std::span<const VoiceSend> sends) noexcept;
    /// averageEnvelope_ of the block's amplitude envelope.
    void updateAverageEnvelope(std::size_t frames) noexcept;
    /// The pan law at `position` (-1..1), worked out again only when the position changes.
    void panLaw(float position, float& left, float& right) noexcept;
    /// The gains of a block under a volume modulation: base × envelope × the volume's gain,
    /// times the amplitude controllers (steady: their first frame). The envelope is the block
    /// `envelope`, or with none the level `heldLevel` at every frame (a held envelope, whose
    /// block need not be written). `gain` may be `envelope` or `work` (room for the volume's
    /// levels).
    /// With `shared`, a held level's gains that equal those of a voice waiting in
    /// `shared->lanes` are not written: `shared->gains` is that voice's block (null when the
    /// gains were written), `shared->key` what names these gains (a zero stamp: nothing).
    struct SharedVolumeGains
    {
        const VoiceLanes* lanes{nullptr};
        const float* gains{nullptr};
        VoiceLanes::GainsKey key{};
    };
    void writeVolumeGains(std::span<float> gain, std::span<float> work, const float* envelope,
                          float heldLevel, float base, const float* volume, const float* amplitude,
                          bool steadyAmplitude, SharedVolumeGains* shared = nullptr) noexcept;
    void renderAmplitudeEnvelope(std::size_t frames) noexcept;
    bool amplitudeEnvelopeFinished() const noexcept;
    float bendCents(std::size_t frame) const noexcept;
    /// The region's bend in cents for a bend value -1..1, in whole `bend_step`s.
    float steppedBendCents(float bend) const noexcept;

    // The members are in the order the block reads them: first what the passes before the
    // voice walk read for every voice (its state, its amplitude envelope and the pitch and
    // filter envelopes), then what the walk reads (playback, gains, filters), then what only
    // events, settings and generators read. The voice and its envelopes start on cache lines:
    // a block reads one line of each envelope, beside the voice's own.
    int id_;
    State state_{State::Idle};
    /// The next render's envelope block was written by the voice manager.
    bool ampEnvelopePrepared_{false};
    bool ampEnvelopeSteady_{false};
    mutable bool ampEnvelopeWritten_ : 1 {true};
    bool envelopesMayDecay_ : 1 {true};
    EngineResources& resources_;
    const Region* region_{nullptr};
    FlexEnvelope* flexAmpEG_{nullptr};
    /// The current block of the amplitude envelope. A block held at one level (a sustain or a
    /// hold) is written out only when something asks for it. A voice in the lanes under a
    /// volume modulation writes its gains over it once its part of the block is done.
    mutable std::vector<float> ampEnvelope_;
    alignas(64) ADSREnvelope ampEG_;
    /// Where the current block's levels are: ampEnvelope_, or the block of a voice whose
    /// envelope was in the same state (takeAmplitudeEnvelopeOf).
    mutable const float* ampEnvelopeBlock_{nullptr};
    std::size_t ampEnvelopeFrames_{0};
    float ampEnvelopeLevel_{0.0f};
    /// Whether the voices have a pitch and a filter envelope (the instrument's regions use one).
    std::array<bool, 2> modulationEnvelopeEnabled_{};
    /// Whether the region the voice plays has a pitch and a filter envelope (set at its start).
    std::array<bool, 2> modulationEnvelopeUsed_{};
    FileDataHandle fileData_;
    /// The pitch and the filter envelope.
    std::array<ModulationEnvelope, 2> modulationEnvelopes_;
    ModTargets targets_{};

    // Playback.
    Generator generator_{Generator::None};
    bool looping_{false};     ///< the loop is active now
    bool sustainLoop_{false}; ///< the loop ends with the release
    bool countedLoops_{false};
    bool noteReleased_{false}; ///< its note was released (the pedals may hold it)
    bool released_{false};     ///< the voice is in its release
    std::uint16_t output_{0};  ///< the region's output, taken when the voice starts
    float sampleRate_{48000.0f};
    int quality_{1};
    int numChannels_{1};
    std::uint32_t loopsLeft_{0};
    std::uint32_t playsLeft_{0};
    double position_{0.0}; ///< in source frames
    std::int64_t sampleEnd_{0};
    std::int64_t loopStart_{0};
    std::int64_t loopEnd_{0};
    /// The region's send to its output's first bus, taken when the voice starts (the walk
    /// reads it for every block, beside the playback's state).
    float mainSendGain_{1.0f};
    float basePitchRatio_{1.0f};
    float bendSmoothed_{0.0f};     ///< cents, the bend after `bend_smooth`
    float bendSmoothFactor_{1.0f}; ///< share of the distance to the bend covered per frame
    // The region's bend range, taken when the voice starts.
    float bendUp_{200.0f};    ///< cents at the highest bend
    float bendDown_{-200.0f}; ///< cents at the lowest bend
    float bendStep_{1.0f};    ///< the bend moves in steps of this many cents
    float baseGain_{1.0f};
    float baseVolumeDb_{0.0f};
    float baseVolumeGain_{1.0f}; ///< the gain of baseVolumeDb_
    float panInput_{0.0f};       ///< the pan position the gains below were worked out for
    float panLeft_{1.0f};
    float panRight_{1.0f};
    float averageEnvelope_{0.0f};
    /// averageOfSteadyBlock() of the last steady level and block length asked for.
    std::uint32_t steadyAverageKey_{0};
    float steadyAverage_{0.0f};
    float basePan_{0.0f}; ///< the region's pan, taken when the voice starts
    std::uint32_t steadyAverageFrames_{0};

    // Filters, and the LFOs the modulation sources read.
    std::uint32_t numActiveFilters_{0};
    std::uint32_t numActiveEqs_{0};
    std::vector<Filter> filters_;
    FilterSettings firstFilterSettings_{};
    int samplesPerBlock_{1024};
    /// Frames of silence before the voice plays (the playback reads it every block).
    int initialDelay_{0};
    std::int64_t startTime_{0};
    float noteRandom_{0.0f};
    float bipolarRandom_{0.0f};
    VoiceTrigger trigger_{};
    int regionId_{0}; ///< the region's id, taken when the voice starts
    std::vector<std::unique_ptr<LFO>> lfos_;
    std::unique_ptr<LFO> ampLFO_;
    std::unique_ptr<LFO> pitchLFO_;
    std::unique_ptr<LFO> filterLFO_;

    // What events, settings and generators read.
    std::vector<std::unique_ptr<FlexEnvelope>> flexEGs_;
    std::vector<FilterEq> eqs_;
    std::vector<FilterTargets> eqTargets_;
    std::vector<float> eqBaseFrequency_;
    std::vector<float> eqBaseGain_;
    StateListener* listener_{nullptr};
    Layer* layer_{nullptr};
    Voice* nextSister_{this};
    Voice* previousSister_{this};
    /// Filter settings past the first (a region with more than one filter).
    std::vector<FilterSettings> moreFilterSettings_;
    float alternate_{0.0f};
    int keyDelta_{0};
    bool turnedOff_{false}; ///< released by a choke or a polyphony limit
    bool chokedByOffBy_{false};
    bool sustainHeld_{false};
    Sostenuto sostenutoState_{Sostenuto::None};
    float sourceRateRatio_{1.0f}; ///< the sample's rate over the engine's (taken at the start)
    WavetableOscillator oscillator_;
    static constexpr int maxOscillators = 9;
    /// Unison copies (mode 0) or the ring modulator (mode 1, the first of them).
    std::array<WavetableOscillator, maxOscillators - 1> extraOscillators_;
    std::array<float, maxOscillators> oscillatorRatios_{}; ///< frequency ratio of each
    int numOscillators_{1};
    int oscillatorMode_{0};
    float oscillatorModDepth_{0.0f}; ///< 0..1
    std::uint32_t noiseState_{1};
};
} // namespace sfz
