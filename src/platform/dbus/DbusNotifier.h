#pragma once

#include "platform/Notifier.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <deque>
#include <utility>
#include <vector>

class QDBusPendingCallWatcher;

namespace pelorix
{

// How the notifications present themselves to the desktop.
struct DbusNotifierOptions {
    QString appName = QStringLiteral("Pelorix");
    // The icon's name in the icon theme (the package installs pelorix.png there).
    QString appIcon = QStringLiteral("pelorix");
    // The desktop entry's name without ".desktop", given as the "desktop-entry" hint when not empty.
    QString desktopEntry;
    // A call the service has not answered by then is given up.
    int callTimeoutMs = 5000;
    // Each notification waits for the service's answer (at most callTimeoutMs): for a program without an event loop
    // that may end right after sending. Actions then never reach the handler.
    bool waitForAnswer = false;
};

// Desktop notifications through org.freedesktop.Notifications on a D-Bus bus, with QtDBus. Each notification has the
// default action; the service's ActionInvoked signal for one of ours calls the action handler with its key. Summary
// and body go out as plain text (NotificationText.h). Without a bus, or without the service on it, nothing happens
// and nothing is shown: a call that fails is dropped. Lives on the thread of the event loop, which delivers the
// replies and signals.
class DbusNotifier final : public QObject, public Notifier
{
    Q_OBJECT

  public:
    // The session bus.
    explicit DbusNotifier(DbusNotifierOptions options = {}, QObject *parent = nullptr);
    // The bus at a D-Bus address (a private bus in tests).
    DbusNotifier(const QString &busAddress, DbusNotifierOptions options = {}, QObject *parent = nullptr);
    ~DbusNotifier() override;

    void notify(const Notification &notification) override;
    void setActionHandler(std::function<void(const std::string &actionKey)> handler) override;

    // A bus was reached (the service may still be missing).
    bool connected() const { return m_connection.isConnected(); }
    // Notifications sent whose answer has not been handled yet.
    int pendingCalls() const { return static_cast<int>(m_pending.size()); }

  private slots:
    // QtDBus delivers bus signals only to slots named by their signature, so these two are connected the old way.
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

  private:
    void subscribe();
    void remember(uint id, std::string actionKey);

    QDBusConnection m_connection;
    QString m_privateName; // the name of a connection of our own, to be closed at the end
    DbusNotifierOptions m_options;
    std::function<void(const std::string &)> m_actionHandler;
    std::vector<QDBusPendingCallWatcher *> m_pending;
    // The ids the service gave our notifications that have an action key, oldest first, bounded.
    std::deque<std::pair<uint, std::string>> m_keys;
};

} // namespace pelorix
