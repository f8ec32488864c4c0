/*
 * The host's transport as the engine keeps it: the audio thread's copy, which the plug-in's
 * process call stores before each block, and the copies of its tempo, metre and positions that
 * other threads read.
 */
#pragma once

#include <atomic>
#include <cstdint>

namespace klvn::engine
{
/// The host's transport as the process call last stored it (audio thread).
struct Transport
{
    /// Bits of `status`.
    static constexpr std::int32_t playing{2};
    static constexpr std::int32_t recording{4};
    static constexpr std::int32_t loopActive{8};

    std::uint16_t timeSignatureNumerator{4};
    std::uint16_t timeSignatureDenominator{4};
    std::int32_t status{0};
    double tempo{120.0}; // beats per minute, always above 0
    double hostSongPositionBeats{0.0};
    double runningPositionBeats{0.0};
    double barStartBeats{0.0};
    double hostSongPositionSeconds{0.0};
    double runningPositionSeconds{0.0};
};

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
