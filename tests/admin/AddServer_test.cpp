// The add from an address that is not local: the test runs itself again inside a private user and network namespace
// of its own (loopback up, 10.77.0.1/32 on it), where the simulated servers, the reference service, the engine and
// the command-line browser meet. Nothing it sends leaves that namespace.
#include "admin/AddServer.h"

#include "core/SettingsStore.h"
#include "discovery/WebClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/MasterProcess.h"
#include "support/PrivateNetwork.h"
#include "support/RecordingPump.h"
#include "support/RecordingScript.h"
#include "support/ScriptedDialogs.h"
#include "support/TestProcess.h"
#include "support/UdpPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

using namespace pelorix;
using namespace pelorix::test;
using namespace std::chrono_literals;

namespace
{

// The add's view as the test sees it: every call in order.
class RecordingView final : public AddServerView
{
  public:
    void clearLog() override
    {
        log.clear();
        calls.push_back("clearLog");
    }
    void appendLog(const std::string &line) override { log.push_back(line); }
    void setLogVisible(bool visible) override
    {
        logVisible = visible;
        calls.push_back(visible ? "showLog" : "hideLog");
    }
    void startProgress() override { calls.push_back("startProgress"); }
    void stopProgress() override { calls.push_back("stopProgress"); }
    void beep() override { calls.push_back("beep"); }
    void closeWindow() override { calls.push_back("close"); }
    void rearmStartup() override { calls.push_back("rearm"); }

