/*
 * Builds the notifications of watch events, folding those past the per-refresh limit into one
 * shared notification that lists them.
 */
#include "launch/WatchNotifications.h"

namespace pelorix
{

namespace
{

constexpr std::size_t kMaxListedLines = 10;

// One event as a line of the shared notification.
std::string lineOf(const WatchEvent &event)
{
    if (event.kind == WatchEvent::Kind::Buddy)
        return event.name + " on " + event.server;
    return "A slot is free on " + event.server + " (" + event.players + ")";
}

} // namespace

Notification notificationOf(const WatchEvent &event)
{
    if (event.kind == WatchEvent::Kind::Buddy)
        return {event.name + " is online", "on " + event.server + " (" + event.address + ")", event.address};
    return {"A slot is free on " + event.server, event.players + " at " + event.address, event.address};
}

std::vector<Notification> notificationsOf(const std::vector<WatchEvent> &events)
{
    std::vector<Notification> notifications;
    // Example: with 8 events, shared holds; the first 4 stand alone and the fifth says "4 more"
    // and lists the other 4.
    const bool shared = events.size() > kMaxNotificationsPerRefresh;
    const std::size_t alone = shared ? kMaxNotificationsPerRefresh - 1 : events.size();
    for (std::size_t k = 0; k < alone; ++k)
        notifications.push_back(notificationOf(events[k]));
    if (!shared)
        return notifications;
    Notification rest{std::to_string(events.size() - alone) + " more", {}, events[alone].address};
    for (std::size_t k = alone; k < events.size(); ++k) {
        // With 20 events, 16 fall to the shared one: it lists ten lines and then ends with "...".
        if (k - alone == kMaxListedLines) {
            rest.body += "\n...";
            break;
        }
        // The break goes before each line but the first, so the body neither starts nor ends with
        // one.
        rest.body += (k == alone ? "" : "\n") + lineOf(events[k]);
    }
    notifications.push_back(std::move(rest));
    return notifications;
}

Notification joinNotification(const std::string &server, const std::string &address)
{
    return {"Joining " + server, "A slot is free at " + address + "; the game is starting.", address};
}

} // namespace pelorix
