// Buddies in the main window: the label under the statistics, the Buddies window, the notifications of refreshes
// and their default action, the watch while minimized, and the Server info window, against simulated servers.
#include "shell/widgets/MainWindow.h"

#include "core/BuddyList.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "discovery/RefreshEngine.h"
#include "platform/AtomicFile.h"
#include "platform/CountryLookup.h"
#include "shell/widgets/BuddiesWindow.h"
#include "shell/widgets/FormControls.h"
#include "shell/widgets/ServerInfoWindow.h"
#include "support/ScriptedNotifier.h"
#include "support/TestProcess.h"
#include "support/WindowTestSupport.h"
#include "view/widgets/ColumnListView.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <set>

namespace pelorix
{
namespace
{

using namespace std::chrono_literals;

// Alpha has Ann (in colour) and zed; Bravo has ANN and bob; Charlie has carl.
const char *const kWorld = R"({"servers": [
    {"hostname": "[c=FF0000]Alpha <b>x</b>", "maxplayers": 16, "players": ["[C=00FF00]Ann", "zed"]},
    {"hostname": "Bravo", "maxplayers": 16, "players": ["ANN", "bob"]},
    {"hostname": "Charlie", "maxplayers": 16, "players": ["carl"]}]})";

class FixedCountry final : public CountryLookup
{
  public:
    std::optional<Country> countryOf(std::string_view) const override { return country; }
    std::optional<Country> country;
};

class MainWindowBuddiesTest : public test::WindowTest
{
  protected:
    void SetUp() override
    {
        // The simulator is started on this file, so the world must be on disk before
        // startSimulator is called.
        writeFileAtomically(w.folder.file("world.json"), kWorld);
        // startSimulator fills addresses with one address for each server it serves, and the
        // ASSERT below stops the fixture unless there are exactly three.
        gamesim = test::startSimulator(PELORIX_GAMESIM_BIN, w.folder.file("world.json"), &addresses);
        ASSERT_EQ(addresses.size(), 3u);
        // The master is out of reach in tests: the refresh takes the list from cache.dat.
        std::string cache;
        // Each address goes on its own CRLF-ended line, and the list ends with an END line. For
        // example, two servers give "a\r\nb\r\nEND\r\n".
        for (const std::string &address : addresses)
            cache += address + "\r\n";
        writeFileAtomically(w.folder.file("cache.dat"), cache + "END\r\n");
        // The notifier, the country lookup and the clock are placed in preparedServices before
        // WindowTest::SetUp builds the window, so the window is created already using these test
        // objects.
        w.preparedServices.notifier = &notifier;
        w.preparedServices.countries = &countries;
        // The lambda reads the clock member each time it is called. Tests move time by adding to
        // clock instead of waiting, and time never moves on its own.
        w.preparedServices.clock = [this] { return clock; };
        WindowTest::SetUp();
    }

    void setBuddies(const std::vector<std::string> &names)
    {
        // Writes the list to the window's program folder. The label, tool tip and notifications
        // only reflect the new list after the next refresh.
        ASSERT_TRUE(SaveBuddies(form().services().programFolder, names));
    }

    // The count of completed refreshes. Tests compare it before and after a click or watchTick to
    // see whether a refresh ran.
    int refreshes() { return form().refreshEngine()->counters().refreshesCompleted; }

    void refresh()
    {
        // The click must finish its refresh before returning: the count is checked right after the
        // call, and all three simulated servers must then be in the table.
        const int before = refreshes();
        form().refresh_imageClick();
        ASSERT_EQ(refreshes(), before + 1);
        ASSERT_EQ(table().rowCount(ListBox1_servername), 3);
    }

    int rowOf(const std::string &server)
    {
        // Scans the name column as the table shows it, so names are looked up with colour codes
        // stripped and markup kept as text. It returns -1 when no row matches.
        for (int row = 0; row < table().rowCount(ListBox1_servername); ++row) {
            if (table().cell(ListBox1_servername, row) == server)
                return row;
        }
        return -1;
    }
    // The address cell of the server's row, which is the key that notifications carry as their
    // action key.
    std::string addressOf(const std::string &server) { return table().cell(ListBox6_ipaddress, rowOf(server)); }

