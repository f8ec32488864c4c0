/*
 * klvn::sample::analysis: measurements over a loaded sample, for normalising a variant and for
 * snapping markers to zero crossings.
 *
 * Amplitudes read an int16 frame value as value / 32767 and a float frame as it is. The zero
 * crossing test reads the plain sum over the channels of the stored values (int16 values as
 * integers), without scaling.
 *
 * Threads: the functions only read a published sample, which never changes, so any thread may
 * call them while voices play it. None allocates; each is one pass over the frames at most.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "sample/Sample.h"

namespace klvn::sample::analysis
{
/// The largest absolute frame value over every channel; 0 without frames or channels. An int16
/// sample holding -32768 peaks at 32768 / 32767.
float peakAmplitude(const std::shared_ptr<Sample>& sample) noexcept;
/// The RMS level of the loudest run of 64 frames, per channel: the square root of the largest
/// sum of 64 consecutive frame energies (a frame's energy is the sum of its channels' squared
/// values) divided by 64 and by the channel count. A sample shorter than 64 frames is one run of
/// all its frames. 0 without frames or channels.
float rmsAmplitude(const std::shared_ptr<Sample>& sample) noexcept;
/// Whether frame `frame` is a zero crossing: its channel sum is 0, or the sum changes sign
/// between it and its previous or next frame (within `sampleLength`) and it is the one of the
/// two nearer to zero (ties count for both). A sample without channels answers true; a frame
/// outside the sample's frames answers false.
bool isZeroCrossing(const std::shared_ptr<Sample>& sample, std::int64_t frame,
                    std::int64_t sampleLength) noexcept;
/// The zero crossing nearest to `target` (clamped into the window) in the window `low`..`high`
/// (limited to the sample's frames), the earlier of two equally near; -1 when the window holds
/// none, is empty, or there is no sample or no channel.
std::int64_t findZeroCrossing(const std::shared_ptr<Sample>& sample, std::int64_t target,
                              std::int64_t low, std::int64_t high) noexcept;
} // namespace klvn::sample::analysis
