/*
 * nxa::jucegui::components::WithIdleTimer: the idle-hover timing every editable widget carries.
 * A widget registered while hovered counts its idle countdown down on one shared 50 ms timer;
 * when the countdown runs out the idle-hover callback runs once and the fired flag is set. An
 * owner may fire the hover itself and let it end by itself (`fireIdleHoverFor`): when the end
 * countdown runs out on a fired hover, the idle-hover-end callback runs and the flag clears.
 *
 * The timer exists while at least one such widget does. The set of registered widgets is
 * process-wide; destroying a widget removes it.
 *
 * Threads: the message thread only.
 */
#pragma once

#include <cstdint>
#include <functional>

namespace nxa::jucegui::components
{
struct WithIdleTimer
{
    static constexpr int tickMs{50};

    WithIdleTimer();
    virtual ~WithIdleTimer();
    WithIdleTimer(const WithIdleTimer&) = delete;
    WithIdleTimer& operator=(const WithIdleTimer&) = delete;

    int idleTimeMS{0};
    /// Time left before a fired idle hover ends by itself; 0 when none is scheduled.
    std::int64_t idleEndCountdown{0};
    bool idleHoverActive{false};
    int lastIdleX{0}, lastIdleY{0};
    std::function<void()> onIdleHover;
    std::function<void()> onIdleHoverEnd;
    int delayUntilIdleHover{100};

    void registerForIdle();
    void unregisterForIdle();
    bool isRegisteredForIdle() const;
    /// Arms the countdown with the idle delay and clears the fired flag.
    void resetIdleTimer()
    {
        idleTimeMS = delayUntilIdleHover;
        idleHoverActive = false;
    }
    /// Pointer movement: at a new integer position an idle hover that fired (or whose countdown
    /// ran out) ends, and the countdown re-arms; the position is recorded.
    void restartIdleOnMove(int x, int y);
    /// Fires the idle hover now and schedules its end `ms` later (the editor shows a value's
    /// tooltip for a second after a wheel edit this way).
    void fireIdleHoverFor(int ms = 1000);

    /// Whether the shared timer exists (it does while any such widget does).
    static bool sharedTimerExists();

    /// One tick of the shared timer, for every registered widget (tests call it directly).
    static void tickAll();
};
} // namespace nxa::jucegui::components
