#pragma once

#include <functional>
#include <string>

namespace pelorix
{

// One desktop notification. Texts are the program's Windows-1252 text and may quote what a server sent: the sender
// shows them as plain text, whatever they hold.
struct Notification {
    std::string summary;
    std::string body;
    // Handed back when the user invokes the notification's default action (a click on it): the address of the
    // server it is about, so the window can come to the front with that server's row selected.
    std::string actionKey;

    bool operator==(const Notification &) const = default;
};

// The desktop's notifications. Sending never fails where a user would see it: without a notification service nothing
// happens.
class Notifier
{
  public:
    virtual ~Notifier() = default;
    virtual void notify(const Notification &notification) = 0;
    // Called on the thread that runs the event loop, with the notification's actionKey, when its default action was
    // invoked. Empty: actions are ignored.
    virtual void setActionHandler(std::function<void(const std::string &actionKey)> handler) = 0;
};

} // namespace pelorix
