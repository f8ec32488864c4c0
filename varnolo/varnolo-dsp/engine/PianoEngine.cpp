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

bool usable_rate(double rate) { return std::isfinite(rate) && rate > 0.0; }

// 0.6 s at the host rate, truncated; saturates instead of overflowing.
uint64_t warm_up_samples(double host_rate)
{
    const double total = 0.6 * host_rate;
    if (!(total > 0.0))
        return 0;
    if (total >= 18446744073709549568.0)
        return UINT64_MAX;
    return uint64_t(total);
}

bool all_finite(const double* x, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i]))
            return false;
    return true;
}

// Renders the warm-up through a chain alone, as the engine does with every slot free.
void warm_up_chain(CircuitChain& chain, ChainRamps ramps)
{
    double silence[kWarmUpPiece] = {};
    double model[2 * kWarmUpPiece];
    double out[kWarmUpPiece];
    float discard[kWarmUpPiece];
    for (uint64_t left = warm_up_samples(chain.host_rate); left > 0;)
    {
        const uint32_t n = uint32_t(std::min<uint64_t>(left, kWarmUpPiece));
        chain.process(silence, n, ramps, model, out, discard);
        left -= n;
    }
}
} // namespace

PianoEngine::PianoEngine(double sample_rate)
{
    const double rate = usable_rate(sample_rate) ? sample_rate : 44100.0;
    const uint32_t length = ParamRamp::length_for_rate(rate);
    volume_ramp = ParamRamp::at(0.8, length);
    depth_ramp = ParamRamp::at(0.5, length);
    speaker_ramp = ParamRamp::at(0.0, length);
    trim_ramp = ParamRamp::at(kTrimOhms, length);
    chain_ = std::make_unique<CircuitChain>(rate, depth_ramp.target);
    fresh_chain_ = std::make_unique<CircuitChain>(*chain_);
    grow_buffers(kInitialBuffer);
    part_scratch_.assign(size_t(2 * kSlotCount + kVoiceBatchLanes) * kPartChunk, 0.0);
}

void PianoEngine::set_sample_rate(double sample_rate)
{
    if (!usable_rate(sample_rate))
        return;
    // Built aside and swapped in, so a failure to build leaves the running chain as it was.
    auto rebuilt = std::make_unique<CircuitChain>(sample_rate, depth_ramp.target);
    rebuilt->volume_lp = chain_->volume_lp;
    rebuilt->volume_alpha = chain_->volume_alpha;
    fresh_chain_ = std::make_unique<CircuitChain>(*rebuilt);
    fresh_chain_->volume_lp = 0.0;
    fresh_chain_->volume_alpha = 1.0;
    chain_ = std::move(rebuilt);
    settled_.chain.reset();

    const uint32_t length = ParamRamp::length_for_rate(sample_rate);
    volume_ramp.set_length(length);
    depth_ramp.set_length(length);
    speaker_ramp.set_length(length);
    warm_up();
}

void PianoEngine::reserve(uint64_t max_block)
{
    if (voice_mix_.size() < max_block)
        grow_buffers(max_block);
}

void PianoEngine::grow_buffers(uint64_t n)
{
    voice_scratch_.resize(n, 0.0);
    voice_mix_.resize(n, 0.0);
    chain_out_.resize(n, 0.0);
    model_buffer_.resize(2 * n, 0.0);
}

void PianoEngine::warm_up()
{
    float discard[kWarmUpPiece];
    for (uint64_t left = warm_up_samples(chain_->host_rate); left > 0;)
    {
        const uint32_t n = uint32_t(std::min<uint64_t>(left, kWarmUpPiece));
        render(discard, n);
        left -= n;
    }
}

SettledChain PianoEngine::settle_for(double host_rate, double depth, double volume, double speaker)
{
    SettledChain settled;
    if (!usable_rate(host_rate))
        return settled;
    const uint32_t length = ParamRamp::length_for_rate(host_rate);
    ParamRamp d = ParamRamp::at(depth, length), v = ParamRamp::at(volume, length);
    ParamRamp t = ParamRamp::at(kTrimOhms, length), s = ParamRamp::at(speaker, length);
    settled.host_rate = host_rate;
    settled.depth = depth;
    settled.volume = volume;
    settled.speaker = speaker;
    settled.chain.emplace(host_rate, depth);
    warm_up_chain(*settled.chain, {d, v, t, s});
    return settled;
}

