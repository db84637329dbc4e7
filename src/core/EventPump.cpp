#include "core/EventPump.h"

#include <algorithm>
#include <thread>

namespace pelorix
{

void SleepingEventPump::waitForEvents(std::chrono::milliseconds maxWait)
{
    std::this_thread::sleep_for(std::min(maxWait, std::chrono::milliseconds(5)));
}

void PumpWait(EventPump &pump, int ms)
{
    if (ms <= 0)
        return;
    const auto end = pump.now() + std::chrono::milliseconds(ms);
    // The first round handles what is pending even when its wait came back after the end: on a busy machine a short
    // wait can, and what was pending when it began is still handled in it.
    for (bool first = true;; first = false) {
        // Rounded up: a wait of 1 ms that has 0.9 ms left still waits and handles what is pending.
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(end - pump.now());
        if (remaining.count() <= 0 && !first)
            return;
        pump.waitForEvents(std::max(remaining, std::chrono::milliseconds(0)));
        if (pump.now() >= end && !first)
            return;
        pump.processPendingEvents();
    }
}

} // namespace pelorix
