#pragma once

// A private D-Bus bus for the tests of desktop services, and a notification service that records what it is asked.

#include "support/TestProcess.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace pelorix::test
{

// A dbus-daemon of this test alone, listening in a scratch folder, with a configuration of its own: no service is
// ever started on demand, so a test decides what is on the bus. Killed with the object.
class PrivateSessionBus
{
  public:
    PrivateSessionBus();
    // The bus's address ("unix:path=..."); empty when dbus-daemon did not come up (its error in errorText()).
    const QString &address() const { return m_address; }
    std::string errorText() const;

  private:
    TempDir m_dir;
    std::unique_ptr<ChildProcess> m_daemon;
    QString m_address;
};

// One Notify call as the service received it.
struct NotifyCall {
    uint id = 0;
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

// org.freedesktop.Notifications at /org/freedesktop/Notifications on a bus, on a connection of its own: records each
// Notify call, gives ids from 1 up, and emits ActionInvoked when the test clicks a notification.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    explicit FakeNotificationService(const QString &busAddress);
    ~FakeNotificationService() override;

    // The service's name was taken on the bus.
    bool registered() const { return m_registered; }
    const std::vector<NotifyCall> &calls() const { return m_calls; }
    // The service's ActionInvoked signal, as a click on notification id (with "default" for its default action).
    void invokeAction(uint id, const QString &actionKey = QStringLiteral("default"));

  public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

  private:
    QString m_name;
    QDBusConnection m_connection;
    bool m_registered = false;
    std::vector<NotifyCall> m_calls;
};

} // namespace pelorix::test
