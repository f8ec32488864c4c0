/*
 * MidiState: what the performer has played. It keeps which notes are held (with their velocity
 * and note-on and note-off times) and the values of the 512 controllers, pitch bend, channel
 * aftertouch and the aftertouch of each note.
 *
 * Within a block a value is a list of timed events (sample offset, value), sorted by offset with
 * at most one event per offset, so that voices can follow a controller sample by sample; at the
 * end of every block each list collapses to its last value at offset 0. Note events also write
 * the engine's own controllers (velocity, note number, gate, random values, alternate, key step).
 *
 * No lock of its own: every reader and writer runs under the plug-in's spin lock. Recording
 * allocates nothing once `reserveEvents` has given every list room for a block.
 */
#pragma once

#include "tamsel/Config.h"

#include <atomic>
#include <bitset>
#include <cstdint>
#include <vector>

namespace sfz
{
/// Controller numbers with a meaning of their own in the engine.
namespace ExtendedCCs
{
inline constexpr int pitchBend{128};
inline constexpr int channelAftertouch{129};
inline constexpr int polyphonicAftertouch{130};
inline constexpr int noteOnVelocity{131};
inline constexpr int noteOffVelocity{132};
inline constexpr int keyboardNoteNumber{133};
inline constexpr int keyboardNoteGate{134};
inline constexpr int unipolarRandom{135};
inline constexpr int bipolarRandom{136};
inline constexpr int alternate{137};
inline constexpr int keydelta{140};
inline constexpr int absoluteKeydelta{141};
} // namespace ExtendedCCs

struct MidiEvent
{
    std::int32_t delay{0}; ///< sample offset in the current block
    float value{0.0f};
};

/// Sorted by rising delay, at most one event per delay; one event at delay 0 between blocks.
using MidiEventList = std::vector<MidiEvent>;

/// The 32-bit linear congruential generator (multiplier 1664525, increment 1013904223, state 0
/// at start) of the MIDI state's random controllers. One state for the whole process, shared by
/// the engines of every thread; each draw is one atomic step, so no draw is lost or repeated.
class MidiStateRandom
{
  public:
    /// Advances the state and returns the new state.
    std::uint32_t next() noexcept;
    std::uint32_t state() const noexcept { return state_.load(std::memory_order_relaxed); }
    /// Sets the state (tests make the sequence start from a known value).
    void seed(std::uint32_t state) noexcept { state_.store(state, std::memory_order_relaxed); }

  private:
    std::atomic<std::uint32_t> state_{0};
};

inline MidiStateRandom midiStateRandom;

/// A uniform draw from `midiStateRandom`: lower + (difference * 2^-32) * state, in single
/// precision (the upper bound itself can come out).
class UniformDistribution
{
  public:
    constexpr UniformDistribution(float lower, float upper) noexcept
        : lower_(lower), upper_(upper), difference_(upper - lower)
    {
    }
    float operator()() const noexcept;
    float lower() const noexcept { return lower_; }
    float upper() const noexcept { return upper_; }

  private:
    float lower_;
    float upper_;
    float difference_;
};

class MidiState
{
  public:
    MidiState();

    // Recording: each event at a delay of 0 or more inside the coming block.
    void recordNoteOn(int delay, int noteNumber, float velocity) noexcept;
    void recordNoteOff(int delay, int noteNumber, float velocity) noexcept;
    /// Controller 0..511 (callers guarantee the range).
    void recordController(int delay, int ccNumber, float value) noexcept;
    void recordPitchBend(int delay, float pitchBendValue) noexcept;
    void recordChannelAftertouch(int delay, float aftertouch) noexcept;
    /// Notes above 127 are ignored.
    void recordPolyAftertouch(int delay, int noteNumber, float aftertouch) noexcept;

