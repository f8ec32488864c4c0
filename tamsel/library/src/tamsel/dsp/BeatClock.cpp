/*
 * Keeps a running beat count that moves forward only when asked: each timed setter first brings
 * the position up to its own frame under the old state, then changes that state. beginCycle opens
 * a block and endCycle accounts for its remaining frames, with reached_ marking progress in
 * between.
 */
#include "tamsel/dsp/BeatClock.h"

#include "tamsel/utility/Debug.h"

#include <algorithm>
#include <cmath>

namespace sfz
{
void BeatClock::setSampleRate(double sampleRate) noexcept
{
    if (sampleRate > 0.0 && std::isfinite(sampleRate))
        samplePeriod_ = 1.0 / sampleRate;
}

void BeatClock::setSamplesPerBlock(int samplesPerBlock) noexcept
{
    if (samplesPerBlock > 0)
        samplesPerBlock_ = samplesPerBlock;
}

void BeatClock::beginCycle(int frames) noexcept
{
    blockFrames_ = std::max(frames, 0);
    reached_ = 0;
}

void BeatClock::endCycle() noexcept
{
    advanceTo(blockFrames_);
    blockFrames_ = 0;
    reached_ = 0;
}

void BeatClock::advanceTo(int delay) noexcept
{
    // A delay earlier than reached_ adds nothing, so no frame counts twice; one past the block
    // stops at its end.
    const int target = std::clamp(delay, reached_, std::max(blockFrames_, reached_));
    if (playing_)
        beats_ += static_cast<double>(target - reached_) * samplePeriod_ * beatsPerSecond_;
    reached_ = target;
}

void BeatClock::setTempo(int delay, double secondsPerBeat) noexcept
{
    // The negated comparison also turns away NaN.
    if (!(secondsPerBeat > 0.0) || !std::isfinite(secondsPerBeat))
        return;
    advanceTo(delay);
    beatsPerSecond_ = 1.0 / secondsPerBeat;
}

void BeatClock::setTimeSignature(int delay, int beatsPerBar, int beatUnit) noexcept
{
    const bool barValid = TAMSEL_CHECK(beatsPerBar > 0);
    const bool unitValid = TAMSEL_CHECK(beatUnit > 0);
    if (!barValid || !unitValid)
        return;
    advanceTo(delay);
    // Keep the bar and beat within it across the change.
    const int bar = getBar();
    const double beat = getBeatInBar();
    // Bar and beat must be read before this, as both getters use the old bar length; beat 9 in 4/4
    // (bar 2, beat 1) becomes 7 in 3/4.
    signature_ = {beatsPerBar, beatUnit};
    beats_ = static_cast<double>(bar) * beatsPerBar + beat;
}

void BeatClock::setTimePosition(int delay, int bar, double beatInBar) noexcept
{
    advanceTo(delay);
    if (!std::isfinite(beatInBar))
        beatInBar = 0.0;
    beats_ = static_cast<double>(bar) * signature_.beatsPerBar + beatInBar;
}

void BeatClock::setPlaying(int delay, bool playing) noexcept
{
    advanceTo(delay);
    playing_ = playing;
}

int BeatClock::getBar() const noexcept
{
    // Floor, not truncation, puts position -1 in 4/4 at bar -1, beat 3.
    return static_cast<int>(std::floor(beats_ / signature_.beatsPerBar));
}

double BeatClock::getBeatInBar() const noexcept
{
    return beats_ - static_cast<double>(getBar()) * signature_.beatsPerBar;
}
} // namespace sfz
