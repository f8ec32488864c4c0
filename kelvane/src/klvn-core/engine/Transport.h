/*
 * The host's transport as the engine keeps it: the audio thread's copy, which the plug-in's
 * process call stores before each block (declared with the voices' context, which the voices
 * read it through), and the copies of its tempo, metre and positions that other threads read.
 */
#pragma once

#include <atomic>
#include <cstdint>

#include "voice/VoiceContext.h"

namespace klvn::engine
{
/// The host's transport as the process call last stored it (audio thread).
using Transport = voice::Transport;

/// The copies of the transport that threads other than the audio thread read.
struct PublishedTransport
{
    std::atomic<double> tempo{120.0};
    std::atomic<std::uint16_t> timeSignatureNumerator{4};
    std::atomic<std::uint16_t> timeSignatureDenominator{4};
    std::atomic<double> hostSongPositionBeats{0.0};
    std::atomic<double> runningPositionBeats{0.0};
};
} // namespace klvn::engine
