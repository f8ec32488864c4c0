/*
 * Writes the values of controllers, LFOs, envelopes and aftertouch into the caller's buffers, one
 * block per call. Controller and aftertouch values start as MIDI event lists that are spread over
 * the frames; a controller then goes through its curve, its step and a smoother whose state
 * carries over to the next block. LFOs and envelopes belong to voices, are looked up by voice id
 * on each call, and yield silence when the voice or its region is missing. The generateForVoice
 * methods may hand back a shared block instead of filling the buffer, so a caller must read the
 * returned pointer.
 */
#include "tamsel/modulation/sources/Sources.h"

#include "tamsel/EngineResources.h"
#include "tamsel/dsp/BeatClock.h"
#include "tamsel/midi/Curve.h"
#include "tamsel/midi/MidiState.h"
#include "tamsel/modulation/ModMatrix.h"
#include "tamsel/region/Region.h"
#include "tamsel/voice/VoiceManager.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace sfz
{
namespace
{
/// Writes the events' values, each held from its frame to the next event.
void fillFromEvents(const MidiEventList& events, std::span<float> buffer) noexcept
{
    // No events means zeros; this also guards the call to front() below.
    if (events.empty())
    {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        return;
    }
    const std::size_t frames = buffer.size();
    // The first event's value also covers the frames before it. With 8 frames and events 0.2 at
    // frame 3 and 0.7 at frame 5, frames 0 to 4 get 0.2 and frames 5 to 7 get 0.7.
    float value = events.front().value;
    std::size_t frame = 0;
    for (const MidiEvent& event : events)
    {
        // Negative delays count as frame 0 and delays past the block stop at its end, so the fills
        // stay inside the buffer.
        const auto until =
            std::min<std::size_t>(static_cast<std::size_t>(std::max(event.delay, 0)), frames);
        if (until > frame)
        {
            std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(frame),
                      buffer.begin() + static_cast<std::ptrdiff_t>(until), value);
            frame = until;
        }
        // Taken even when nothing was filled, so of two events on one frame the later one wins.
        value = event.value;
    }
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(frame), buffer.end(), value);
}

void silence(std::span<float> buffer) noexcept
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
}

// Mixes four of the key's fields into a start slot, the step by its bits. Keys that collide are
// told apart by the comparison in findSmoother.
std::size_t smootherHash(const ModKey::Parameters& p) noexcept
{
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint64_t part : {std::uint64_t{p.cc}, std::uint64_t{p.curve}, std::uint64_t{p.smooth},
                               std::uint64_t{std::bit_cast<std::uint32_t>(p.step)}})
        h = (h ^ part) * 1099511628211ull;
    return static_cast<std::size_t>(h);
}
} // namespace

ControllerSource::ControllerSource(EngineResources& resources, VoiceManager& voiceManager)
    : resources_(resources), voiceManager_(voiceManager)
{
}

void ControllerSource::setSampleRate(double sampleRate)
{
    // Zero, negative, NaN and infinite rates are ignored and the last good rate stays in use.
    if (sampleRate > 0.0 && std::isfinite(sampleRate))
        sampleRate_ = sampleRate;
}

// Open addressing with linear probing: from slot 1023 the search goes on at slot 0. Slots are not
// freed here, so the first unused one proves that the key is absent, and it is claimed at once.
// The result is null when all slots belong to other keys.
ControllerSource::Smoother* ControllerSource::findSmoother(const ModKey::Parameters& p) noexcept
{
    const std::size_t start = smootherHash(p) % maxSmoothers;
    for (std::size_t probe = 0; probe < maxSmoothers; ++probe)
    {
        Smoother& s = smoothers_[(start + probe) % maxSmoothers];
        if (!s.used)
        {
            s.used = true;
            s.parameters = p;
            // A new smoother starts at the controller's present shaped value, so its first block
            // does not glide up from 0.
            s.value = shape(p, resources_.getMidiState().controllerValue(p.cc));
            return &s;
        }
        if (s.parameters == p)
            return &s;
    }
    return nullptr;
}

// The curve comes first and the rounding second, so the steps are even in the output. With a step
// of 0.25, a curve value of 0.6 gives round(2.4) * 0.25 = 0.5. A step of 0 leaves the curve value
// as it is.
float ControllerSource::shape(const ModKey::Parameters& p, float value) const noexcept
{
    value = resources_.getCurves().getCurve(p.curve).evalNormalized(value);
    if (p.step > 0.0f)
        value = std::round(value / p.step) * p.step;
    return value;
}

void ControllerSource::resetSmoothers() noexcept
{
    const MidiState& midi = resources_.getMidiState();
    for (Smoother& s : smoothers_)
    {
        // Unused slots can be skipped, as findSmoother sets their value when it claims them.
        if (s.used)
            s.value = shape(s.parameters, midi.controllerValue(s.parameters.cc));
    }
}

