/*
 * Layer: the run-time record of one region. It holds the region by value and keeps what the
 * note and controller dispatch needs to decide whether the region plays: the switch flags
 * (keyswitches, sequence, pitch-bend, program, tempo and channel-aftertouch ranges), the
 * controller conditions, the pedal state and the releases that a pedal holds back.
 *
 * Layers are built and filed while loading; afterwards every operation runs on the audio
 * thread under the plug-in's spin lock and allocates nothing (the release lists only use the
 * room reserved while loading).
 */
#pragma once

#include "tamsel/Config.h"
#include "tamsel/region/Region.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sfz
{
class MidiState;

class Layer
{
  public:
    /// One note whose release is held back by a pedal.
    struct DelayedRelease
    {
        int note{0};
        float velocity{0.0f};
        bool operator==(const DelayedRelease&) const = default;
    };

    Layer(int regionNumber, std::string_view defaultPath, const MidiState& midiState);
    ~Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    const Region& getRegion() const noexcept { return region_; }
    Region& getRegion() noexcept { return region_; }

    /// Sets the switch flags and controller conditions from the region's opcodes.
    void initializeSwitches() noexcept;
    /// Every switch flag and every controller condition holds.
    bool isSwitchedOn() const noexcept;

    /// Keeps the pedal state and the controller condition of `ccNumber` (0..511).
    void registerCC(int ccNumber, float ccValue) noexcept;
    /// Whether a note on (velocity 0..1) starts the region; steps the round-robin counter when
    /// the note is in the key range.
    bool acceptsNoteOn(int noteNumber, float velocity, float randValue) noexcept;
    /// Whether a note off starts the region; a release held by the sustain pedal is kept for
    /// later.
    bool acceptsNoteOff(int noteNumber, float velocity, float randValue) noexcept;
    /// Whether a controller change starts the region; also registers the value.
    bool acceptsController(int ccNumber, float ccValue, float randValue,
                           int noteNumber = -1) noexcept;
    void updatePitchBend(float pitchBend) noexcept;
    void updateChannelAftertouch(float aftertouch) noexcept;
    /// Returns the tempo in beats per minute.
    float updateTempo(float secondsPerBeat) noexcept;
    void updateProgram(int program) noexcept;

    /// Gives both delayed-release lists room for `count` entries (while loading).
    void reserveDelayedReleases(std::size_t count);
    /// Sostenuto lifted while sustain is down: the sostenuto-held releases join the end of the
    /// sustain-held ones (as far as the reserved room allows) and the sostenuto list empties.
    void moveSostenutoReleasesToSustain() noexcept;

    // State read and changed by the dispatch.
    bool sustainPressed_{false};
    bool sostenutoPressed_{false};
    /// Releases held back by the sustain pedal, in arrival order.
    std::vector<DelayedRelease> delayedSustainReleases_;
    /// Notes held when the sostenuto pedal went down, in rising note order.
    std::vector<DelayedRelease> delayedSostenutoReleases_;
    bool keySwitched_{true};
    bool previousKeySwitched_{true};
    bool sequenceSwitched_{true};
    bool pitchSwitched_{true};
    bool programSwitched_{true};
    bool bpmSwitched_{true};
    bool aftertouchSwitched_{true};
    std::bitset<config::numCCs> ccSwitched_;
    std::int32_t sequenceCounter_{0};

  private:
    bool passesRandom(float randValue) const noexcept;
    bool passesPolyAftertouch(int noteNumber) const noexcept;
    bool keyInRange(int noteNumber) const noexcept;
    bool velocityInRange(float velocity) const noexcept;
    void advanceSequence() noexcept;
    static void appendWithinCapacity(std::vector<DelayedRelease>& list,
                                     DelayedRelease entry) noexcept;

    Region region_;
    const MidiState& midiState_;
};
} // namespace sfz
