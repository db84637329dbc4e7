#include "launch/WatchLoop.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pelorix;
using namespace std::chrono_literals;

namespace
{

// A clock that only moves when the loop waits, or when a refresh says how long it took.
class FakeClock final : public WatchClock
{
  public:
    TimePoint now() override { return m_now; }
    bool waitUntil(TimePoint when) override
    {
        waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(when - m_now));
        if (stopAtWait && waits.size() == *stopAtWait)
            return false;
        if (when > m_now)
            m_now = when;
        return true;
    }
    void advance(std::chrono::milliseconds by) { m_now += by; }

    std::vector<std::chrono::milliseconds> waits; // how far ahead each wait's end lay
    std::optional<size_t> stopAtWait;             // the wait a stop request ends

  private:
    TimePoint m_now{};
};

} // namespace

TEST(WatchLoop, RefreshesAnIntervalApartFromStartToStartNeverTwoAtOnce)
{
    FakeClock clock;
    // Refreshes of 2 s, 10 s (longer than the interval), 5 s (exactly the interval), then 4.999 s.
    const std::vector<std::chrono::milliseconds> took{2000ms, 10000ms, 5000ms, 4999ms, 0ms};
    std::vector<FakeClock::TimePoint> starts;
    bool running = false;
    const int done = RunWatchLoop(
        clock, WatchLoopOptions{5000ms, 5},
        [&] {
            EXPECT_FALSE(running);
            running = true;
            starts.push_back(clock.now());
            clock.advance(took[starts.size() - 1]);
            running = false;
        },
        [] { return false; });
    EXPECT_EQ(done, 5);
    // After the last refresh there is no wait.
    EXPECT_EQ(clock.waits, (std::vector<std::chrono::milliseconds>{3000ms, -5000ms, 0ms, 1ms}));
    const auto at = [&](size_t k) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(starts[k] - starts[0]);
    };
    EXPECT_EQ(at(1), 5000ms);
    EXPECT_EQ(at(2), 15000ms); // right after the long one
    EXPECT_EQ(at(3), 20000ms);
    EXPECT_EQ(at(4), 25000ms);
}

TEST(WatchLoop, AStopRequestEndsTheWatch)
{
    struct Case {
        const char *what;
        int count;
        std::optional<size_t> stopAtWait;
        int stopBeforeRefresh; // stopRequested holds once this many refreshes ran; -1 never
        int refreshes;
    };
    const Case cases[] = {
        {"Ctrl+C during the second wait", 0, 2, -1, 2},
        {"Ctrl+C during a refresh", 0, std::nullopt, 3, 3},
        {"a stop before the first refresh", 0, std::nullopt, 0, 0},
        {"a count ends it", 4, std::nullopt, -1, 4},
    };
    for (const Case &c : cases) {
        FakeClock clock;
        clock.stopAtWait = c.stopAtWait;
        int refreshes = 0;
        const int done = RunWatchLoop(
            clock, WatchLoopOptions{120000ms, c.count}, [&] { ++refreshes; },
            [&] { return c.stopBeforeRefresh >= 0 && refreshes >= c.stopBeforeRefresh; });
        EXPECT_EQ(done, c.refreshes) << c.what;
        EXPECT_EQ(refreshes, c.refreshes) << c.what;
    }
}
