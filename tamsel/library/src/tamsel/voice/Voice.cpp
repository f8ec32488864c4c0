/*
 * Plays one region's sample or generated wave from start to clean-up. startVoice takes over
 * settings from the region and the controllers in an order that later steps rely on: source,
 * random values, pitch and gain, filters, envelopes, modulation targets. Each render call then
 * settles the amplitude envelope and the playback speed, fills the source, and either filters,
 * amplifies and pans it into the sends or leaves that to shared lanes. Note-offs, pedals and
 * choking act through the envelopes' release; when the amplitude envelope ends, render marks the
 * voice for clean-up, and reset makes it idle.
 */
#include "tamsel/voice/Voice.h"

#include "tamsel/EngineResources.h"
#include "tamsel/buffers/BufferPool.h"
#include "tamsel/buffers/SIMDHelpers.h"
#include "tamsel/concurrency/CpuFeatures.h"
#include "tamsel/dsp/BeatClock.h"
#include "tamsel/dsp/Cents.h"
#include "tamsel/dsp/DecibelGains.h"
#include "tamsel/dsp/Exp2Block.h"
#include "tamsel/dsp/Tuning.h"
#include "tamsel/layer/Layer.h"
#include "tamsel/midi/Curve.h"
#include "tamsel/midi/MidiState.h"
#include "tamsel/modulation/ModMatrix.h"
#include "tamsel/region/Region.h"
#include "tamsel/voice/VoiceLanes.h"

#include <algorithm>
#include <bit>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace sfz
{
namespace
{
/// Random values of voice starts (delays, offsets, pitch, gain and filter randomness): one
/// 32-bit linear congruential generator for the process, stepped atomically.
std::atomic<std::uint32_t> voiceRandomState{0};

// Returns a value in [0, 1): the top 24 bits of the new state, as many as a float holds exactly,
// times 2^-24. From state 0 the next state is 1013904223, which gives about 0.236. A failed
// exchange reloads the state, so voices starting at once on different threads take different steps
// of the sequence.
float nextVoiceRandom() noexcept
{
    std::uint32_t state = voiceRandomState.load(std::memory_order_relaxed);
    std::uint32_t next;
    do
        next = state * 1664525u + 1013904223u;
    while (!voiceRandomState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return static_cast<float>(next >> 8) * (1.0f / 16777216.0f);
}

float dbToGain(float db) noexcept
{
    return std::pow(10.0f, 0.05f * db);
}

/// Sum over the map's controllers of modifier × the controller's value through its curve.
float ccCurveSum(const CCMap<ModifierCurvePair>& map, const MidiState& midi,
                 const CurveSet& curves) noexcept
{
    float sum = 0.0f;
    for (const auto& [cc, pair] : map)
        sum += pair.modifier * curves.getCurve(pair.curve).evalNormalized(midi.controllerValue(cc));
    return sum;
}

// Like ccCurveSum without the curves, but summed in double, so that large sample offsets keep
// whole frames that a float would round above 2^24.
template <class T> double ccLinearSum(const CCMap<T>& map, const MidiState& midi) noexcept
{
    double sum = 0.0;
    for (const auto& [cc, value] : map)
        sum += static_cast<double>(value) * static_cast<double>(midi.controllerValue(cc));
    return sum;
}

/// Crossfade-in gain of `value` over `range`: 0 at or below low, 1 at or above high.
float crossfadeIn(float value, Range<float> range, XfadeCurve curve) noexcept
{
    float t;
    // The upper bound is tested first, so a range with equal bounds is a step that already gives 1
    // at the bound, and the division below never sees a zero width. A quarter of the way in, the
    // Power curve gives sqrt(0.25) = 0.5.
    if (value >= range.high)
        t = 1.0f;
    else if (value <= range.low)
        t = 0.0f;
    else
        t = (value - range.low) / (range.high - range.low);
    return curve == XfadeCurve::Power ? std::sqrt(t) : t;
}

/// Crossfade-out gain: 1 at or below low, 0 at or above high.
float crossfadeOut(float value, Range<float> range, XfadeCurve curve) noexcept
{
    float t;
    // Tested from the low side, so a range with equal bounds still gives 1 at its bound. Halfway,
    // both fades are about 0.707 under the Power curve, and their squares add up to 1.
    if (value <= range.low)
        t = 1.0f;
    else if (value >= range.high)
        t = 0.0f;
    else
        t = (range.high - value) / (range.high - range.low);
    return curve == XfadeCurve::Power ? std::sqrt(t) : t;
}

Range<float> toFloat(Range<std::uint8_t> range) noexcept
{
    return {static_cast<float>(range.low), static_cast<float>(range.high)};
}

/// Points of the interpolation for a sample quality: 1 nearest, 2 linear, else a sinc size.
int pointsForQuality(int quality) noexcept
{
    switch (std::clamp(quality, 0, 10))
    {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 8;
    case 3:
        return 12;
    case 4:
        return 16;
    case 5:
        return 24;
    case 6:
        return 36;
    case 7:
        return 48;
    case 8:
        return 60;
    default:
        return 72;
    }
}

// A region with a play count also ignores note-offs, whatever its loop mode; setupSampleWindow
// forces the same mode for it.
bool isOneShot(const Region& region) noexcept
{
    return region.loop_mode == LoopBehaviour::OneShot || region.count.has_value();
}
} // namespace

Voice::Voice(int voiceId, EngineResources& resources) : id_(voiceId), resources_(resources)
{
    setSamplesPerBlock(samplesPerBlock_);
}

Voice::~Voice() = default;

void Voice::setSampleRate(float sampleRate) noexcept
{
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate))
        return;
    // Stored as well as passed on, because the parts made later by the setMax and enable methods
    // take their rate from here.
    sampleRate_ = sampleRate;
    ampEG_.setSampleRate(sampleRate);
    for (auto& modulation : modulationEnvelopes_)
        modulation.envelope.setSampleRate(sampleRate);
    for (auto& eg : flexEGs_)
        eg->setSampleRate(sampleRate);
    for (auto& lfo : lfos_)
        lfo->setSampleRate(sampleRate);
    for (LFO* lfo : {ampLFO_.get(), pitchLFO_.get(), filterLFO_.get()})
        if (lfo)
            lfo->setSampleRate(sampleRate);
    for (auto& filter : filters_)
        filter.setSampleRate(sampleRate);
    for (auto& eq : eqs_)
        eq.setSampleRate(sampleRate);
    oscillator_.setSampleRate(sampleRate);
}

// Allocates, so it belongs outside the audio thread. assign may move the storage, so
// ampEnvelopeBlock_ is pointed at it again and prepared modulation blocks are dropped. With 0
// frames and ampEnvelopeWritten_ set, amplitudeEnvelopeBlock returns an empty block until the next
// render.
void Voice::setSamplesPerBlock(int samplesPerBlock)
{
    samplesPerBlock_ = std::max(samplesPerBlock, 1);
    ampEnvelope_.assign(static_cast<std::size_t>(samplesPerBlock_), 0.0f);
    ampEnvelopeBlock_ = ampEnvelope_.data();
    for (auto& modulation : modulationEnvelopes_)
    {
        modulation.block.assign(static_cast<std::size_t>(samplesPerBlock_), 0.0f);
        modulation.envelope.dropPreparedBlock();
    }
    ampEnvelopeFrames_ = 0;
    ampEnvelopeSteady_ = false;
    ampEnvelopeWritten_ = true;
}

void Voice::setMaxFiltersPerVoice(std::size_t count)
{
    filters_.resize(count, Filter(2));
    moreFilterSettings_.resize(count > 0 ? count - 1 : 0);
    for (auto& filter : filters_)
        filter.setSampleRate(sampleRate_);
    // A smaller limit must not leave a sounding voice indexing filters that are gone.
    numActiveFilters_ = static_cast<std::uint32_t>(std::min<std::size_t>(numActiveFilters_, count));
}

