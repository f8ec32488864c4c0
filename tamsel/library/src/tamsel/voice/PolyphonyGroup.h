/*
 * PolyphonyGroup: the voices playing regions of one polyphony group (the region's `group`
 * number), with the group's voice limit and the start time of its latest voice.
 *
 * Groups are created while loading with room for their limit's worth of voices; on the audio
 * thread voices join and leave without allocating (a voice beyond that room is not listed).
 */
#pragma once

#include "tamsel/voice/VoiceView.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace sfz
{
class PolyphonyGroup
{
  public:
    static constexpr int defaultLimit{256};
    static constexpr std::size_t capacity{256};

    PolyphonyGroup();

    void setPolyphonyLimit(int limit) noexcept { limit_ = limit; }
    int getPolyphonyLimit() const noexcept { return limit_; }

    /// Lists the voice (once) and makes its start the group's latest.
    void registerVoice(const VoiceView* voice) noexcept;
    /// Takes the voice off the list; nothing when it is not listed.
    void removeVoice(const VoiceView* voice) noexcept;
    void clear() noexcept;

    const std::vector<const VoiceView*>& getActiveVoices() const noexcept { return voices_; }
    /// Listed voices that are neither free nor released.
    int numPlayingVoices() const noexcept;
    /// Start time of the voice that most recently joined, if any did since the last clear.
    bool hasLatestStart() const noexcept { return hasLatestStart_; }
    std::int64_t latestStartTime() const noexcept { return latestStartTime_; }

  private:
    int limit_{defaultLimit};
    std::vector<const VoiceView*> voices_;
    std::int64_t latestStartTime_{0};
    bool hasLatestStart_{false};
};

/// The polyphony groups of an instrument by group number (a region's `group` taken as an
/// unsigned 32-bit number). Groups are made while loading; lookups allocate nothing and the
/// addresses of groups stay put until `clear`.
class PolyphonyGroups
{
  public:
    /// Creates the group (limit 256) when it does not exist.
    PolyphonyGroup& ensure(std::uint32_t number);
    /// Creates the group when needed, then sets its limit.
    void setPolyphony(std::uint32_t number, int limit);
    PolyphonyGroup* find(std::uint32_t number) noexcept;
    const PolyphonyGroup* find(std::uint32_t number) const noexcept;
    /// Every group lists no voice any more (groups and limits stay); allocates nothing.
    void clearVoices() noexcept;
    /// Forgets every group.
    void clear() noexcept { groups_.clear(); }
    std::size_t size() const noexcept { return groups_.size(); }

  private:
    /// Sorted by number.
    std::vector<std::pair<std::uint32_t, std::unique_ptr<PolyphonyGroup>>> groups_;
};

/// Whether `seconds` since the latest start of the group's voices lies in lo <= s < hi. Without
/// a group or without a started voice the range is passed. `time` and the start are sample-clock
/// times; their difference is taken as an unsigned 32-bit count of samples.
bool withinTimerRange(const PolyphonyGroup* group, std::int64_t time, float sampleRate, float low,
                      float high) noexcept;
} // namespace sfz
