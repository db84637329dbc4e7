/*
 * Runs a private dbus-daemon for a test and a fake notification service on it. PrivateSessionBus
 * writes an open bus configuration into its scratch folder, starts the daemon with --print-address
 * and takes the first line of its output as the address. FakeNotificationService connects to that
 * address under a connection name unique to the process, exports its slots and takes the
 * org.freedesktop.Notifications name. Notify calls are recorded with ids counting from 1, and
 * invokeAction sends ActionInvoked on the same connection.
 */
#include "support/SessionBus.h"

#include "platform/AtomicFile.h"
#include "support/WaitUntil.h"

#include <QDBusMessage>
#include <QStandardPaths>

#include <atomic>

namespace pelorix::test
{

namespace
{

QString connectionName()
{
    // The atomic counter gives each service its own connection name, because Qt hands back an
    // already open connection when the name is reused.
    static std::atomic<int> next{0};
    return QStringLiteral("pelorix-test-notification-service-%1").arg(next.fetch_add(1));
}

} // namespace

PrivateSessionBus::PrivateSessionBus()
{
    // Anyone on the bus may own and call anything: the bus is this test's alone. No <servicedir>: nothing is ever
    // started on demand.
    const std::string config = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig>\n"
                               "  <type>session</type>\n"
                               "  <listen>unix:dir=" +
                               m_dir.path() +
                               "</listen>\n"
                               "  <auth>EXTERNAL</auth>\n"
                               "  <policy context=\"default\">\n"
                               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                               "    <allow eavesdrop=\"true\"/>\n"
                               "    <allow own=\"*\"/>\n"
                               "  </policy>\n"
                               "</busconfig>\n";
    // On failure m_daemon stays null and the address stays empty, so errorText() gives the fixed
    // message.
    if (!writeFileAtomically(m_dir.file("bus.conf"), config))
        return;
    // The child is started by its path: no search of PATH there.
    const QString daemonPath = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    // Without the program the constructor stops before any child is started.
    if (daemonPath.isEmpty())
        return;
    m_daemon = std::make_unique<ChildProcess>(
        daemonPath.toStdString(),
        std::vector<std::string>{"--config-file=" + m_dir.file("bus.conf"), "--nofork", "--print-address"});
    ChildProcess &daemon = *m_daemon;
    // Stops at the first complete line or at the daemon's exit, whichever comes first, within
    // waitUntil's default time.
    waitUntil([&daemon] { return daemon.stdoutText().find('\n') != std::string::npos || !daemon.running(); });
    const std::string out = daemon.stdoutText();
    const size_t end = out.find('\n');
    // If the daemon ended before printing a whole line, m_address stays empty and address()
    // reports the failure.
    if (end != std::string::npos)
        m_address = QString::fromStdString(out.substr(0, end));
}

std::string PrivateSessionBus::errorText() const
{
    // Once a daemon was started, its standard error is the explanation; otherwise one of the two
    // earlier steps failed.
    return m_daemon ? m_daemon->stderrText()
                    : "no dbus-daemon on PATH (scripts/setup installs it), or its configuration could not be written";
}

FakeNotificationService::FakeNotificationService(const QString &busAddress)
    : m_name(connectionName())
    , m_connection(QDBusConnection::connectToBus(busAddress, m_name))
{
    // Because of &&, the service name is asked for only after the object was exported;
    // registered() is true only if both succeed.
    m_registered = m_connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                               QDBusConnection::ExportAllSlots) &&
                   m_connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

FakeNotificationService::~FakeNotificationService()
{
    // Closes the named connection that this object opened, which also releases the service name it
    // took.
    QDBusConnection::disconnectFromBus(m_name);
}

void FakeNotificationService::invokeAction(uint id, const QString &actionKey)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                   QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    // The arguments follow ActionInvoked's order: the notification id first, then the action key.
    signal << id << actionKey;
    m_connection.send(signal);
}

uint FakeNotificationService::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                     const QString &summary, const QString &body, const QStringList &actions,
                                     const QVariantMap &hints, int expireTimeout)
{
    // The id is the number of calls so far: the first Notify gets 1, the third gets 3. replacesId
    // is stored but never reused, so every call gets a new id.
    const uint id = static_cast<uint>(m_calls.size() + 1);
    m_calls.push_back(NotifyCall{id, appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
    return id;
}

QStringList FakeNotificationService::GetCapabilities()
{
    // Advertising "actions" tells clients that this server accepts notification actions.
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
}

// Closing does nothing, and the recorded calls are kept.
void FakeNotificationService::CloseNotification(uint) {}

// The reference parameters become D-Bus out arguments after the returned server name.
QString FakeNotificationService::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("Pelorix tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

} // namespace pelorix::test
