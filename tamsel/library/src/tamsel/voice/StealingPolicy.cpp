/*
 * Finds a voice for a new note: an idle one if there is one, else one picked by the policy among
 * released or dying voices. findFreeVoice filters the voices, so the policies receive no null
 * entries and need only rank what they get by order, start time or envelope level. Nothing here
 * stops or resets the chosen voice; it is only returned to the caller.
 */
#include "tamsel/voice/StealingPolicy.h"

#include "tamsel/utility/RealtimeLog.h"

#include <array>

namespace sfz
{
VoiceView* FirstStealer::select(std::span<VoiceView* const> candidates) noexcept
{
    return candidates.empty() ? nullptr : candidates.front();
}

namespace
{
/// The earliest-started candidate, the first of equals in order.
VoiceView* oldestOf(std::span<VoiceView* const> candidates) noexcept
{
    VoiceView* oldest = nullptr;
    for (VoiceView* voice : candidates)
    {
        // The strict comparison keeps the earlier entry when two start times are equal.
        if (oldest == nullptr || voice->startTime() < oldest->startTime())
            oldest = voice;
    }
    return oldest;
}
} // namespace

VoiceView* OldestStealer::select(std::span<VoiceView* const> candidates) noexcept
{
    return oldestOf(candidates);
}

VoiceView* EnvelopeAndAgeStealer::select(std::span<VoiceView* const> candidates) noexcept
{
    if (candidates.empty())
        return nullptr;

    double sum = 0.0;
    for (const VoiceView* voice : candidates)
        sum += voice->averageEnvelope();
    // Levels 0.1, 0.5 and 0.9 have a mean of 0.5 and a threshold of 0.25, so only the first counts
    // as quiet. The comparison below includes equality, so when all levels are 0 every voice
    // qualifies and the oldest wins.
    const double threshold = 0.5 * sum / static_cast<double>(candidates.size());

    // The quiet voice that started earliest; the plain oldest when none is quiet.
    VoiceView* chosen = nullptr;
    for (VoiceView* voice : candidates)
    {
        if (voice->averageEnvelope() <= threshold &&
            (chosen == nullptr || voice->startTime() < chosen->startTime()))
            chosen = voice;
    }
    return chosen != nullptr ? chosen : oldestOf(candidates);
}

std::unique_ptr<StealingPolicy> makeStealingPolicy(int algorithm)
{
    switch (static_cast<StealingAlgorithm>(algorithm))
    {
    case StealingAlgorithm::First:
        return std::make_unique<FirstStealer>();
    case StealingAlgorithm::EnvelopeAndAge:
        return std::make_unique<EnvelopeAndAgeStealer>();
    case StealingAlgorithm::Oldest:
        break;
    }
    return std::make_unique<OldestStealer>();
}

VoiceView* findFreeVoice(std::span<VoiceView* const> voices, StealingPolicy& policy) noexcept
{
    for (VoiceView* voice : voices)
    {
        if (voice != nullptr && voice->isFree())
            return voice;
    }

    // Candidates gathered in fixed chunks so that nothing is allocated; a policy sees every
    // candidate when they fit, and otherwise chooses within each chunk and then among the
    // chunk winners.
    constexpr std::size_t chunk = 256;
    std::array<VoiceView*, chunk> candidates{};
    std::array<VoiceView*, chunk> winners{};
    std::size_t numCandidates = 0;
    std::size_t numWinners = 0;
    auto flush = [&]() noexcept
    {
        if (numCandidates == 0)
            return;
        VoiceView* winner = policy.select({candidates.data(), numCandidates});
        numCandidates = 0;
        if (winner != nullptr && numWinners < chunk)
            winners[numWinners++] = winner;
    };
    for (VoiceView* voice : voices)
    {
        if (voice != nullptr && voice->releasedOrDying())
        {
            candidates[numCandidates++] = voice;
            if (numCandidates == chunk)
                flush();
        }
    }
    // No winner yet means that fewer than 256 candidates were found, so the policy sees them all
    // at once.
    if (numWinners == 0)
    {
        VoiceView* winner =
            numCandidates > 0 ? policy.select({candidates.data(), numCandidates}) : nullptr;
        if (winner != nullptr)
            return winner;
    }
    else
    {
        // With 300 candidates the first 256 gave one winner inside the loop; this call draws a
        // second from the other 44, and the policy then picks between the two.
        flush();
        if (VoiceView* winner = policy.select({winners.data(), numWinners}))
            return winner;
    }

    RealtimeLine line;
    line << "Engine hard polyphony reached";
    postRealtimeLog(line);
    return nullptr;
}
} // namespace sfz
