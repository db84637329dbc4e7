// The main window's joins of a server named by address: join links (the window's own command line and a later
// run's hand-over), the "Recent servers" submenu, and the recent list that every join of the window writes.
#include "shell/widgets/MainWindow.h"

#include "core/RecentServers.h"
#include "core/Text.h"
#include "launch/Installations.h"
#include "platform/AtomicFile.h"
#include "support/TestProcess.h"
#include "support/UdpPeer.h"
#include "support/WindowTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace pelorix
{
namespace
{

using namespace std::chrono_literals;

// Server 0 is open (3 of 16), server 1 locked.
std::string world()
{
    // Both servers share these fields and three simulated players; they differ only in hostname
    // and password.
    const std::string common = R"("gametype": "CTF", "gamevariant": "VEKTA 4", "gamever": "1.0", "mapname": "M", )"
                               R"("maxplayers": 16, "players": )" +
                               test::simulatedPlayersJson(3);
    // The ampersand in the first name is what the menu captions must double.
    return R"({"servers": [{"hostname": "Open & Fair", "password": "0", )" + common +
           R"(}, {"hostname": "Locked", "password": "1", )" + common + "}]}";
}

// The simulator and the game file are set up here, but the window is not opened, so each test can
// pass its own command line to open.
class MainWindowRecentTest : public test::WindowTest
{
  protected:
    void SetUp() override
    {
        writeFileAtomically(w.folder.file("world.json"), world());
        // The simulator writes each server's query address into addresses, in the order of the
        // world file.
        gamesim = test::startSimulator(PELORIX_GAMESIM_BIN, w.folder.file("world.json"), &addresses);
        ASSERT_EQ(addresses.size(), 2u);
        std::filesystem::create_directories(folderPartOf(game));
        writeFileAtomically(game, "MZ");
    }

    // The window with these command-line arguments, its game selected and its nick set; `startUp` runs the
    // start-up step (the version check's follow-up and the first refresh).
    void open(QStringList arguments = {}, bool startUp = true)
    {
        // The arguments must be in place before the base SetUp builds the window, which reads them
        // at start-up.
        w.preparedServices.arguments = std::move(arguments);
        WindowTest::SetUp();
        // A fatal failure inside the base SetUp ends only that call, so it is checked here before
        // the window is used.
        ASSERT_FALSE(HasFatalFailure());
        // With the join timer stopped, no tick runs between the test's own steps.
        ui().Timer_join->stop();
        w.dialogs.setNextFileName(game);
        ui().SelectVEKTA410executable1->trigger();
        ui().Name_edit->setText(QStringLiteral("Ann"));
        if (startUp)
            runStartUp();
    }

    void runStartUp()
    {
        form().Timer2Timer();
        // before marks how many dialogs the start-up step showed, so shownSince skips them.
        before = w.dialogs.shown().size();
    }

    // The link of server i: its host and join port (the query port less one).
    std::string link(int server) const { return "vekta4://127.0.0.1:" + std::to_string(port(server) - 1); }
    int port(int server) const
    {
        const std::string &address = addresses[static_cast<std::size_t>(server)];
        // The port is whatever follows the first colon of the simulator's address.
        return std::stoi(address.substr(address.find(':') + 1));
    }
    std::string joinLine(int server, const std::string &password = {}) const
    {
        // The leading space and the Name and Password parts follow the window's command-line form;
        // an empty password adds nothing.
        return " 127.0.0.1:" + std::to_string(port(server) - 1) + "?Name=Ann" +
               (password.empty() ? "" : "?Password=" + password);
    }
    std::string question(int server, const std::string &name) const
    {
        return "Join " + name + " at 127.0.0.1:" + std::to_string(port(server) - 1) + "?";
    }

    void handOver(const std::string &argument)
    {
        // The hand-over gets an argument list with the program path first and the link second.
        form().handOver({QStringLiteral("/usr/bin/pelorix"), QString::fromStdString(argument)});
    }

    // What the dialogs showed since the start-up step.
    std::vector<test::ScriptedDialogs::Shown> shownSince() const
    {
        const auto &shown = w.dialogs.shown();
        // min turns a before that is past the end into an empty list instead of a bad iterator.
        return {shown.begin() + static_cast<std::ptrdiff_t>(std::min(before, shown.size())), shown.end()};
    }
    std::vector<std::string> textsSince() const
    {
        std::vector<std::string> texts;
        for (const auto &shown : shownSince())
            texts.push_back(shown.text);
        return texts;
    }
    std::vector<std::string> started() const
    {
        std::vector<std::string> lines;
        for (const auto &start : w.processes.started)
            lines.push_back(start.commandLine);
        return lines;
    }
    std::vector<std::string> recentAddresses()
    {
        std::vector<std::string> out;
        // A fresh RecentServers reads the file as the window left it.
        for (const RecentServer &entry : RecentServers(w.folder.path()).list())
            out.push_back(entry.address);
        return out;
    }

    std::unique_ptr<test::ChildProcess> gamesim;
    std::vector<std::string> addresses;
    const std::string game = w.folder.file("VEKTA 4/Content/System/vekta4.exe");
    std::size_t before = 0;
};

TEST_F(MainWindowRecentTest, AHandedOverLinkAsksItsServerAndJoinsOnlyOnYes)
{
    open();
    struct Case {
        const char *what;
        int server;
        DialogAnswer answer;
        const char *running;
        std::optional<std::string> password;
        std::vector<std::string> messages; // after the question
        bool started;
    };
    const Case cases[] = {
        {"yes", 0, DialogAnswer::Yes, "", {}, {}, true},
        {"no", 0, DialogAnswer::No, "", {}, {}, false},
        {"a locked server asks the password", 1, DialogAnswer::Yes, "", "secret", {}, true},
        {"the password prompt cancelled", 1, DialogAnswer::Yes, "", std::nullopt, {}, false},
        {"the game still runs",
         0,
         DialogAnswer::Yes,
         "vekta4.exe",
         {},
         {"Please exit the game before joining "
          "other server!"},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        w.processes.started.clear();
        // A running list holding only an empty name lets the join go ahead in every case but the
        // last.
        w.processes.running = {c.running};
        // Deleting the recent file makes each case's record start from nothing.
        std::filesystem::remove(RecentServers(w.folder.path()).path());
        before = w.dialogs.shown().size();
        const std::size_t prompts = w.dialogs.prompts().size();
        // The window starts minimized so the test can see the link bring it forward.
        form().showMinimized();
        w.dialogs.setNextAnswer(c.answer);
        // Only the locked server asks for a password; nullopt scripts a cancelled prompt.
        if (c.server == 1)
            w.dialogs.setNextPromptText(c.password);

        handOver(link(c.server));

        // A started join minimizes the window again, so the window's return is only checked when
        // nothing started.
        EXPECT_FALSE(form().isMinimized() && !c.started) << "the window comes to the front";
        const auto shown = shownSince();
        ASSERT_GE(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, question(c.server, c.server ? "Locked" : "Open & Fair"));
        EXPECT_EQ(shown[0].buttons, DialogButtons::YesNo);
        const auto texts = textsSince();
        EXPECT_EQ(std::vector<std::string>(texts.begin() + 1, texts.end()), c.messages);
        // A prompt appears only for the locked server, and only after a Yes.
        EXPECT_EQ(w.dialogs.prompts().size() - prompts, c.server == 1 && c.answer == DialogAnswer::Yes ? 1u : 0u);
        EXPECT_EQ(started(), c.started ? std::vector<std::string>{joinLine(c.server, c.password.value_or(""))}
                                       : std::vector<std::string>{});
        // The recent list keeps the query address, not the join port the link named.
        EXPECT_EQ(recentAddresses(), c.started ? std::vector<std::string>{addresses[static_cast<std::size_t>(c.server)]}
                                               : std::vector<std::string>{});
        form().showNormal();
    }
}

TEST_F(MainWindowRecentTest, ABadLinkIsRefusedWithAMessageAndNothingIsAsked)
{
    open();
    const std::string hostPort = "127.0.0.1:" + std::to_string(port(0) - 1);
    // The links are, in turn, another scheme, a path, a user part, port 0, port 65535 and a
    // percent-encoded host.
    for (const std::string &bad :
         std::vector<std::string>{"http://" + hostPort, "vekta4://" + hostPort + "/join", "vekta4://ann@" + hostPort,
                                  "vekta4://127.0.0.1:0", "vekta4://127.0.0.1:65535", "vekta4://%31.0.0.1"}) {
        SCOPED_TRACE(bad);
        before = w.dialogs.shown().size();
        handOver(bad);
        const auto shown = shownSince();
        ASSERT_EQ(shown.size(), 1u) << "one message, no question";
        EXPECT_EQ(shown[0].kind, DialogKind::Error);
        EXPECT_EQ(shown[0].buttons, DialogButtons::Ok);
        EXPECT_EQ(shown[0].text.find(bad), std::string::npos) << "the message never quotes the link";
        EXPECT_TRUE(started().empty());
    }
    // An argument that is no link at all (a later run's "safe") only brings the window to the front.
    before = w.dialogs.shown().size();
    // An argument that is no link at all shows no dialog of any kind.
    handOver("safe");
    EXPECT_TRUE(shownSince().empty());
}

TEST_F(MainWindowRecentTest, ASilentServerIsNamedAndNotJoined)
{
    open();
    test::UdpPeer silent;
    // The link names the port below the peer's, so the window queries the peer, which never
    // replies.
    handOver("vekta4://127.0.0.1:" + std::to_string(silent.port() - 1));
    EXPECT_EQ(textsSince(), std::vector<std::string>{"The server at 127.0.0.1:" + std::to_string(silent.port() - 1) +
                                                     " did not answer."});
    EXPECT_TRUE(started().empty());
}

TEST_F(MainWindowRecentTest, LinksWaitForTheStartUpStepCommandLineFirst)
{
    open({QString::fromStdString(link(0))}, false);
    handOver(link(1));
    // Both the command-line link and the handed-over link wait here.
    EXPECT_TRUE(w.dialogs.shown().empty()) << "nothing is asked before the start-up step is done";
    // Both are answered No (the scripted default); each question comes after the step, the command line's first.
    form().Timer2Timer();
    std::vector<std::string> questions;
    // Start-up may show other dialogs, so only the join questions are compared.
    for (const std::string &text : w.dialogs.texts()) {
        if (text.starts_with("Join "))
            questions.push_back(text);
    }
    EXPECT_EQ(questions, (std::vector<std::string>{question(0, "Open & Fair"), question(1, "Locked")}));
    EXPECT_TRUE(started().empty());
    // Once the step is done a link is handled at once.
    w.dialogs.setNextAnswer(DialogAnswer::Yes);
    handOver(link(0));
    // With the step done, a handed-over link with a Yes joins at once.
    EXPECT_EQ(started(), std::vector<std::string>{joinLine(0)});
}

TEST_F(MainWindowRecentTest, TheRecentSubmenuShowsTheNewestTenAndJoinsWithoutAsking)
{
    open();
    QMenu *menu = ui().Recentservers1;
    ASSERT_NE(menu, nullptr);
    // The submenu is filled only when it is about to show, so the signal is emitted by hand.
    emit menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("No recent servers"));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());

    RecentServers recent(w.folder.path());
    const auto now = std::chrono::system_clock::now();
    // Thirteen entries with one timestamp keep their recording order: the newest ten are the last
    // two recorded, then Old 10 down to Old 3, so Old 0 to Old 2 drop out.
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(recent.record("10.0.0." + std::to_string(i) + ":10481", "Old " + std::to_string(i), now));
    // An entry without a name is shown by its address alone.
    ASSERT_TRUE(recent.record("10.0.1.1:10481", "", now));
    ASSERT_TRUE(recent.record(addresses[0], "Open & Fair", now));
    emit menu->aboutToShow();
    QStringList captions;
    for (QAction *item : menu->actions())
        captions << item->text();
    // The ampersand is doubled so the menu shows it rather than taking it as a mnemonic.
    QStringList expected = {QString::fromStdString("Open && Fair (" + addresses[0] + ")"),
                            QStringLiteral("10.0.1.1:10481")};
    for (int i = 10; i >= 3; --i)
        expected << QStringLiteral("Old %1 (10.0.0.%1:10481)").arg(i);
    EXPECT_EQ(captions, expected);

    // The server is asked again and joined as its row would be, with no question first.
    menu->actions()[0]->trigger();
    EXPECT_TRUE(textsSince().empty());
    EXPECT_EQ(started(), std::vector<std::string>{joinLine(0)});
    EXPECT_EQ(table().rowCount(ListBox1_servername), 0) << "the table is not touched";
}

TEST_F(MainWindowRecentTest, EveryJoinOfTheWindowIsRecorded)
{
    open();
    // The row join (the wait's join runs it too).
    table().AppendPlaceholderRow();
    // One row for server 0, filled by hand, so the row join can run without a refresh.
    table().PutRowValues(0, " ", "Open & Fair", "3/16", "20", "CTF", "M", "VEKTA 4", "1.0");
    table().setColumnItems(ListBox6_ipaddress, {addresses[0]});
    table().setSelectedIndex(ListBox1_servername, 0);
    form().Join_imageClick();
    ASSERT_EQ(started().size(), 1u);
    // The direct connect, by the join port: recorded by the server's address, without a name.
    ui().Edit1->setText(QString::fromStdString("127.0.0.1:" + std::to_string(port(1) - 1)));
    ui().ComboBox3->setCurrentIndex(0);
    form().Image6Click();
    ASSERT_EQ(started().size(), 2u);
    // A link.
    w.dialogs.setNextAnswer(DialogAnswer::Yes);
    w.dialogs.setNextPromptText("pw");
    // Server 1 again, by link, so its entry is written a second time.
    handOver(link(1));
    ASSERT_EQ(started().size(), 3u);

    const auto list = RecentServers(w.folder.path()).list();
    // Two entries for three joins: server 1's two records make one entry, which comes first and
    // now carries the name Locked.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].address, addresses[1]);
    EXPECT_EQ(list[0].name, "Locked");
    EXPECT_EQ(list[1].address, addresses[0]);
    EXPECT_EQ(list[1].name, "Open & Fair");
}

} // namespace
} // namespace pelorix
