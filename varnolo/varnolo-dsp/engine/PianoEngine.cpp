/*
 * Turns note and pedal events into voices held in a fixed set of slots, sums them and sends the
 * sum through one CircuitChain. Besides the running chain it keeps freshChain, as built for the
 * rate, and settledChain, a copy of freshChain run on silence for 0.6 s at given parameter
 * targets. prepareReset or adoptSettled stores the settled chain, and reset copies it over the
 * running one. A slot goes from Free to Held, then to Released, directly or by way of Sustained
 * while the pedal is down, and returns to Free once its voice has died out.
 */
#include "engine/PianoEngine.h"

#include "voice/VoiceBatch.h"

#include <algorithm>
#include <cmath>

namespace varnolo
{

namespace
{
constexpr uint32_t kWarmUpPiece = 512;
constexpr uint64_t kInitialBuffer = 8192;

bool usableRate(double rate)
{
    return std::isfinite(rate) && rate > 0.0;
}

// 0.6 s at the host rate, truncated; saturates instead of overflowing.
uint64_t warmUpSamples(double hostRate)
{
    const double total = 0.6 * hostRate;
    if (!(total > 0.0))
        return 0;
    // This is the largest double below 2^64; converting 2^64 or more to uint64_t would be
    // undefined.
    if (total >= 18446744073709549568.0)
        return UINT64_MAX;
    return uint64_t(total);
}

bool allFinite(const double* x, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i]))
            return false;
    return true;
}

// Goes up by one for each warm-up run on this thread, so reading it before and after a call shows
// whether that call settled a chain.
thread_local uint64_t tSettles = 0;

// Renders the warm-up through a chain alone, as the engine does with every slot free.
void warmUpChain(CircuitChain& chain, ChainRamps ramps)
{
    ++tSettles;
    double silence[kWarmUpPiece] = {};
    double model[2 * kWarmUpPiece];
    double out[kWarmUpPiece];
    float discard[kWarmUpPiece];
    for (uint64_t left = warmUpSamples(chain.hostRate); left > 0;)
    {
        const uint32_t n = uint32_t(std::min<uint64_t>(left, kWarmUpPiece));
        // ChainRamps is copied but holds references, so the caller's ramps carry on from piece to
        // piece.
        chain.process(silence, n, ramps, model, out, discard);
        left -= n;
    }
}
} // namespace

PianoEngine::PianoEngine(double sampleRate)
{
    const double rate = usableRate(sampleRate) ? sampleRate : 44100.0;
    const uint32_t length = ParamRamp::lengthForRate(rate);
    volumeRamp = ParamRamp::at(0.8, length);
    depthRamp = ParamRamp::at(0.5, length);
    speakerRamp = ParamRamp::at(0.0, length);
    trimRamp = ParamRamp::at(kTrimOhms, length);
    chain = std::make_unique<CircuitChain>(rate, depthRamp.target);
    // Copied before the chain has processed anything, because settleFor starts each warm-up from
    // this state.
    freshChain = std::make_unique<CircuitChain>(*chain);
    growBuffers(kInitialBuffer);
    // A slot can sound two voices at once, its own and a fading one. The extra lanes cover a last
    // batch that is not full, which still takes a whole batch of columns: with four lanes, five
    // ready voices use eight.
    partScratch.assign(size_t(2 * kSlotCount + kVoiceBatchLanes) * kPartChunk, 0.0);
    prepareReset();
}

void PianoEngine::setSampleRate(double sampleRate)
{
    if (!usableRate(sampleRate))
        return;
    // Built aside and swapped in, so a failure to build leaves the running chain as it was.
    auto rebuilt = std::make_unique<CircuitChain>(sampleRate, depthRamp.target);
    // The volume filter's state moves to the new chain, while freshChain gets the values of a
    // newly built one back below.
    rebuilt->volumeLp = chain->volumeLp;
    rebuilt->volumeAlpha = chain->volumeAlpha;
    freshChain = std::make_unique<CircuitChain>(*rebuilt);
    freshChain->volumeLp = 0.0;
    freshChain->volumeAlpha = 1.0;
    chain = std::move(rebuilt);

    const uint32_t length = ParamRamp::lengthForRate(sampleRate);
    volumeRamp.setLength(length);
    depthRamp.setLength(length);
    speakerRamp.setLength(length);
    // This goes through render, so sounding voices and moving ramps also advance by the warm-up's
    // length.
    warmUp();
    // Settles for the new rate; for an unchanged rate and targets the settled chain still holds.
    prepareReset();
}

