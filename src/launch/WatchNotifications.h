#pragma once

#include "launch/WatchEvents.h"
#include "platform/Notifier.h"

#include <cstddef>
#include <string>
#include <vector>

namespace pelorix
{

// One refresh never pops up more than this many notifications: past it, the rest share one.
inline constexpr std::size_t kMaxNotificationsPerRefresh = 5;

// The notification of one event. Buddy: "NAME is online", "on SERVER (ADDRESS)". Slot: "A slot is free on SERVER",
// "PLAYERS at ADDRESS". Its action key is the server's address.
Notification notificationOf(const WatchEvent &event);

// The notifications of one refresh's events: one an event up to kMaxNotificationsPerRefresh; with more, the first
// kMaxNotificationsPerRefresh - 1 and then one "N more" that lists the others, a line each (at most ten lines, then
// "..."), whose action key is the first of them.
std::vector<Notification> notificationsOf(const std::vector<WatchEvent> &events);

// The notification of the wait for a free slot when it joins the server: "Joining SERVER", "A slot is free at
// ADDRESS; the game is starting."
Notification joinNotification(const std::string &server, const std::string &address);

} // namespace pelorix