float ControllerSource::smoothingFactor(const ModKey::Parameters& p) const noexcept
{
    // One pole with a time constant of `smooth` milliseconds.
    const double frames = static_cast<double>(p.smooth) * 0.001 * sampleRate_;
    // For 10 ms at 48000 Hz this is exp(-1/480), about 0.998. The floor of one frame keeps the
    // division defined and limits the fastest smoothing to exp(-1), about 0.368.
    return static_cast<float>(std::exp(-1.0 / std::max(frames, 1.0)));
}

// Nothing is written to the buffer when this returns false, and the smoother's value is left
// alone, so generate can start the block over.
bool ControllerSource::fillSteady(const ModKey::Parameters& p, float value,
                                  std::span<float> buffer) noexcept
{
    float held = shape(p, value);
    if (p.smooth != 0)
    {
        if (Smoother* smoother = findSmoother(p))
        {
            // A smoother whose next step gives back its own value holds it for the block;
            // one still moving takes the frame-by-frame path.
            const float y = smoother->value;
            // Must remain the same formula as the loop in generate, or the two paths would
            // disagree on whether the smoother has settled.
            const float next = held + smoothingFactor(p) * (y - held);
            if (std::bit_cast<std::uint32_t>(next) != std::bit_cast<std::uint32_t>(y))
                return false;
            // Rounding can bring a smoother to rest slightly off its target, so its own value is
            // written, as the frame loop would do.
            held = y;
        }
    }
    std::fill(buffer.begin(), buffer.end(), held);
    return true;
}

void ControllerSource::generate(const ModKey& sourceKey, int voiceId, std::span<float> buffer)
{
    const ModKey::Parameters& p = sourceKey.parameters();
    if (sourceKey.id() == ModId::PerVoiceController)
    {
        // The voice's own values are curved and stepped but not smoothed. A voice that is gone
        // gives 0.
        const Voice* voice = voiceManager_.getVoiceById(voiceId);
        const float value = voice ? shape(p, voice->getExtendedCCValue(p.cc)) : 0.0f;
        std::fill(buffer.begin(), buffer.end(), value);
        return;
    }

    const MidiEventList& events = resources_.getMidiState().controllerEvents(p.cc);
    // One event fills the whole block whatever its delay, because its value also holds for the
    // frames before it.
    if (events.size() == 1 && !buffer.empty() && fillSteady(p, events.front().value, buffer))
        return;
    // With no events this writes zeros, which are still shaped: the output is then the curve's
    // value at 0.
    fillFromEvents(events, buffer);
    // The values hold between events: each run is shaped once (runs told apart by their
    // bits, so that -0 and NaN are shaped as themselves).
    if (!buffer.empty())
    {
        std::uint32_t raw = std::bit_cast<std::uint32_t>(buffer[0]);
        float shaped = shape(p, buffer[0]);
        for (float& v : buffer)
        {
            // In a block of 64 frames with one change of value, shape runs twice rather than 64
            // times.
            if (std::bit_cast<std::uint32_t>(v) != raw)
            {
                raw = std::bit_cast<std::uint32_t>(v);
                shaped = shape(p, v);
            }
            v = shaped;
        }
    }
    if (p.smooth == 0)
        return;
    Smoother* smoother = findSmoother(p);
    // With the table full, the block stays shaped but unsmoothed.
    if (smoother == nullptr)
        return;
    const float a = smoothingFactor(p);
    // The smoother is found by the key's parameters and not by voice, so each call for one key
    // moves the same state on by a block.
    float y = smoother->value;
    for (float& v : buffer)
    {
        // With a = 0.9, y = 0 and a target of 1, the frames give 0.1, 0.19, 0.271 and so on.
        y = v + a * (y - v);
        v = y;
    }
    smoother->value = y;
}

void LFOSource::generate(const ModKey& sourceKey, int voiceId, std::span<float> buffer)
{
    const ModBlock block = generateForVoice(sourceKey, voiceId, buffer);
    // The block may lie in an LFO cache; this method promises the values in the buffer itself, so
    // they are copied over.
    if (block.data != buffer.data())
        std::copy_n(block.data, buffer.size(), buffer.data());
}

