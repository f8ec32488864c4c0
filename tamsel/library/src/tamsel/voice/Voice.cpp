#include "tamsel/voice/Voice.h"

#include "tamsel/EngineResources.h"
#include "tamsel/buffers/BufferPool.h"
#include "tamsel/dsp/BeatClock.h"
#include "tamsel/dsp/Tuning.h"
#include "tamsel/dsp/WindowedSinc.h"
#include "tamsel/layer/Layer.h"
#include "tamsel/midi/Curve.h"
#include "tamsel/midi/MidiState.h"
#include "tamsel/modulation/ModMatrix.h"
#include "tamsel/region/Region.h"

#include <algorithm>
#include <bit>
#include <array>
#include <atomic>
#include <cmath>
#include <numbers>

namespace sfz
{
namespace
{
/// Random values of voice starts (delays, offsets, pitch, gain and filter randomness): one
/// 32-bit linear congruential generator for the process, stepped atomically.
std::atomic<std::uint32_t> voiceRandomState{0};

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

float centsToRatio(float cents) noexcept
{
    return std::exp2(cents * (1.0f / 1200.0f));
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

/// Equal-power pan gains for p in -1..1, 1 on both sides at the centre.
void panGains(float p, float& left, float& right) noexcept
{
    p = std::clamp(p, -1.0f, 1.0f);
    const float angle = (p + 1.0f) * static_cast<float>(std::numbers::pi / 4.0);
    left = std::numbers::sqrt2_v<float> * std::cos(angle);
    right = std::numbers::sqrt2_v<float> * std::sin(angle);
}

/// True when every value of the block has the bits of the first. (Compared as integers, the
/// test runs over whole vectors; a block mixing 0 and -0 merely counts as changing.)
bool isConstant(const float* values, std::size_t frames) noexcept
{
    if (frames == 0)
        return true;
    const auto first = std::bit_cast<std::uint32_t>(values[0]);
    std::uint32_t differ = 0;
    for (std::size_t i = 1; i < frames; ++i)
        differ |= std::bit_cast<std::uint32_t>(values[i]) ^ first;
    return differ == 0;
}

/// Sum of a block, in eight running partial sums that run side by side.
float sumOf(const float* values, std::size_t frames) noexcept
{
    std::array<float, 8> partial{};
    std::size_t i = 0;
    for (; i + 8 <= frames; i += 8)
        for (std::size_t k = 0; k < 8; ++k)
            partial[k] += values[i + k];
    float sum = 0.0f;
    for (; i < frames; ++i)
        sum += values[i];
    for (const float p : partial)
        sum += p;
    return sum;
}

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
    sampleRate_ = sampleRate;
    ampEG_.setSampleRate(sampleRate);
    if (pitchEG_)
        pitchEG_->setSampleRate(sampleRate);
    if (filterEG_)
        filterEG_->setSampleRate(sampleRate);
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

void Voice::setSamplesPerBlock(int samplesPerBlock)
{
    samplesPerBlock_ = std::max(samplesPerBlock, 1);
    ampEnvelope_.assign(static_cast<std::size_t>(samplesPerBlock_), 0.0f);
    ampEnvelopeFrames_ = 0;
}

void Voice::setMaxFiltersPerVoice(std::size_t count)
{
    filters_.resize(count, Filter(2));
    filterTargets_.resize(count);
    filterBaseCutoff_.resize(count);
    for (auto& filter : filters_)
        filter.setSampleRate(sampleRate_);
    numActiveFilters_ = std::min(numActiveFilters_, count);
}

void Voice::setMaxEQsPerVoice(std::size_t count)
{
    eqs_.resize(count, FilterEq(2));
    eqTargets_.resize(count);
    eqBaseFrequency_.resize(count);
    eqBaseGain_.resize(count);
    for (auto& eq : eqs_)
        eq.setSampleRate(sampleRate_);
    numActiveEqs_ = std::min(numActiveEqs_, count);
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

void Voice::setPitchEGEnabledPerVoice(bool enabled)
{
    enableObject(pitchEG_, enabled, sampleRate_);
}
void Voice::setFilterEGEnabledPerVoice(bool enabled)
{
    enableObject(filterEG_, enabled, sampleRate_);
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

std::span<const float> Voice::amplitudeEnvelopeBlock() const noexcept
{
    return {ampEnvelope_.data(), ampEnvelopeFrames_};
}

int Voice::getSourcePosition() const noexcept
{
    return static_cast<int>(std::min(position_, 2147483647.0));
}

bool Voice::releasedOrDying() const noexcept
{
    return state_ == State::Playing && (released_ || turnedOff_);
}

float Voice::getExtendedCCValue(int ccNumber) const noexcept
{
    const MidiState& midi = resources_.getMidiState();
    switch (ccNumber)
    {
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

void Voice::setCleanUp() noexcept
{
    state_ = State::CleanMeUp;
}

bool Voice::startVoice(Layer& layer, int delay, const VoiceTrigger& trigger) noexcept
{
    const Region& region = layer.getRegion();
    const MidiState& midi = resources_.getMidiState();
    const CurveSet& curves = resources_.getCurves();
    TAMSEL_ASSERT(trigger.value >= 0.0f && trigger.value <= 1.0f);

    layer_ = &layer;
    region_ = &region;
    trigger_ = trigger;
    if (region.sw_vel == SwitchVelocity::Previous && trigger.type != VoiceTrigger::Type::Controller)
        trigger_.value = midi.lastVelocity();
    delay = std::max(delay, 0);
    noteReleased_ = false;
    released_ = false;
    turnedOff_ = false;
    chokedByOffBy_ = false;
    averageEnvelope_ = 0.0f;
    ampEnvelopeFrames_ = 0;
    position_ = 0.0;
    generator_ = Generator::None;

    if (region.disabled())
    {
        setCleanUp();
        return false;
    }

    const std::string& name = region.sampleId ? region.sampleId->filename() : std::string{};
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
        fileData_ = resources_.getFilePool().acquireForVoice(region.sampleId);
        if (!fileData_)
        {
            setCleanUp();
            return false;
        }
        const SampleFileInfo& info = fileData_->info;
        numChannels_ =
            std::clamp(static_cast<int>(fileData_->preloadedData.getNumChannels()), 1, 2);
        sourceRateRatio_ = static_cast<float>(info.sampleRate / static_cast<double>(sampleRate_));
        setupSampleWindow();
    }

    noteRandom_ = nextVoiceRandom();
    bipolarRandom_ = 2.0f * nextVoiceRandom() - 1.0f;
    alternate_ = midi.controllerValue(ExtendedCCs::alternate);
    keyDelta_ = 0;

    quality_ = pointsForQuality(
        region.sample_quality.value_or(resources_.getSynthConfig().currentSampleQuality()));

    const float delaySeconds = region.delay + region.delay_random * nextVoiceRandom() +
                               static_cast<float>(ccLinearSum(region.delayCC, midi));
    initialDelay_ = delay + static_cast<int>(std::clamp(delaySeconds, 0.0f, 3600.0f) * sampleRate_);
    startTime_ = static_cast<std::int64_t>(midi.clock()) + delay;

    basePitchRatio_ = computeBasePitchRatio();
    // Bend smoothing: a one-pole glide with a time constant of `bend_smooth` milliseconds, from
    // the bend the voice starts at.
    bendSmoothed_ = bendCents(0);
    bendSmoothFactor_ =
        region.bend_smooth > 0
            ? 1.0f - std::exp(-1000.0f / (static_cast<float>(region.bend_smooth) * sampleRate_))
            : 1.0f;
    baseGain_ = computeBaseGain();
    baseVolumeDb_ =
        region.volume + region.global_volume + region.master_volume + region.group_volume;

    // Pedals: a held sustain pedal holds the voice; a sostenuto pedal already down does not.
    sustainHeld_ =
        region.sustain_sw && midi.controllerValue(region.sustain_cc) >= region.sustain_lo;
    sostenutoState_ =
        (region.sostenuto_sw && midi.controllerValue(region.sostenuto_cc) >= region.sostenuto_lo)
            ? Sostenuto::NotHolding
            : Sostenuto::None;

    // Filters and equalisers.
    numActiveFilters_ = std::min(region.filters.size(), filters_.size());
    const float velocity = trigger_.value;
    const int note = trigger_.number;
    for (std::size_t i = 0; i < numActiveFilters_; ++i)
    {
        const FilterDescription& d = region.filters[i];
        const float cents = d.keytrack * static_cast<float>(note - d.keycenter) +
                            d.veltrack * velocity + d.random * bipolarRandom_ +
                            ccCurveSum(d.veltrackCC, midi, curves) * velocity;
        filterBaseCutoff_[i] = d.cutoff * centsToRatio(cents);
        filters_[i] = Filter(static_cast<unsigned>(numChannels_));
        filters_[i].setSampleRate(sampleRate_);
        filters_[i].setType(d.type);
        filters_[i].prepare(filterBaseCutoff_[i], d.resonance, d.gain);
    }
    numActiveEqs_ = std::min(region.equalizers.size(), eqs_.size());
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

    startEnvelopes(initialDelay_);
    lookUpTargets();

    state_ = State::Playing;
    if (listener_ != nullptr)
        listener_->onVoiceStarted(*this);
    return true;
}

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
    position_ = std::floor(offset);

    Range<std::int64_t> loop = region.loop_range;
    const bool defaultLoop = loop == Range<std::int64_t>{0, 2147483647};
    if (defaultLoop && info.hasLoop)
        loop = {info.loopBegin, info.loopEnd};
    loop.low += static_cast<std::int64_t>(ccLinearSum(region.loopStartCC, midi));
    loop.high += static_cast<std::int64_t>(ccLinearSum(region.loopEndCC, midi));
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
    if (countedLoops_ && loopsLeft_ == 0)
        looping_ = false;
    playsLeft_ = region.count.value_or(1);
}

float Voice::computeBasePitchRatio() const noexcept
{
    const Region& region = *region_;
    const MidiState& midi = resources_.getMidiState();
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
        gain *= 1.0f - amount + amount * shaped;
    }

    float db = region.amp_keytrack * (note - static_cast<float>(region.amp_keycenter));
    db += region.amp_random * noteRandom_;
    if (trigger_.type == VoiceTrigger::Type::NoteOff && region.rt_decay > 0.0f)
        db -= region.rt_decay * midi.noteDuration(trigger_.number, 0);
    gain *= dbToGain(db);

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

void Voice::startOscillators(const Region& region, const WavetableMulti* wave) noexcept
{
    const float phase = region.getPhase();
    oscillator_.setWavetable(wave);
    oscillator_.setSampleRate(sampleRate_);
    oscillator_.setPhase(phase - std::floor(phase));
    oscillatorRatios_.fill(1.0f);
    numOscillators_ = 1;
    oscillatorMode_ = region.oscillator_mode;
    oscillatorModDepth_ = std::clamp(region.oscillator_mod_depth, 0.0f, 1.0f);
    const float detune = std::isfinite(region.oscillator_detune) ? region.oscillator_detune : 0.0f;
    if (oscillatorMode_ == 0)
    {
        // Unison: `oscillator_multi` oscillators spread evenly over -detune..+detune cents.
        numOscillators_ = std::clamp(region.oscillator_multi, 1, maxOscillators);
        for (int k = 0; k < numOscillators_ && numOscillators_ > 1; ++k)
        {
            const float share =
                2.0f * static_cast<float>(k) / static_cast<float>(numOscillators_ - 1) - 1.0f;
            oscillatorRatios_[static_cast<std::size_t>(k)] = centsToRatio(share * detune);
        }
    }
    else
    {
        // Ring (mode 1) or frequency modulation (mode 2) by the same wave, `oscillator_detune`
        // cents away.
        numOscillators_ = 2;
        oscillatorRatios_[1] = centsToRatio(detune);
    }
    for (int k = 1; k < numOscillators_; ++k)
    {
        WavetableOscillator& extra = extraOscillators_[static_cast<std::size_t>(k - 1)];
        extra.setWavetable(wave);
        extra.setSampleRate(sampleRate_);
        extra.setPhase(phase - std::floor(phase));
    }
}

void Voice::startLFO(LFO& lfo, const LFODescription& d, int delay) noexcept
{
    const MidiState& midi = resources_.getMidiState();
    const float phase = d.phase0 + static_cast<float>(ccLinearSum(d.phaseCC, midi));
    lfo.configure(d.freq, d.beats, phase - std::floor(phase),
                  d.delay + static_cast<float>(ccLinearSum(d.delayCC, midi)),
                  d.fade + static_cast<float>(ccLinearSum(d.fadeCC, midi)));
    std::array<LFOSubParameters, LFO::maxSubs> subs{};
    const std::size_t numSubs = std::min<std::size_t>(d.sub.size(), LFO::maxSubs);
    for (std::size_t s = 0; s < numSubs; ++s)
        subs[s] = {d.sub[s].wave, d.sub[s].offset, d.sub[s].ratio, d.sub[s].scale};
    lfo.setSubs({subs.data(), numSubs});
    if (d.seq)
        lfo.setSteps(*d.seq);
    else
        lfo.setSteps({});
    lfo.setCount(d.count);
    lfo.start(delay, static_cast<std::uint32_t>(noteRandom_ * 4294967040.0f) + 1u);
}

void Voice::startEnvelopes(int delay) noexcept
{
    const Region& region = *region_;
    const MidiState& midi = resources_.getMidiState();
    const CurveSet& curves = resources_.getCurves();
    const float velocity = trigger_.value;
    auto parameters = [&](const EGDescription& eg)
    {
        ADSRParameters p;
        p.delay = eg.delay + eg.vel2delay * velocity + ccCurveSum(eg.ccDelay, midi, curves);
        p.attack = eg.attack + eg.vel2attack * velocity + ccCurveSum(eg.ccAttack, midi, curves);
        p.hold = eg.hold + eg.vel2hold * velocity + ccCurveSum(eg.ccHold, midi, curves);
        p.decay = eg.decay + eg.vel2decay * velocity + ccCurveSum(eg.ccDecay, midi, curves);
        p.sustain = eg.sustain + eg.vel2sustain * velocity + ccCurveSum(eg.ccSustain, midi, curves);
        p.release = eg.release + eg.vel2release * velocity + ccCurveSum(eg.ccRelease, midi, curves);
        p.start = eg.start + ccCurveSum(eg.ccStart, midi, curves);
        return p;
    };

    ampEG_.setSampleRate(sampleRate_);
    ampEG_.reset(parameters(region.amplitudeEG), delay);
    if (pitchEG_ && region.pitchEG)
        pitchEG_->reset(parameters(*region.pitchEG), delay);
    if (filterEG_ && region.filterEG)
        filterEG_->reset(parameters(*region.filterEG), delay);

    flexAmpEG_ = nullptr;
    const std::size_t numFlex = std::min(region.flexEGs.size(), flexEGs_.size());
    for (std::size_t i = 0; i < numFlex; ++i)
    {
        const FlexEGDescription& d = region.flexEGs[i];
        FlexEnvelope& eg = *flexEGs_[i];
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
        if (region.flexAmpEG && *region.flexAmpEG == i)
            flexAmpEG_ = &eg;
    }

    const std::size_t numLFOs = std::min(region.lfos.size(), lfos_.size());
    for (std::size_t i = 0; i < numLFOs; ++i)
        startLFO(*lfos_[i], region.lfos[i], delay);
    if (ampLFO_ && region.amplitudeLFO)
        startLFO(*ampLFO_, *region.amplitudeLFO, delay);
    if (pitchLFO_ && region.pitchLFO)
        startLFO(*pitchLFO_, *region.pitchLFO, delay);
    if (filterLFO_ && region.filterLFO)
        startLFO(*filterLFO_, *region.filterLFO, delay);
}

void Voice::lookUpTargets() noexcept
{
    const ModMatrix& matrix = resources_.getModMatrix();
    const int r = region_->id;
    targets_.masterAmplitude = matrix.findTarget(ModKey(ModId::MasterAmplitude, r));
    targets_.amplitude = matrix.findTarget(ModKey(ModId::Amplitude, r));
    targets_.volume = matrix.findTarget(ModKey(ModId::Volume, r));
    targets_.pan = matrix.findTarget(ModKey(ModId::Pan, r));
    targets_.width = matrix.findTarget(ModKey(ModId::Width, r));
    targets_.position = matrix.findTarget(ModKey(ModId::Position, r));
    targets_.pitch = matrix.findTarget(ModKey(ModId::Pitch, r));
    for (std::size_t i = 0; i < numActiveFilters_; ++i)
    {
        const auto n = static_cast<std::uint8_t>(i);
        filterTargets_[i].cutoff = matrix.findTarget(ModKey(ModId::FilCutoff, r, n));
        filterTargets_[i].resonance = matrix.findTarget(ModKey(ModId::FilResonance, r, n));
        filterTargets_[i].gain = matrix.findTarget(ModKey(ModId::FilGain, r, n));
    }
    for (std::size_t i = 0; i < numActiveEqs_; ++i)
    {
        const auto n = static_cast<std::uint8_t>(i);
        eqTargets_[i].cutoff = matrix.findTarget(ModKey(ModId::EqFrequency, r, n));
        eqTargets_[i].resonance = matrix.findTarget(ModKey(ModId::EqBandwidth, r, n));
        eqTargets_[i].gain = matrix.findTarget(ModKey(ModId::EqGain, r, n));
    }
}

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
    ampEG_ = ADSREnvelope{};
    ampEG_.setSampleRate(sampleRate_);
    if (pitchEG_)
    {
        *pitchEG_ = ADSREnvelope{};
        pitchEG_->setSampleRate(sampleRate_);
    }
    if (filterEG_)
    {
        *filterEG_ = ADSREnvelope{};
        filterEG_->setSampleRate(sampleRate_);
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

    // Out of the sister ring: the neighbours close up around the voice.
    nextSister_->previousSister_ = previousSister_;
    previousSister_->nextSister_ = nextSister_;
    nextSister_ = this;
    previousSister_ = this;
}

void Voice::release(int delay) noexcept
{
    if (state_ != State::Playing)
        return;
    released_ = true;
    delay = std::max(delay, 0);
    ampEG_.startRelease(delay);
    if (pitchEG_)
        pitchEG_->startRelease(delay);
    if (filterEG_)
        filterEG_->startRelease(delay);
    for (auto& eg : flexEGs_)
        eg->release(delay);
}

void Voice::releaseWithTime(int delay, float seconds) noexcept
{
    if (state_ != State::Playing)
        return;
    if (!ampEG_.isReleased())
        ampEG_.setReleaseTime(seconds);
    turnedOff_ = true;
    release(delay);
}

bool Voice::turnOffIfOffBy(const Region& region, int delay, int number) noexcept
{
    if (state_ != State::Playing || region_ == nullptr || chokedByOffBy_)
        return false;
    if (trigger_.type == VoiceTrigger::Type::NoteOff)
        return false;
    if (!region_->off_by || *region_->off_by != region.group)
        return false;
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
    turnedOff_ = true;
    chokedByOffBy_ = true;
    return true;
}

void Voice::noteOffReceived(int delay, int noteNumber, float velocity) noexcept
{
    (void)velocity;
    if (state_ != State::Playing || region_ == nullptr)
        return;
    if (trigger_.type != VoiceTrigger::Type::NoteOn || trigger_.number != noteNumber)
        return;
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
                released_ = false;
                ampEG_.cancelRelease();
                if (pitchEG_)
                    pitchEG_->cancelRelease();
                if (filterEG_)
                    filterEG_->cancelRelease();
            }
            sustainHeld_ = down;
        }
    }
    else if (ccNumber == region.sostenuto_cc)
    {
        if (region.sostenuto_sw)
        {
            if (ccValue < region.sostenuto_lo)
                sostenutoState_ = Sostenuto::None;
            else if (sostenutoState_ == Sostenuto::None)
                sostenutoState_ = Sostenuto::Holding;
        }
    }
    else
        return;

    if (noteReleased_ && !isOneShot(region) && !sustainHeld_ &&
        sostenutoState_ != Sostenuto::Holding)
        release(delay);
}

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

float Voice::steppedBendCents(float bend) const noexcept
{
    const float cents = region_->getBendInCents(bend);
    const float step = region_->bend_step;
    if (!(step > 1.0f))
        return cents;
    return std::round(cents / step) * step;
}

void Voice::renderAmplitudeEnvelope(std::size_t frames) noexcept
{
    const std::span<float> block(ampEnvelope_.data(), frames);
    if (flexAmpEG_ != nullptr)
        flexAmpEG_->getBlock(block);
    else
        ampEG_.getBlock(block);
    ampEnvelopeFrames_ = frames;
}

bool Voice::amplitudeEnvelopeFinished() const noexcept
{
    if (flexAmpEG_ != nullptr)
        return flexAmpEG_->isFinished();
    return ampEG_.getState() == ADSREnvelope::State::Done;
}

void Voice::renderSource(AudioSpan<float> out, std::span<const float> ratios) noexcept
{
    const std::size_t frames = out.getNumFrames();
    float* left = out.getChannel(0);
    float* right = out.getChannel(1);

    const FileData& data = *fileData_.get();
    const auto headFrames = static_cast<std::int64_t>(data.preloadedData.getNumFrames());
    std::int64_t available = headFrames;
    const float* sources[2] = {nullptr, nullptr};
    {
        const std::int32_t state = data.state.load(std::memory_order_acquire);
        const auto ready =
            static_cast<std::int64_t>(data.framesReady.load(std::memory_order_acquire));
        // Interpolation reads up to half the kernel ahead: while the loader still writes, only
        // frames that far behind the published ones are read.
        const std::int64_t margin = maxInterpolationPoints / 2 + 1;
        const std::int64_t readable = state == FileData::Complete    ? ready
                                      : state == FileData::Streaming ? ready - margin
                                                                     : 0;
        const bool streamed = readable > headFrames && data.streamedData.getNumChannels() >=
                                                           static_cast<std::size_t>(numChannels_);
        for (int c = 0; c < numChannels_; ++c)
        {
            const auto channel = static_cast<std::size_t>(c);
            sources[c] = streamed ? data.streamedData.getChannel(channel)
                                  : data.preloadedData.getChannel(channel);
        }
        if (streamed)
            available = readable;
    }
    if (data.preloadedData.getNumChannels() == 0)
    {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        setCleanUp();
        return;
    }

    const int points = quality_;
    const int half = points / 2;
    const FixedWindowedSinc* sinc = points > 2 ? FixedWindowedSinc::forPoints(points) : nullptr;
    const PolyphaseSinc* polyphase = points > 2 ? PolyphaseSinc::forPoints(points) : nullptr;
    const float* table = sinc ? sinc->data() : nullptr;
    const float tableScale =
        static_cast<float>(FixedWindowedSinc::tableSize - 1) / static_cast<float>(points);
    const std::int64_t loopLength = loopEnd_ - loopStart_ + 1;
    std::array<float, maxInterpolationPoints> weights{};

    // Index of a tap, folded back into the loop while the loop plays.
    auto tapIndex = [&](std::int64_t index) noexcept
    {
        if (looping_ && index > loopEnd_)
            index = loopStart_ + (index - loopStart_) % loopLength;
        return index;
    };

    // After a step of the position: folds it back into the loop, or starts the next play or
    // ends the voice at the sample end; true when the voice has played out.
    auto advancePastEnds = [&]() noexcept
    {
        if (looping_ && position_ >= static_cast<double>(loopEnd_ + 1))
        {
            position_ -= static_cast<double>(loopLength);
            if (countedLoops_ && --loopsLeft_ == 0)
                looping_ = false;
        }
        else if (position_ >= static_cast<double>(sampleEnd_ + 1))
        {
            if (playsLeft_ <= 1)
                return true;
            --playsLeft_;
            position_ =
                static_cast<double>(std::clamp<std::int64_t>(region_->offset, 0, sampleEnd_));
        }
        return false;
    };

    // Below this position a frame needs no loop fold, reads no frame that is not ready yet and
    // passes no loop or sample end, so runs of such frames take the plain loop of fastRun.
    double safeEnd = 0.0;
    auto updateSafeEnd = [&]() noexcept
    {
        safeEnd = static_cast<double>(std::min(available, sampleEnd_ + 1));
        if (looping_)
            safeEnd = std::min(safeEnd, static_cast<double>(loopEnd_ - half));
    };
    updateSafeEnd();

    // Renders frames from `i` while the position stays below safeEnd; returns the next frame.
    // The kernel kind and channel count are fixed per instance so the inner loop has no choices.
    auto fastRun = [&]<int kind, int channels>(std::size_t i) noexcept
    {
        const int n = points;
        // The position lives in a register while the run lasts (the stores to the output
        // would otherwise make the compiler write it back every frame).
        double position = position_;
        const double end = safeEnd;
        while (i < frames)
        {
            const auto index = static_cast<std::int64_t>(position);
            const auto fraction = static_cast<float>(position - static_cast<double>(index));
            if constexpr (kind == 2)
            {
                // The weights at this fraction, blended from the two nearest rows.
                const float scaled = fraction * static_cast<float>(PolyphaseSinc::phases);
                const int phase = std::min(static_cast<int>(scaled), PolyphaseSinc::phases - 1);
                const float blend = scaled - static_cast<float>(phase);
                const float* below = polyphase->row(phase);
                const float* above = below + n;
                // Every kernel size is a multiple of 4: groups of four lanes side by side.
                for (int k = 0; k < n; k += 4)
                    for (int j = 0; j < 4; ++j)
                        weights[k + j] = below[k + j] + blend * (above[k + j] - below[k + j]);
            }
            for (int c = 0; c < channels; ++c)
            {
                const float* x = sources[c];
                float value;
                if constexpr (kind == 0)
                    value = x[index];
                else if constexpr (kind == 1)
                    value = x[index] + fraction * (x[index + 1] - x[index]);
                else
                {
                    const float* taps = x + index + 1 - half;
                    std::array<float, 4> lanes{};
                    for (int k = 0; k < n; k += 4)
                        for (int j = 0; j < 4; ++j)
                            lanes[j] += weights[k + j] * taps[k + j];
                    value = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
                }
                (c == 0 ? left : right)[i] = value;
            }
            if constexpr (channels == 1)
                right[i] = left[i];
            position += static_cast<double>(ratios[i]);
            ++i;
            if (position >= end)
                break;
        }
        position_ = position;
        return i;
    };

    bool finished = false;
    std::size_t i = 0;
    for (; i < frames; ++i)
    {
        if (initialDelay_ > 0)
        {
            --initialDelay_;
            left[i] = 0.0f;
            right[i] = 0.0f;
            continue;
        }
        if (position_ >= 0.0 && position_ < safeEnd)
        {
            const int kind = points <= 1 ? 0 : points == 2 ? 1 : 2;
            std::size_t next = i;
            if (numChannels_ == 1)
                next = kind == 0   ? fastRun.operator()<0, 1>(i)
                       : kind == 1 ? fastRun.operator()<1, 1>(i)
                                   : fastRun.operator()<2, 1>(i);
            else
                next = kind == 0   ? fastRun.operator()<0, 2>(i)
                       : kind == 1 ? fastRun.operator()<1, 2>(i)
                                   : fastRun.operator()<2, 2>(i);
            // The frame that took the position to safeEnd or beyond: its loop and end rules.
            i = next - 1;
            if (position_ < safeEnd)
                continue;
            if (advancePastEnds())
            {
                finished = true;
                ++i;
                break;
            }
            updateSafeEnd();
            continue;
        }
        const auto index = static_cast<std::int64_t>(position_);
        const auto fraction = static_cast<float>(position_ - static_cast<double>(index));
        if (index >= available)
        {
            // Not read yet: silence, and time goes on.
            left[i] = 0.0f;
            right[i] = 0.0f;
        }
        else
        {
            const bool wraps = looping_ && index + half + 1 > loopEnd_;
            if (points > 2)
            {
                // The kernel's weights at this fraction, shared by the channels.
                const float start = (static_cast<float>(1 - half + half) - fraction) * tableScale;
                for (int k = 0; k < points; ++k)
                {
                    const float t = start + static_cast<float>(k) * tableScale;
                    const auto ti = static_cast<int>(t);
                    const float tf = t - static_cast<float>(ti);
                    weights[k] = table[ti] + tf * (table[ti + 1] - table[ti]);
                }
            }
            for (int c = 0; c < numChannels_; ++c)
            {
                const float* x = sources[c];
                float value;
                if (points <= 1)
                    value = x[index];
                else if (points == 2)
                {
                    const std::int64_t next = wraps ? tapIndex(index + 1) : index + 1;
                    value = x[index] + fraction * (x[next] - x[index]);
                }
                else if (!wraps)
                {
                    const float* taps = x + index + 1 - half;
                    value = 0.0f;
                    for (int k = 0; k < points; ++k)
                        value += weights[k] * taps[k];
                }
                else
                {
                    value = 0.0f;
                    for (int k = 0; k < points; ++k)
                        value += weights[k] * x[tapIndex(index + 1 - half + k)];
                }
                (c == 0 ? left : right)[i] = value;
            }
            if (numChannels_ == 1)
                right[i] = left[i];
        }

        position_ += static_cast<double>(ratios[i]);
        if (advancePastEnds())
        {
            finished = true;
            ++i;
            break;
        }
        updateSafeEnd();
    }
    for (; i < frames; ++i)
    {
        left[i] = 0.0f;
        right[i] = 0.0f;
    }
    if (finished)
        setCleanUp();
}

void Voice::renderGenerator(AudioSpan<float> out, std::span<const float> ratios) noexcept
{
    const std::size_t frames = out.getNumFrames();
    float* left = out.getChannel(0);
    float* right = out.getChannel(1);
    const std::size_t start =
        std::min<std::size_t>(static_cast<std::size_t>(initialDelay_), frames);
    initialDelay_ -= static_cast<int>(start);
    std::fill(left, left + start, 0.0f);
    const std::span<float> sound(left + start, frames - start);
    switch (generator_)
    {
    case Generator::Wave:
    {
        if (sound.empty())
            break;
        const float frequency = ratios[start];
        BufferPool::MonoLoan loan;
        if (numOscillators_ > 1)
            loan = resources_.getBufferPool().getBuffer(sound.size());
        if (numOscillators_ == 1 || !loan)
        {
            // One oscillator (or no room for more this block).
            oscillator_.process(frequency * oscillatorRatios_[0], sound);
            break;
        }
        const std::span<float> other = loan->first(sound.size());
        if (oscillatorMode_ == 2)
        {
            // The modulator moves the carrier's phase: full depth is a modulation index of 1
            // (the first side bands at J1(1) / J0(1) of the carrier).
            extraOscillators_[0].process(frequency * oscillatorRatios_[1], other);
            oscillator_.processPhaseModulated(frequency * oscillatorRatios_[0], other,
                                              oscillatorModDepth_, sound);
            break;
        }
        oscillator_.process(frequency * oscillatorRatios_[0], sound);
        if (oscillatorMode_ == 1)
        {
            extraOscillators_[0].process(frequency * oscillatorRatios_[1], other);
            const float depth = oscillatorModDepth_;
            for (std::size_t i = 0; i < sound.size(); ++i)
                sound[i] *= (1.0f - depth) + depth * other[i];
            break;
        }
        for (int k = 1; k < numOscillators_; ++k)
        {
            extraOscillators_[static_cast<std::size_t>(k - 1)].process(
                frequency * oscillatorRatios_[static_cast<std::size_t>(k)], other);
            for (std::size_t i = 0; i < sound.size(); ++i)
                sound[i] += other[i];
        }
        // Detuned copies add up like unrelated signals: the sum keeps the level of one.
        const float scale = 1.0f / std::sqrt(static_cast<float>(numOscillators_));
        for (float& v : sound)
            v *= scale;
        break;
    }
    case Generator::Noise:
        for (float& v : sound)
        {
            noiseState_ = noiseState_ * 1664525u + 1013904223u;
            v = static_cast<float>(static_cast<std::int32_t>(noiseState_)) * (1.0f / 2147483648.0f);
        }
        break;
    default:
        std::fill(sound.begin(), sound.end(), 0.0f);
        break;
    }
    position_ += static_cast<double>(sound.size());
    std::copy(left, left + frames, right);
}

void Voice::applyFiltersAndEqs(AudioSpan<float> out) noexcept
{
    const std::size_t frames = out.getNumFrames();
    if (frames == 0)
        return;
    ModMatrix& matrix = resources_.getModMatrix();
    float* channels[2] = {out.getChannel(0), out.getChannel(1)};
    const float* inputs[2] = {channels[0], channels[1]};
    const std::size_t last = frames - 1;
    auto modAt = [&](int target) noexcept
    {
        const float* mod = target >= 0 ? matrix.getModulation(target) : nullptr;
        return mod ? mod[last] : 0.0f;
    };
    for (std::size_t f = 0; f < numActiveFilters_; ++f)
    {
        const FilterDescription& d = region_->filters[f];
        const float cutoff = filterBaseCutoff_[f] * centsToRatio(modAt(filterTargets_[f].cutoff));
        filters_[f].process(inputs, channels, cutoff,
                            d.resonance + modAt(filterTargets_[f].resonance),
                            d.gain + modAt(filterTargets_[f].gain), static_cast<unsigned>(frames));
    }
    for (std::size_t e = 0; e < numActiveEqs_; ++e)
    {
        const EQDescription& d = region_->equalizers[e];
        eqs_[e].process(inputs, channels, eqBaseFrequency_[e] + modAt(eqTargets_[e].cutoff),
                        d.bandwidth + modAt(eqTargets_[e].resonance),
                        eqBaseGain_[e] + modAt(eqTargets_[e].gain), static_cast<unsigned>(frames));
    }
}

void Voice::applyGainAndPan(AudioSpan<float> out, std::span<float> gain) noexcept
{
    const std::size_t frames = out.getNumFrames();
    ModMatrix& matrix = resources_.getModMatrix();
    float* left = out.getChannel(0);
    float* right = out.getChannel(1);
    auto mod = [&](int target) noexcept -> const float*
    { return target >= 0 ? matrix.getModulation(target) : nullptr; };

    // Gain: base gain, controller crossfades, amplitude and volume targets, the envelope.
    const float base = baseGain_ * crossfadeControllerGain();
    const float* masterAmp = mod(targets_.masterAmplitude);
    const float* amplitude = mod(targets_.amplitude);
    const float* volume = mod(targets_.volume);
    const float baseVolume = dbToGain(baseVolumeDb_);
    const float* envelope = masterAmp ? masterAmp : ampEnvelope_.data();
    for (std::size_t i = 0; i < frames; ++i)
        gain[i] = base * envelope[i];
    // Modulation mostly holds still over a block: a level or pan law is worked out again only
    // when its input changes.
    if (volume)
    {
        float lastVolume = 0.0f;
        float volumeGain = baseVolume;
        for (std::size_t i = 0; i < frames; ++i)
        {
            if (volume[i] != lastVolume)
            {
                lastVolume = volume[i];
                volumeGain = dbToGain(baseVolumeDb_ + lastVolume);
            }
            gain[i] *= volumeGain;
        }
    }
    else
    {
        for (std::size_t i = 0; i < frames; ++i)
            gain[i] *= baseVolume;
    }
    if (amplitude)
    {
        for (std::size_t i = 0; i < frames; ++i)
            gain[i] *= std::max(amplitude[i], 0.0f);
    }
    averageEnvelope_ =
        frames > 0 ? sumOf(ampEnvelope_.data(), frames) / static_cast<float>(frames) : 0.0f;

    const float* pan = mod(targets_.pan);
    const float* width = mod(targets_.width);
    const float* position = mod(targets_.position);
    const Region& region = *region_;
    if (numChannels_ == 1)
    {
        float gl, gr;
        panGains(region.pan + (pan ? pan[0] : 0.0f), gl, gr);
        if (pan == nullptr || isConstant(pan, frames))
        {
            for (std::size_t i = 0; i < frames; ++i)
            {
                const float x = left[i] * gain[i];
                left[i] = x * gl;
                right[i] = x * gr;
            }
            return;
        }
        float lastPan = pan[0];
        for (std::size_t i = 0; i < frames; ++i)
        {
            if (pan[i] != lastPan)
            {
                lastPan = pan[i];
                panGains(region.pan + lastPan, gl, gr);
            }
            const float x = left[i] * gain[i];
            left[i] = x * gl;
            right[i] = x * gr;
        }
        return;
    }

    float gl, gr;
    panGains(region.pan + region.position, gl, gr);
    if ((pan == nullptr || isConstant(pan, frames)) &&
        (position == nullptr || isConstant(position, frames)) &&
        (width == nullptr || isConstant(width, frames)))
    {
        const float w = region.width + (width ? width[0] : 0.0f);
        const float panOffset = (pan ? pan[0] : 0.0f) + (position ? position[0] : 0.0f);
        if (panOffset != 0.0f)
            panGains(region.pan + region.position + panOffset, gl, gr);
        for (std::size_t i = 0; i < frames; ++i)
        {
            const float mid = 0.5f * (left[i] + right[i]);
            const float side = 0.5f * (left[i] - right[i]) * w;
            left[i] = (mid + side) * gain[i] * gl;
            right[i] = (mid - side) * gain[i] * gr;
        }
        return;
    }
    float lastPanOffset = 0.0f;
    for (std::size_t i = 0; i < frames; ++i)
    {
        const float w = region.width + (width ? width[i] : 0.0f);
        if (pan || position)
        {
            const float panOffset = (pan ? pan[i] : 0.0f) + (position ? position[i] : 0.0f);
            if (panOffset != lastPanOffset)
            {
                lastPanOffset = panOffset;
                panGains(region.pan + region.position + panOffset, gl, gr);
            }
        }
        const float mid = 0.5f * (left[i] + right[i]);
        const float side = 0.5f * (left[i] - right[i]) * w;
        left[i] = (mid + side) * gain[i] * gl;
        right[i] = (mid - side) * gain[i] * gr;
    }
}

void Voice::renderBlock(AudioSpan<float> buffer) noexcept
{
    const std::size_t frames = buffer.getNumFrames();
    for (std::size_t c = 0; c < buffer.getNumChannels(); ++c)
        std::fill_n(buffer.getChannel(c), frames, 0.0f);
    if (state_ != State::Playing || region_ == nullptr || buffer.getNumChannels() < 2 ||
        frames == 0)
        return;
    // Longer blocks than the voice's own buffers are refused like a refused loan.
    if (frames > ampEnvelope_.size())
        return;

    BufferPool& pool = resources_.getBufferPool();
    auto ratios = pool.getBuffer(frames);
    auto scratch = pool.getBuffer(frames);
    if (!ratios || !scratch)
        return;

    renderAmplitudeEnvelope(frames);

    // Playback speed (or oscillator frequency) per frame.
    ModMatrix& matrix = resources_.getModMatrix();
    const float* pitchMod = targets_.pitch >= 0 ? matrix.getModulation(targets_.pitch) : nullptr;
    const MidiEventList& bends = resources_.getMidiState().pitchEvents();
    std::span<float> ratio = ratios->first(frames);
    const float startBend = bendCents(0);
    if (pitchMod == nullptr && bends.size() <= 1 && bendSmoothed_ == startBend)
        std::fill(ratio.begin(), ratio.end(), basePitchRatio_ * centsToRatio(startBend));
    else
    {
        // One walk over the bend events: each holds from its frame to the next one, and the
        // smoothed bend follows it.
        std::size_t next = 0;
        float bend = steppedBendCents(0.0f);
        for (std::size_t i = 0; i < frames; ++i)
        {
            while (next < bends.size() && bends[next].delay <= static_cast<std::int32_t>(i))
                bend = steppedBendCents(bends[next++].value);
            bendSmoothed_ += bendSmoothFactor_ * (bend - bendSmoothed_);
            if (std::abs(bend - bendSmoothed_) < 0.01f)
                bendSmoothed_ = bend;
            ratio[i] =
                basePitchRatio_ * centsToRatio(bendSmoothed_ + (pitchMod ? pitchMod[i] : 0.0f));
        }
    }

    // A speed that is not a number, negative or absurd (extreme modulation) is kept within
    // what the playback can follow: at most 1024 source frames per frame, or up to the
    // Nyquist frequency for a generator.
    const float fastest = generator_ == Generator::None ? 1024.0f : 0.5f * sampleRate_;
    for (float& r : ratio)
        r = r >= 0.0f ? std::min(r, fastest) : 0.0f;

    const AudioSpan<float> out({buffer.getChannel(0), buffer.getChannel(1)}, frames);
    if (generator_ == Generator::None)
        renderSource(out, ratio);
    else
        renderGenerator(out, ratio);

    applyFiltersAndEqs(out);
    applyGainAndPan(out, scratch->first(frames));

    if (amplitudeEnvelopeFinished())
        setCleanUp();
    if (released_ && sustainLoop_)
        looping_ = false;
}
} // namespace sfz
