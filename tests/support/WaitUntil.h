#pragma once

#include <chrono>
#include <functional>

namespace pelorix::test
{

// Checks the condition until it holds or the time runs out; true when it held. Between checks it handles the
// application's pending events when there is a Qt application (so windows, timers and the event pump go on), and
// otherwise sleeps a few milliseconds. Every test waits for a condition through this, never for a fixed time.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace pelorix::test
