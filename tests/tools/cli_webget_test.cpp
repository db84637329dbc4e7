/*
 * Drives pelorix-cli webget against loopback HTTP servers and checks the exact request head sent,
 * the bytes printed, the exit status and where warnings go. Each test gets an empty configuration
 * folder passed as XDG_CONFIG_HOME; proxy settings written with SettingsStore to
 * PELORIX/PELORIX.reg inside it make the cli send its requests to the proxy. The last test brings
 * together the simulator, the master service and the request signature: a list fetched with the
 * right signature must match the simulated servers, both directly and through tinyproxy.
 */
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "discovery/RequestSignature.h"
#include "platform/AtomicFile.h"
#include "support/LoopbackHttpServer.h"
#include "support/MasterProcess.h"
#include "support/TestProcess.h"
#include "support/Tinyproxy.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace pelorix;
using namespace pelorix::test;

namespace
{

class CliWebGetTest : public ::testing::Test
{
  protected:
    // Puts the subcommand first and returns the exit status; out and err take the child's two
    // output streams.
    int webget(const std::vector<std::string> &args)
    {
        std::vector<std::string> all{"webget"};
        all.insert(all.end(), args.begin(), args.end());
        return runProcess(PELORIX_CLI_BIN, all, &out, &err, {{"XDG_CONFIG_HOME", config.path()}});
    }

    TempDir config;
    LoopbackHttpServer server;
    std::string out;
    std::string err;
};

} // namespace

TEST_F(CliWebGetTest, PrintsTheReplyTextBytesUnchanged)
{
    // The body holds a raw 0xE9 byte and LF line ends.
    server.addReply(LoopbackHttpServer::lengthReply("caf\xE9\nline 2\n"));
    ASSERT_EQ(webget({server.url("/info/ver.php?id=2&all=yes"), "--agent", "PELORIX"}), 0) << err;
    // Traced: "caf\xE9\nline 2\n" is printed with CR LF between the lines and no final line end,
    // the 0xE9 byte untouched.
    EXPECT_EQ(out, "caf\xE9\r\nline 2");
    EXPECT_EQ(err, "");
    ASSERT_EQ(server.requests().size(), 1u);
    // HTTP/1.0 with the path and query as given, the headers in this order, and the agent taken
    // from --agent.
    EXPECT_EQ(server.requests()[0], "GET /info/ver.php?id=2&all=yes HTTP/1.0\r\nHost: " + server.hostPort() +
                                        "\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\nUser-Agent: PELORIX\r\n\r\n");
}

TEST_F(CliWebGetTest, GoesThroughTheStoredProxy)
{
    LoopbackHttpServer proxy;
    proxy.addReply(LoopbackHttpServer::lengthReply("via proxy"));
    {
        SettingsStore settings(config.file("PELORIX/PELORIX.reg"));
        settings.WriteBool("proxy", true);
        settings.WriteString("proxyserver", "127.0.0.1");
        settings.WriteString("proxyport", std::to_string(proxy.port()));
        settings.WriteString("proxyuser", "user");
        settings.WriteString("proxypassword", "pass");
    }
    ASSERT_EQ(webget({server.url("/x")}), 0) << err;
    EXPECT_EQ(out, "via proxy");
    // The target server is never contacted; the proxy alone gets the request, with the full URL in
    // the request line.
    EXPECT_EQ(server.connectionCount(), 0u);
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0], "GET " + server.url("/x") + " HTTP/1.0\r\nHost: " + server.hostPort() +
                                       "\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\nKeep-Alive: 300\r\n"
                                       "Proxy-Connection: keep-alive\r\n\r\n");
}