    // Block bookkeeping.
    /// End of a block: the clock moves on by `numSamples`, then every list collapses.
    void advanceClock(int numSamples) noexcept;
    /// Every list keeps only its last value, at delay 0.
    void collapseEvents() noexcept;
    /// Forgets the notes: velocities, times, counts and the note-derived controllers.
    void clearNotes() noexcept;
    /// Stores the rate and restarts the clock and all note times at 0.
    void setSampleRate(float sampleRate) noexcept;
    /// Gives every list room for `samplesPerBlock` events (not on the audio thread).
    void reserveEvents(int samplesPerBlock);

    // Queries.
    /// The latest value of the controller in this block (also when later than the reader).
    float controllerValue(int ccNumber) const noexcept;
    /// The value of the first event at or after `delay`, else the latest value.
    float controllerValueAt(int ccNumber, int delay) const noexcept;
    /// The controller's events, or an empty-valued list for a number outside 0..511.
    const MidiEventList& controllerEvents(int ccNumber) const noexcept;
    float pitchBendValue() const noexcept;
    const MidiEventList& pitchEvents() const noexcept { return pitchEvents_; }
    float channelAftertouchValue() const noexcept;
    const MidiEventList& channelAftertouchEvents() const noexcept
    {
        return channelAftertouchEvents_;
    }
    /// 0 for a note outside 0..127.
    float polyAftertouchValue(int noteNumber) const noexcept;
    /// The note's events, or an empty-valued list for a note outside 0..127.
    const MidiEventList& polyAftertouchEvents(int noteNumber) const noexcept;
    float noteVelocity(int noteNumber) const noexcept;
    /// The velocity of the note played before the latest one.
    float lastVelocity() const noexcept { return lastVelocity_; }
    /// Seconds from the note's last note on to `delay` in the coming block; 0 when that note on
    /// lies later in the block than `delay`.
    float noteDuration(int noteNumber, int delay) const noexcept;
    int program() const noexcept { return program_; }
    int heldNoteCount() const noexcept { return heldNoteCount_; }
    const std::bitset<config::numKeys>& heldNotes() const noexcept { return heldNotes_; }
    bool isNoteHeld(int noteNumber) const noexcept
    {
        return noteNumber >= 0 && noteNumber < config::numKeys &&
               heldNotes_.test(static_cast<std::size_t>(noteNumber));
    }
    /// The sample clock: samples rendered since the last reset.
    int clock() const noexcept { return clock_; }
    float sampleRate() const noexcept { return sampleRate_; }
    int samplesPerBlock() const noexcept { return samplesPerBlock_; }

  private:
    static void placeEvent(MidiEventList& events, int delay, float value) noexcept;
    static void resetToSingleEvent(MidiEventList& events) noexcept;
    /// placeEvent on a controller's list, which is then collapsed at the end of the block.
    void placeControllerEvent(int ccNumber, int delay, float value) noexcept;

    int heldNoteCount_{0};
    std::int32_t noteOnTime_[config::numKeys]{};
    std::int32_t noteOffTime_[config::numKeys]{};
    std::bitset<config::numKeys> heldNotes_;
    float noteVelocity_[config::numKeys]{};
    float lastVelocity_{0.0f};
    int lastNote_{-1};
    std::vector<MidiEventList> controllerEvents_;
    MidiEventList emptyEvents_;
    MidiEventList pitchEvents_;
    MidiEventList channelAftertouchEvents_;
    std::vector<MidiEventList> polyAftertouchEvents_;
    // The lists that received events since the last collapse; all others hold one event at
    // delay 0 already, so the collapse at each block end leaves them alone.
    std::bitset<config::numCCs> pendingControllers_;
    std::bitset<config::numKeys> pendingPolyAftertouch_;
    bool pendingPitch_{false};
    bool pendingChannelAftertouch_{false};
    int program_{0};
    float sampleRate_{48000.0f};
    int samplesPerBlock_{1024};
    float alternate_{0.0f};
    std::int32_t clock_{0};
    UniformDistribution unipolarRandom_{0.0f, 1.0f};
    UniformDistribution bipolarRandom_{-1.0f, 1.0f};
};
} // namespace sfz
