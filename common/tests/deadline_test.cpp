// The limits of waits and exchanges: a plain deadline ends at its limit; an exchange's ends
// once a window of its time-out passes with too little moved and no step done, or at its cap;
// a stop ends either at once.
#include "common/Deadline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using common::Deadline;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

/// Moves bytes every 50 ms for that long; false as soon as the deadline is not running.
bool keepsRunning(Deadline &deadline, std::size_t bytes, milliseconds during)
{
    const Clock::time_point end = Clock::now() + during;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(50));
        deadline.progressed(bytes);
        if (deadline.state() != Deadline::State::Running)
            return false;
    }
    return true;
}

/// How long until the deadline is no longer running, moving bytes every 50 ms.
long long msUntilEnd(Deadline &deadline, std::size_t bytes)
{
    const Clock::time_point start = Clock::now();
    while (deadline.state() == Deadline::State::Running && msSince(start) < 60000) {
        std::this_thread::sleep_for(milliseconds(std::min(50, std::max(deadline.nextWaitMs(), 1))));
        deadline.progressed(bytes);
    }
    return msSince(start);
}

} // namespace

TEST(Deadline, AnExchangeNeedsAFewHundredBytesAWindowAndEndsAtAGenerousCap)
{
    const struct {
        long long windowMs;
        std::size_t bytes;
        long long capMs;
    } cases[] = {
        {0, 256, 600000},
        {1000, 256, 600000},
        {3000, 256, 600000},
        {64000, 256, 6400000},
        // 4 bytes a second: a peer dripping 2 a second fails whatever the time-out.
        {100000, 400, 10000000},
        {3600000, 14400, 360000000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.windowMs);
        EXPECT_EQ(Deadline::minimumProgress(milliseconds(c.windowMs)), c.bytes);
        EXPECT_EQ(Deadline::exchangeCap(milliseconds(c.windowMs)).count(), c.capMs);
        const Deadline exchange = Deadline::forExchange(milliseconds(c.windowMs));
        EXPECT_EQ(exchange.window().count(), c.windowMs);
        EXPECT_EQ(exchange.needed(), c.bytes);
        EXPECT_EQ(exchange.limit().count(), c.capMs);
    }
}

// A transfer keeps to the same rule with the cap its owner sets; no window is no stall rule,
// no cap is a year.
TEST(Deadline, ATransferHasTheExchangesRuleAndItsOwnCap)
{
    const struct {
        long long windowMs;
        long long capMs;
        std::size_t needed;
        long long limitMs;
    } cases[] = {
        {15000, 1800000, 256, 1800000},
        {6000, 0, 256, 365LL * 24 * 3600 * 1000},
        {0, 600000, 0, 600000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.windowMs);
        const Deadline transfer = Deadline::forTransfer(milliseconds(c.windowMs), milliseconds(c.capMs));
        EXPECT_EQ(transfer.window().count(), c.windowMs);
        EXPECT_EQ(transfer.needed(), c.needed);
        EXPECT_EQ(transfer.limit().count(), c.limitMs);
        EXPECT_EQ(transfer.state(), Deadline::State::Running);
    }
}

TEST(Deadline, AnExchangeGoesOnWhileBytesFlowAndEndsAWindowAfterTheyStall)
{
    // Three windows and more of a steady flow: running all along.
    Deadline flowing = Deadline::forExchange(milliseconds(1000));
    EXPECT_TRUE(keepsRunning(flowing, 300, milliseconds(3500)));
    // Then nothing: it has stalled a window later.
    long long ms = msUntilEnd(flowing, 0);
    EXPECT_EQ(flowing.state(), Deadline::State::Stalled);
    EXPECT_TRUE(flowing.passed());
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 30000);
    EXPECT_EQ(flowing.nextWaitMs(), 0);

    // A drip of a byte every 50 ms is no progress: it stalls a window after it began.
    Deadline dripping = Deadline::forExchange(milliseconds(1000));
    ms = msUntilEnd(dripping, 1);
    EXPECT_EQ(dripping.state(), Deadline::State::Stalled);
    EXPECT_GE(ms, 950);
    EXPECT_LT(ms, 30000);

    // A plain deadline ends at its limit whatever moves.
    Deadline plain(milliseconds(300));
    ms = msUntilEnd(plain, 100000);
    EXPECT_EQ(plain.state(), Deadline::State::Over);
    EXPECT_GE(ms, 250);
}

TEST(Deadline, EachStepOfAnExchangeOpensAWindowOfItsOwn)
{
    // A connection attempt and a request that took most of a window each, with a drip of
    // bytes that is no progress: the answer still gets a whole window after the last step.
    Deadline exchange = Deadline::forExchange(milliseconds(2000));
    const Clock::time_point start = Clock::now();
    for (int step = 0; step < 2; ++step) {
        EXPECT_TRUE(keepsRunning(exchange, 1, milliseconds(1200))) << step;
        exchange.stepDone();
    }
    const long long ms = msUntilEnd(exchange, 0);
    EXPECT_EQ(exchange.state(), Deadline::State::Stalled);
    EXPECT_GE(ms, 1950);
    EXPECT_GE(msSince(start), 4350);
}

TEST(Deadline, AStopEndsItAtOnceAndIsAskedForEveryFewMilliseconds)
{
    std::atomic_bool stop{false};
    Deadline exchange = Deadline::forExchange(milliseconds(60000), &stop);
    EXPECT_EQ(exchange.state(), Deadline::State::Running);
    EXPECT_GT(exchange.nextWaitMs(), 0);
    EXPECT_LE(exchange.nextWaitMs(), int(Deadline::stopCheckInterval.count()));
    EXPECT_LE(exchange.nextWaitMs(5), 5);
    stop = true;
    EXPECT_EQ(exchange.state(), Deadline::State::Stopped);
    EXPECT_EQ(exchange.nextWaitMs(), 0);
    EXPECT_FALSE(exchange.passed());

    // Without a stop flag a wait may last the whole window.
    const Deadline unstoppable = Deadline::forExchange(milliseconds(60000));
    EXPECT_GT(unstoppable.nextWaitMs(), 50000);
}
