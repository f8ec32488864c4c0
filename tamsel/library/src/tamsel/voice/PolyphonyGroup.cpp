/*
 * Keeps a list of voices for each group and finds groups by binary search over a vector sorted by
 * number. The lists hold plain pointers and do not own the voices, so a voice must be removed
 * before it goes away. Registering also records the start time that withinTimerRange later
 * measures from; removing a voice leaves that time in place, and clear forgets it.
 */
#include "tamsel/voice/PolyphonyGroup.h"

#include <algorithm>

namespace sfz
{
PolyphonyGroup::PolyphonyGroup()
{
    voices_.reserve(capacity);
}

void PolyphonyGroup::registerVoice(const VoiceView* voice) noexcept
{
    if (voice == nullptr)
        return;
    // The start counts even when the voice is already listed or the list is full.
    latestStartTime_ = voice->startTime();
    hasLatestStart_ = true;
    if (std::find(voices_.begin(), voices_.end(), voice) != voices_.end())
        return;
    // Growing past the reserved capacity would allocate on the audio thread.
    if (voices_.size() < voices_.capacity())
        voices_.push_back(voice);
}

void PolyphonyGroup::removeVoice(const VoiceView* voice) noexcept
{
    const auto it = std::find(voices_.begin(), voices_.end(), voice);
    if (it != voices_.end())
        voices_.erase(it);
}

void PolyphonyGroup::clear() noexcept
{
    voices_.clear();
    hasLatestStart_ = false;
    latestStartTime_ = 0;
}

int PolyphonyGroup::numPlayingVoices() const noexcept
{
    return static_cast<int>(std::count_if(
        voices_.begin(), voices_.end(),
        [](const VoiceView* voice) { return !voice->isFree() && !voice->releasedOrDying(); }));
}

namespace
{
template <class Groups> auto lowerBound(Groups& groups, std::uint32_t number) noexcept
{
    return std::lower_bound(groups.begin(), groups.end(), number,
                            [](const auto& entry, std::uint32_t n) { return entry.first < n; });
}
} // namespace

PolyphonyGroup& PolyphonyGroups::ensure(std::uint32_t number)
{
    auto it = lowerBound(groups_, number);
    // lowerBound gives the insertion point, so the emplace keeps the vector sorted.
    if (it == groups_.end() || it->first != number)
        it = groups_.emplace(it, number, std::make_unique<PolyphonyGroup>());
    return *it->second;
}

void PolyphonyGroups::setPolyphony(std::uint32_t number, int limit)
{
    ensure(number).setPolyphonyLimit(limit);
}

PolyphonyGroup* PolyphonyGroups::find(std::uint32_t number) noexcept
{
    const auto it = lowerBound(groups_, number);
    return (it != groups_.end() && it->first == number) ? it->second.get() : nullptr;
}

const PolyphonyGroup* PolyphonyGroups::find(std::uint32_t number) const noexcept
{
    const auto it = lowerBound(groups_, number);
    return (it != groups_.end() && it->first == number) ? it->second.get() : nullptr;
}

void PolyphonyGroups::clearVoices() noexcept
{
    for (auto& entry : groups_)
        entry.second->clear();
}

bool withinTimerRange(const PolyphonyGroup* group, std::int64_t time, float sampleRate, float low,
                      float high) noexcept
{
    if (group == nullptr || !group->hasLatestStart())
        return true;
    if (!(sampleRate > 0.0f))
        return true;
    // One second after the start at 48000 Hz, elapsed is 48000 and passes a range of 0.5 to 2. The
    // unsigned count wraps after 2^32 samples, and a time before the start turns into a very large
    // count.
    const auto elapsed = static_cast<std::uint32_t>(time - group->latestStartTime());
    const float seconds = static_cast<float>(elapsed) / sampleRate;
    return low <= seconds && seconds < high;
}
} // namespace sfz
