/*
 * Stealing policies: which of the voices that may be taken over (already released or dying)
 * the voice manager reuses when no voice is idle.
 *
 * - first: the first such voice in voice order;
 * - oldest: the one that started earliest (the first of equals in voice order);
 * - envelope and age: from the oldest on, the first whose envelope level is at most half the
 *   mean level of all the candidates; the oldest when none is that quiet.
 *
 * Selection runs on the audio thread and allocates nothing.
 */
#pragma once

#include "tamsel/voice/VoiceView.h"

#include <memory>
#include <span>

namespace sfz
{
enum class StealingAlgorithm : int
{
    First = 0,
    Oldest = 1,
    EnvelopeAndAge = 2,
};

class StealingPolicy
{
  public:
    virtual ~StealingPolicy() = default;
    /// One of `candidates` (none null), or null when there is none.
    virtual VoiceView* select(std::span<VoiceView* const> candidates) noexcept = 0;
};

class FirstStealer final : public StealingPolicy
{
  public:
    VoiceView* select(std::span<VoiceView* const> candidates) noexcept override;
};

class OldestStealer final : public StealingPolicy
{
  public:
    VoiceView* select(std::span<VoiceView* const> candidates) noexcept override;
};

class EnvelopeAndAgeStealer final : public StealingPolicy
{
  public:
    VoiceView* select(std::span<VoiceView* const> candidates) noexcept override;
};

/// The policy for algorithm number 0, 1 or 2; any other number gives the oldest-voice policy.
std::unique_ptr<StealingPolicy> makeStealingPolicy(int algorithm);

/// The first idle voice in voice order; else a released or dying voice chosen by `policy`; else
/// null, after posting "Engine hard polyphony reached" to the real-time log.
VoiceView* findFreeVoice(std::span<VoiceView* const> voices, StealingPolicy& policy) noexcept;
} // namespace sfz