    std::vector<std::string> log;
    std::vector<std::string> calls;
    bool logVisible = false;
};

// Outside: runs the tests below again in a namespace of their own, or says why it cannot.
TEST(AddServer, EndToEndInAPrivateNetwork)
{
    if (test::insidePrivateNetwork())
        GTEST_SKIP() << "already inside";
    const test::PrivateRun run = test::runInPrivateNetwork("AddServerInside.*");
    if (!run.possible)
        GTEST_SKIP() << run.skipReason;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[  PASSED  ]"), std::string::npos) << run.out;
}

// The test query listens to the asked server only: another sender's datagram is passed over and the wait goes on,
// to the end of the same window when the server stays silent.
TEST(AddServer, TestQueryTakesOnlyTheServersOwnDatagrams)
{
    UdpPeer server;
    UdpPeer other;
    TestQueryClient client;
    ASSERT_TRUE(client.setTarget({127, 0, 0, 1}, server.port()));
    ASSERT_TRUE(client.send("\\status\\"));
    const std::vector<Datagram> request = server.collect(10s, [](const std::string &got) { return !got.empty(); });
    ASSERT_EQ(request.size(), 1u);
    const int clientPort = request[0].fromPort;

    RecordingPump pump;
    bool fault = false;
    other.send(clientPort, "\\hostname\\Other\\final\\");
    server.send(clientPort, "\\hostname\\Asked\\final\\");
    EXPECT_EQ(client.receiveWithin(10000, pump, fault), "\\hostname\\Asked\\final\\");
    EXPECT_FALSE(fault);

    other.send(clientPort, "\\hostname\\Other\\final\\");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.receiveWithin(300, pump, fault), "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_FALSE(fault);
}

// With several masters chosen, the listing check and the add go to the first one, its administrators' own.
TEST(AddServer, GoesToTheFirstMaster)
{
    LoopbackHttpServer first;
    LoopbackHttpServer second;
    first.setDefaultReply(LoopbackHttpServer::lengthReply("10.1.2.3:10481\r\nEND"));
    TempDir dir;
    SettingsStore settings(dir.file("PELORIX.reg"));
    settings.WriteString("master_hosts", first.hostPort() + " " + second.hostPort());
    ScopedEnvironment unset("PELORIX_MASTER_HOST", std::nullopt);
    RecordingPump pump;
    ScriptedDialogs dialogs;
    WebClient web(settings, pump, dialogs);
    RecordingView view;
    AddServer add(web, pump, dialogs, view);
    // Already listed there: the add ends before anything is sent to the server.
    EXPECT_EQ(add.Run("10.1.2.3", 10481), AddOutcome::AlreadyListed);
    ASSERT_EQ(first.requests().size(), 1u);
    EXPECT_EQ(first.requests()[0].rfind("GET /vekta4/vekta4list.php?s=", 0), 0u) << first.requests()[0];
    EXPECT_EQ(second.connectionCount(), 0u);
}

class AddServerInside : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!test::insidePrivateNetwork())
            GTEST_SKIP() << "runs inside the private network of AddServer.EndToEndInAPrivateNetwork";
        std::string error;
        ASSERT_TRUE(test::setUpPrivateNetwork(error)) << error;

        // The servers: one whole reply, one silent, one whose "final" lies past the first 1,024 bytes of its only
        // datagram, one that sends its reply in three datagrams, and one for the command line.
        const std::string scenario = R"({"defaults": {"hostname": "Test", "mapname": "m1"}, "servers": [
            {"hostname": "Whole"}, {"behaviour": "silent"}, {"behaviour": "oversized"},
            {"hostname": "Pieces", "split": 3, "gapMs": 300}, {"hostname": "Cli"}, {"hostname": "Offline"}]})";
        const std::string scenarioPath = m_dir.file("world.json");
        std::ofstream(scenarioPath) << scenario;
        RunningSimulator sim = startSimulator(PELORIX_GAMESIM_BIN, {scenarioPath, "--bind", kPrivateServerHost});
        m_sim = std::move(sim.process);
        m_servers = sim.addresses;
        ASSERT_EQ(m_servers.size(), 6u) << m_sim->stderrText();
        for (const auto &server : m_servers)
            ASSERT_EQ(server.rfind(std::string(kPrivateServerHost) + ":", 0), 0u) << server;

        // The reference service, which probes a server itself before it lists it.
        RunningMaster master =
            startMaster(PELORIX_MASTER_BIN, m_db, {"--allow-private", "--status-timeout", "1500", "--no-access-log"});
        ASSERT_TRUE(master) << master.stderrText();
        m_master = std::move(master.process);
        ::setenv("PELORIX_MASTER_HOST", master.hostPort().c_str(), 1);
        m_add.setClock([] { return std::string("STAMP"); });
    }

    std::string port(std::size_t server) const
    {
        return m_servers.at(server).substr(std::strlen(kPrivateServerHost) + 1);
    }
    long long portNumber(std::size_t server) const { return std::stoll(port(server)); }

    std::string listed()
    {
        std::string out;
        EXPECT_EQ(runProcess(PELORIX_MASTER_BIN, {"list", "--db", m_db}, &out), 0);
        return out;
    }

    std::vector<std::string> logTexts() const
    {
        std::vector<std::string> texts;
        for (const auto &line : m_view.log) {
            EXPECT_EQ(line.rfind("STAMP | ", 0), 0u) << line;
            texts.push_back(line.substr(5));
        }
        return texts;
    }

    TempDir m_dir;
    std::string m_db = m_dir.file("master.db");
    std::unique_ptr<ChildProcess> m_sim;
    std::unique_ptr<ChildProcess> m_master;
    std::vector<std::string> m_servers;
    SettingsStore m_settings{m_dir.file("PELORIX.reg")};
    RecordingPump m_pump;
    ScriptedDialogs m_dialogs;
    WebClient m_web{m_settings, m_pump, m_dialogs};
    RecordingView m_view;
    AddServer m_add{m_web, m_pump, m_dialogs, m_view};
};