void Voice::setMaxEQsPerVoice(std::size_t count)
{
    eqs_.resize(count, FilterEq(2));
    eqTargets_.resize(count);
    eqBaseFrequency_.resize(count);
    eqBaseGain_.resize(count);
    for (auto& eq : eqs_)
        eq.setSampleRate(sampleRate_);
    numActiveEqs_ = static_cast<std::uint32_t>(std::min<std::size_t>(numActiveEqs_, count));
}

void Voice::setMaxLFOsPerVoice(std::size_t count)
{
    const std::size_t old = lfos_.size();
    lfos_.resize(count);
    for (std::size_t i = old; i < count; ++i)
    {
        lfos_[i] = std::make_unique<LFO>();
        lfos_[i]->setSampleRate(sampleRate_);
    }
}

void Voice::setMaxFlexEGsPerVoice(std::size_t count)
{
    const std::size_t old = flexEGs_.size();
    flexEGs_.resize(count);
    for (std::size_t i = old; i < count; ++i)
    {
        flexEGs_[i] = std::make_unique<FlexEnvelope>();
        flexEGs_[i]->setSampleRate(sampleRate_);
    }
    // flexAmpEG_ is a plain pointer to an envelope owned by flexEGs_, so it is dropped when a
    // smaller count has destroyed that envelope; the voice then follows ampEG_.
    if (flexAmpEG_ != nullptr)
    {
        const bool kept = std::any_of(flexEGs_.begin(), flexEGs_.end(),
                                      [this](const auto& eg) { return eg.get() == flexAmpEG_; });
        if (!kept)
            flexAmpEG_ = nullptr;
    }
}

namespace
{
template <class T> void enableObject(std::unique_ptr<T>& object, bool enabled, float sampleRate)
{
    if (enabled && !object)
    {
        object = std::make_unique<T>();
        object->setSampleRate(sampleRate);
    }
    else if (!enabled)
        object.reset();
}
} // namespace

// Kind 0 is the pitch envelope and kind 1 the filter envelope. The envelope object is there either
// way, and enabling one that is already enabled leaves its state alone.
void Voice::enableModulationEnvelope(std::size_t kind, bool enabled) noexcept
{
    envelopesMayDecay_ = true;
    // An envelope enabled anew starts as a newly made one.
    if (enabled && !modulationEnvelopeEnabled_[kind])
    {
        modulationEnvelopes_[kind].envelope = ADSREnvelope{};
        modulationEnvelopes_[kind].envelope.setSampleRate(sampleRate_);
    }
    modulationEnvelopeEnabled_[kind] = enabled;
}

void Voice::setPitchEGEnabledPerVoice(bool enabled)
{
    enableModulationEnvelope(0, enabled);
}
void Voice::setFilterEGEnabledPerVoice(bool enabled)
{
    enableModulationEnvelope(1, enabled);
}
void Voice::setAmplitudeLFOEnabledPerVoice(bool enabled)
{
    enableObject(ampLFO_, enabled, sampleRate_);
}
void Voice::setPitchLFOEnabledPerVoice(bool enabled)
{
    enableObject(pitchLFO_, enabled, sampleRate_);
}
void Voice::setFilterLFOEnabledPerVoice(bool enabled)
{
    enableObject(filterLFO_, enabled, sampleRate_);
}

FlexEnvelope* Voice::getFlexEG(std::size_t index) noexcept
{
    return index < flexEGs_.size() ? flexEGs_[index].get() : nullptr;
}

LFO* Voice::getLFO(std::size_t index) noexcept
{
    return index < lfos_.size() ? lfos_[index].get() : nullptr;
}

// A block held at one level is stored only as ampEnvelopeLevel_; the samples are written here on
// the first request, and later requests in the same block reuse them. The method is const although
// it fills the buffer, so two threads must not call it on one voice at once.
std::span<const float> Voice::amplitudeEnvelopeBlock() const noexcept
{
    if (!ampEnvelopeWritten_)
    {
        std::fill_n(ampEnvelope_.data(), ampEnvelopeFrames_, ampEnvelopeLevel_);
        ampEnvelopeBlock_ = ampEnvelope_.data();
        ampEnvelopeWritten_ = true;
    }
    return {ampEnvelopeBlock_, ampEnvelopeFrames_};
}

// Null tells the caller that the level did not move during the block, so that ampEnvelopeLevel_
// stands for every frame and no samples need writing.
const float* Voice::heldEnvelopeOrBlock() const noexcept
{
    return ampEnvelopeSteady_ ? nullptr : amplitudeEnvelopeBlock().data();
}

int Voice::getSourcePosition() const noexcept
{
    return static_cast<int>(std::min(position_, 2147483647.0));
}

// True only while the voice sounds on after a release or a choke; a voice waiting for clean-up
// answers false.
bool Voice::releasedOrDying() const noexcept
{
    return state_ == State::Playing && (released_ || turnedOff_);
}

float Voice::getExtendedCCValue(int ccNumber) const noexcept
{
    const MidiState& midi = resources_.getMidiState();
    switch (ccNumber)
    {
    // A controller-triggered voice has no note-on velocity and reports 0. A voice started by a
    // note-off reports the same trigger value for both velocities.
    case ExtendedCCs::noteOnVelocity:
        return trigger_.type == VoiceTrigger::Type::Controller ? 0.0f : trigger_.value;
    case ExtendedCCs::noteOffVelocity:
        return trigger_.type == VoiceTrigger::Type::NoteOff ? trigger_.value : 0.0f;
    case ExtendedCCs::keyboardNoteNumber:
        return static_cast<float>(trigger_.number) / 127.0f;
    case ExtendedCCs::keyboardNoteGate:
        return midi.heldNoteCount() > 0 ? 1.0f : 0.0f;
    case ExtendedCCs::unipolarRandom:
        return noteRandom_;
    case ExtendedCCs::bipolarRandom:
        return bipolarRandom_;
    case ExtendedCCs::alternate:
        return alternate_;
    case ExtendedCCs::keydelta:
        return static_cast<float>(keyDelta_) / 127.0f;
    case ExtendedCCs::absoluteKeydelta:
        return static_cast<float>(std::abs(keyDelta_)) / 127.0f;
    default:
        return midi.controllerValue(ccNumber);
    }
}

// Playing ends here, but the region, the file data and the sister links stay until reset; render
// returns Nothing in the meantime.
void Voice::setCleanUp() noexcept
{
    state_ = State::CleanMeUp;
}

// Narrows the flag that prepareDecayingAmplitudeEnvelope tests first. Starting, releasing or
// resuming an envelope sets it to true, and the end of render works it out again from the envelope
// states. A false flag costs only the shortcut, since render then computes the envelope itself.
void Voice::updateEnvelopesMayDecay() noexcept
{
    auto moving = [](const ADSREnvelope& eg) noexcept
    {
        const ADSREnvelope::State state = eg.getState();
        return state == ADSREnvelope::State::Decay || state == ADSREnvelope::State::Release;
    };
    envelopesMayDecay_ =
        moving(ampEG_) ||
        (modulationEnvelopeEnabled_[0] && moving(modulationEnvelopes_[0].envelope)) ||
        (modulationEnvelopeEnabled_[1] && moving(modulationEnvelopes_[1].envelope));
}

