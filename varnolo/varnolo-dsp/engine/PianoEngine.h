#pragma once
// The electric piano's sound engine: 64 voice slots driven by note-on, note-off and the sustain
// pedal, summed in 64-bit floating point and run through the circuit chain (tremolo, preamp,
// volume, power amplifier, speaker). Three 5 ms ramps smooth "Volume", "Tremolo Depth" and
// "Speaker Character".
//
// One thread at a time: the plug-in calls it under its plug-in lock. render, note_on, note_off,
// set_sustain and reset are audio-thread safe (no allocation while blocks stay within the
// reserved size; reset copies a settled chain instead of settling again when one is prepared).
// set_sample_rate and prepare_reset settle circuits and belong to the main thread.

#include "engine/CircuitChain.h"
#include "engine/ParamRamp.h"
#include "engine/VoiceSlot.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace varnolo
{

// What a reset leaves behind, computed once for a rate and a set of ramp targets.
struct SettledChain
{
    double host_rate = 0.0;
    double depth = 0.0;
    double volume = 0.0;
    double speaker = 0.0;
    std::optional<CircuitChain> chain; // held by value: copying one in or out never allocates

    bool matches(double rate, double d, double v, double s) const
    {
        return chain.has_value() && host_rate == rate && depth == d && volume == v && speaker == s;
    }
};

class PianoEngine
{
  public:
    static constexpr int kSlotCount = 64;
    static constexpr uint8_t kLowestNote = 33;
    static constexpr uint8_t kHighestNote = 96;
    static constexpr double kTrimOhms = 17200.0;

    explicit PianoEngine(double sample_rate);

    // Rebuilds the rate-dependent parts and warms the circuits up for 0.6 s; sounding voices go
    // on at the rate they started with. A rate that is not a positive finite number is ignored.
    void set_sample_rate(double sample_rate);

    // Grows the scratch buffers so blocks of up to max_block samples need no allocation.
    void reserve(uint64_t max_block);

    // Silences everything: voices freed, circuits back to their settled state, ramps at their
    // targets. Copies the prepared settled chain when it matches the rate and targets (cheap);
    // otherwise settles now and keeps the result for the next reset.
    void reset();

    // Computes the settled chain for the current rate and ramp targets, so that the next reset
    // is a copy. Main thread, with the engine not rendering.
    void prepare_reset();

    // The settled chain for a rate and targets, computed from scratch without touching any
    // engine: for preparing a state restore on the main thread while audio runs.
    static SettledChain settle_for(double host_rate, double depth, double volume, double speaker);

    // Takes a copy of a settled chain prepared elsewhere; the next reset that matches it uses
    // it. Audio-thread safe (a copy of fixed-size values).
    void adopt_settled(const SettledChain& settled);

    // Whether the next reset is a copy rather than a settle.
    bool reset_is_prepared() const;

    void note_on(uint8_t note, float velocity);
    void note_off(uint8_t note);
    void set_sustain(bool down);

    // Writes count samples to out[0..count), overwriting them.
    void render(float* out, uint32_t count);

    // Ramps the plug-in retargets between renders, and the per-note corrections switch (read
    // when a voice starts).
    ParamRamp volume_ramp;
    ParamRamp depth_ramp;
    ParamRamp speaker_ramp;
    ParamRamp trim_ramp;
    bool mlp_enabled = false;

    // Inspection for tests and tools.
    const std::array<VoiceSlot, kSlotCount>& slots() const { return slots_; }
    double host_rate() const { return chain_->host_rate; }
    double model_rate() const { return chain_->model_rate; }
    bool oversampling() const { return chain_->oversampling; }
    bool sustain_down() const { return sustain_down_; }
    uint64_t note_counter() const { return note_counter_; }
    const CircuitChain& chain() const { return *chain_; }
    // Test seam: lets a test replace a slot's voice (e.g. with one that goes non-finite).
    VoiceSlot& slot_for_test(int index) { return slots_[size_t(index)]; }

  private:
    static uint8_t clamp_note(uint8_t note);
    static uint32_t fade_length_for(double host_rate);
    void warm_up();
    void render_voices(uint32_t n);
    void guard_voices(uint32_t n);
    void free_finished_voices();
    void grow_buffers(uint64_t n);
    ChainRamps ramps() { return {depth_ramp, volume_ramp, trim_ramp, speaker_ramp}; }

    // One voice's share of a block, in the order the voices are summed: slot by slot, the
    // sounding voice and then the slot's fading voice. `fade` is the slot of a fading voice.
    struct VoicePart
    {
        PianoVoice* voice = nullptr;
        const VoiceSlot* fade = nullptr;
        const double* out = nullptr; // the rendered samples, `stride` doubles apart
        uint32_t stride = 1;
    };
    // Voices render in pieces of at most this many samples, so their scratch stays in cache.
    static constexpr uint32_t kPartChunk = 128;

    std::array<VoiceSlot, kSlotCount> slots_{};
    std::array<VoicePart, 2 * kSlotCount> parts_{};
    std::vector<double> part_scratch_; // a chunk for every part, plus one batch's spare lanes
    // Heap-held so the engine stays movable and its circuits can be swapped as a whole.
    std::unique_ptr<CircuitChain> chain_;
    std::unique_ptr<CircuitChain> fresh_chain_; // as built for this rate, before any warm-up
    SettledChain settled_;
    std::vector<double> voice_scratch_;
    std::vector<double> voice_mix_;
    std::vector<double> model_buffer_;
    std::vector<double> chain_out_;
    uint64_t note_counter_ = 0;
    bool sustain_down_ = false;
};

} // namespace varnolo