    std::unique_ptr<test::ChildProcess> gamesim;
    std::vector<std::string> addresses;
    test::ScriptedNotifier notifier;
    FixedCountry countries;
    // The clock starts one hour after the steady clock's epoch and changes only when a test adds
    // to it.
    std::chrono::steady_clock::time_point clock{std::chrono::hours(1)};
};

// The tool tip's text as it shows: one line a sighting, markup in names shown as the characters they are.
std::set<std::string> toolTipLines(const QString &toolTip)
{
    QString plain = toolTip;
    // Rich text is laid out by QTextDocument so that escaped markup in names, such as "<b>x</b>",
    // comes back as the characters shown.
    if (Qt::mightBeRichText(toolTip)) {
        QTextDocument document;
        document.setHtml(toolTip);
        plain = document.toPlainText();
    }
    // A line break in rich text comes through as QChar::LineSeparator, so it is turned into a
    // newline before splitting. The set ignores order, so the comparison does not depend on which
    // server answered first.
    plain.replace(QChar::LineSeparator, QLatin1Char('\n'));
    std::set<std::string> lines;
    for (const QString &line : plain.split(QLatin1Char('\n')))
        lines.insert(line.toStdString());
    return lines;
}

TEST_F(MainWindowBuddiesTest, TheStatisticsKeepTheirPlacesForAPlayerWithoutBuddies)
{
    struct Case {
        std::vector<std::string> buddies;
        bool line;
        std::array<int, 3> places;
    };
    // With no buddies the three statistics sit at y 53, 71 and 90. Any buddy list, even one
    // matching nobody, shows the buddies line and moves them up to 38, 55 and 72. The third case
    // checks that emptying the list puts them back.
    const Case cases[] = {
        {{}, false, {53, 71, 90}},
        {{"nobody"}, true, {38, 55, 72}},
        {{}, false, {53, 71, 90}}, // the list emptied again
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.buddies.size());
        setBuddies(c.buddies);
        refresh();
        EXPECT_EQ(ui().Label_buddies->isVisible(), c.line);
        EXPECT_EQ(ui().Label_players->pos(), QPoint(969, c.places[0]));
        EXPECT_EQ(ui().label_servers->pos(), QPoint(969, c.places[1]));
        EXPECT_EQ(ui().Label_serverall->pos(), QPoint(969, c.places[2]));
        if (c.line) {
            // The buddies line must come below the last statistic when it shows.
            EXPECT_GT(ui().Label_buddies->y(), ui().Label_serverall->y());
        }
    }
}