// Returns false for a disabled region or a missing wave or file, with the voice marked for
// clean-up rather than idle, so reset is still needed. On success the listener is told once
// everything is set and the state is Playing. The steps depend on each other: the pitch needs the
// source's rate and the random values, and the targets need the envelopes and the filter count.
bool Voice::startVoice(Layer& layer, int delay, const VoiceTrigger& trigger) noexcept
{
    const Region& region = layer.getRegion();
    const MidiState& midi = resources_.getMidiState();
    const CurveSet& curves = resources_.getCurves();
    TAMSEL_ASSERT(trigger.value >= 0.0f && trigger.value <= 1.0f);

    layer_ = &layer;
    region_ = &region;
    trigger_ = trigger;
    // The velocity of the previous note replaces this one's in the stored trigger, so pitch, gain,
    // filters and envelopes all follow it.
    if (region.sw_vel == SwitchVelocity::Previous && trigger.type != VoiceTrigger::Type::Controller)
        trigger_.value = midi.lastVelocity();
    delay = std::max(delay, 0);
    // The voice object is reused, so what its last note left behind is cleared before the early
    // returns below.
    noteReleased_ = false;
    released_ = false;
    turnedOff_ = false;
    chokedByOffBy_ = false;
    averageEnvelope_ = 0.0f;
    ampEnvelopeFrames_ = 0;
    ampEnvelopeSteady_ = false;
    ampEnvelopeWritten_ = true;
    position_ = 0.0;
    generator_ = Generator::None;

    if (region.disabled())
    {
        setCleanUp();
        return false;
    }

    // Both sides are references: a temporary on one side would make the whole a copy of the
    // name, and a long name an allocation on the audio thread.
    static const std::string noName;
    const std::string& name = region.sampleId ? region.sampleId->filename() : noName;
    if (!name.empty() && name.front() == '*')
    {
        const std::string_view kind(name);
        numChannels_ = 1;
        if (kind == "*silence")
            generator_ = Generator::Silence;
        else if (kind == "*noise")
            generator_ = Generator::Noise;
        else
        {
            StandardWave wave = StandardWave::Sine;
            if (kind == "*saw")
                wave = StandardWave::Saw;
            else if (kind == "*square")
                wave = StandardWave::Square;
            else if (kind == "*triangle" || kind == "*tri")
                wave = StandardWave::Triangle;
            generator_ = Generator::Wave;
            startOscillators(region, &resources_.getWavetableCache().getStandardWave(wave));
        }
        sourceRateRatio_ = 1.0f;
    }
    else if (region.oscillator == 1 || (region.oscillator == -1 && region.hasWavetableSample))
    {
        // The file plays as a wavetable oscillator, built from it while loading.
        const WavetableMulti* wave = resources_.getWavetableCache().findFileWave(name);
        // A wave that loading did not provide ends the start here; it is not built on the audio
        // thread.
        if (wave == nullptr)
        {
            setCleanUp();
            return false;
        }
        numChannels_ = 1;
        generator_ = Generator::Wave;
        startOscillators(region, wave);
        sourceRateRatio_ = 1.0f;
    }
    else
    {
        // fileData_ holds on to the file while the voice plays, until reset lets it go.
        fileData_ = resources_.getFilePool().acquireForVoice(region.sampleId);
        if (!fileData_)
        {
            setCleanUp();
            return false;
        }
        const SampleFileInfo& info = fileData_->info;
        numChannels_ =
            std::clamp(static_cast<int>(fileData_->preloadedData.getNumChannels()), 1, 2);
        // A 44100 Hz file in a 48000 Hz engine gives 0.91875 source frames per output frame at its
        // root pitch.
        sourceRateRatio_ = static_cast<float>(info.sampleRate / static_cast<double>(sampleRate_));
        setupSampleWindow();
    }

    // Drawn before the pitch, gain, filter and LFO code below, which reads these two values; the
    // voice keeps one pair for its whole life.
    noteRandom_ = nextVoiceRandom();
    bipolarRandom_ = 2.0f * nextVoiceRandom() - 1.0f;
    alternate_ = midi.controllerValue(ExtendedCCs::alternate);
    keyDelta_ = 0;

    quality_ = pointsForQuality(
        region.sample_quality.value_or(resources_.getSynthConfig().currentSampleQuality()));

    const float delaySeconds = region.delay + region.delay_random * nextVoiceRandom() +
                               static_cast<float>(ccLinearSum(region.delayCC, midi));
    // The cap of one hour keeps the product within an int at usual sample rates. At 48000 Hz, 0.5
    // s and a trigger delay of 32 give 24032 frames.
    initialDelay_ = delay + static_cast<int>(std::clamp(delaySeconds, 0.0f, 3600.0f) * sampleRate_);
    // Counts from the trigger, without the region's own delay, so voice ages and group timers
    // compare trigger times.
    startTime_ = static_cast<std::int64_t>(midi.clock()) + delay;

    // What every block reads of the region, held in the voice. None of it changes while the
    // voice sounds: loading writes it, after stopping every voice (the messages that edit a
    // region set its loop mode, key centre, filter types and LFO waves only).
    regionId_ = region.id;
    output_ = region.output;
    mainSendGain_ = region.getGainToEffectBus(0);
    bendUp_ = region.bend_up;
    bendDown_ = region.bend_down;
    bendStep_ = region.bend_step;
    basePitchRatio_ = computeBasePitchRatio();
    // Bend smoothing: a one-pole glide with a time constant of `bend_smooth` milliseconds, from
    // the bend the voice starts at.
    bendSmoothed_ = bendCents(0);
    // At 48000 Hz and 10 ms the factor is 1 - exp(-1/480), about 0.0021 per frame; without
    // smoothing it is 1 and the bend arrives at once.
    bendSmoothFactor_ =
        region.bend_smooth > 0
            ? 1.0f - std::exp(-1000.0f / (static_cast<float>(region.bend_smooth) * sampleRate_))
            : 1.0f;
    baseGain_ = computeBaseGain();
    baseVolumeDb_ =
        region.volume + region.global_volume + region.master_volume + region.group_volume;
    baseVolumeGain_ = dbToGain(baseVolumeDb_);
    basePan_ = region.pan;
    panInput_ = std::numeric_limits<float>::quiet_NaN(); // no pan law worked out yet
    modulationEnvelopeUsed_ = {region.pitchEG.has_value(), region.filterEG.has_value()};

    // Pedals: a held sustain pedal holds the voice; a sostenuto pedal already down does not.
    sustainHeld_ =
        region.sustain_sw && midi.controllerValue(region.sustain_cc) >= region.sustain_lo;
    // NotHolding lasts until the pedal comes up; only after that does a new press hold this voice.
    sostenutoState_ =
        (region.sostenuto_sw && midi.controllerValue(region.sostenuto_cc) >= region.sostenuto_lo)
            ? Sostenuto::NotHolding
            : Sostenuto::None;

    // Filters and equalisers.
    numActiveFilters_ =
        static_cast<std::uint32_t>(std::min(region.filters.size(), filters_.size()));
    const float velocity = trigger_.value;
    const int note = trigger_.number;
    // Only as many filters run as the region describes and the voice has slots for; the rest are
    // left out.
    for (std::size_t i = 0; i < numActiveFilters_; ++i)
    {
        const FilterDescription& d = region.filters[i];
        // A keytrack of 100 and a note 12 keys above the key centre give 1200 cents, which doubles
        // the cutoff: 1000 Hz becomes 2000 Hz.
        const float cents = d.keytrack * static_cast<float>(note - d.keycenter) +
                            d.veltrack * velocity + d.random * bipolarRandom_ +
                            ccCurveSum(d.veltrackCC, midi, curves) * velocity;
        FilterSettings& settings = filterSettings(i);
        settings.baseCutoff = d.cutoff * centsToRatio(cents);
        settings.baseResonance = d.resonance;
        settings.baseGain = d.gain;
        // A new filter carries nothing over from the voice's last note, and its channel count
        // matches the source.
        filters_[i] = Filter(static_cast<unsigned>(numChannels_));
        filters_[i].start(sampleRate_, d.type, settings.baseCutoff, d.resonance, d.gain);
    }
    numActiveEqs_ = static_cast<std::uint32_t>(std::min(region.equalizers.size(), eqs_.size()));
    for (std::size_t i = 0; i < numActiveEqs_; ++i)
    {
        const EQDescription& d = region.equalizers[i];
        eqBaseFrequency_[i] = d.frequency + d.vel2frequency * velocity;
        eqBaseGain_[i] = d.gain + d.vel2gain * velocity;
        eqs_[i] = FilterEq(static_cast<unsigned>(numChannels_));
        eqs_[i].setSampleRate(sampleRate_);
        eqs_[i].setType(d.type);
        eqs_[i].prepare(eqBaseFrequency_[i], d.bandwidth, eqBaseGain_[i]);
    }

    // This order matters: startEnvelopes sets flexAmpEG_, which lookUpTargets reads to recognise a
    // plain amplitude envelope.
    startEnvelopes(initialDelay_);
    lookUpTargets();

    state_ = State::Playing;
    if (listener_ != nullptr)
        listener_->onVoiceStarted(*this);
    return true;
}