// Buffers only grow. Reserving the largest block beforehand keeps render from having to allocate.
void PianoEngine::reserve(uint64_t maxBlock)
{
    if (voiceMix.size() < maxBlock)
        growBuffers(maxBlock);
}

void PianoEngine::growBuffers(uint64_t n)
{
    voiceScratch.resize(n, 0.0);
    voiceMix.resize(n, 0.0);
    chainOut.resize(n, 0.0);
    modelBuffer.resize(2 * n, 0.0);
}

void PianoEngine::warmUp()
{
    ++tSettles;
    float discard[kWarmUpPiece];
    for (uint64_t left = warmUpSamples(chain->hostRate); left > 0;)
    {
        const uint32_t n = uint32_t(std::min<uint64_t>(left, kWarmUpPiece));
        render(discard, n);
        left -= n;
    }
}

// Works on a copy of freshChain with ramps already at their targets, so neither the running chain
// nor the engine's own ramps move.
SettledChain PianoEngine::settleFor(double depth, double volume, double speaker) const
{
    const double rate = freshChain->hostRate;
    const uint32_t length = ParamRamp::lengthForRate(rate);
    ParamRamp d = ParamRamp::at(depth, length), v = ParamRamp::at(volume, length);
    ParamRamp t = ParamRamp::at(kTrimOhms, length), s = ParamRamp::at(speaker, length);
    SettledChain settled;
    settled.hostRate = rate;
    settled.depth = depth;
    settled.volume = volume;
    settled.speaker = speaker;
    settled.chain = *freshChain;
    warmUpChain(*settled.chain, {d, v, t, s});
    return settled;
}

void PianoEngine::prepareReset()
{
    if (!resetIsPrepared())
        settledChain = settleFor(depthRamp.target, volumeRamp.target, speakerRamp.target);
}

// An empty chain or one for another rate is ignored. The targets are not compared, so
// resetIsPrepared can still be false after a chain has been adopted.
void PianoEngine::adoptSettled(const SettledChain& settled)
{
    if (settled.chain && settled.hostRate == chain->hostRate)
        settledChain = settled;
}

bool PianoEngine::resetIsPrepared() const
{
    return settledChain.matches(chain->hostRate, depthRamp.target, volumeRamp.target,
                                speakerRamp.target);
}

uint64_t PianoEngine::settlesOnThisThread()
{
    return tSettles;
}

// Does no settling itself: it copies the stored chain as it is, even if targets have moved since.
// Call prepareReset first to have a chain that matches them.
void PianoEngine::reset()
{
    for (VoiceSlot& slot : slots)
    {
        slot.state = VoiceSlotState::Free;
        slot.voice.reset();
        slot.fadeVoice.reset();
        slot.fadeRemaining = 0;
    }
    noteCounter = 0;
    sustainDown = false;
    volumeRamp.jump();
    depthRamp.jump();
    speakerRamp.jump();
    trimRamp.jump();
    // The constructor and every rate change leave a chain settled for this rate.
    *chain = *settledChain.chain;
}

// noteOn and noteOff both clamp, so a key outside the range is released under the same note it was
// started with.
uint8_t PianoEngine::clampNote(uint8_t note)
{
    return std::clamp(note, kLowestNote, kHighestNote);
}

uint32_t PianoEngine::fadeLengthFor(double hostRate)
{
    // At least one sample, so the fade never divides by zero at very low rates.
    return ParamRamp::lengthForRate(hostRate);
}

