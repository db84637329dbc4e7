#include "core/EventPump.h"

#include "support/RecordingPump.h"

#include <gtest/gtest.h>

#include <thread>

using namespace pelorix;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(EventPump, ShortestWaitStillHandlesPendingEvents)
{
    test::RecordingPump pump;
    int handled = 0;
    for (int i = 0; i < 100; ++i) {
        pump.post([&] { ++handled; });
        PumpWait(pump, 1);
    }
    EXPECT_EQ(handled, 100);
}

// A busy machine can give a wait back only after its end: what was pending when it began is handled all the same.
TEST(EventPump, AWaitThatComesBackLateStillHandlesWhatIsPending)
{
    test::RecordingPump pump;
    pump.setOnWait([] { std::this_thread::sleep_for(20ms); });
    int handled = 0;
    pump.post([&] { ++handled; });
    PumpWait(pump, 5);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(pump.waitCount(), 1);
}

// Handlers that keep events pending (each posts the next and takes 10 ms) are handled one after the other until the
// wait's time is up, and not beyond; with nothing pending, the wait sleeps through its whole time at once.
TEST(EventPump, HandlesEventsThroughoutTheWaitAndReturnsAtItsEnd)
{
    test::RecordingPump pump;
    pump.useOwnClock();
    int handled = 0;
    std::function<void()> again = [&] {
        ++handled;
        pump.advance(10ms);
        pump.post(again);
    };
    pump.post(again);
    const auto start = pump.now();
    PumpWait(pump, 50);
    EXPECT_EQ(handled, 5);
    EXPECT_EQ(pump.now() - start, 50ms);

    test::RecordingPump idle;
    idle.useOwnClock();
    const auto idleStart = idle.now();
    PumpWait(idle, 50);
    EXPECT_EQ(idle.now() - idleStart, 50ms);
    EXPECT_EQ(idle.waitCount(), 1);
    PumpWait(idle, 0);
    EXPECT_EQ(idle.waitCount(), 1) << "a wait of no time does not wait";
}

TEST(EventPump, SleepingPumpReturnsAfterTheTime)
{
    SleepingEventPump sleeping;
    const auto before = Clock::now();
    PumpWait(sleeping, 30);
    EXPECT_GE(Clock::now() - before, 30ms);
}