// Settles where playback starts, ends and loops, with the controllers as they stand at the start.
// Later limits build on earlier ones, so that 0 <= loopStart_ <= loopEnd_ <= sampleEnd_ and the
// position lies between 0 and sampleEnd_.
void Voice::setupSampleWindow() noexcept
{
    const Region& region = *region_;
    const MidiState& midi = resources_.getMidiState();
    const SampleFileInfo& info = fileData_->info;
    const auto lastFrame = static_cast<std::int64_t>(info.end);

    const std::int64_t end =
        region.end + static_cast<std::int64_t>(ccLinearSum(region.endCC, midi));
    sampleEnd_ = std::clamp<std::int64_t>(end, 0, lastFrame);

    double offset = static_cast<double>(region.offset) +
                    static_cast<double>(region.offset_random) * nextVoiceRandom() +
                    ccLinearSum(region.offsetCC, midi);
    offset = std::clamp(offset, 0.0, static_cast<double>(sampleEnd_));
    // Playback begins on a whole frame: an offset of 100.7 starts at 100.
    position_ = std::floor(offset);

    Range<std::int64_t> loop = region.loop_range;
    // This exact range means that the region sets no loop points; only then do the file's own
    // apply. The controllers shift either kind.
    const bool defaultLoop = loop == Range<std::int64_t>{0, 2147483647};
    if (defaultLoop && info.hasLoop)
        loop = {info.loopBegin, info.loopEnd};
    loop.low += static_cast<std::int64_t>(ccLinearSum(region.loopStartCC, midi));
    loop.high += static_cast<std::int64_t>(ccLinearSum(region.loopEndCC, midi));
    // With sampleEnd_ at 1000, a loop of 1200 to 1500 becomes 1000 to 1000, which is empty and
    // switches looping off below.
    loopStart_ = std::clamp<std::int64_t>(loop.low, 0, sampleEnd_);
    loopEnd_ = std::clamp<std::int64_t>(loop.high, loopStart_, sampleEnd_);

    LoopBehaviour mode = region.loop_mode.value_or(info.hasLoop ? LoopBehaviour::LoopContinuous
                                                                : LoopBehaviour::NoLoop);
    if (region.count)
        mode = LoopBehaviour::OneShot;
    looping_ = (mode == LoopBehaviour::LoopContinuous || mode == LoopBehaviour::LoopSustain) &&
               loopEnd_ > loopStart_;
    sustainLoop_ = mode == LoopBehaviour::LoopSustain;
    countedLoops_ = region.loop_count.has_value();
    loopsLeft_ = region.loop_count.value_or(0);
    // A count of 0 asks for no loops, unlike an absent count, which sets no limit.
    if (countedLoops_ && loopsLeft_ == 0)
        looping_ = false;
    playsLeft_ = region.count.value_or(1);
}

// Gives source frames per output frame for a file, and a frequency in Hz for a wave generator. In
// equal temperament, note 72 over key centre 60 at a keytrack of 100 is 1200 cents, so the ratio
// is 2; a 44100 Hz file at 48000 Hz then runs at 1.8375. Bends and pitch modulation are left to
// render, which multiplies them in.
float Voice::computeBasePitchRatio() const noexcept
{
    const Region& region = *region_;
    const MidiState& midi = resources_.getMidiState();
    // A controller number is not a key, so the region's key centre stands in. For notes, the clamp
    // keeps the index into the stretch table within 0 to 127.
    const int note = trigger_.type == VoiceTrigger::Type::Controller
                         ? static_cast<int>(region.pitch_keycenter)
                         : std::clamp(trigger_.number, 0, 127);
    int keycenter = region.pitch_keycenter;
    if (region.pitchKeycenterFromSample && fileData_ && fileData_->info.rootKey > 0)
        keycenter = fileData_->info.rootKey;

    // The tuning maps the key to the equal-tempered key that sounds its pitch.
    const float tunedKey = resources_.getTuning().getKeyFractional12TET(static_cast<float>(note));
    float cents = (tunedKey - static_cast<float>(keycenter)) * region.pitch_keytrack;
    cents += region.transpose * 100.0f + region.pitch;
    cents += region.pitch_veltrack * trigger_.value +
             ccCurveSum(region.pitchVeltrackCC, midi, resources_.getCurves()) * trigger_.value;
    cents += region.pitch_random * bipolarRandom_;

    float ratio = centsToRatio(cents);
    if (const auto& stretch = resources_.getStretchTuning())
        ratio *= (*stretch)[static_cast<std::size_t>(note)];
    if (generator_ == Generator::Wave)
    {
        // A generator plays its key centre's frequency at ratio 1.
        const float frequency = 440.0f * std::exp2((static_cast<float>(keycenter) - 69.0f) / 12.0f);
        return frequency * ratio;
    }
    return ratio * sourceRateRatio_;
}

// Multiplies the parts of the gain that stay fixed for the voice's life: region gain, velocity,
// key tracking, randomness, release decay, and key and velocity crossfades. Controller crossfades
// are kept apart in crossfadeControllerGain, as controllers can move while the voice sounds.
float Voice::computeBaseGain() const noexcept
{
    const Region& region = *region_;
    const MidiState& midi = resources_.getMidiState();
    const float velocity = trigger_.value;
    const float note = static_cast<float>(trigger_.number);
    float gain = region.getBaseGain();

    if (region.ampVelocityCurve)
        gain *= region.ampVelocityCurve->evalNormalized(velocity);
    else
    {
        const float track =
            region.amp_veltrack + ccCurveSum(region.ampVeltrackCC, midi, resources_.getCurves());
        const float shaped =
            track >= 0.0f ? velocity * velocity : (1.0f - velocity) * (1.0f - velocity);
        const float amount = std::min(std::abs(track), 1.0f);
        // Full tracking at velocity 0.5 gives 0.25, half tracking 0.5 + 0.5 * 0.25 = 0.625, and no
        // tracking 1. Negative tracking turns the curve round, so velocity 1 at -1 is silent.
        gain *= 1.0f - amount + amount * shaped;
    }

    float db = region.amp_keytrack * (note - static_cast<float>(region.amp_keycenter));
    db += region.amp_random * noteRandom_;
    // The longer the key was held, the quieter its release sample: a decay of 6 and a duration of
    // 2 take off 12 dB.
    if (trigger_.type == VoiceTrigger::Type::NoteOff && region.rt_decay > 0.0f)
        db -= region.rt_decay * midi.noteDuration(trigger_.number, 0);
    gain *= dbToGain(db);

    // A controller trigger has neither a key nor a velocity to place in these ranges.
    if (trigger_.type != VoiceTrigger::Type::Controller)
    {
        gain *= crossfadeIn(note, toFloat(region.xfin_key_range), region.xf_keycurve);
        gain *= crossfadeOut(note, toFloat(region.xfout_key_range), region.xf_keycurve);
        gain *= crossfadeIn(velocity, region.xfin_vel_range, region.xf_velcurve);
        gain *= crossfadeOut(velocity, region.xfout_vel_range, region.xf_velcurve);
    }
    return gain;
}

float Voice::crossfadeControllerGain() const noexcept
{
    const Region& region = *region_;
    const MidiState& midi = resources_.getMidiState();
    float gain = 1.0f;
    for (const auto& [cc, range] : region.xfin_cc_range)
        gain *= crossfadeIn(midi.controllerValue(cc), range, region.xf_cccurve);
    for (const auto& [cc, range] : region.xfout_cc_range)
        gain *= crossfadeOut(midi.controllerValue(cc), range, region.xf_cccurve);
    return gain;
}