ModBlock LFOSource::generateForVoice(const ModKey& sourceKey, int voiceId, std::span<float> buffer)
{
    Voice* voice = voiceManager_.getVoiceById(voiceId);
    if (voice == nullptr || voice->getRegion() == nullptr)
    {
        silence(buffer);
        return {buffer.data()};
    }
    const Region& region = *voice->getRegion();
    const std::size_t index = sourceKey.parameters().N;
    LFO* lfo = nullptr;
    const LFODescription* description = nullptr;
    LFOBlockCache* cache = nullptr;
    switch (sourceKey.id())
    {
    case ModId::LFO:
        lfo = voice->getLFO(index);
        description = index < region.lfos.size() ? &region.lfos[index] : nullptr;
        // Numbered LFOs 0 to 3 use caches 0 to 3, and the amplitude, pitch and filter LFOs use 4,
        // 5 and 6. Higher numbers run without a cache.
        cache = index < numCaches - 3 ? &caches_[index] : nullptr;
        break;
    case ModId::AmpLFO:
        lfo = voice->getAmplitudeLFO();
        description = region.amplitudeLFO ? &*region.amplitudeLFO : nullptr;
        cache = &caches_[numCaches - 3];
        break;
    case ModId::PitchLFO:
        lfo = voice->getPitchLFO();
        description = region.pitchLFO ? &*region.pitchLFO : nullptr;
        cache = &caches_[numCaches - 2];
        break;
    case ModId::FilLFO:
        lfo = voice->getFilterLFO();
        description = region.filterLFO ? &*region.filterLFO : nullptr;
        cache = &caches_[numCaches - 1];
        break;
    default:
        break;
    }
    // Both the running LFO and its description in the region are needed; an index past the
    // region's list or an unknown key kind also ends here.
    if (lfo == nullptr || description == nullptr)
    {
        silence(buffer);
        return {buffer.data()};
    }

    EngineResources& resources = voice->getResources();
    std::span<const float> frequencyOffset;
    // Without a frequency target, or when the matrix has no values for it, the offset span stays
    // empty.
    if (description->freqKey.isDefined())
    {
        // The target was found when the voice started the LFO.
        if (const float* mod = resources.getModMatrix().getModulation(lfo->getFrequencyTarget()))
            frequencyOffset = {mod, buffer.size()};
    }
    ModBlock block;
    block.data =
        lfo->processBlock(buffer, static_cast<float>(resources.getBeatClock().getBeatsPerSecond()),
                          frequencyOffset, cache, block.stamp);
    return block;
}

void LFOSource::setSamplesPerBlock(unsigned count)
{
    for (LFOBlockCache& cache : caches_)
        cache.setSamplesPerBlock(count);
}

void LFOSource::init(const ModKey& sourceKey, int voiceId, unsigned delay)
{
    if (Voice* voice = voiceManager_.getVoiceById(voiceId))
        voice->startModulator(sourceKey.id(), sourceKey.parameters().N, static_cast<int>(delay));
}

void FlexEnvelopeSource::init(const ModKey& sourceKey, int voiceId, unsigned delay)
{
    // The kind is fixed here, whereas the LFO and ADSR sources pass on the key's own.
    if (Voice* voice = voiceManager_.getVoiceById(voiceId))
        voice->startModulator(ModId::Envelope, sourceKey.parameters().N, static_cast<int>(delay));
}

void FlexEnvelopeSource::release(const ModKey& sourceKey, int voiceId, unsigned delay)
{
    if (Voice* voice = voiceManager_.getVoiceById(voiceId))
        voice->releaseModulator(ModId::Envelope, sourceKey.parameters().N, static_cast<int>(delay));
}

void ADSREnvelopeSource::init(const ModKey& sourceKey, int voiceId, unsigned delay)
{
    // The amplitude envelope is started by the voice itself.
    if (sourceKey.id() == ModId::AmpEG)
        return;
    // Pitch and filter envelopes are not numbered, so the index is always 0.
    if (Voice* voice = voiceManager_.getVoiceById(voiceId))
        voice->startModulator(sourceKey.id(), 0, static_cast<int>(delay));
}

void ADSREnvelopeSource::release(const ModKey& sourceKey, int voiceId, unsigned delay)
{
    // Mirrors init: the matrix neither starts nor releases the amplitude envelope.
    if (sourceKey.id() == ModId::AmpEG)
        return;
    if (Voice* voice = voiceManager_.getVoiceById(voiceId))
        voice->releaseModulator(sourceKey.id(), 0, static_cast<int>(delay));
}

void FlexEnvelopeSource::generate(const ModKey& sourceKey, int voiceId, std::span<float> buffer)
{
    Voice* voice = voiceManager_.getVoiceById(voiceId);
    FlexEnvelope* eg = voice ? voice->getFlexEG(sourceKey.parameters().N) : nullptr;
    // A missing voice leaves eg null, so the test stops before the voice is dereferenced.
    if (eg == nullptr || voice->getRegion() == nullptr)
        return silence(buffer);
    if (eg == voice->getFlexAmplitudeEG())
    {
        // Already run for this block by the voice itself.
        const std::span<const float> block = voice->amplitudeEnvelopeBlock();
        // A block shorter than the buffer is padded: with 48 values for 64 frames, the last 16
        // become 0.
        const std::size_t n = std::min(block.size(), buffer.size());
        std::copy_n(block.begin(), n, buffer.begin());
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), 0.0f);
        return;
    }
    eg->getBlock(buffer);
}