TEST_F(AddServerInside, AnsweringServerIsAddedThenFoundInTheList)
{
    // The window stays alive in the waits: an event posted now runs during the add, and a second add asked for from
    // there is not started.
    std::optional<AddOutcome> nested;
    m_pump.post([&] { nested = m_add.Run(kPrivateServerHost, portNumber(1)); });
    // An event that comes in as the add begins to wait in a step (a repaint, a timer of the window) is handled in that
    // same step, before the next line of the log: the number of lines tells the steps apart.
    std::vector<std::pair<std::size_t, std::size_t>> handled; // lines when the event came, lines when it ran
    std::size_t lastStep = 0;
    m_pump.setOnWait([&] {
        const std::size_t step = m_view.log.size();
        if (step == lastStep)
            return;
        lastStep = step;
        m_pump.post([&, step] { handled.emplace_back(step, m_view.log.size()); });
    });
    EXPECT_EQ(m_add.Run(kPrivateServerHost, portNumber(0)), AddOutcome::Added);
    m_pump.setOnWait({});
    EXPECT_EQ(nested, AddOutcome::Busy);
    EXPECT_FALSE(m_add.running());
    // Each step that waits: after "Variables set.", the listing check, the test query, the attempt, the reply and the
    // add request.
    const std::vector<std::pair<std::size_t, std::size_t>> everyWait = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {7, 7}};
    EXPECT_EQ(handled, everyWait) << "the waits handle events";

    const std::vector<std::string> log = logTexts();
    ASSERT_EQ(log.size(), 8u);
    const std::vector<std::string> fixed = {" | Variables set.", " | Checking server list . . .",
                                            " | Status requested.", " | Connection attempt 1/3",
                                            " | Got reply from server."};
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 5), fixed);
    const std::string lengthPrefix = " | Reply length: ";
    ASSERT_EQ(log[5].rfind(lengthPrefix, 0), 0u) << log[5];
    const std::string number = log[5].substr(lengthPrefix.size(), log[5].size() - lengthPrefix.size() - 1);
    EXPECT_EQ(log[5].back(), '.');
    EXPECT_GT(std::atoi(number.c_str()), 0) << log[5];
    EXPECT_EQ(std::to_string(std::atoi(number.c_str())), number) << log[5];
    EXPECT_EQ(log[6], " | Saving server to database.");
    EXPECT_EQ(log[7], " | All ok.");
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"clearLog", "showLog", "startProgress", "stopProgress", "close",
                                                      "hideLog", "rearm"}));
    ASSERT_EQ(m_dialogs.shown().size(), 1u);
    EXPECT_EQ(m_dialogs.shown()[0].kind, DialogKind::Information);
    EXPECT_EQ(m_dialogs.shown()[0].text, "Server was added!");
    EXPECT_EQ(m_add.attempts(), 1);
    EXPECT_EQ(listed(), m_servers[0] + "\n");

    // Now the listing check finds it: the window closes without a test query.
    EXPECT_EQ(m_add.Run(kPrivateServerHost, portNumber(0)), AddOutcome::AlreadyListed);
    EXPECT_EQ(logTexts(), (std::vector<std::string>{" | Variables set.", " | Checking server list . . .",
                                                    " | Server already exists."}));
    EXPECT_EQ(m_dialogs.shown().back().kind, DialogKind::Warning);
    EXPECT_EQ(m_dialogs.shown().back().text, "Server is already in list.");
    EXPECT_EQ(m_view.calls.back(), "close");
    // Another spelling of the same server is another line: it passes the listing check and the test query, and the
    // service's refusal of that spelling is an answer, which the add does not judge.
    EXPECT_EQ(m_add.Run(std::string(kPrivateServerHost) + ".", portNumber(0)), AddOutcome::Added);
    EXPECT_EQ(listed(), m_servers[0] + "\n") << "the service lists it once";
}

TEST_F(AddServerInside, ReplyInPiecesIsJoinedAcrossTheAttempts)
{
    EXPECT_EQ(m_add.Run(kPrivateServerHost, portNumber(3)), AddOutcome::Added);
    EXPECT_EQ(m_add.attempts(), 2);
    EXPECT_EQ(listed(), m_servers[3] + "\n");
}

