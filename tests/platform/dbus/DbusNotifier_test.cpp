#include "platform/dbus/DbusNotifier.h"

#include "support/SessionBus.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDBusMessage>

#include <string>
#include <vector>

using namespace pelorix;
using test::FakeNotificationService;
using test::PrivateSessionBus;
using test::waitUntil;

namespace
{

class DbusNotifierTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_FALSE(bus.address().isEmpty()) << bus.errorText(); }

    PrivateSessionBus bus;
};

} // namespace

TEST_F(DbusNotifierTest, SendsPlainTextWithTheDefaultAction)
{
    FakeNotificationService service(bus.address());
    ASSERT_TRUE(service.registered());
    DbusNotifierOptions options;
    options.desktopEntry = QStringLiteral("org.example.pelorix.Pelorix");
    DbusNotifier notifier(bus.address(), options);
    ASSERT_TRUE(notifier.connected());

    // A name that a server sent: markup, an entity and control characters, in Windows-1252.
    notifier.notify({"<i>Bob</i>\x1b[2J is online", "on Caf\xE9 & <b>Bar</b>\r\n(10.0.0.7:10481)", "10.0.0.7:10481"});
    notifier.notify({"No action", "plain", ""});
    ASSERT_TRUE(waitUntil([&] { return service.calls().size() == 2 && notifier.pendingCalls() == 0; }));

    const test::NotifyCall &call = service.calls()[0];
    EXPECT_EQ(call.appName, QStringLiteral("Pelorix"));
    EXPECT_EQ(call.appIcon, QStringLiteral("pelorix"));
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.expireTimeout, -1);
    EXPECT_EQ(call.summary, QStringLiteral("<i>Bob</i>[2J is online"));
    EXPECT_EQ(call.body, QString::fromUtf8("on Caf\xC3\xA9 &amp; &lt;b&gt;Bar&lt;/b&gt;\n(10.0.0.7:10481)"));
    EXPECT_EQ(call.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Show")}));
    EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("org.example.pelorix.Pelorix"));
    // Without a key there is nothing a click could do.
    EXPECT_TRUE(service.calls()[1].actions.isEmpty());
}

TEST_F(DbusNotifierTest, TheDefaultActionOfOurNotificationReachesTheHandler)
{
    FakeNotificationService service(bus.address());
    ASSERT_TRUE(service.registered());
    DbusNotifier notifier(bus.address());
    std::vector<std::string> invoked;
    notifier.setActionHandler([&invoked](const std::string &key) { invoked.push_back(key); });

    notifier.notify({"Alice is online", "on One", "10.0.0.1:10481"});
    notifier.notify({"Bob is online", "on Two", "10.0.0.2:10481"});
    ASSERT_TRUE(waitUntil([&] { return service.calls().size() == 2 && notifier.pendingCalls() == 0; }));

    service.invokeAction(2);
    ASSERT_TRUE(waitUntil([&] { return invoked.size() == 1; }));
    EXPECT_EQ(invoked[0], "10.0.0.2:10481");

    // Another action, an id that is none of ours, and the same signal from a program that is not the service are no
    // clicks on our notifications.
    service.invokeAction(1, QStringLiteral("Show"));
    service.invokeAction(77);
    QDBusConnection other = QDBusConnection::connectToBus(bus.address(), QStringLiteral("pelorix-test-impostor"));
    QDBusMessage forged =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                   QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    forged << uint(1) << QStringLiteral("default");
    ASSERT_TRUE(other.send(forged));
    // The service's own click after them shows that they were all delivered before it.
    service.invokeAction(1);
    ASSERT_TRUE(waitUntil([&] { return invoked.size() == 2; }));
    EXPECT_EQ(invoked[1], "10.0.0.1:10481");
    QDBusConnection::disconnectFromBus(QStringLiteral("pelorix-test-impostor"));
}

TEST_F(DbusNotifierTest, WithoutTheServiceNothingHappens)
{
    DbusNotifier notifier(bus.address());
    ASSERT_TRUE(notifier.connected());
    notifier.notify({"Bob is online", "on One", "10.0.0.1:10481"});
    // The bus answers at once that nobody owns the name; the call ends quietly.
    EXPECT_TRUE(waitUntil([&] { return notifier.pendingCalls() == 0; }));

    // The same for a notifier that waits for the answer (pelorix-cli's): it has one at once.
    DbusNotifierOptions waiting;
    waiting.waitForAnswer = true;
    DbusNotifier blocking(bus.address(), waiting);
    blocking.notify({"Bob is online", "on One", "10.0.0.1:10481"});
    EXPECT_EQ(blocking.pendingCalls(), 0);

    // A service that comes later is found by the same notifier, and so are its clicks.
    FakeNotificationService service(bus.address());
    ASSERT_TRUE(service.registered());
    std::vector<std::string> invoked;
    notifier.setActionHandler([&invoked](const std::string &key) { invoked.push_back(key); });
    notifier.notify({"Carol is online", "on Two", "10.0.0.2:10481"});
    ASSERT_TRUE(waitUntil([&] { return service.calls().size() == 1 && notifier.pendingCalls() == 0; }));
    EXPECT_EQ(service.calls()[0].summary, QStringLiteral("Carol is online"));
    service.invokeAction(service.calls()[0].id);
    ASSERT_TRUE(waitUntil([&] { return invoked.size() == 1; }));
    EXPECT_EQ(invoked[0], "10.0.0.2:10481");
}

TEST(DbusNotifierWithoutBus, NothingHappens)
{
    test::TempDir dir;
    DbusNotifier notifier(QString::fromStdString("unix:path=" + dir.file("no-bus")));
    EXPECT_FALSE(notifier.connected());
    notifier.notify({"Bob is online", "on One", "10.0.0.1:10481"});
    EXPECT_EQ(notifier.pendingCalls(), 0);
}
