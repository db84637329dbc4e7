#pragma once

#include <chrono>

namespace pelorix
{

// The one way a wait keeps the window alive. The window plugs in the Qt event loop,
// the command-line browser a plain sleep, tests a pump that runs scripted handlers.
class EventPump
{
  public:
    virtual ~EventPump() = default;

    // Blocks until an event is pending or maxWait has passed, whichever comes first.
    virtual void waitForEvents(std::chrono::milliseconds maxWait) = 0;
    // Handles every event that is pending now, then returns.
    virtual void processPendingEvents() = 0;
    // The clock the waits measure their time by; a test gives its own to say when time passes.
    virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }
};

// Sleeps in small steps; for front ends without an event loop.
class SleepingEventPump final : public EventPump
{
  public:
    void waitForEvents(std::chrono::milliseconds maxWait) override;
    void processPendingEvents() override {}
};

// Returns after ms milliseconds by the pump's clock (at once for none); pending events are handled in the meantime,
// and at least once however late the wait comes back.
void PumpWait(EventPump &pump, int ms);

} // namespace pelorix
