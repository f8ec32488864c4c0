/*
 * The path-addressed message dispatcher: the table of query and setter paths through which the
 * plug-in and its editor read and change the engine.
 *
 * A path such as "/region12/filter0/cutoff" is looked up by a key that folds every run of digits
 * into one "&", so it finds the table entry of the pattern "/region&/filter&/cutoff"; the numbers
 * are then taken from the path by matching it against that pattern. The type-tag string is part
 * of the key, so one pattern may be a query with the empty tag string and a setter with another.
 *
 * Everything here is free of allocation and locks: queries run on the audio thread.
 */
#pragma once

#include "tamsel/synth/Synth.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace sfz
{
struct Client;
struct Region;
union MessageArgument;

/// The most numbers a pattern takes from a path.
inline constexpr std::size_t maxMessageIndices{8};
using MessageIndices = std::array<std::uint32_t, maxMessageIndices>;

/// The lookup key of a path (or pattern) and a tag string: FNV-1a over the path with every run
/// of decimal digits counted as one "&", then a comma, then the tags; 32-bit offset basis and
/// prime in 64-bit arithmetic.
constexpr std::uint64_t messageKey(std::string_view path, std::string_view tags) noexcept
{
    std::uint64_t key{0x811c9dc5u};
    auto mix = [&key](unsigned char byte) { key = (key ^ byte) * 0x01000193u; };
    bool inDigits{false};
    for (const char character : path)
    {
        const bool digit = character >= '0' && character <= '9';
        if (digit && inDigits)
            continue;
        inDigits = digit;
        mix(digit ? static_cast<unsigned char>('&') : static_cast<unsigned char>(character));
    }
    mix(static_cast<unsigned char>(','));
    for (const char character : tags)
        mix(static_cast<unsigned char>(character));
    return key;
}

/// True when `path` has the shape of `pattern`, each "&" standing for one unsigned 32-bit
/// decimal number (leading zeros allowed); the numbers go to `indices` in order. False for a
/// missing or too large number, a pattern with more than maxMessageIndices "&", or any other
/// difference. Null texts never match.
bool matchMessagePattern(const char* pattern, const char* path, MessageIndices& indices) noexcept;

/// The state one table action works on: the engine, the asking client and the request.
struct MessageContext
{
    Synth::Impl& impl;
    Client& client;
    int delay;
    const char* path;
    const MessageArgument* arguments;
    MessageIndices indices{};

    /// The region addressed by index 0, or null when the index is not below the region count.
    Region* region() const noexcept;
    /// Index `position` as a controller number for the controller maps; a number too large for
    /// an int becomes -1, which no map holds.
    int ccIndex(std::size_t position) const noexcept;

    // Replies on the request's path and delay.
    void replyEmpty() const noexcept;
    void replyFlag(bool value) const noexcept;
    void replyNil() const noexcept;
    void replyFloat(float value) const noexcept;
    void replyPercent(float fraction) const noexcept { replyFloat(fraction * 100.0f); }
    void replyInt32(std::int32_t value) const noexcept;
    /// A stored float sent as an integer, truncated toward zero (saturated to 32 bits).
    void replyTruncated(float value) const noexcept;
    void replyInt64(std::int64_t value) const noexcept;
    void replyString(const char* text) const noexcept;
    void replyBytes(const std::uint8_t* bytes, std::uint32_t size) const noexcept;
    void replyFloatPair(float low, float high) const noexcept;
    void replyInt32Pair(std::int32_t low, std::int32_t high) const noexcept;
    void replyInt64Pair(std::int64_t low, std::int64_t high) const noexcept;
};

/// One entry of the dispatch table: a pattern, the exact tag string it accepts, and the action
/// (a query that replies, or a setter).
struct MessageEntry
{
    const char* pattern;
    const char* tags;
    void (*action)(MessageContext& context) noexcept;
};

/// The entries of the region paths (defined with the region queries).
extern const MessageEntry* const regionMessageEntries;
extern const std::size_t numRegionMessageEntries;
} // namespace sfz