void PianoEngine::noteOn(uint8_t note, float velocity)
{
    const uint8_t n = clampNote(note);
    // Striking a key again lets go of its pedal-held voices. Voices of the same note that are
    // still Held keep their state.
    for (VoiceSlot& slot : slots)
        if (slot.state == VoiceSlotState::Sustained && slot.note == n)
        {
            slot.state = VoiceSlotState::Released;
            if (slot.voice)
                slot.voice->release();
        }

    VoiceSlot* chosen = nullptr;
    // A Free slot may still carry a fading voice; taking the slot leaves that fade running.
    for (VoiceSlot& slot : slots)
        if (slot.state == VoiceSlotState::Free)
        {
            chosen = &slot;
            break;
        }
    if (!chosen)
    {
        // Oldest released first, then oldest sustained, then oldest held.
        uint64_t best = UINT64_MAX;
        for (VoiceSlot& slot : slots)
        {
            // The offsets rank the states above any age while ages stay below 2^62 - 1. A Released
            // voice of age 900 has key 900 and goes before a Sustained one of age 3, whose key is
            // 2^62 + 2.
            uint64_t key = slot.age;
            if (slot.state == VoiceSlotState::Sustained)
                key += 4611686018427387903ull;
            else if (slot.state == VoiceSlotState::Held)
                key += 9223372036854775807ull;
            if (!chosen || key < best)
            {
                best = key;
                chosen = &slot;
            }
        }
        // The stolen voice plays on in fadeVoice while the new one starts in the same slot. There
        // is room for one fade, so this replaces any fade the slot still had.
        chosen->fadeVoice = chosen->voice;
        chosen->voice.reset();
        chosen->fadeLength = fadeLengthFor(chain->hostRate);
        chosen->fadeRemaining = chosen->fadeLength;
    }

    ++noteCounter;
    // The counter gives repeated strikes of one note different seeds. For n = 60 as the first note
    // the sum is 159266145661, which the cast reduces modulo 2^32 to 352355709.
    const uint32_t seed = uint32_t(noteCounter + uint64_t(n) * 2654435761ull);
    chosen->voice = PianoVoice::start(n, double(velocity), chain->hostRate, seed, mlpEnabled);
    chosen->state = VoiceSlotState::Held;
    chosen->note = n;
    chosen->age = noteCounter;
}

// With a note held twice, each note-off ends the older strike first. A note-off that finds no Held
// slot does nothing.
void PianoEngine::noteOff(uint8_t note)
{
    const uint8_t n = clampNote(note);
    VoiceSlot* oldest = nullptr;
    for (VoiceSlot& slot : slots)
        if (slot.state == VoiceSlotState::Held && slot.note == n &&
            (!oldest || slot.age < oldest->age))
            oldest = &slot;
    if (!oldest)
        return;
    if (sustainDown)
        oldest->state = VoiceSlotState::Sustained;
    else
    {
        oldest->state = VoiceSlotState::Released;
        if (oldest->voice)
            oldest->voice->release();
    }
}

// Pressing the pedal only affects later note-offs; voices already Released stay so.
void PianoEngine::setSustain(bool down)
{
    if (!down && sustainDown)
        for (VoiceSlot& slot : slots)
            if (slot.state == VoiceSlotState::Sustained)
            {
                slot.state = VoiceSlotState::Released;
                if (slot.voice)
                    slot.voice->release();
            }
    sustainDown = down;
}