void Voice::startLFO(LFO& lfo, const LFODescription& d, int delay) noexcept
{
    const MidiState& midi = resources_.getMidiState();
    const float phase = d.phase0 + static_cast<float>(ccLinearSum(d.phaseCC, midi));
    // Only the fraction of the phase counts: 1.25 and 0.25 start alike, and -0.25 starts at 0.75.
    lfo.configure(d.freq, d.beats, phase - std::floor(phase),
                  d.delay + static_cast<float>(ccLinearSum(d.delayCC, midi)),
                  d.fade + static_cast<float>(ccLinearSum(d.fadeCC, midi)));
    std::array<LFOSubParameters, LFO::maxSubs> subs{};
    const std::size_t numSubs = std::min<std::size_t>(d.sub.size(), LFO::maxSubs);
    for (std::size_t s = 0; s < numSubs; ++s)
        subs[s] = {d.sub[s].wave, d.sub[s].offset, d.sub[s].ratio, d.sub[s].scale};
    lfo.setSubs({subs.data(), numSubs});
    // The LFO object serves many notes, so a region without steps must clear the steps of the last
    // one.
    if (d.seq)
        lfo.setSteps(*d.seq);
    else
        lfo.setSteps({});
    lfo.setCount(d.count);
    lfo.setFrequencyTarget(d.freqKey.isDefined() ? resources_.getModMatrix().findTarget(d.freqKey)
                                                 : -1);
    // The factor is the largest float below 2^32 and noteRandom_ is below 1, so the conversion
    // stays in range; the added 1 keeps the seed from being 0.
    lfo.start(delay, static_cast<std::uint32_t>(noteRandom_ * 4294967040.0f) + 1u);
}

// Each value is the region's setting plus a velocity share plus the controllers through their
// curves, as they stand when the envelope starts; only p.start has no velocity share. An attack of
// 0.1 with a velocity share of -0.05 gives 0.05 at velocity 1.
ADSRParameters Voice::envelopeParameters(const EGDescription& eg) const noexcept
{
    const MidiState& midi = resources_.getMidiState();
    const CurveSet& curves = resources_.getCurves();
    const float velocity = trigger_.value;
    ADSRParameters p;
    p.delay = eg.delay + eg.vel2delay * velocity + ccCurveSum(eg.ccDelay, midi, curves);
    p.attack = eg.attack + eg.vel2attack * velocity + ccCurveSum(eg.ccAttack, midi, curves);
    p.hold = eg.hold + eg.vel2hold * velocity + ccCurveSum(eg.ccHold, midi, curves);
    p.decay = eg.decay + eg.vel2decay * velocity + ccCurveSum(eg.ccDecay, midi, curves);
    p.sustain = eg.sustain + eg.vel2sustain * velocity + ccCurveSum(eg.ccSustain, midi, curves);
    p.release = eg.release + eg.vel2release * velocity + ccCurveSum(eg.ccRelease, midi, curves);
    p.start = eg.start + ccCurveSum(eg.ccStart, midi, curves);
    return p;
}

void Voice::startFlexEnvelope(std::size_t index, int delay) noexcept
{
    const Region& region = *region_;
    if (index >= region.flexEGs.size() || index >= flexEGs_.size())
        return;
    const MidiState& midi = resources_.getMidiState();
    const FlexEGDescription& d = region.flexEGs[index];
    FlexEnvelope& eg = *flexEGs_[index];
    const unsigned numPoints =
        static_cast<unsigned>(std::min<std::size_t>(d.points.size(), FlexEnvelope::maxPoints));
    eg.setNumPoints(numPoints);
    for (unsigned p = 0; p < numPoints; ++p)
    {
        const FlexEGPoint& point = d.points[p];
        eg.setPoint(p, point.time + static_cast<float>(ccLinearSum(point.ccTime, midi)),
                    point.level + static_cast<float>(ccLinearSum(point.ccLevel, midi)),
                    point.shapeCurve().get());
    }
    eg.setSustainPoint(d.sustain);
    eg.start(delay);
}

// flexAmpEG_ has to be settled before any modulator starts, because startModulator compares with
// it to avoid starting the same envelope twice. ampEG_ is reset even when a flexible envelope
// shapes the amplitude, so its state belongs to the current note.
void Voice::startEnvelopes(int delay) noexcept
{
    const Region& region = *region_;
    envelopesMayDecay_ = true;
    ampEG_.setSampleRate(sampleRate_);
    ampEG_.reset(envelopeParameters(region.amplitudeEG), delay);
    flexAmpEG_ = nullptr;
    if (region.flexAmpEG && *region.flexAmpEG < std::min(region.flexEGs.size(), flexEGs_.size()))
    {
        startFlexEnvelope(*region.flexAmpEG, delay);
        flexAmpEG_ = flexEGs_[*region.flexAmpEG].get();
    }
    resources_.getModMatrix().initVoice(id_, region.id, static_cast<unsigned>(delay));
}

// Starts one of the voice's own modulation sources. A source that the region does not describe or
// the voice does not have is passed over silently. The plain amplitude envelope has no case here,
// as startEnvelopes has already reset it.
void Voice::startModulator(ModId kind, std::size_t index, int delay) noexcept
{
    if (region_ == nullptr)
        return;
    const Region& region = *region_;
    envelopesMayDecay_ = true;
    switch (kind)
    {
    case ModId::PitchEG:
        if (ADSREnvelope* eg = getPitchEG(); eg && region.pitchEG)
            eg->reset(envelopeParameters(*region.pitchEG), delay);
        break;
    case ModId::FilEG:
        if (ADSREnvelope* eg = getFilterEG(); eg && region.filterEG)
            eg->reset(envelopeParameters(*region.filterEG), delay);
        break;
    case ModId::Envelope:
        // The amplitude's flexible envelope is already running.
        if (index >= flexEGs_.size() || flexEGs_[index].get() != flexAmpEG_)
            startFlexEnvelope(index, delay);
        break;
    case ModId::LFO:
        if (index < std::min(region.lfos.size(), lfos_.size()))
            startLFO(*lfos_[index], region.lfos[index], delay);
        break;
    case ModId::AmpLFO:
        if (ampLFO_ && region.amplitudeLFO)
            startLFO(*ampLFO_, *region.amplitudeLFO, delay);
        break;
    case ModId::PitchLFO:
        if (pitchLFO_ && region.pitchLFO)
            startLFO(*pitchLFO_, *region.pitchLFO, delay);
        break;
    case ModId::FilLFO:
        if (filterLFO_ && region.filterLFO)
            startLFO(*filterLFO_, *region.filterLFO, delay);
        break;
    default:
        break;
    }
}

// The flexible envelope that shapes the amplitude is left out, since release handles it; LFOs have
// no release and fall to the default.
void Voice::releaseModulator(ModId kind, std::size_t index, int delay) noexcept
{
    envelopesMayDecay_ = true;
    switch (kind)
    {
    case ModId::PitchEG:
        if (ADSREnvelope* eg = getPitchEG())
            eg->startRelease(delay);
        break;
    case ModId::FilEG:
        if (ADSREnvelope* eg = getFilterEG())
            eg->startRelease(delay);
        break;
    case ModId::Envelope:
        if (index < flexEGs_.size() && flexEGs_[index].get() != flexAmpEG_)
            flexEGs_[index]->release(delay);
        break;
    default:
        break;
    }
}

