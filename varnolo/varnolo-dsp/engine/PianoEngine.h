#pragma once
// The electric piano's sound engine: 64 voice slots driven by note-on, note-off and the sustain
// pedal, summed in 64-bit floating point and run through the circuit chain (tremolo, preamp,
// volume, power amplifier, speaker). Three 5 ms ramps smooth "Volume", "Tremolo Depth" and
// "Speaker Character".
//
// One thread at a time: the plug-in calls it under its plug-in lock. render, noteOn, noteOff,
// setSustain, reset and adoptSettled are audio-thread safe: no allocation while blocks stay
// within the reserved size, and reset only ever copies a chain settled beforehand. Settling the
// circuits (0.6 s of circuit time) happens in the constructor, setSampleRate, prepareReset and
// settleFor, which belong to the main thread; settleFor may run while the audio thread renders.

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

// What a reset leaves behind for a rate and a set of ramp targets: the chain as freshly built
// for the rate, after 0.6 s of silence at those targets.
struct SettledChain
{
    double hostRate = 0.0;
    double depth = 0.0;
    double volume = 0.0;
    double speaker = 0.0;
    std::optional<CircuitChain> chain; // held by value: copying one in or out never allocates

    bool matches(double rate, double d, double v, double s) const
    {
        return chain.has_value() && hostRate == rate && depth == d && volume == v && speaker == s;
    }
};

class PianoEngine
{
  public:
    static constexpr int kSlotCount = 64;
    static constexpr uint8_t kLowestNote = 33;
    static constexpr uint8_t kHighestNote = 96;
    static constexpr double kTrimOhms = 17200.0;

    // Builds the engine and settles its chain for the default targets, so that a reset is a copy
    // from the start.
    explicit PianoEngine(double sampleRate);

    // Rebuilds the rate-dependent parts and warms the circuits up for 0.6 s; sounding voices go
    // on at the rate they started with. Then settles a chain for the current ramp targets. A
    // rate that is not a positive finite number is ignored.
    void setSampleRate(double sampleRate);

    // Grows the scratch buffers so blocks of up to maxBlock samples need no allocation.
    void reserve(uint64_t maxBlock);

    // Silences everything: voices freed, ramps at their targets, circuits a copy of the settled
    // chain. Never settles: when the targets have moved since that chain was settled (through
    // automation, say), the chain settled for the earlier targets is copied and the circuits
    // settle toward the new ones while running, as after a quick turn of the knobs.
    void reset();

    // Settles the chain for the current ramp targets unless it is settled for them already, so
    // that the next reset is exact. Main thread, with the engine not rendering.
    void prepareReset();

    // The settled chain for targets at the current rate, computed from the freshly built chain
    // without touching anything the audio thread uses: for preparing a state restore on the
    // main thread while audio runs.
    SettledChain settleFor(double depth, double volume, double speaker) const;

    // Takes a copy of a settled chain prepared elsewhere for this rate; resets copy it from then
    // on. Audio-thread safe (a copy of fixed-size values).
    void adoptSettled(const SettledChain& settled);

    // Whether the settled chain is settled for the current rate and targets, so that the next
    // reset leaves the circuits exactly as settling now would.
    bool resetIsPrepared() const;

    // Test seam: how many 0.6 s settles (of a chain, or of the whole engine after a rate
    // change) have run on the calling thread.
    static uint64_t settlesOnThisThread();

    void noteOn(uint8_t note, float velocity);
    void noteOff(uint8_t note);
    void setSustain(bool down);

    // Writes count samples to out[0..count), overwriting them.
    void render(float* out, uint32_t count);

    // Ramps the plug-in retargets between renders, and the per-note corrections switch (read
    // when a voice starts).
    ParamRamp volumeRamp;
    ParamRamp depthRamp;
    ParamRamp speakerRamp;
    ParamRamp trimRamp;
    bool mlpEnabled = false;

    // Inspection for tests and tools.
    const std::array<VoiceSlot, kSlotCount>& getSlots() const { return slots; }
    double hostRate() const { return chain->hostRate; }
    double modelRate() const { return chain->modelRate; }
    bool oversampling() const { return chain->oversampling; }
    bool getSustainDown() const { return sustainDown; }
    uint64_t getNoteCounter() const { return noteCounter; }
    const CircuitChain& getChain() const { return *chain; }
    // Test seam: lets a test replace a slot's voice (e.g. with one that goes non-finite).
    VoiceSlot& slotForTest(int index) { return slots[size_t(index)]; }

  private:
    static uint8_t clampNote(uint8_t note);
    static uint32_t fadeLengthFor(double hostRate);
    void warmUp();
    void renderVoices(uint32_t n);
    void guardVoices(uint32_t n);
    void freeFinishedVoices();
    void growBuffers(uint64_t n);
    ChainRamps ramps() { return {depthRamp, volumeRamp, trimRamp, speakerRamp}; }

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

    std::array<VoiceSlot, kSlotCount> slots{};
    std::array<VoicePart, 2 * kSlotCount> parts{};
    std::vector<double> partScratch; // a chunk for every part, plus one batch's spare lanes
    // Heap-held so the engine stays movable and its circuits can be swapped as a whole.
    std::unique_ptr<CircuitChain> chain;
    std::unique_ptr<CircuitChain> freshChain; // as built for this rate, before any warm-up
    SettledChain settledChain;
    std::vector<double> voiceScratch;
    std::vector<double> voiceMix;
    std::vector<double> modelBuffer;
    std::vector<double> chainOut;
    uint64_t noteCounter = 0;
    bool sustainDown = false;
};

} // namespace varnolo
