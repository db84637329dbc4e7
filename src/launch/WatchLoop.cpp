/*
 * Runs a watch's refreshes on the given clock and counts them.
 */
#include "launch/WatchLoop.h"

namespace pelorix
{

int RunWatchLoop(WatchClock &clock, const WatchLoopOptions &options, const std::function<void()> &refreshOnce,
                 const std::function<bool()> &stopRequested)
{
    int done = 0;
    while (options.count <= 0 || done < options.count) {
        if (stopRequested())
            break;
        const WatchClock::TimePoint started = clock.now();
        refreshOnce();
        ++done;
        // Checked before waiting, so the last refresh or a stop ends the loop without one more
        // interval.
        if ((options.count > 0 && done == options.count) || stopRequested())
            break;
        // The deadline counts from the refresh's start.
        if (!clock.waitUntil(started + options.interval))
            break;
    }
    return done;
}

} // namespace pelorix