// Looks the targets up once per start, so that blocks work with plain indices; -1 stands for no
// modulation, which modAt turns into 0. Relies on flexAmpEG_ and the active filter and equaliser
// counts being set.
void Voice::lookUpTargets() noexcept
{
    const ModMatrix& matrix = resources_.getModMatrix();
    const int r = region_->id;
    targets_.masterAmplitude = matrix.findTarget(ModKey(ModId::MasterAmplitude, r));
    // A master amplitude that is the amplitude envelope alone at depth 1 is the voice's own
    // envelope block: the voice reads that instead of a copy through the matrix.
    const bool plainEnvelope =
        matrix.isPlainCopyOf(targets_.masterAmplitude, ModKey(ModId::AmpEG, r)) ||
        (flexAmpEG_ != nullptr && region_->flexAmpEG &&
         matrix.isPlainCopyOf(
             targets_.masterAmplitude,
             ModKey(ModId::Envelope, r, static_cast<std::uint8_t>(*region_->flexAmpEG))));
    if (plainEnvelope)
        targets_.masterAmplitude = -1;
    targets_.amplitude = matrix.findTarget(ModKey(ModId::Amplitude, r));
    targets_.volume = matrix.findTarget(ModKey(ModId::Volume, r));
    targets_.pan = matrix.findTarget(ModKey(ModId::Pan, r));
    targets_.width = matrix.findTarget(ModKey(ModId::Width, r));
    targets_.position = matrix.findTarget(ModKey(ModId::Position, r));
    targets_.pitch = matrix.findTarget(ModKey(ModId::Pitch, r));
    for (std::size_t i = 0; i < numActiveFilters_; ++i)
    {
        const auto n = static_cast<std::uint8_t>(i);
        FilterTargets& targets = filterSettings(i).targets;
        targets.cutoff = matrix.findTarget(ModKey(ModId::FilCutoff, r, n));
        targets.resonance = matrix.findTarget(ModKey(ModId::FilResonance, r, n));
        targets.gain = matrix.findTarget(ModKey(ModId::FilGain, r, n));
    }
    for (std::size_t i = 0; i < numActiveEqs_; ++i)
    {
        const auto n = static_cast<std::uint8_t>(i);
        eqTargets_[i].cutoff = matrix.findTarget(ModKey(ModId::EqFrequency, r, n));
        eqTargets_[i].resonance = matrix.findTarget(ModKey(ModId::EqBandwidth, r, n));
        eqTargets_[i].gain = matrix.findTarget(ModKey(ModId::EqGain, r, n));
    }
}

// Makes the voice idle and ready for another start. The listener hears of it only if the voice was
// in use, and before region_ is cleared, so it can still read what was playing; by then the state
// is already Idle.
void Voice::reset() noexcept
{
    const bool wasActive = state_ != State::Idle;
    state_ = State::Idle;
    if (wasActive && listener_ != nullptr)
        listener_->onVoiceIdle(*this);
    region_ = nullptr;
    layer_ = nullptr;
    fileData_.reset();
    generator_ = Generator::None;
    // A fresh envelope does not know the engine's sample rate, so it is given again.
    ampEG_ = ADSREnvelope{};
    ampEG_.setSampleRate(sampleRate_);
    envelopesMayDecay_ = true;
    for (std::size_t kind = 0; kind < modulationEnvelopes_.size(); ++kind)
        if (modulationEnvelopeEnabled_[kind])
        {
            modulationEnvelopes_[kind].envelope = ADSREnvelope{};
            modulationEnvelopes_[kind].envelope.setSampleRate(sampleRate_);
        }
    for (auto& filter : filters_)
        filter.clear();
    for (auto& eq : eqs_)
        eq.clear();
    flexAmpEG_ = nullptr;
    numActiveFilters_ = 0;
    numActiveEqs_ = 0;
    initialDelay_ = 0;
    position_ = 0.0;
    noteReleased_ = false;
    released_ = false;
    turnedOff_ = false;
    chokedByOffBy_ = false;
    sustainHeld_ = false;
    sostenutoState_ = Sostenuto::None;
    averageEnvelope_ = 0.0f;
    ampEnvelopeFrames_ = 0;
    ampEnvelopeSteady_ = false;
    ampEnvelopeWritten_ = true;
    ampEnvelopePrepared_ = false;

    // Out of the sister ring: the neighbours close up around the voice.
    nextSister_->previousSister_ = previousSister_;
    // A voice on its own links to itself, so neither neighbour is ever null. With A, B and C in a
    // ring, taking out B links A and C to each other, and B then forms a ring of one.
    previousSister_->nextSister_ = nextSister_;
    nextSister_ = this;
    previousSister_ = this;
}

// Starts the release of the amplitude envelope, of the flexible one when it shapes the amplitude,
// and of the matrix's sources. It does not look at pedals or one-shot modes; noteOffReceived and
// updatePedalState do so before calling it, while choking bypasses them.
void Voice::release(int delay) noexcept
{
    if (state_ != State::Playing)
        return;
    released_ = true;
    envelopesMayDecay_ = true;
    delay = std::max(delay, 0);
    ampEG_.startRelease(delay);
    if (flexAmpEG_ != nullptr)
        flexAmpEG_->release(delay);
    if (region_ != nullptr)
        resources_.getModMatrix().releaseVoice(id_, region_->id, static_cast<unsigned>(delay));
}

void Voice::releaseWithTime(int delay, float seconds) noexcept
{
    if (state_ != State::Playing)
        return;
    // The time must be set before the release starts; a release already under way keeps its own
    // time. turnedOff_ is set in both cases, so a later pedal press cannot bring the voice back.
    if (!ampEG_.isReleased())
        ampEG_.setReleaseTime(seconds);
    turnedOff_ = true;
    release(delay);
}

// Returns true when the start of `region` chokes this voice: off_by must name that region's group,
// say off_by 1 and group 1. Voices triggered by a note-off are exempt, and a voice is choked only
// once, so a second start in the group does not restart the release.
bool Voice::turnOffIfOffBy(const Region& region, int delay, int number) noexcept
{
    if (state_ != State::Playing || region_ == nullptr || chokedByOffBy_)
        return false;
    if (trigger_.type == VoiceTrigger::Type::NoteOff)
        return false;
    if (!region_->off_by || *region_->off_by != region.group)
        return false;
    // Voices of one group started by the same key spare each other while every flag in ccSwitched_
    // is set, so the layers of one note can sound together.
    if (region_->group == region.group && layer_ != nullptr && layer_->ccSwitched_.all() &&
        number == trigger_.number)
        return false;

    switch (region_->off_mode)
    {
    case OffStyle::Fast:
        releaseWithTime(delay, fastReleaseTime);
        break;
    case OffStyle::Time:
        releaseWithTime(delay, region_->off_time);
        break;
    case OffStyle::Normal:
        release(delay);
        break;
    }
    // The Normal mode goes through release, which leaves this flag alone, so it is set here for
    // all modes.
    turnedOff_ = true;
    chokedByOffBy_ = true;
    return true;
}

void Voice::noteOffReceived(int delay, int noteNumber, float velocity) noexcept
{
    (void)velocity;
    if (state_ != State::Playing || region_ == nullptr)
        return;
    // A voice started by a note-off or a controller does not end with a key, even one of the same
    // number.
    if (trigger_.type != VoiceTrigger::Type::NoteOn || trigger_.number != noteNumber)
        return;
    // Noted before the pedal test, because updatePedalState needs it to release the voice when the
    // pedal comes up.
    noteReleased_ = true;
    if (isOneShot(*region_) || sustainHeld_ || sostenutoState_ == Sostenuto::Holding)
        return;
    release(delay);
}