TEST_F(MainWindowBuddiesTest, TheLabelCountsNamesAndSelectsTheFirstBuddysServer)
{
    // Matching ignores case and colour codes. "ann" finds "[C=00FF00]Ann" on Alpha and "ANN" on
    // Bravo, "Bob" finds "bob", and "nobody" finds no one. So the count 3 counts sightings, not
    // listed names.
    setBuddies({"ann", "Bob", "nobody"});
    refresh();
    const QLabel *label = ui().Label_buddies;
    EXPECT_EQ(label->text(), QStringLiteral("Buddies online: 3"));
    EXPECT_EQ(label->font(), ui().Label_serverall->font()) << "in the statistics' font";
    EXPECT_GT(label->y(), ui().Label_serverall->y()) << "under the statistics";
    EXPECT_EQ(toolTipLines(label->toolTip()),
              (std::set<std::string>{"Ann on Alpha <b>x</b>", "ANN on Bravo", "bob on Bravo"}));

    // The first buddy is on the server that answered first of those with buddies.
    ASSERT_FALSE(form().buddiesOnline().empty());
    const std::string first = form().buddiesOnline().front().server;
    // The selection is first moved to Charlie, a server with no buddy, so that the click visibly
    // changes it.
    const int other = rowOf("Charlie");
    for (int c = 0; c < ColumnCount; ++c)
        table().setSelectedIndex(static_cast<Column>(c), other);
    QTest::mouseClick(ui().Label_buddies, Qt::LeftButton);
    // Both the name and the address columns follow the click, and Join becomes enabled for the
    // chosen row.
    EXPECT_EQ(table().selectedIndex(ListBox1_servername), rowOf(first));
    EXPECT_EQ(table().selectedIndex(ListBox6_ipaddress), rowOf(first));
    EXPECT_TRUE(ui().Joinserver1->isEnabled());
    // From the keyboard: Tab reaches the line after QUIT, and Space presses it.
    for (int c = 0; c < ColumnCount; ++c)
        table().setSelectedIndex(static_cast<Column>(c), other);
    // The window must be active for key clicks sent to its window handle to reach the focused
    // widget.
    QApplication::setActiveWindow(&form());
    ui().sSpeedButton6->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form().windowHandle(), Qt::Key_Tab);
    // The ASSERT stops the test if Tab did not land on the label, because the Space check below
    // would mean nothing otherwise.
    ASSERT_EQ(form().focusWidget(), ui().Label_buddies);
    QTest::keyClick(form().windowHandle(), Qt::Key_Space);
    EXPECT_EQ(table().selectedIndex(ListBox1_servername), rowOf(first));

    // No buddies online: the count says so and the click leaves the selection alone.
    setBuddies({"nobody"});
    refresh();
    EXPECT_EQ(label->text(), QStringLiteral("Buddies online: 0"));
    // With no sightings the tool tip is empty.
    EXPECT_TRUE(label->toolTip().isEmpty());
    // The selection is whatever the earlier steps left, and the click must not change it.
    const int selected = table().selectedIndex(ListBox1_servername);
    QTest::mouseClick(ui().Label_buddies, Qt::LeftButton);
    EXPECT_EQ(table().selectedIndex(ListBox1_servername), selected);
}

