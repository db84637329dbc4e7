/*
 * Sends desktop notifications as Notify calls to the freedesktop notification service over QtDBus
 * and routes clicks on them back to the action handler. Unless waitForAnswer is set, notify tracks
 * each call through a watcher in m_pending; a valid reply's id is paired with the action key in
 * m_keys. ActionInvoked looks that id up and calls the handler, and NotificationClosed drops it.
 * The destructor deletes the pending watchers, unsubscribes both signals and closes a private
 * connection.
 */
#include "platform/dbus/DbusNotifier.h"

#include "platform/NotificationText.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <atomic>

namespace pelorix
{

namespace
{

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

// Notifications whose action is still remembered; an older one's click is ignored.
constexpr size_t kRememberedKeys = 64;
// Calls in flight at once; beyond them a notification is dropped rather than queued without end.
constexpr size_t kMaxPendingCalls = 32;

QString utf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString privateConnectionName()
{
    // Each private connection needs its own name, because connectToBus with a name already in use
    // returns that existing connection.
    static std::atomic<int> next{0};
    return QStringLiteral("pelorix-notifier-%1").arg(next.fetch_add(1));
}

} // namespace

DbusNotifier::DbusNotifier(DbusNotifierOptions options, QObject *parent)
    : QObject(parent)
    , m_connection(QDBusConnection::sessionBus())
    , m_options(std::move(options))
{
    subscribe();
}

DbusNotifier::DbusNotifier(const QString &busAddress, DbusNotifierOptions options, QObject *parent)
    : QObject(parent)
    , m_connection(QDBusConnection::connectToBus(busAddress, privateConnectionName()))
    , m_privateName(m_connection.name())
    , m_options(std::move(options))
{
    subscribe();
}

DbusNotifier::~DbusNotifier()
{
    // Deleting a watcher also removes its finished connection, so the lambdas capturing this
    // cannot run once the object is gone.
    for (QDBusPendingCallWatcher *watcher : m_pending)
        delete watcher;
    if (m_connection.isConnected()) {
        m_connection.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                SLOT(onActionInvoked(uint, QString)));
        m_connection.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                                SLOT(onNotificationClosed(uint, uint)));
    }
    // Only the address constructor sets this name; the shared session bus is left open.
    if (!m_privateName.isEmpty())
        QDBusConnection::disconnectFromBus(m_privateName);
}

void DbusNotifier::subscribe()
{
    if (!m_connection.isConnected())
        return;
    // Only the service's owner is heard: another program on the bus cannot click our notifications.
    m_connection.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString)));
    m_connection.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(uint, uint)));
}

void DbusNotifier::setActionHandler(std::function<void(const std::string &actionKey)> handler)
{
    m_actionHandler = std::move(handler);
}

void DbusNotifier::notify(const Notification &notification)
{
    // With 32 calls unanswered, the notification is dropped; each finished reply frees one place.
    if (!m_connection.isConnected() || m_pending.size() >= kMaxPendingCalls)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QStringList actions;
    // Actions go as identifier and label pairs; only a notification with a key offers "default",
    // the action the service reports for a click on it.
    if (!notification.actionKey.empty())
        actions << kDefaultAction << QStringLiteral("Show");
    QVariantMap hints;
    if (!m_options.desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), m_options.desktopEntry);
    // Notify's arguments in order: application name, replaces id 0 for a new notification, icon,
    // summary, body, actions, hints, and expiry -1 for the service's default.
    call << m_options.appName << uint(0) << m_options.appIcon << utf8(notificationSummaryText(notification.summary))
         << utf8(notificationBodyText(notification.body)) << actions << hints << int(-1);

    if (m_options.waitForAnswer) {
        // No service, a refusal or a time-out: the notification is simply not shown.
        m_connection.call(call, QDBus::Block, m_options.callTimeoutMs);
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call, m_options.callTimeoutMs), this);
    m_pending.push_back(watcher);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, key = notification.actionKey](QDBusPendingCallWatcher *) {
                const QDBusPendingReply<uint> reply = *watcher;
                // No service, a refusal or a time-out: the notification is simply not shown.
                if (reply.isValid() && !key.empty())
                    remember(reply.value(), key);
                // The watcher is still emitting finished here, so it is removed from m_pending and
                // freed later rather than deleted at once.
                m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), watcher), m_pending.end());
                watcher->deleteLater();
            });
}

void DbusNotifier::remember(uint id, std::string actionKey)
{
    // A reused id replaces its old entry, so a lookup finds only the newest key.
    m_keys.erase(std::remove_if(m_keys.begin(), m_keys.end(), [id](const auto &entry) { return entry.first == id; }),
                 m_keys.end());
    // At 64 entries the oldest is dropped: the 65th id remembered evicts the first.
    if (m_keys.size() == kRememberedKeys)
        m_keys.pop_front();
    m_keys.emplace_back(id, std::move(actionKey));
}

void DbusNotifier::onActionInvoked(uint id, const QString &actionKey)
{
    // Only a click on the notification itself counts; other action identifiers are ignored.
    if (actionKey != kDefaultAction)
        return;
    const auto found =
        std::find_if(m_keys.begin(), m_keys.end(), [id](const auto &entry) { return entry.first == id; });
    if (found == m_keys.end())
        return;
    // The handler may bring up the window and run a while; the entry is copied first.
    const std::string key = found->second;
    if (m_actionHandler)
        m_actionHandler(key);
}

void DbusNotifier::onNotificationClosed(uint id, uint)
{
    // A closed notification can no longer be clicked, so its entry is freed before the bound
    // evicts it.
    m_keys.erase(std::remove_if(m_keys.begin(), m_keys.end(), [id](const auto &entry) { return entry.first == id; }),
                 m_keys.end());
}

} // namespace pelorix