void Voice::updatePedalState(int delay, int ccNumber, float ccValue) noexcept
{
    if (state_ != State::Playing || region_ == nullptr)
        return;
    const Region& region = *region_;
    // The sustain test comes first, so a region with one controller for both pedals uses it as
    // sustain only.
    if (ccNumber == region.sustain_cc)
    {
        if (region.sustain_sw)
        {
            const bool down = ccValue >= region.sustain_lo;
            // With the engine's sustain-cancels-release setting, a pedal going down takes back
            // the release of a note let go before it: the note sounds on, held by the pedal.
            if (down && !sustainHeld_ && released_ && noteReleased_ && !turnedOff_ &&
                !isOneShot(region) && flexAmpEG_ == nullptr &&
                resources_.getSynthConfig().sustainCancelsRelease)
            {
                // noteReleased_ stays set, so lifting the pedal releases the voice again.
                released_ = false;
                envelopesMayDecay_ = true;
                ampEG_.cancelRelease();
                for (ADSREnvelope* eg : {getPitchEG(), getFilterEG()})
                    if (eg)
                        eg->cancelRelease();
            }
            sustainHeld_ = down;
        }
    }
    else if (ccNumber == region.sostenuto_cc)
    {
        if (region.sostenuto_sw)
        {
            // Holding can begin only from None: a pedal that was down at the start stays at
            // NotHolding until it is lifted.
            if (ccValue < region.sostenuto_lo)
                sostenutoState_ = Sostenuto::None;
            else if (sostenutoState_ == Sostenuto::None)
                sostenutoState_ = Sostenuto::Holding;
        }
    }
    else
        return;

    // Reached only for a pedal controller; the return above keeps other controllers from starting
    // releases. The key must be up and neither pedal holding.
    if (noteReleased_ && !isOneShot(region) && !sustainHeld_ &&
        sostenutoState_ != Sostenuto::Holding)
        release(delay);
}

// Takes the last event at or before `frame`; the early break relies on the events being in order
// of delay. With events at 0 and 64, frame 63 uses the first and frame 64 the second. Without
// events the bend is 0.
float Voice::bendCents(std::size_t frame) const noexcept
{
    const MidiEventList& events = resources_.getMidiState().pitchEvents();
    float value = 0.0f;
    for (const MidiEvent& event : events)
    {
        if (event.delay > static_cast<std::int32_t>(frame))
            break;
        value = event.value;
    }
    return steppedBendCents(value);
}

// bendDown_ is signed: at -200, a bend of -0.5 gives -(-0.5 * -200) = -100 cents. With a step of
// 100, 130 cents round to 100 and 170 to 200; a step of 1 or less leaves the bend continuous.
float Voice::steppedBendCents(float bend) const noexcept
{
    // Region::getBendInCents of the range taken at the start.
    const float cents = bend > 0.0f ? bend * bendUp_ : -(bend * bendDown_);
    const float step = bendStep_;
    if (!(step > 1.0f))
        return cents;
    return std::round(cents / step) * step;
}

// Bus 0 comes from the copy taken at the start; any other bus reads region_, which must then be
// set.
float Voice::getSendGain(std::size_t bus) const noexcept
{
    return bus == 0 ? mainSendGain_ : region_->getGainToEffectBus(static_cast<unsigned>(bus));
}

// Produces the block's amplitude envelope and moves the envelope on by `frames`. A level held
// throughout is kept as one number, and amplitudeEnvelopeBlock writes it out if somebody asks.
// With flexAmpEG_ in charge, ampEG_ is not advanced.
void Voice::renderAmplitudeEnvelope(std::size_t frames) noexcept
{
    const std::span<float> block(ampEnvelope_.data(), frames);
    ampEnvelopeBlock_ = block.data();
    ampEnvelopeFrames_ = frames;
    // A block at one level (the sustain, or a hold through the block) is not written.
    const float level = ampEG_.getLevel();
    ampEnvelopeSteady_ = flexAmpEG_ == nullptr && ampEG_.passHeldFrames(frames);
    ampEnvelopeWritten_ = !ampEnvelopeSteady_;
    if (ampEnvelopeSteady_)
        ampEnvelopeLevel_ = level;
    else if (flexAmpEG_ != nullptr)
        flexAmpEG_->getBlock(block);
    else
        ampEG_.getBlock(block);
}

bool Voice::amplitudeEnvelopeFinished() const noexcept
{
    if (flexAmpEG_ != nullptr)
        return flexAmpEG_->isFinished();
    return ampEG_.getState() == ADSREnvelope::State::Done;
}

// Runs the filters and then the equalisers in series, each reading what the one before left, since
// inputs and outputs are the same buffers.
void Voice::applyFiltersAndEqs(const AudioSpan<float>& out) noexcept
{
    const std::size_t frames = out.getNumFrames();
    if (frames == 0)
        return;
    ModMatrix& matrix = resources_.getModMatrix();
    float* channels[2] = {out.getChannel(0), out.getChannel(1)};
    const float* inputs[2] = {channels[0], channels[1]};
    // Filters and equalisers take their parameters once per block, at its last frame.
    auto modAt = [&](int target) noexcept
    { return target >= 0 ? matrix.getModulationAtLastFrame(target) : 0.0f; };
    for (std::size_t f = 0; f < numActiveFilters_; ++f)
    {
        const FilterSettings& settings = filterSettings(f);
        // Cutoff modulation is in cents and multiplies: 1200 doubles the base cutoff. Resonance
        // and gain modulation simply add.
        const float cutoff = settings.baseCutoff * centsToRatio(modAt(settings.targets.cutoff));
        filters_[f].process(
            inputs, channels, cutoff, settings.baseResonance + modAt(settings.targets.resonance),
            settings.baseGain + modAt(settings.targets.gain), static_cast<unsigned>(frames));
    }
    for (std::size_t e = 0; e < numActiveEqs_; ++e)
    {
        const EQDescription& d = region_->equalizers[e];
        eqs_[e].process(inputs, channels, eqBaseFrequency_[e] + modAt(eqTargets_[e].cutoff),
                        d.bandwidth + modAt(eqTargets_[e].resonance),
                        eqBaseGain_[e] + modAt(eqTargets_[e].gain), static_cast<unsigned>(frames));
    }
}

// Offers this voice's envelope block to a caller that computes decaying envelopes outside the
// voice, or null when the shortcut does not apply. After a non-null result the caller must fill
// `frames` values and advance ampEG_ before the next render, which then does not compute the
// envelope.
float* Voice::prepareDecayingAmplitudeEnvelope(std::size_t frames) noexcept
{
    if (!envelopesMayDecay_ || state_ != State::Playing || region_ == nullptr ||
        flexAmpEG_ != nullptr || frames == 0 || frames > ampEnvelope_.size() ||
        !ampEG_.decaysThrough(frames))
        return nullptr;
    ampEnvelopePrepared_ = true;
    ampEnvelopeBlock_ = ampEnvelope_.data();
    return ampEnvelope_.data();
}

// Shares an envelope already computed for another voice: the state is copied, but the block is
// only pointed at, so `other` must keep its buffer untouched until this voice has rendered. It
// does not set ampEnvelopePrepared_, so prepareDecayingAmplitudeEnvelope has to succeed on this
// voice first.
void Voice::takeAmplitudeEnvelopeOf(const Voice& other) noexcept
{
    ampEG_ = other.ampEG_;
    ampEnvelopeBlock_ = other.ampEnvelope_.data();
}

// Collects the pitch and filter envelopes that decay through the whole block, packed to the front
// of the arrays, and returns how many there are, 0 to 2. If only the filter envelope decays, the
// result is 1 and kinds[0] is 1.
std::size_t Voice::decayingModulationEnvelopes(std::size_t frames, ADSREnvelope* envelopes[2],
                                               float* outputs[2], int kinds[2]) noexcept
{
    const bool playing = state_ == State::Playing && region_ != nullptr && frames > 0 &&
                         frames <= ampEnvelope_.size();
    ADSREnvelope* const ours[2] = {getPitchEG(), getFilterEG()};
    const bool used[2] = {playing && modulationEnvelopeUsed_[0],
                          playing && modulationEnvelopeUsed_[1]};
    std::size_t n = 0;
    for (int k = 0; k < 2; ++k)
    {
        ADSREnvelope* eg = ours[k];
        if (eg == nullptr)
            continue;
        // Dropped even when the envelope is not listed, so that a block prepared earlier is not
        // taken for this one.
        eg->dropPreparedBlock();
        if (used[k] && eg->decaysThrough(frames))
        {
            envelopes[n] = eg;
            outputs[n] = modulationEnvelopes_[static_cast<std::size_t>(k)].block.data();
            kinds[n++] = k;
        }
    }
    return n;
}

