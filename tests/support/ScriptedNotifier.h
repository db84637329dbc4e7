#pragma once

// A notifier that keeps what was sent, and invokes a notification's default action when the test says so.

#include "platform/Notifier.h"

#include <functional>
#include <string>
#include <vector>

namespace pelorix::test
{

class ScriptedNotifier final : public Notifier
{
  public:
    void notify(const Notification &notification) override { sent.push_back(notification); }
    void setActionHandler(std::function<void(const std::string &)> handler) override { m_handler = std::move(handler); }
    // What a click on a notification with this action key does.
    void invoke(const std::string &actionKey)
    {
        if (m_handler)
            m_handler(actionKey);
    }

    std::vector<Notification> sent;

  private:
    std::function<void(const std::string &)> m_handler;
};

} // namespace pelorix::test