TEST_F(AddServerInside, NoFinalNoAddition)
{
    struct Case {
        const char *what;
        long long port;
        int attempts;
    };
    const Case cases[] = {
        {"silent server", portNumber(1), 3},
        {"final cut off after 1,024 bytes", portNumber(2), 3},
        {"port 0", 0, 0},
        {"port 65536", 65536, 0},
        {"port 1000000", 1000000, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t shownBefore = m_dialogs.shown().size();
        m_view.calls.clear();
        EXPECT_EQ(m_add.Run(kPrivateServerHost, c.port), AddOutcome::NoAnswer);
        EXPECT_EQ(m_add.attempts(), c.attempts);
        ASSERT_FALSE(m_view.log.empty());
        EXPECT_EQ(logTexts().back(), " | FAILED to get info from server, check IP and PORT please.");
        ASSERT_EQ(m_dialogs.shown().size(), shownBefore + 1);
        EXPECT_EQ(m_dialogs.shown().back().kind, DialogKind::Error);
        EXPECT_EQ(m_dialogs.shown().back().text, "Failed to add server!\r\nCheck IP and PORT please.");
        EXPECT_EQ(m_view.calls, (std::vector<std::string>{"clearLog", "showLog", "startProgress", "beep",
                                                          "stopProgress", "hideLog"}));
    }
    EXPECT_EQ(listed(), "");
    EXPECT_TRUE(m_add.udp().isOpen()) << "the socket stays open for the next add";
}

TEST_F(AddServerInside, ServiceThatNeverAnswersIsNotAnAddition)
{
    m_master->kill(SIGKILL);
    m_master->wait();
    EXPECT_EQ(m_add.Run(kPrivateServerHost, portNumber(5)), AddOutcome::NotSaved);
    const std::vector<std::string> log = logTexts();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], " | Saving server to database.");
    EXPECT_EQ(log.back(), " | Failed to save server to main database !");
    EXPECT_EQ(m_dialogs.shown().back().kind, DialogKind::Error);
    EXPECT_EQ(m_dialogs.shown().back().text,
              std::string("Failed to add server to database!\r\nPlease contact ") + kListContact);
    EXPECT_EQ(std::count(m_view.calls.begin(), m_view.calls.end(), "close"), 0) << "the window stays open";
    EXPECT_EQ(m_view.calls.back(), "hideLog");
}

TEST_F(AddServerInside, ListingCheckReadsALongListToTheEnd)
{
    // 100,000 lines, the server's own line last and spelt exactly as the address box and port give it.
    std::string list;
    for (int i = 0; i < 99999; ++i)
        list += "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ":10481\r\n";
    list += m_servers[0];
    LoopbackHttpServer service;
    service.addReply(LoopbackHttpServer::lengthReply(list));
    ::setenv("PELORIX_MASTER_HOST", service.hostPort().c_str(), 1);
    EXPECT_EQ(m_add.Run(kPrivateServerHost, portNumber(0)), AddOutcome::AlreadyListed);
    EXPECT_EQ(service.connectionCount(), 1u) << "no add request after the listing check found the server";
}

TEST_F(AddServerInside, CommandLineAdd)
{
    std::string out;
    std::string err;
    EXPECT_EQ(runProcess(PELORIX_CLI_BIN, {"add", m_servers[4]}, &out, &err), 0) << out << err;
    // Every log line starts with the local date and time.
    const std::string first = out.substr(0, out.find('\n'));
    const std::string text = " | Variables set.";
    ASSERT_GT(first.size(), text.size() + 8) << out;
    EXPECT_EQ(first.substr(first.size() - text.size()), text);
    EXPECT_NE(first.find_first_of("0123456789"), std::string::npos) << first;
    EXPECT_NE(out.find(" | Status requested.\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" | All ok.\n"), std::string::npos) << out;
    EXPECT_NE(err.find("Server was added!"), std::string::npos) << err;
    EXPECT_EQ(listed(), m_servers[4] + "\n");
    EXPECT_EQ(runProcess(PELORIX_CLI_BIN, {"add", m_servers[4]}, &out, &err), 1);
    EXPECT_NE(out.find(" | Server already exists.\n"), std::string::npos) << out;
    EXPECT_NE(err.find("Server is already in list."), std::string::npos) << err;
    EXPECT_EQ(runProcess(PELORIX_CLI_BIN, {"add", m_servers[1]}, &out, &err), 1);
    EXPECT_NE(err.find("Failed to add server!\nCheck IP and PORT please."), std::string::npos) << err;
}

// A datagram from another sender holding "final" does not pass a silent server's test query.
TEST_F(AddServerInside, AnotherSendersReplyIsNotTheServers)
{
    UdpPeer other;
    bool sent = false;
    m_pump.setOnWait([&] {
        if (!sent && m_add.udp().isOpen())
            sent = other.send(m_add.udp().localPort(), "\\hostname\\Other\\final\\");
    });
    EXPECT_EQ(m_add.Run(kPrivateServerHost, portNumber(1)), AddOutcome::NoAnswer);
    EXPECT_TRUE(sent);
    EXPECT_EQ(m_add.attempts(), 3);
    EXPECT_EQ(listed(), "");
}

} // namespace