// Renders one block. Nothing means that no sound was made, Written that the block is finished, and
// Joined that the lanes still have to finish it. The speeds must be known before the source is
// filled, and the source must be there before filters and gain.
Voice::Rendered Voice::render(const AudioSpan<float>& out, std::span<const VoiceSend> sends,
                              VoiceLanes* lanes) noexcept
{
    // Read and cleared before any early return, so a prepared envelope is never taken for a later
    // block's.
    const bool envelopePrepared = std::exchange(ampEnvelopePrepared_, false);
    const std::size_t frames = out.getNumFrames();
    if (state_ != State::Playing || region_ == nullptr || out.getNumChannels() < 2 || frames == 0)
        return Rendered::Nothing;
    // Longer blocks than the voice's own buffers are refused like a refused loan.
    if (frames > ampEnvelope_.size())
        return Rendered::Nothing;

    BufferPool& pool = resources_.getBufferPool();
    auto ratios = pool.getBuffer(frames);
    auto scratch = pool.getBuffer(frames);
    if (!ratios || !scratch)
        return Rendered::Nothing;

    if (envelopePrepared)
    {
        ampEnvelopeFrames_ = frames;
        ampEnvelopeSteady_ = false;
        ampEnvelopeWritten_ = true;
    }
    else
        renderAmplitudeEnvelope(frames);

    // Playback speed (or oscillator frequency) per frame. A speed that is not a number,
    // negative or absurd (extreme modulation) is kept within what the playback can follow: at
    // most 1024 source frames per frame, or up to the Nyquist frequency for a generator.
    const float fastest = generator_ == Generator::None ? 1024.0f : 0.5f * sampleRate_;
    // NaN fails the comparison and gives 0, like negative speeds.
    auto bounded = [fastest](float r) noexcept { return r >= 0.0f ? std::min(r, fastest) : 0.0f; };
    ModMatrix& matrix = resources_.getModMatrix();
    const float* pitchMod = targets_.pitch >= 0 ? matrix.getModulation(targets_.pitch) : nullptr;
    const MidiEventList& bends = resources_.getMidiState().pitchEvents();
    const float startBend = bendCents(0);
    Speeds speeds;
    if (pitchMod == nullptr && bends.size() <= 1 && bendSmoothed_ == startBend)
        speeds.constant = bounded(basePitchRatio_ * centsToRatio(startBend));
    else if (bendSmoothed_ == startBend && (bends.empty() || bends.front().delay <= 0) &&
             bends.size() <= 1 && matrix.isConstantBlock(targets_.pitch))
    {
        // A settled bend and a pitch modulation that holds still over the block (an envelope
        // at its sustain): every frame would get the same speed.
        bendSmoothed_ = startBend;
        // pitchMod is not null here: with a settled bend and at most one event, a missing
        // modulation would have taken the first branch.
        speeds.constant = bounded(basePitchRatio_ * centsToRatio(startBend + pitchMod[0]));
    }
    else if (bendSmoothed_ == startBend && (bends.empty() || bends.front().delay <= 0) &&
             bends.size() <= 1)
    {
        // A settled bend under a moving pitch modulation: each frame's speed from its
        // modulation alone, without the bend's glide.
        bendSmoothed_ = startBend;
        const std::span<float> ratio = ratios->first(frames);
        // centsToRatio of each frame's cents, its power of two worked out for the block at once
        // (or copied: the voices of a chord under one pitch modulation have the same).
        for (std::size_t i = 0; i < frames; ++i)
            ratio[i] = (startBend + pitchMod[i]) * (1.0f / 1200.0f);
        resources_.getSpeedPowerCache().exp2(ratio, ratio);
        for (std::size_t i = 0; i < frames; ++i)
            ratio[i] = bounded(basePitchRatio_ * ratio[i]);
        speeds.perFrame = ratio;
    }
    else
    {
        // One walk over the bend events: each holds from its frame to the next one, and the
        // smoothed bend follows it.
        const std::span<float> ratio = ratios->first(frames);
        std::size_t next = 0;
        float bend = steppedBendCents(0.0f);
        for (std::size_t i = 0; i < frames; ++i)
        {
            while (next < bends.size() && bends[next].delay <= static_cast<std::int32_t>(i))
                bend = steppedBendCents(bends[next++].value);
            bendSmoothed_ += bendSmoothFactor_ * (bend - bendSmoothed_);
            // A one-pole glide never quite arrives; snapping within 0.01 cent lets later blocks
            // take the branches for a settled bend again. With a factor of 0.0021, a jump of 200
            // cents gets there after about 4700 frames.
            if (std::abs(bend - bendSmoothed_) < 0.01f)
                bendSmoothed_ = bend;
            ratio[i] = bounded(basePitchRatio_ *
                               centsToRatio(bendSmoothed_ + (pitchMod ? pitchMod[i] : 0.0f)));
        }
        speeds.perFrame = ratio;
    }

    // A mono voice with one biquad section may finish its block in the lanes: its source
    // goes into their next input.
    const bool joins = lanes != nullptr && fitsLanes(*lanes, frames, sends.size());
    // The voices in the lanes add into the sends first, as they come first; the first of them
    // has its source in `out`.
    if (lanes != nullptr && !joins)
        lanes->finish();
    // A view is 34 words: `out` is used in place, not copied.
    std::optional<AudioSpan<float>> laneSource;
    if (joins)
        laneSource.emplace(
            std::initializer_list<float*>{lanes->nextInput(frames, out.getChannel(0)),
                                          out.getChannel(1)},
            frames);
    const AudioSpan<float>& source = joins ? *laneSource : out;
    if (generator_ == Generator::None)
        renderSource(source, speeds);
    else
        renderGenerator(source, speeds);

    if (joins)
        joinLanes(*lanes, source.getChannel(0), sends, scratch->first(frames));
    else
    {
        applyFiltersAndEqs(source);
        applyGainAndPan(source, scratch->first(frames), sends);
    }

    // Checked after rendering, so the block in which the envelope ends is still heard.
    if (amplitudeEnvelopeFinished())
        setCleanUp();
    // A released sustain loop ends from the next block on, which then plays towards sampleEnd_
    // without jumping back.
    if (released_ && sustainLoop_)
        looping_ = false;
    updateEnvelopesMayDecay();
    return joins ? Rendered::Joined : Rendered::Written;
}

// Without sends the voice's sound stays in the first two channels. Further channels are cleared,
// and if nothing was rendered all of them are, so the caller gets no stale samples.
void Voice::renderBlock(const AudioSpan<float>& buffer) noexcept
{
    const std::size_t frames = buffer.getNumFrames();
    const bool rendered =
        buffer.getNumChannels() >= 2 &&
        render(AudioSpan<float>({buffer.getChannel(0), buffer.getChannel(1)}, frames), {},
               nullptr) != Rendered::Nothing;
    for (std::size_t c = rendered ? 2 : 0; c < buffer.getNumChannels(); ++c)
        std::fill_n(buffer.getChannel(c), frames, 0.0f);
}

// `scratch` is working space; the sound goes to the sends. With fewer than two channels nothing is
// rendered and the envelopes do not advance.
void Voice::renderBlock(const AudioSpan<float>& scratch, std::span<const VoiceSend> sends) noexcept
{
    if (scratch.getNumChannels() >= 2)
        render(AudioSpan<float>({scratch.getChannel(0), scratch.getChannel(1)},
                                scratch.getNumFrames()),
               sends, nullptr);
}

// True means that the lanes still hold the block: the sends get it when the lanes finish, and
// `scratch` may serve as the first lane's input until then, so it must not be reused before.
bool Voice::renderBlock(const AudioSpan<float>& scratch, std::span<const VoiceSend> sends,
                        VoiceLanes& lanes) noexcept
{
    if (scratch.getNumChannels() < 2)
        return false;
    return render(AudioSpan<float>({scratch.getChannel(0), scratch.getChannel(1)},
                                   scratch.getNumFrames()),
                  sends, &lanes) == Rendered::Joined;
}
} // namespace sfz