void PianoEngine::renderVoices(uint32_t n)
{
    double* mix = voiceMix.data();
    std::fill(mix, mix + n, 0.0);

    int count = 0;
    for (VoiceSlot& slot : slots)
    {
        if (slot.state == VoiceSlotState::Free && !slot.fadeVoice)
            continue;
        // The order of parts is the order of summing. It has to stay fixed because floating-point
        // sums depend on it in their last bits.
        if (slot.voice)
            parts[size_t(count++)] = {&*slot.voice, nullptr};
        if (slot.fadeVoice)
            parts[size_t(count++)] = {&*slot.fadeVoice, &slot};
    }

    // Pieces of at most kPartChunk samples let partScratch serve a block of any length. Readiness
    // is tested again for each piece, so a voice can join a batch partway through a block.
    for (uint32_t start = 0; start < n; start += kPartChunk)
    {
        const uint32_t len = std::min(kPartChunk, n - start);

        // Voices that are past their onset render four at a time; the others one by one. Each
        // voice's samples are the same either way; only the summing below fixes the order.
        double* space = partScratch.data();
        PianoVoice* batch[kVoiceBatchLanes];
        int batchParts[kVoiceBatchLanes];
        int lanes = 0;
        auto renderBatch = [&]
        {
            renderVoiceBatch(batch, lanes, space, len);
            for (int l = 0; l < lanes; ++l)
            {
                VoicePart& part = parts[size_t(batchParts[l])];
                // Lanes are interleaved: sample j of lane l lies at space[j * kVoiceBatchLanes +
                // l].
                part.out = space + l;
                part.stride = kVoiceBatchLanes;
            }
            space += size_t(len) * kVoiceBatchLanes;
            lanes = 0;
        };
        for (int p = 0; p < count; ++p)
        {
            VoicePart& part = parts[size_t(p)];
            if (batchReady(*part.voice))
            {
                batch[lanes] = part.voice;
                batchParts[lanes++] = p;
                if (lanes == kVoiceBatchLanes)
                    renderBatch();
            }
            else
            {
                part.voice->render(space, len);
                part.out = space;
                part.stride = 1;
                space += len;
            }
        }
        // The leftover batch must be rendered before the summing, which reads the out and stride
        // that renderBatch sets.
        if (lanes > 0)
            renderBatch();

        // Summed voice by voice in slot order; a fading voice through its gain line.
        for (int p = 0; p < count; ++p)
        {
            const VoicePart& part = parts[size_t(p)];
            const double* samples = part.out;
            const size_t stride = part.stride;
            double* m = mix + start;
            if (!part.fade)
            {
                for (uint32_t j = 0; j < len; ++j)
                    m[j] += samples[j * stride];
                continue;
            }
            const double length = double(part.fade->fadeLength);
            const uint32_t remaining = part.fade->fadeRemaining;
            for (uint32_t j = 0; j < len; ++j)
            {
                const uint32_t i = start + j;
                // fadeRemaining stays at its block-start value until all pieces are done, so i
                // counts from the block start. With length and remaining both 220, sample 0 has
                // gain 1, sample 55 has 165 / 220 = 0.75, and samples from 220 on have 0. The test
                // also keeps the unsigned difference from wrapping.
                const double left = remaining > i ? double(remaining - i) : 0.0;
                m[j] += left / length * samples[j * stride];
            }
        }
    }

    for (VoiceSlot& slot : slots)
        if (slot.fadeVoice)
        {
            const bool finished = slot.fadeRemaining <= n;
            slot.fadeRemaining = finished ? 0 : slot.fadeRemaining - n;
            if (finished)
                slot.fadeVoice.reset();
        }
}

void PianoEngine::guardVoices(uint32_t n)
{
    double* mix = voiceMix.data();
    // One scan of the sum is enough to detect trouble, since a NaN or infinity in any voice leaves
    // the sum non-finite.
    if (allFinite(mix, n))
        return;
    // This block carries no voice sound; each voice is rendered once more to find the bad ones.
    std::fill(mix, mix + n, 0.0);
    double* scratch = voiceScratch.data();
    for (VoiceSlot& slot : slots)
    {
        if (slot.state == VoiceSlotState::Free && !slot.fadeVoice)
            continue;
        if (slot.voice)
        {
            slot.voice->render(scratch, n);
            if (!allFinite(scratch, n))
            {
                slot.state = VoiceSlotState::Free;
                slot.voice.reset();
            }
        }
        if (slot.fadeVoice)
        {
            slot.fadeVoice->render(scratch, n);
            if (!allFinite(scratch, n))
            {
                slot.fadeVoice.reset();
                slot.fadeRemaining = 0;
            }
        }
    }
}

// Held voices are freed too once they have died out, and their later note-off then finds nothing
// to release. Fading voices are not looked at here; they end with their fade count.
void PianoEngine::freeFinishedVoices()
{
    for (VoiceSlot& slot : slots)
    {
        if (slot.state == VoiceSlotState::Free || !slot.voice)
            continue;
        const PianoVoice& v = *slot.voice;
        // At a sample rate of 44100 the count has to pass 441000.
        bool done = v.reed.damperActive && v.reed.damperCount / v.sampleRate > 10.0;
        if (!done)
        {
            done = true;
            // One mode still above the threshold keeps the voice.
            for (const ReedMode& mode : v.reed.modes)
                if (std::fabs(mode.amplitude * mode.envelope) > 0.0001)
                {
                    done = false;
                    break;
                }
        }
        if (done)
        {
            slot.state = VoiceSlotState::Free;
            slot.voice.reset();
        }
    }
}

void PianoEngine::render(float* out, uint32_t count)
{
    if (count == 0)
        return;
    if (voiceMix.size() < count)
        growBuffers(count);
    renderVoices(count);
    // Must come before the chain, so that a non-finite voice sum does not enter the circuits'
    // states.
    guardVoices(count);
    chain->process(voiceMix.data(), count, ramps(), modelBuffer.data(), chainOut.data(), out);
    freeFinishedVoices();
}

} // namespace varnolo
