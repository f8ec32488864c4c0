/*
 * BeatClock: the host transport as the engine sees it, one block at a time: tempo, time
 * signature, position (bar and beat) and whether the transport plays. Changes take effect at
 * their frame delay: the position advances with the tempo in force for each part of the block.
 * Only the audio thread uses it; it never allocates.
 */
#pragma once

namespace sfz
{
struct TimeSignature
{
    int beatsPerBar{4};
    int beatUnit{4};
};

class BeatClock
{
  public:
    void setSampleRate(double sampleRate) noexcept;
    void setSamplesPerBlock(int samplesPerBlock) noexcept;
    void beginCycle(int frames) noexcept;
    void endCycle() noexcept;

    void setTempo(int delay, double secondsPerBeat) noexcept;
    /// A non-positive part prints a check and changes nothing.
    void setTimeSignature(int delay, int beatsPerBar, int beatUnit) noexcept;
    void setTimePosition(int delay, int bar, double beatInBar) noexcept;
    void setPlaying(int delay, bool playing) noexcept;

    /// Position in beats since bar 0, beat 0 (at the point of the block reached so far).
    double getBeatPosition() const noexcept { return beats_; }
    /// Bar and beat within the bar of the current position.
    int getBar() const noexcept;
    double getBeatInBar() const noexcept;
    int getBeatsPerBar() const noexcept { return signature_.beatsPerBar; }
    TimeSignature getTimeSignature() const noexcept { return signature_; }
    double getBeatsPerSecond() const noexcept { return beatsPerSecond_; }
    double getSecondsPerBeat() const noexcept { return 1.0 / beatsPerSecond_; }
    double getSamplePeriod() const noexcept { return samplePeriod_; }
    bool isPlaying() const noexcept { return playing_; }

  private:
    /// Advances the position to frame `delay` of the current block.
    void advanceTo(int delay) noexcept;

    double samplePeriod_{1.0 / 48000.0};
    double beatsPerSecond_{2.0};
    TimeSignature signature_{};
    double beats_{0.0};
    bool playing_{false};
    int samplesPerBlock_{1024};
    int blockFrames_{0};
    int reached_{0}; // frames of the current block already accounted for
};
} // namespace sfz