// Tries the ways that need no copy first: a block prepared earlier, then a shared block at the
// sustain level. The amplitude envelope, and pitch or filter envelopes with neither, go through
// generate into the buffer.
ModBlock ADSREnvelopeSource::generateForVoice(const ModKey& sourceKey, int voiceId,
                                              std::span<float> buffer)
{
    const ModId id = sourceKey.id();
    if (id == ModId::PitchEG || id == ModId::FilEG)
    {
        Voice* voice = voiceManager_.getVoiceById(voiceId);
        ADSREnvelope* eg = voice == nullptr || voice->getRegion() == nullptr ? nullptr
                           : id == ModId::PitchEG                            ? voice->getPitchEG()
                                                                             : voice->getFilterEG();
        if (eg != nullptr)
        {
            if (const float* prepared = eg->takePreparedBlock(buffer.size()))
                return {prepared};
            // Held at the sustain level, the block is that level throughout and the envelope
            // does not move (getBlock would fill the buffer and change nothing else).
            if (eg->isSteady())
                if (const float* held =
                        steadyBlock(id == ModId::PitchEG ? 0 : 1, eg->getLevel(), buffer.size()))
                    return {held};
        }
    }
    generate(sourceKey, voiceId, buffer);
    return {buffer.data()};
}

void ADSREnvelopeSource::generate(const ModKey& sourceKey, int voiceId, std::span<float> buffer)
{
    Voice* voice = voiceManager_.getVoiceById(voiceId);
    if (voice == nullptr || voice->getRegion() == nullptr)
        return silence(buffer);
    switch (sourceKey.id())
    {
    case ModId::AmpEG:
    {
        // The voice runs its amplitude envelope before the matrix asks for it.
        const std::span<const float> block = voice->amplitudeEnvelopeBlock();
        const std::size_t n = std::min(block.size(), buffer.size());
        std::copy_n(block.begin(), n, buffer.begin());
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), 0.0f);
        return;
    }
    case ModId::PitchEG:
        // The cache is shared by the envelopes of this kind in all voices. When the voice has no
        // such envelope, the break leads to the silence at the end.
        if (ADSREnvelope* eg = voice->getPitchEG())
            return eg->getBlock(buffer, &pitchCache_);
        break;
    case ModId::FilEG:
        if (ADSREnvelope* eg = voice->getFilterEG())
            return eg->getBlock(buffer, &filterCache_);
        break;
    default:
        break;
    }
    silence(buffer);
}

void ADSREnvelopeSource::setSamplesPerBlock(unsigned count)
{
    pitchCache_.setSamplesPerBlock(count);
    filterCache_.setSamplesPerBlock(count);
    for (SteadyBlock& block : steady_)
    {
        // The storage is sized here, so that steadyBlock can fill it without allocating.
        block.levels.assign(count, 0.0f);
        // The levels were just overwritten with zeros; a frame count of 0 forces the next request
        // to fill them again.
        block.frames = 0;
    }
}

// Voices held at the same level share one block: after a fill of 64 frames at 0.5, the next voice
// at 0.5 gets the same pointer with no write. A voice at 0.7 overwrites it, so a returned block
// has to be read before the next request of its kind.
const float* ADSREnvelopeSource::steadyBlock(std::size_t kind, float level,
                                             std::size_t frames) noexcept
{
    SteadyBlock& block = steady_[kind];
    // Null sends the caller back to generate, for an empty block or one longer than the storage.
    if (frames == 0 || frames > block.levels.size())
        return nullptr;
    // Comparing bits keeps 0 and -0 apart and lets a NaN level match itself.
    const auto bits = std::bit_cast<std::uint32_t>(level);
    if (block.frames != frames || block.levelBits != bits)
    {
        std::fill_n(block.levels.data(), frames, level);
        block.frames = frames;
        block.levelBits = bits;
    }
    return block.levels.data();
}

void ChannelAftertouchSource::generate(const ModKey& sourceKey, int voiceId,
                                       std::span<float> buffer)
{
    (void)sourceKey;
    (void)voiceId;
    (void)voiceManager_;
    // The events belong to the channel, so every voice gets the same values and neither key nor
    // voice matters.
    fillFromEvents(midiState_.channelAftertouchEvents(), buffer);
}

void PolyAftertouchSource::generate(const ModKey& sourceKey, int voiceId, std::span<float> buffer)
{
    (void)sourceKey;
    const Voice* voice = voiceManager_.getVoiceById(voiceId);
    if (voice == nullptr || voice->getRegion() == nullptr)
        return silence(buffer);
    // Voices playing the same note read the same events.
    fillFromEvents(midiState_.polyAftertouchEvents(voice->getNoteNumber()), buffer);
}
} // namespace sfz