TEST_F(CliWebGetTest, WarningGoesToStandardErrorAndUnreachableGivesNothing)
{
    server.addReply(LoopbackHttpServer::lengthReply(""));
    // An empty reply still exits 0; the warning with its error line goes to standard error, and
    // nothing goes to standard output.
    ASSERT_EQ(webget({server.url("/a/?x=1")}), 0);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("Unknown reply from server!\nError 1;404\nResponse: "), std::string::npos) << err;

    // An unreachable host also exits 0 and prints nothing at all.
    ASSERT_EQ(webget({"http://127.0.0.1:" + std::to_string(closedTcpPort()) + "/"}), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

TEST_F(CliWebGetTest, RejectsWrongArguments)
{
    // No arguments, --agent without its value, and two URLs each give usage status 64.
    for (const auto &args : std::vector<std::vector<std::string>>{{}, {"--agent"}, {"a", "b"}}) {
        EXPECT_EQ(webget(args), 64);
        EXPECT_NE(err.find("usage: pelorix-cli webget"), std::string::npos);
    }
}

// The whole way of a master list: simulated servers listed by the reference service, fetched with a signed
// request by the command-line browser, directly and through a real proxy that asks for a password.
TEST_F(CliWebGetTest, SignedListOfASimulatedWorldDirectlyAndThroughTinyproxy)
{
    using namespace std::chrono_literals;
    TempDir world;
    const RunningSimulator gamesim = startSimulator(PELORIX_GAMESIM_BIN, {"--generate", "12"});
    const std::string list = gamesim.masterListText();
    auto servers = splitLines(list);
    // Twelve servers plus the simulator's end line.
    ASSERT_EQ(servers.size(), 13u) << list;
    servers.pop_back(); // the simulator's own end line; the service ends the list with its own

    const std::string db = world.file("master.db");
    ASSERT_EQ(runProcess(PELORIX_MASTER_BIN, {"import", gamesim.masterListFile(), "--db", db}), 0);
    const RunningMaster master = startMaster(PELORIX_MASTER_BIN, db);
    ASSERT_TRUE(master) << master.stderrText();
    // The s value in the query and the number given to SignatureFor must agree for the list to
    // come back.
    const std::string url = "http://" + master.hostPort() + "/vekta4list.php?s=31337";

    const auto expectTheWorld = [&](const std::string &how) {
        SCOPED_TRACE(how);
        ASSERT_EQ(webget({url, "--agent", SignatureFor(31337)}), 0) << err;
        auto lines = splitLines(out);
        // The service closes its list with END OF LIST in place of the simulator's end line.
        ASSERT_EQ(lines.size(), servers.size() + 1) << out;
        EXPECT_EQ(lines.back(), "END OF LIST");
        lines.pop_back();
        EXPECT_EQ(lines, servers);
        // Signed for another number: refused.
        ASSERT_EQ(webget({url, "--agent", SignatureFor(31338)}), 0) << err;
        EXPECT_EQ(out, "denied");
    };
    expectTheWorld("directly");

    Tinyproxy proxy("user", "pass");
    // The proxy object is made first so that its error can be shown when no tinyproxy binary is
    // configured.
    if (std::string(PELORIX_TINYPROXY_BIN).empty())
        GTEST_SKIP() << proxy.error();
    ASSERT_TRUE(proxy.started()) << proxy.error();
    const int proxyPort = proxy.port();
    {
        SettingsStore settings(config.file("PELORIX/PELORIX.reg"));
        settings.WriteBool("proxy", true);
        settings.WriteString("proxyserver", "127.0.0.1");
        settings.WriteString("proxyport", std::to_string(proxyPort));
        settings.WriteString("proxyuser", "user");
        settings.WriteString("proxypassword", "pass");
    }
    expectTheWorld("through tinyproxy");
    // The way went through the proxy: with a wrong password only the proxy's refusal comes back.
    SettingsStore(config.file("PELORIX/PELORIX.reg")).WriteString("proxypassword", "wrong");
    ASSERT_EQ(webget({url, "--agent", SignatureFor(31337)}), 0) << err;
    EXPECT_NE(out.find("Unauthorized"), std::string::npos) << out;
}
