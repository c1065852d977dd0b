/*
 * Bounds the waits of an exchange or transfer by a hard end and, when the window needs bytes, a
 * stall rule: each window must see that many bytes or a step done. progressed() and stepDone()
 * feed it, while state(), passed() and nextWaitMs() read the clock, and a stop request outranks
 * both rules.
 */
#include "common/Deadline.h"

#include <algorithm>

namespace common {

using std::chrono::milliseconds;

Deadline::Deadline(milliseconds limit, const std::atomic_bool *stop)
    : Deadline(limit, milliseconds::zero(), 0, stop)
{
}

// A negative limit or window is clamped to zero, so a negative limit is over at once; needs of 0
// turns the stall rule off.
Deadline::Deadline(milliseconds limit, milliseconds window, std::size_t needs, const std::atomic_bool *stop)
    : end(Clock::now() + std::max(limit, milliseconds::zero())),
      total(limit),
      stallWindow(std::max(window, milliseconds::zero())),
      windowNeeds(needs),
      windowStart(Clock::now()),
      stop(stop)
{
}

Deadline Deadline::forExchange(milliseconds window, const std::atomic_bool *stop)
{
    // For a 30 s window, the cap is max(10 min, 3000 s) = 3000 s and the window needs max(256,
    // 120) = 256 bytes.
    return Deadline(exchangeCap(window), window, minimumProgress(window), stop);
}

Deadline Deadline::forTransfer(milliseconds window, milliseconds cap, const std::atomic_bool *stop)
{
    // A cap of zero or less means about a year, which in effect is no cap.
    const milliseconds limit = cap > milliseconds::zero() ? cap : milliseconds(std::chrono::hours(24 * 365));
    if (window <= milliseconds::zero())
        return Deadline(limit, stop);
    return Deadline(limit, window, minimumProgress(window), stop);
}

std::size_t Deadline::minimumProgress(milliseconds window)
{
    // Each window needs 4 bytes per second of its length, at least 256, so a 120 s window needs
    // 480 bytes.
    const auto perSecond = std::max<long long>(window.count(), 0) * 4 / 1000;
    return std::max<std::size_t>(256, static_cast<std::size_t>(perSecond));
}

milliseconds Deadline::exchangeCap(milliseconds window)
{
    return std::max<milliseconds>(std::chrono::minutes(10), window * 100);
}

void Deadline::progressed(std::size_t bytes)
{
    if (windowNeeds == 0)
        return;
    windowMoved += bytes;
    // Enough bytes open the next window; the count does not carry over into it.
    if (windowMoved >= windowNeeds)
        stepDone();
}

void Deadline::stepDone()
{
    if (windowNeeds == 0)
        return;
    windowStart = Clock::now();
    windowMoved = 0;
}

Deadline::State Deadline::state() const
{
    if (stopRequested())
        return State::Stopped;
    const Clock::time_point now = Clock::now();
    if (now >= end)
        return State::Over;
    if (windowNeeds > 0 && now >= windowStart + stallWindow)
        return State::Stalled;
    return State::Running;
}

bool Deadline::passed() const
{
    const State now = state();
    return now == State::Over || now == State::Stalled;
}

int Deadline::nextWaitMs(int capMs) const
{
    using namespace std::chrono;
    if (state() != State::Running)
        return 0;
    Clock::time_point until = end;
    if (windowNeeds > 0)
        until = std::min(until, windowStart + stallWindow);
    const auto left = ceil<milliseconds>(until - Clock::now());
    if (left <= milliseconds::zero())
        return 0;
    // A negative capMs gives 0, and with a stop flag the wait is cut to stopCheckInterval so a
    // stop is seen soon.
    long long wait = std::min<long long>(left.count(), std::max(capMs, 0));
    if (stop != nullptr)
        wait = std::min<long long>(wait, stopCheckInterval.count());
    return static_cast<int>(wait);
}

} // namespace common