void PianoEngine::prepare_reset()
{
    settled_ = settle_for(chain_->host_rate, depth_ramp.target, volume_ramp.target, speaker_ramp.target);
}

void PianoEngine::adopt_settled(const SettledChain& settled)
{
    if (settled.chain && settled.host_rate == chain_->host_rate)
        settled_ = settled;
}

bool PianoEngine::reset_is_prepared() const
{
    return settled_.matches(chain_->host_rate, depth_ramp.target, volume_ramp.target, speaker_ramp.target);
}

void PianoEngine::reset()
{
    for (VoiceSlot& slot : slots_)
    {
        slot.state = VoiceSlotState::Free;
        slot.voice.reset();
        slot.fade_voice.reset();
        slot.fade_remaining = 0;
    }
    note_counter_ = 0;
    sustain_down_ = false;
    volume_ramp.jump();
    depth_ramp.jump();
    speaker_ramp.jump();
    trim_ramp.jump();

    // A reset leaves the chain exactly as freshly built for this rate and settled for the
    // current targets, whatever it went through before. That state is computed once and copied.
    if (reset_is_prepared())
    {
        *chain_ = *settled_.chain;
        return;
    }
    *chain_ = *fresh_chain_;
    warm_up_chain(*chain_, ramps());
    settled_.host_rate = chain_->host_rate;
    settled_.depth = depth_ramp.target;
    settled_.volume = volume_ramp.target;
    settled_.speaker = speaker_ramp.target;
    settled_.chain = *chain_;
}

uint8_t PianoEngine::clamp_note(uint8_t note) { return std::clamp(note, kLowestNote, kHighestNote); }

uint32_t PianoEngine::fade_length_for(double host_rate)
{
    // At least one sample, so the fade never divides by zero at very low rates.
    return ParamRamp::length_for_rate(host_rate);
}