TEST_F(MainWindowBuddiesTest, TheBuddiesWindowStoresOnOkOnly)
{
    setBuddies({"Ann"});
    ui().Buddies1->trigger();
    BuddiesWindow *window = form().buddiesWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // Opening the window loads the stored list, one name per line.
    EXPECT_EQ(window->Memo1->toPlainText(), QStringLiteral("Ann"));
    EXPECT_FALSE(window->Memo1->accessibleName().isEmpty());

    // The text has spaces around a name, an empty line, and "bob" and "BOB" differing only in
    // case.
    window->Memo1->setPlainText(QStringLiteral("  Émile \n\nbob\nBOB\nAnn"));
    QTest::mouseClick(window->CancelButton, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(LoadBuddies(form().services().programFolder).names, std::vector<std::string>{"Ann"})
        << "Cancel stores nothing";

    ui().Buddies1->trigger();
    // Reopening reloads the file, so the text edited before Cancel is gone.
    EXPECT_EQ(window->Memo1->toPlainText(), QStringLiteral("Ann")) << "the window shows the file again";
    window->Memo1->setPlainText(QStringLiteral("  Émile \n\nbob\nBOB\nAnn"));
    QTest::mouseClick(window->OkButton, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    // The stored names are trimmed, the empty line is dropped, BOB is dropped as a later duplicate
    // of bob, and the first-seen order is kept.
    EXPECT_EQ(LoadBuddies(form().services().programFolder).names, (std::vector<std::string>{"\xC9mile", "bob", "Ann"}));
}

TEST_F(MainWindowBuddiesTest, ARefreshNotifiesTheBuddiesItDidNotSeeBefore)
{
    setBuddies({"Ann"});
    refresh();
    // The first refresh: every buddy found, one notification a server, the name as that server sent it.
    std::map<std::string, std::string> sent;
    // Keyed by action key, which is the server address. The size check below separately ensures
    // that no two notifications shared a key.
    for (const Notification &n : notifier.sent)
        sent[n.actionKey] = n.summary;
    // Each summary uses the name as that server sent it, with colour codes stripped: "Ann" on
    // Alpha and "ANN" on Bravo.
    EXPECT_EQ(sent, (std::map<std::string, std::string>{{addressOf("Alpha <b>x</b>"), "Ann is online"},
                                                        {addressOf("Bravo"), "ANN is online"}}));
    ASSERT_EQ(notifier.sent.size(), 2u);

    // A later refresh: only who was not seen before.
    notifier.sent.clear();
    setBuddies({"Ann", "bob"});
    // Ann's sightings were already notified, so only bob's new sighting produces a notification.
    // Its body names the server and its address.
    refresh();
    ASSERT_EQ(notifier.sent.size(), 1u);
    EXPECT_EQ(notifier.sent[0].summary, "bob is online");
    EXPECT_EQ(notifier.sent[0].body, "on Bravo (" + addressOf("Bravo") + ")");

    notifier.sent.clear();
    // A refresh with nothing new sends nothing.
    refresh();
    EXPECT_TRUE(notifier.sent.empty());
}

TEST_F(MainWindowBuddiesTest, ANotificationsActionBringsTheWindowUpWithItsRowSelected)
{
    setBuddies({"bob"});
    refresh();
    ASSERT_EQ(notifier.sent.size(), 1u);
    // The selection is moved away from Bravo first, so that invoking the notification visibly
    // reselects it.
    const int other = rowOf("Charlie");
    for (int c = 0; c < ColumnCount; ++c)
        table().setSelectedIndex(static_cast<Column>(c), other);
    form().showMinimized();
    // The window is waited on until it reports minimized, so the later check proves that the
    // notification restored it.
    ASSERT_TRUE(test::waitUntil([this] { return form().isMinimized(); }));

    notifier.invoke(notifier.sent[0].actionKey);
    EXPECT_TRUE(test::waitUntil([this] { return !form().isMinimized(); }));
    // The row is selected in every column, including the players column, not only in the name
    // column.
    EXPECT_EQ(table().selectedIndex(ListBox1_servername), rowOf("Bravo"));
    EXPECT_EQ(table().selectedIndex(ListBox2_players), rowOf("Bravo"));

    // A server no longer in the table: the window comes up, no row is picked for it.
    form().showMinimized();
    ASSERT_TRUE(test::waitUntil([this] { return form().isMinimized(); }));
    // An address that no server in the table has.
    notifier.invoke("127.0.0.1:1");
    EXPECT_TRUE(test::waitUntil([this] { return !form().isMinimized(); }));
    // The selection stays where the previous invoke put it.
    EXPECT_EQ(table().selectedIndex(ListBox1_servername), rowOf("Bravo"));
}

TEST_F(MainWindowBuddiesTest, TheWatchRefreshesOnlyWhileMinimizedAndOncePerInterval)
{
    struct Case {
        std::optional<int> setting;
        int seconds;
    };
    // The default, the minimum and both sides of it.
    const Case cases[] = {{std::nullopt, 120}, {29, 30}, {30, 30}, {0, 30}, {-5, 30}, {31, 31}, {45, 45}};
    setBuddies({"bob"});
    ASSERT_FALSE(ui().Watchbuddies1->isChecked());
    ui().Watchbuddies1->trigger();
    ASSERT_TRUE(ui().Watchbuddies1->isChecked());
    // Checking the item stores watch_buddies at once.
    EXPECT_TRUE(w.settings->ReadBool("watch_buddies", false));
    // The watch needs both the checked item and a minimized window.
    EXPECT_FALSE(form().watchActive()) << "a restored window is not watched";
    clock += 1h;
    form().watchTick();
    EXPECT_EQ(refreshes(), 0);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        if (c.setting)
            w.settings->WriteInteger("watch_interval", *c.setting);
        form().showMinimized();
        ASSERT_TRUE(test::waitUntil([this] { return form().watchActive(); }));
        const int before = refreshes();
        // The first refresh one interval after minimizing, then one every interval from the start of the last.
        for (int round = 0; round < 2; ++round) {
            // Each round goes to one millisecond before the interval, expects no refresh, then
            // adds the last millisecond and expects one. In the 30-second case, refreshes come at
            // 30 s and 60 s after minimizing, because the clock stands still during a refresh.
            clock += std::chrono::seconds(c.seconds) - 1ms;
            form().watchTick();
            EXPECT_EQ(refreshes(), before + round) << "one millisecond early";
            clock += 1ms;
            form().watchTick();
            EXPECT_EQ(refreshes(), before + round + 1) << "on the interval";
        }
        // Restored: the watch stops, and the table shows the last refresh.
        form().showNormal();
        ASSERT_TRUE(test::waitUntil([this] { return !form().watchActive(); }));
        clock += 1h;
        form().watchTick();
        // After restoring, an hour's tick adds nothing beyond the two refreshes of this case.
        EXPECT_EQ(refreshes(), before + 2);
        EXPECT_EQ(table().rowCount(ListBox1_servername), 3);
    }
    // The buddy was notified once, at the first refresh.
    EXPECT_EQ(notifier.sent.size(), 1u);

    // Unchecked, a minimized window is not watched.
    ui().Watchbuddies1->trigger();
    // Unchecking writes false.
    EXPECT_FALSE(w.settings->ReadBool("watch_buddies", true));
    form().showMinimized();
    ASSERT_TRUE(test::waitUntil([this] { return form().isMinimized(); }));
    EXPECT_FALSE(form().watchActive());
    clock += 1h;
    form().watchTick();
    // Two refreshes for each of the seven cases, and none after unchecking.
    EXPECT_EQ(refreshes(), 2 * static_cast<int>(std::size(cases)));
}

TEST_F(MainWindowBuddiesTest, ServerInfoShowsTheReplyAsPlainTextWithTheCountry)
{
    struct Case {
        std::optional<Country> country;
        QString line;
    };
    const Case cases[] = {{Country{"SE", "Sweden"}, QStringLiteral("Country: Sweden (SE)")},
                          {std::nullopt, QStringLiteral("Country: not known")}};
    // The reply is read from a simulated server, so the table must first hold the refreshed rows.
    refresh();
    const int row = rowOf("Alpha <b>x</b>");
    ASSERT_GE(row, 0);
    for (int c = 0; c < ColumnCount; ++c)
        table().setSelectedIndex(static_cast<Column>(c), row);
    // The click handler updates the menu items for the selected row; Server info must then be
    // enabled.
    form().ListBox1_servernameClick();
    ASSERT_TRUE(ui().Serverinfo1->isEnabled());
    EXPECT_EQ(ui().Serverinfo1->shortcut(), QKeySequence(Qt::Key_F2));
    const std::vector<std::string> cellsBefore = {table().cell(ListBox2_players, row),
                                                  table().cell(ListBox3_ping, row)};

    for (const Case &c : cases) {
        // The lookup is set before F2 because the window takes its country line when it opens. An
        // empty optional gives "not known".
        countries.country = c.country;
        QTest::keyClick(ui().ListBox1_servername, Qt::Key_F2);
        ServerInfoWindow *window = form().serverInfoWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        const QStringList lines = window->Memo1->toPlainText().split(QLatin1Char('\n'));
        // The reply keeps the server's order: status, then hostname with its markup as text, then
        // the player count.
        ASSERT_GE(lines.size(), 5);
        EXPECT_EQ(lines.mid(0, 3),
                  (QStringList{QStringLiteral("statusresponse\t0"), QStringLiteral("hostname\tAlpha <b>x</b>"),
                               QStringLiteral("numplayers\t2")}));
        EXPECT_TRUE(lines.contains(QStringLiteral("player_0\tAnn"))) << "colour codes stripped";
        EXPECT_TRUE(lines.indexOf(QStringLiteral("player_0\tAnn")) < lines.indexOf(QStringLiteral("player_1\tzed")));
        // The pairs that close the reply are left out.
        EXPECT_FALSE(lines.contains(QStringLiteral("final\t"))) << "the closing pairs say nothing";
        EXPECT_EQ(window->Label2->text(), c.line);
        // Label1 is set to plain text, so markup in a hostname shows as characters instead of
        // formatting.
        EXPECT_EQ(window->Label1->textFormat(), Qt::PlainText);
        window->close();
    }
    // The table is not touched.
    EXPECT_EQ(table().cell(ListBox2_players, row), cellsBefore[0]);
    EXPECT_EQ(table().cell(ListBox3_ping, row), cellsBefore[1]);
}

} // namespace
} // namespace pelorix
