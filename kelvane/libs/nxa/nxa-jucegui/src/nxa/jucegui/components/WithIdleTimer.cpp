#include "nxa/jucegui/components/WithIdleTimer.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace nxa::jucegui::components
{
namespace
{
struct SharedIdleTimer : juce::Timer
{
    void timerCallback() override { WithIdleTimer::tickAll(); }
};

int liveWidgets{0};
std::unique_ptr<SharedIdleTimer> sharedTimer;
std::vector<WithIdleTimer*> registered;
} // namespace

WithIdleTimer::WithIdleTimer()
{
    if (liveWidgets++ == 0)
    {
        sharedTimer = std::make_unique<SharedIdleTimer>();
        sharedTimer->startTimer(tickMs);
    }
}

WithIdleTimer::~WithIdleTimer()
{
    unregisterForIdle();
    if (--liveWidgets == 0)
        sharedTimer.reset();
}

void WithIdleTimer::registerForIdle()
{
    if (!isRegisteredForIdle())
        registered.push_back(this);
}

void WithIdleTimer::unregisterForIdle()
{
    registered.erase(std::remove(registered.begin(), registered.end(), this), registered.end());
}

bool WithIdleTimer::isRegisteredForIdle() const
{
    return std::find(registered.begin(), registered.end(), this) != registered.end();
}

void WithIdleTimer::restartIdleOnMove(int x, int y)
{
    if (x == lastIdleX && y == lastIdleY)
        return;
    if (idleHoverActive || idleTimeMS <= 0)
    {
        if (idleHoverActive && onIdleHoverEnd)
            onIdleHoverEnd();
        idleHoverActive = false;
    }
    idleTimeMS = delayUntilIdleHover;
    lastIdleX = x;
    lastIdleY = y;
}

void WithIdleTimer::tickAll()
{
    // A callback may register or remove widgets, itself included.
    const auto copy = registered;
    for (auto* w : copy)
    {
        if (std::find(registered.begin(), registered.end(), w) == registered.end())
            continue;
        if (w->idleTimeMS > 0)
        {
            const bool runsOut = w->idleTimeMS <= tickMs;
            w->idleTimeMS -= tickMs;
            if (runsOut)
            {
                w->idleHoverActive = true;
                if (w->onIdleHover)
                    w->onIdleHover();
            }
        }
        // The hover callback may have removed the widget.
        if (w->idleEndCountdown > 0 &&
            std::find(registered.begin(), registered.end(), w) != registered.end())
        {
            const bool ends = w->idleEndCountdown <= tickMs;
            w->idleEndCountdown -= tickMs;
            if (ends && w->idleHoverActive)
            {
                w->idleHoverActive = false;
                if (w->onIdleHoverEnd)
                    w->onIdleHoverEnd();
            }
        }
    }
}

void WithIdleTimer::fireIdleHoverFor(int ms)
{
    idleTimeMS = ms;
    if (onIdleHover)
        onIdleHover();
    idleHoverActive = true;
    idleEndCountdown = ms;
}

bool WithIdleTimer::sharedTimerExists()
{
    return sharedTimer != nullptr;
}
} // namespace nxa::jucegui::components