void PianoEngine::note_on(uint8_t note, float velocity)
{
    const uint8_t n = clamp_note(note);
    for (VoiceSlot& slot : slots_)
        if (slot.state == VoiceSlotState::Sustained && slot.note == n)
        {
            slot.state = VoiceSlotState::Released;
            if (slot.voice)
                slot.voice->release();
        }

    VoiceSlot* chosen = nullptr;
    for (VoiceSlot& slot : slots_)
        if (slot.state == VoiceSlotState::Free)
        {
            chosen = &slot;
            break;
        }
    if (!chosen)
    {
        // Oldest released first, then oldest sustained, then oldest held.
        uint64_t best = UINT64_MAX;
        for (VoiceSlot& slot : slots_)
        {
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
        chosen->fade_voice = chosen->voice;
        chosen->voice.reset();
        chosen->fade_length = fade_length_for(chain_->host_rate);
        chosen->fade_remaining = chosen->fade_length;
    }

    ++note_counter_;
    const uint32_t seed = uint32_t(note_counter_ + uint64_t(n) * 2654435761ull);
    chosen->voice = PianoVoice::start(n, double(velocity), chain_->host_rate, seed, mlp_enabled);
    chosen->state = VoiceSlotState::Held;
    chosen->note = n;
    chosen->age = note_counter_;
}

void PianoEngine::note_off(uint8_t note)
{
    const uint8_t n = clamp_note(note);
    VoiceSlot* oldest = nullptr;
    for (VoiceSlot& slot : slots_)
        if (slot.state == VoiceSlotState::Held && slot.note == n && (!oldest || slot.age < oldest->age))
            oldest = &slot;
    if (!oldest)
        return;
    if (sustain_down_)
        oldest->state = VoiceSlotState::Sustained;
    else
    {
        oldest->state = VoiceSlotState::Released;
        if (oldest->voice)
            oldest->voice->release();
    }
}

void PianoEngine::set_sustain(bool down)
{
    if (!down && sustain_down_)
        for (VoiceSlot& slot : slots_)
            if (slot.state == VoiceSlotState::Sustained)
            {
                slot.state = VoiceSlotState::Released;
                if (slot.voice)
                    slot.voice->release();
            }
    sustain_down_ = down;
}

void PianoEngine::render_voices(uint32_t n)
{
    double* mix = voice_mix_.data();
    std::fill(mix, mix + n, 0.0);

    int count = 0;
    for (VoiceSlot& slot : slots_)
    {
        if (slot.state == VoiceSlotState::Free && !slot.fade_voice)
            continue;
        if (slot.voice)
            parts_[size_t(count++)] = {&*slot.voice, nullptr};
        if (slot.fade_voice)
            parts_[size_t(count++)] = {&*slot.fade_voice, &slot};
    }

    for (uint32_t start = 0; start < n; start += kPartChunk)
    {
        const uint32_t len = std::min(kPartChunk, n - start);

        // Voices that are past their onset render four at a time; the others one by one. Each
        // voice's samples are the same either way; only the summing below fixes the order.
        double* space = part_scratch_.data();
        PianoVoice* batch[kVoiceBatchLanes];
        int batch_parts[kVoiceBatchLanes];
        int lanes = 0;
        auto render_batch = [&] {
            render_voice_batch(batch, lanes, space, len);
            for (int l = 0; l < lanes; ++l)
            {
                VoicePart& part = parts_[size_t(batch_parts[l])];
                part.out = space + l;
                part.stride = kVoiceBatchLanes;
            }
            space += size_t(len) * kVoiceBatchLanes;
            lanes = 0;
        };
        for (int p = 0; p < count; ++p)
        {
            VoicePart& part = parts_[size_t(p)];
            if (batch_ready(*part.voice))
            {
                batch[lanes] = part.voice;
                batch_parts[lanes++] = p;
                if (lanes == kVoiceBatchLanes)
                    render_batch();
            }
            else
            {
                part.voice->render(space, len);
                part.out = space;
                part.stride = 1;
                space += len;
            }
        }
        if (lanes > 0)
            render_batch();

        // Summed voice by voice in slot order; a fading voice through its gain line.
        for (int p = 0; p < count; ++p)
        {
            const VoicePart& part = parts_[size_t(p)];
            const double* samples = part.out;
            const size_t stride = part.stride;
            double* m = mix + start;
            if (!part.fade)
            {
                for (uint32_t j = 0; j < len; ++j)
                    m[j] += samples[j * stride];
                continue;
            }
            const double length = double(part.fade->fade_length);
            const uint32_t remaining = part.fade->fade_remaining;
            for (uint32_t j = 0; j < len; ++j)
            {
                const uint32_t i = start + j;
                const double left = remaining > i ? double(remaining - i) : 0.0;
                m[j] += left / length * samples[j * stride];
            }
        }
    }

    for (VoiceSlot& slot : slots_)
        if (slot.fade_voice)
        {
            const bool finished = slot.fade_remaining <= n;
            slot.fade_remaining = finished ? 0 : slot.fade_remaining - n;
            if (finished)
                slot.fade_voice.reset();
        }
}

void PianoEngine::guard_voices(uint32_t n)
{
    double* mix = voice_mix_.data();
    if (all_finite(mix, n))
        return;
    // This block carries no voice sound; each voice is rendered once more to find the bad ones.
    std::fill(mix, mix + n, 0.0);
    double* scratch = voice_scratch_.data();
    for (VoiceSlot& slot : slots_)
    {
        if (slot.state == VoiceSlotState::Free && !slot.fade_voice)
            continue;
        if (slot.voice)
        {
            slot.voice->render(scratch, n);
            if (!all_finite(scratch, n))
            {
                slot.state = VoiceSlotState::Free;
                slot.voice.reset();
            }
        }
        if (slot.fade_voice)
        {
            slot.fade_voice->render(scratch, n);
            if (!all_finite(scratch, n))
            {
                slot.fade_voice.reset();
                slot.fade_remaining = 0;
            }
        }
    }
}

void PianoEngine::free_finished_voices()
{
    for (VoiceSlot& slot : slots_)
    {
        if (slot.state == VoiceSlotState::Free || !slot.voice)
            continue;
        const PianoVoice& v = *slot.voice;
        bool done = v.reed.damper_active && v.reed.damper_count / v.sample_rate > 10.0;
        if (!done)
        {
            done = true;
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
    if (voice_mix_.size() < count)
        grow_buffers(count);
    render_voices(count);
    guard_voices(count);
    chain_->process(voice_mix_.data(), count, ramps(), model_buffer_.data(), chain_out_.data(), out);
    free_finished_voices();
}

} // namespace varnolo
