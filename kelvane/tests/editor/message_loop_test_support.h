// Runs JUCE's message loop in tests that have no host: what a closed modal or a deferred call
// leaves queued is delivered before the test tears its editor down.
#pragma once

#include <juce_events/juce_events.h>

#include "test_support/WaitLimit.h"

#include <functional>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace klvn::test
{
/// Runs the message loop until `done` holds (at most `limitMs`); answers `done`.
inline bool pumpMessagesUntil(const std::function<bool()>& done, int limitMs)
{
    const auto end = juce::Time::getMillisecondCounter() +
                     static_cast<juce::uint32>(instruments::test::waitLimit(limitMs).count());
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}
} // namespace klvn::test
