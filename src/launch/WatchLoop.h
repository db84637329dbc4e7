#pragma once

#include <chrono>
#include <functional>

namespace pelorix
{

// The clock of a watch: the time, and a wait that a stop request (Ctrl+C) ends early.
class WatchClock
{
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~WatchClock() = default;
    virtual TimePoint now() = 0;
    // Waits until the time point (returns at once when it has passed). False when a stop request ended the wait.
    virtual bool waitUntil(TimePoint when) = 0;
};

struct WatchLoopOptions {
    std::chrono::milliseconds interval{120000};
    int count = 0; // refreshes to run; 0: until a stop request
};

// Runs the refreshes of a watch: the first at once, each next one an interval after the start of the one before, or
// right after it when it took longer, so that a slow refresh is never joined by a second. Ends after count refreshes,
// or when stopRequested holds before a refresh or a stop request ends a wait. Returns the number of refreshes run.
int RunWatchLoop(WatchClock &clock, const WatchLoopOptions &options, const std::function<void()> &refreshOnce,
                 const std::function<bool()> &stopRequested);

} // namespace pelorix
