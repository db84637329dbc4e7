// The game-server simulator, checked from the outside: a real UDP client on 127.0.0.1 asks its servers.
#include "support/LoopbackHttpServer.h"
#include "support/TestProcess.h"
#include "support/UdpPeer.h"
#include "support/WaitUntil.h"

#include "platform/AtomicFile.h"
#include "platform/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <thread>

using namespace pelorix::test;
using std::chrono::milliseconds;

namespace
{

// Path of the simulator binary, given at build time.
const std::string kGamesim = PELORIX_GAMESIM_BIN;

// A simulator running a scenario on free ports, killed when the object goes.
class Sim
{
  public:
    // The scenario is written into the object's own folder, and its path becomes the first
    // argument, ahead of any extra ones.
    explicit Sim(const std::string &scenarioJson, std::vector<std::string> extraArgs = {})
    {
        EXPECT_TRUE(pelorix::writeFileAtomically(m_dir.file("scenario.json"), scenarioJson));
        extraArgs.insert(extraArgs.begin(), m_dir.file("scenario.json"));
        start(extraArgs);
    }
    // Runs the simulator on a raw command line, e.g. a generated world, with no scenario file.
    explicit Sim(const std::vector<std::string> &args) { start(args); }

    // at() throws when the simulator gave fewer servers than the index, so a short world fails
    // loudly instead of reading past the end.
    int port(size_t i) const { return m_ports.at(i); }
    const std::vector<int> &ports() const { return m_ports; }
    ChildProcess &process() { return *m_simulator.process; }

  private:
    // An ASSERT here only leaves this helper; the test goes on with no ports, and the first port()
    // call then throws.
    void start(const std::vector<std::string> &args)
    {
        m_simulator = startSimulator(kGamesim, args);
        ASSERT_TRUE(m_simulator) << m_simulator.stderrText();
        for (const std::string &line : m_simulator.addresses) {
            ASSERT_EQ(line.rfind("127.0.0.1:", 0), 0u) << line;
            m_ports.push_back(std::stoi(line.substr(10)));
        }
    }

    // Declared before the simulator, so it is destroyed after it: the scenario file outlives the
    // running simulator.
    TempDir m_dir;
    RunningSimulator m_simulator;
    std::vector<int> m_ports;
};

// The value after the first item equal to key, as every reader of a reply finds it.
std::string valueOf(const std::string &reply, const std::string &key)
{
    // Backslashes on both sides, so "\numplayers\" cannot match inside "\maxplayers\"; e.g.
    // "\numplayers\3\maxplayers\8" gives "3" for numplayers.
    const std::string needle = "\\" + key + "\\";
    const auto at = reply.find(needle);
    if (at == std::string::npos)
        return "<missing>";
    const auto begin = at + needle.size();
    // With no later backslash, find gives npos and substr takes the rest of the reply.
    return reply.substr(begin, reply.find('\\', begin) - begin);
}

// Every server of these tests starts from the same fixed values, so whole replies can be written out.
const std::string kDefaults = R"("defaults": {"gametype": "Kessrin", "gamevariant": "VEKTA 4", "gamever": "1.1",
    "mapname": "Saltmarsh", "password": "0", "maxplayers": 8, "players": []})";

// The reply of a default server with no players; hostport is the query port minus one, and a
// different ending can be passed for the behaviours that drop "\final\" or "\eof\".
std::string plainReply(const std::string &name, int port, const std::string &ending = "\\final\\\\eof\\")
{
    return "\\statusresponse\\0\\hostname\\" + name +
           "\\numplayers\\0\\maxplayers\\8\\gametype\\Kessrin\\gamevariant\\VEKTA 4\\mapname\\Saltmarsh\\hostport\\" +
           std::to_string(port - 1) +
           "\\password\\0\\gamever\\1.1\\statsenabled\\0\\vektawon\\0\\suspectswon\\0\\round\\1\\numrounds\\2"
           "\\queryid\\AMv1" +
           ending;
}

// Asks every port at once from one socket; the joined replies by server port.
std::map<int, std::string> askAll(const std::vector<int> &ports, milliseconds window)
{
    // All queries leave from one socket, and every datagram is added to its sender's entry; a
    // server that stays silent gets no entry, so the map's size counts the servers that answered.
    UdpPeer client;
    for (const int port : ports)
        client.send(port);
    std::map<int, std::string> replies;
    for (const auto &d : client.collect(window))
        replies[d.fromPort] += d.data;
    return replies;
}

std::set<std::string> demoMaps()
{
    std::string text;
    EXPECT_TRUE(pelorix::readWholeFile(std::string(PELORIX_SOURCE_DIR) + "/data/demo-maps.txt", text));
    std::set<std::string> maps;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t end = text.find('\n', begin);
        maps.insert(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return maps;
}

class Gamesim : public ::testing::Test
{
};

} // namespace

TEST_F(Gamesim, NormalReplyHasEveryKeyInOrderWithTheScenarioValues)
{
    Sim sim(R"({"servers": [{"hostname": "[c=FF0000]Red[b]Team", "gametype": "Talvori", "gamevariant": "VEKTA 4X",
        "gamever": "1.0", "mapname": "Ironvale", "password": "1", "maxplayers": 12,
        "statsenabled": 1, "vektawon": 3, "suspectswon": 2, "round": 2, "numrounds": 5, "queryid": "AMv1",
        "players": [{"name": "Ada", "score": 12, "ping": 40},
                    {"name": "Old Man Jenkins", "score": -3, "ping": 77}]}]})");
    UdpPeer client;
    client.send(sim.port(0));
    // Collecting stops as soon as a datagram holds "eof", so a complete reply does not wait out
    // the whole window.
    const auto got = client.collect(milliseconds(1500), [](const std::string &t) { return t.find("eof") != t.npos; });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].fromPort, sim.port(0));
    // Keys come in a fixed order, colour codes stay raw in the hostname, and each player adds
    // player_N, score_N and ping_N with its index.
    EXPECT_EQ(got[0].data, "\\statusresponse\\0\\hostname\\[c=FF0000]Red[b]Team\\numplayers\\2\\maxplayers\\12"
                           "\\gametype\\Talvori\\gamevariant\\VEKTA 4X\\mapname\\Ironvale\\hostport\\" +
                               std::to_string(sim.port(0) - 1) +
                               "\\password\\1\\gamever\\1.0\\statsenabled\\1\\vektawon\\3\\suspectswon\\2\\round\\2"
                               "\\numrounds\\5\\queryid\\AMv1\\player_0\\Ada\\score_0\\12\\ping_0\\40"
                               "\\player_1\\Old Man Jenkins\\score_1\\-3\\ping_1\\77\\final\\\\eof\\");
}

TEST_F(Gamesim, AnswersOnlyTheExactStatusRequest)
{
    Sim sim("{" + kDefaults + R"(, "servers": [{"hostname": "Strict"}]})");
    UdpPeer client;
    // Near misses: no closing backslash, a trailing newline, upper case, another word, no
    // backslashes at all and a doubled final backslash; none gets an answer, while the exact
    // request afterwards does.
    for (const std::string request : {"\\status", "\\status\\\n", "\\STATUS\\", "\\info\\", "status", "\\status\\\\"})
        client.send(sim.port(0), request);
    EXPECT_TRUE(client.collect(milliseconds(400)).empty());
    EXPECT_EQ(client.ask(sim.port(0)), plainReply("Strict", sim.port(0)));
}

TEST_F(Gamesim, EachBehaviourAnswersAsScripted)
{
    struct Case {
        std::string name;
        std::string server; // JSON object
        milliseconds window;
        std::function<void(const std::vector<Datagram> &, int port)> check;
    };
    // Each case is one server of a single scenario, in this order, so case i is asked at port i.
    const std::vector<Case> cases = {
        {"split", R"({"hostname": "Split", "split": 3, "gapMs": 80})", milliseconds(1200),
         [](const std::vector<Datagram> &got, int port) {
             ASSERT_EQ(got.size(), 3u);
             EXPECT_EQ(joined(got), plainReply("Split", port));
             // Three pieces with two 80 ms gaps between them make 160 ms in theory; 120 leaves
             // room for timer slack.
             EXPECT_GE((got[2].at - got[0].at).count(), 120); // two gaps of 80 ms, loosely
         }},
        {"delay", R"({"hostname": "Slow", "delayMs": 400})", milliseconds(3000),
         [](const std::vector<Datagram> &got, int port) {
             ASSERT_EQ(got.size(), 1u);
             EXPECT_EQ(got[0].data, plainReply("Slow", port));
             // A 400 ms delay must show as at least 380 ms after the query but well under the
             // window.
             EXPECT_GE(got[0].at.count(), 380);
             EXPECT_LT(got[0].at.count(), 2500);
         }},
        {"silent", R"({"behaviour": "silent"})", milliseconds(800),
         [](const std::vector<Datagram> &got, int) { EXPECT_TRUE(got.empty()); }},
        {"no-eof", R"({"hostname": "NoEof", "behaviour": "no-eof"})", milliseconds(600),
         [](const std::vector<Datagram> &got, int port) {
             // no-eof ends with "\final\" only, and no-final with "\eof\" only.
             EXPECT_EQ(joined(got), plainReply("NoEof", port, "\\final\\"));
         }},
        {"no-final", R"({"hostname": "NoFinal", "behaviour": "no-final"})", milliseconds(600),
         [](const std::vector<Datagram> &got, int port) {
             EXPECT_EQ(joined(got), plainReply("NoFinal", port, "\\eof\\"));
         }},
        {"garbage", R"({"behaviour": "garbage"})", milliseconds(600),
         [](const std::vector<Datagram> &got, int) {
             ASSERT_EQ(got.size(), 1u);
             // Garbage holds a NUL byte and does not begin like a status reply.
             EXPECT_NE(got[0].data.find('\0'), std::string::npos);
             EXPECT_NE(got[0].data.rfind("\\statusresponse", 0), 0u);
         }},
        {"oversized", R"({"hostname": "Big", "behaviour": "oversized"})", milliseconds(1000),
         [](const std::vector<Datagram> &got, int) {
             ASSERT_EQ(got.size(), 1u);
             // One datagram of exactly 65507 bytes that still begins and ends like a normal reply.
             EXPECT_EQ(got[0].data.size(), 65507u);
             EXPECT_EQ(got[0].data.rfind("\\statusresponse\\0\\hostname\\Big\\", 0), 0u);
             EXPECT_TRUE(got[0].data.ends_with("\\final\\\\eof\\"));
         }},
        {"second-sender", R"({"hostname": "Twin", "behaviour": "second-sender", "gapMs": 30})", milliseconds(800),
         [](const std::vector<Datagram> &got, int port) {
             // Two datagrams: the first from the queried port without "eof", the second from
             // another, nonzero port, and joined they give the whole reply.
             ASSERT_EQ(got.size(), 2u);
             EXPECT_EQ(got[0].fromPort, port);
             EXPECT_NE(got[1].fromPort, port);
             EXPECT_NE(got[1].fromPort, 0);
             EXPECT_EQ(got[0].data.find("eof"), std::string::npos);
             EXPECT_EQ(joined(got), plainReply("Twin", port));
         }},
    };
    std::string servers;
    // The cases' server objects joined with commas into one JSON array.
    for (const auto &c : cases)
        servers += (servers.empty() ? "" : ", ") + c.server;
    Sim sim("{" + kDefaults + ", \"servers\": [" + servers + "]}");
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // A new client for each case, so late datagrams from one server are not collected for the
        // next.
        UdpPeer client;
        client.send(sim.port(i));
        cases[i].check(client.collect(cases[i].window), sim.port(i));
    }
}

namespace
{

// Sends the status request from a connected socket; the errno of the receive after it (0 when something came).
int receiveErrorAfterQuery(int port)
{
    // On a connected UDP socket, an ICMP port-unreachable reply surfaces on the next receive as
    // ECONNREFUSED.
    UdpPeer client;
    const auto to = pelorix::loopbackAddress(port);
    EXPECT_EQ(::connect(client.fd(), reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
    EXPECT_TRUE(client.send(port));
    pollfd p{client.fd(), POLLIN, 0};
    ::poll(&p, 1, 2000);
    char buffer[64];
    // Non-blocking, so when nothing came and no error is pending the call fails at once with
    // EAGAIN, and that errno is what gets returned.
    const ssize_t n = ::recv(client.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
    return n < 0 ? errno : 0;
}

} // namespace

TEST_F(Gamesim, ClosedServerPortIsReportedUnreachable)
{
    Sim sim(R"({"servers": [{"behaviour": "closed"}]})");
    // A closed server leaves its port unbound, so the query is refused.
    EXPECT_EQ(receiveErrorAfterQuery(sim.port(0)), ECONNREFUSED);
}

// A closed server's port stays unreachable for the simulator's whole run: neither a later server of the world nor
// another program is given it meanwhile.
TEST_F(Gamesim, ClosedServersPortsGoToNoOneElse)
{
    std::string servers;
    // Alternating closed and silent servers: every even index is closed, which the loop below
    // collects.
    for (int i = 0; i < 500; ++i)
        servers += std::string(i ? ", " : "") + R"({"behaviour": "closed"}, {"behaviour": "silent"})";
    Sim sim(R"({"servers": [)" + servers + "]}");
    ASSERT_EQ(sim.ports().size(), 1000u);
    std::set<int> closed;
    for (size_t i = 0; i < sim.ports().size(); i += 2)
        closed.insert(sim.ports()[i]);
    const std::set<int> distinct(sim.ports().begin(), sim.ports().end());
    // All 1000 ports are distinct, so no two servers of the world share one.
    EXPECT_EQ(distinct.size(), sim.ports().size());

    // Free ports are drawn at random: had the closed ports been given back, some of these would land on one.
    std::vector<std::unique_ptr<UdpPeer>> others;
    int taken = 0;
    // The peers are kept in the vector, so all 800 stay bound together while their ports are
    // counted.
    for (int i = 0; i < 800; ++i) {
        others.push_back(std::make_unique<UdpPeer>());
        taken += static_cast<int>(closed.count(others.back()->port()));
    }
    EXPECT_EQ(taken, 0);

    // And the ports still refuse a query.
    EXPECT_EQ(receiveErrorAfterQuery(*closed.begin()), ECONNREFUSED);
    EXPECT_EQ(receiveErrorAfterQuery(*closed.rbegin()), ECONNREFUSED);
}

TEST_F(Gamesim, TrickleKeepsComingUntilTheClientPortIsGoneOrTheCap)
{
    // The first server trickles with no cap, the second stops after 300 ms.
    Sim sim("{" + kDefaults + R"(, "servers": [{"behaviour": "trickle", "gapMs": 40},
        {"behaviour": "trickle", "gapMs": 40, "trickleMaxMs": 300}]})");
    int clientPort = 0;
    {
        // The client lives only in this block, so its port is closed when the block ends.
        UdpPeer client;
        clientPort = client.port();
        client.send(sim.port(0));
        const auto got = client.collect(milliseconds(800));
        // Forty millisecond gaps give about twenty datagrams in 800 ms; six is a loose floor.
        ASSERT_GE(got.size(), 6u);
        EXPECT_EQ(got[0].data.rfind("\\statusresponse\\0\\hostname\\", 0), 0u);
        for (const auto &d : got)
            EXPECT_EQ(d.data.find("final"), std::string::npos);
        EXPECT_NE(got.back().data.find("\\player_"), std::string::npos);
    }
    // The client's port is closed now: the next trickle datagram is refused and the trickle ends. Nothing outside
    // the simulator shows that end, so it is given ten of its gaps before the port is opened again.
    std::this_thread::sleep_for(milliseconds(400));
    // Binds the very port the first client had; nothing arriving in 600 ms shows the trickle to it
    // has ended.
    UdpPeer reopened(clientPort);
    EXPECT_TRUE(reopened.collect(milliseconds(600)).empty());

    UdpPeer capped;
    capped.send(sim.port(1));
    const auto got = capped.collect(milliseconds(2000));
    // At least three datagrams inside the 300 ms cap, and none arrives after 1200 ms.
    EXPECT_GE(got.size(), 3u);
    for (const auto &d : got)
        EXPECT_LT(d.at.count(), 1200) << "datagram after the cap";
}

// A server whose reply is whole at once and then keeps sending: the opening already ends with "eof".
TEST_F(Gamesim, CompleteTrickleOpensWithTheWholeReplyAndKeepsGoing)
{
    Sim sim("{" + kDefaults +
            R"(, "servers": [{"hostname": "Chatty", "behaviour": "trickle", "gapMs": 40, "trickleComplete": true}]})");
    UdpPeer client;
    client.send(sim.port(0));
    const auto got = client.collect(milliseconds(600));
    ASSERT_GE(got.size(), 5u);
    // The first datagram is the whole reply; every one after it is a lone player piece without
    // "eof".
    EXPECT_EQ(got[0].data, plainReply("Chatty", sim.port(0)));
    for (size_t i = 1; i < got.size(); ++i) {
        EXPECT_EQ(got[i].data.rfind("\\player_", 0), 0u) << got[i].data;
        EXPECT_EQ(got[i].data.find("eof"), std::string::npos);
    }
}

TEST_F(Gamesim, FloodSendsLargeDatagramsForItsDurationOnly)
{
    // Floods for 300 ms, two datagrams every 5 ms.
    Sim sim("{" + kDefaults + R"(, "servers": [{"behaviour": "flood", "floodMs": 300, "gapMs": 5, "floodBurst": 2}]})");
    UdpPeer client;
    client.send(sim.port(0));
    const auto got = client.collect(milliseconds(2000));
    EXPECT_GE(got.size(), 10u);
    for (const auto &d : got) {
        // Each flood datagram is 65000 bytes, and none arrives after 1300 ms.
        EXPECT_EQ(d.data.size(), 65000u);
        EXPECT_LT(d.at.count(), 1300) << "datagram after the flood ended";
    }
}

// A flood whose every burst takes the loop longer than its gap: the other servers still answer meanwhile, and the
// flood ends once its client's port is gone.
TEST_F(Gamesim, FloodLeavesRoomForTheOthersAndEndsWithItsClient)
{
    // A burst of 200 large datagrams every millisecond takes longer than its gap, running the
    // whole 8000 ms unless the client goes; Calm is the server that must still answer.
    Sim sim("{" + kDefaults + R"(, "servers": [{"behaviour": "flood", "floodMs": 8000, "gapMs": 1, "floodBurst": 200},
        {"hostname": "Calm"}]})");
    auto flooded = std::make_unique<UdpPeer>();
    flooded->send(sim.port(0));
    // The predicate accepts the first datagram, so collecting stops after one, enough to know the
    // flood has begun.
    ASSERT_EQ(flooded->collect(milliseconds(2000), [](const std::string &) { return true; }).size(), 1u);

    UdpPeer calm;
    // Calm answers in full within three seconds while the flood runs.
    EXPECT_EQ(calm.ask(sim.port(1), milliseconds(3000)), plainReply("Calm", sim.port(1)));

    // Sends counted by the simulator itself, a while after the flooded client went away: they no longer grow.
    flooded.reset();
    // SIGUSR1 makes the simulator write a stats line to standard error; the lambda waits for new
    // text ending in a newline and parses the number after the last "sends=", giving -1 when no
    // new text or no count came.
    const auto sends = [&sim] {
        const size_t seen = sim.process().stderrText().size();
        sim.process().kill(SIGUSR1);
        std::string text;
        waitUntil([&] {
            text = sim.process().stderrText();
            return text.size() > seen && text.ends_with('\n');
        });
        const auto at = text.rfind("sends=");
        return text.size() <= seen || at == std::string::npos ? -1L : std::stol(text.substr(at + 6));
    };
    // The flood has ended once two counts in a row are the same (it sends every millisecond while it runs).
    long before = -1;
    // Polls until two counts in a row are equal and positive.
    ASSERT_TRUE(waitUntil([&] {
        const long previous = before;
        before = sends();
        return before > 0 && before == previous;
    }));
    // That it stays ended can only be seen over a while.
    std::this_thread::sleep_for(milliseconds(500));
    // A second count half a second later must match the first.
    const long after = sends();
    EXPECT_GT(before, 0);
    EXPECT_EQ(after, before);
}

TEST_F(Gamesim, ChurnAndEventsChangeThePlayers)
{
    // Server 0 starts full and loses a player every 100 ms, server 1 starts empty and gains one
    // every 60 ms up to its two slots, and server 2 swaps Ada for Cy at 1000 ms.
    Sim sim("{" + kDefaults + R"(, "servers": [
        {"maxplayers": 4, "players": ["A", "B", "C", "D"], "churn": {"leaveEveryMs": 100}},
        {"maxplayers": 2, "churn": {"joinEveryMs": 60}},
        {"players": ["Ada", "Bob"], "events": [{"atMs": 1000, "leave": "Ada"},
                                               {"atMs": 1000, "join": {"name": "Cy", "score": 5, "ping": 9}}]}]})");
    UdpPeer client;
    // Before the event Ada is player_0.
    const std::string before = client.ask(sim.port(2));
    EXPECT_NE(before.find("\\player_0\\Ada\\"), std::string::npos);

    // A full server frees up, an empty one fills to its slot count and no further.
    auto waitFor = [&](int port, const std::string &count) {
        // Asks again and again until numplayers shows the wanted count.
        return waitUntil([&] { return valueOf(client.ask(port, milliseconds(500)), "numplayers") == count; });
    };
    EXPECT_TRUE(waitFor(sim.port(0), "0"));
    EXPECT_TRUE(waitFor(sim.port(1), "2"));
    // "No further" can only be seen over a while: five of its joins' time.
    std::this_thread::sleep_for(milliseconds(300));
    const std::string full = client.ask(sim.port(1));
    EXPECT_EQ(valueOf(full, "numplayers"), "2");
    // Two slots: player_1 exists and player_2 does not.
    EXPECT_NE(valueOf(full, "player_1"), "<missing>");
    EXPECT_EQ(valueOf(full, "player_2"), "<missing>");

    std::string after;
    waitUntil([&] {
        after = client.ask(sim.port(2), milliseconds(500));
        return after.find("Cy") != std::string::npos;
    });
    EXPECT_NE(after.find("\\numplayers\\2\\"), std::string::npos);
    // After the event Ada is gone, Bob moves up to player_0 with score and ping 0, as a name-only
    // player gets, and Cy follows as player_1 with his given score and ping.
    EXPECT_TRUE(after.ends_with("\\player_0\\Bob\\score_0\\0\\ping_0\\0\\player_1\\Cy\\score_1\\5\\ping_1\\9"
                                "\\final\\\\eof\\"))
        << after;
}

TEST_F(Gamesim, GeneratedWorldAnswersOnEveryPort)
{
    // Forty generated servers with seed 3 and a 5 ms delay; standard output holds only the READY
    // line with the count.
    Sim sim({"--generate", "40", "--seed", "3", "--delay", "5"});
    EXPECT_EQ(sim.process().stdoutText(), "READY 40\n");
    ASSERT_EQ(sim.ports().size(), 40u);
    std::set<std::string> names;
    UdpPeer client;
    for (const int port : sim.ports()) {
        const std::string reply = client.ask(port);
        EXPECT_EQ(reply.rfind("\\statusresponse\\0\\hostname\\", 0), 0u);
        EXPECT_TRUE(reply.ends_with("\\final\\\\eof\\"));
        // Every generated server gives the query port minus one as hostport, and the set of names
        // shows all forty names differ.
        EXPECT_EQ(valueOf(reply, "hostport"), std::to_string(port - 1));
        names.insert(valueOf(reply, "hostname"));
    }
    EXPECT_EQ(names.size(), 40u);
}

TEST_F(Gamesim, PrintMasterListGivesTheScenarioPorts)
{
    TempDir dir;
    // Base 40000: the first two servers take 40000 and 40001, the third is fixed at 40010.
    ASSERT_TRUE(pelorix::writeFileAtomically(dir.file("s.json"),
                                             R"({"basePort": 40000, "servers": [{}, {}, {"port": 40010}]})"));
    struct Case {
        std::vector<std::string> args;
        std::string list;
    };
    // --base-port moves every port by the difference, the fixed one too: 40010 becomes 50010 with
    // base 50000; each list ends with END and CR LF.
    const Case cases[] = {
        {{dir.file("s.json")}, "127.0.0.1:40000\r\n127.0.0.1:40001\r\n127.0.0.1:40010\r\nEND\r\n"},
        {{dir.file("s.json"), "--base-port", "50000"},
         "127.0.0.1:50000\r\n127.0.0.1:50001\r\n127.0.0.1:50010\r\nEND\r\n"},
        {{"--generate", "2", "--base-port", "41000"}, "127.0.0.1:41000\r\n127.0.0.1:41001\r\nEND\r\n"},
    };
    for (const auto &c : cases) {
        auto args = c.args;
        args.push_back("--print-master-list");
        std::string out;
        EXPECT_EQ(runProcess(kGamesim, args, &out), 0);
        EXPECT_EQ(out, c.list);
    }
}

TEST_F(Gamesim, RefusesBadCommandLinesAndScenarios)
{
    TempDir dir;
    // Each file breaks one rule of the scenario format: a misspelled key, a repeated port, an
    // unknown behaviour, cut-off JSON, a split of 0, a misspelled churn key, an event that both
    // joins and leaves, a string for a flag, a player without a name and events that are not an
    // array.
    const std::pair<std::string, std::string> files[] = {
        {"typo.json", R"({"servers": [{"hostnme": "x"}]})"},
        {"dup.json", R"({"servers": [{"port": 40000}, {"port": 40000}]})"},
        {"behaviour.json", R"({"servers": [{"behaviour": "sleepy"}]})"},
        {"notjson.json", R"({"servers": [)"},
        {"split.json", R"({"servers": [{"split": 0}]})"},
        {"churn.json", R"({"servers": [{"churn": {"leaveEvery": 100}}]})"},
        {"event.json", R"({"servers": [{"events": [{"atMs": 10, "join": "A", "leave": "B"}]}]})"},
        {"trickle.json", R"({"servers": [{"behaviour": "trickle", "trickleComplete": "yes"}]})"},
        {"players.json", R"({"servers": [{"players": ["A", {"score": 3}]}]})"},
        {"events.json", R"({"servers": [{"events": {"atMs": 10, "leave": "B"}}]})"},
    };
    for (const auto &[name, text] : files)
        ASSERT_TRUE(pelorix::writeFileAtomically(dir.file(name), text));
    // Also an empty command line, a non-numeric count, an unknown behaviour, an unknown option, a
    // base port above 65535 and a missing file.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--generate", "x"},
        {"--generate", "3", "--behaviour", "sleepy"},
        {"--generate", "3", "--bogus"},
        {"--base-port", "70000", "--generate", "1"},
        {dir.file("missing.json")},
        {dir.file("typo.json")},
        {dir.file("dup.json")},
        {dir.file("behaviour.json")},
        {dir.file("notjson.json")},
        {dir.file("split.json")},
        {dir.file("churn.json")},
        {dir.file("event.json")},
        {dir.file("trickle.json")},
        {dir.file("players.json")},
        {dir.file("events.json")},
    };
    for (const auto &args : cases) {
        std::string err;
        // Each case must end with status 2 and some text on standard error; the failure names the
        // last argument.
        EXPECT_EQ(runProcess(kGamesim, args, nullptr, &err), 2) << (args.empty() ? "" : args.back());
        EXPECT_FALSE(err.empty());
    }
}

TEST_F(Gamesim, RegistersEveryServerWithTheMaster)
{
    // A stand-in master: answers every request with a short page and keeps the request heads.
    LoopbackHttpServer master;
    // Every request gets the same short reply, so registrations of any server succeed.
    master.setDefaultReply(LoopbackHttpServer::lengthReply("OK"));
    // Silent and closed servers are registered too: three servers, three requests.
    Sim sim(R"({"servers": [{}, {"behaviour": "silent"}, {"behaviour": "closed"}]})", {"--register", master.url("")});
    // Waits up to twenty seconds for all three requests to be served.
    ASSERT_TRUE(master.waitForServed(3, std::chrono::seconds(20)));
    const std::vector<std::string> heads = master.requests();
    ASSERT_EQ(heads.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // One request per server, in scenario order, naming the server's query port.
        EXPECT_EQ(heads[i].rfind(
                      "GET /vekta4/vekta4add.php?server=127.0.0.1:" + std::to_string(sim.port(i)) + " HTTP/1.0\r\n", 0),
                  0u)
            << heads[i];
        EXPECT_NE(heads[i].find("\r\nUser-Agent: PLX\r\n"), std::string::npos);
    }
    // The READY count includes the silent and the closed server.
    EXPECT_EQ(sim.process().stdoutText(), "READY 3\n");
}

TEST_F(Gamesim, ReportsStatsOnRequestAndEndsCleanly)
{
    // Split in two, so one query costs two sends.
    Sim sim("{" + kDefaults + R"(, "servers": [{"split": 2, "gapMs": 10}]})", {"--stats"});
    UdpPeer client;
    EXPECT_FALSE(client.ask(sim.port(0)).empty());
    // Only the fixed prefix is compared, since the lateness figures vary from run to run.
    const std::string stats = "STATS queries=1 sends=2 lateness_us_p50=";
    sim.process().kill(SIGUSR1);
    waitUntil([&] { return sim.process().stderrText().find(stats) != std::string::npos; });
    EXPECT_NE(sim.process().stderrText().find(stats), std::string::npos) << sim.process().stderrText();
    // SIGTERM ends the run with status 0, and a second stats report follows the first.
    sim.process().kill(SIGTERM);
    EXPECT_EQ(sim.process().wait(std::chrono::seconds(10)), 0);
    const std::string err = sim.process().stderrText();
    EXPECT_NE(err.find(stats, err.find(stats) + 1), std::string::npos) << "no second report at exit: " << err;

    std::string out;
    // --run-for makes the simulator end on its own; the twenty second timeout bounds the wait.
    EXPECT_EQ(
        runProcess(kGamesim, {"--generate", "2", "--run-for", "200"}, &out, nullptr, {}, std::chrono::seconds(20)), 0);
    EXPECT_EQ(out, "READY 2\n");
}

TEST_F(Gamesim, QstatReadsTheSimulatedServers)
{
    const std::string qstat = PELORIX_QSTAT_BIN;
    // Skipped when no quakestat path is configured or the file is not executable.
    if (qstat.empty() || ::access(qstat.c_str(), X_OK) != 0)
        GTEST_SKIP() << "quakestat is not installed";
    Sim sim(R"({"servers": [{"hostname": "Qstat Probe", "mapname": "Frostmere", "maxplayers": 16,
        "players": [{"name": "Ada", "score": 3, "ping": 40}, {"name": "Bob", "score": 1, "ping": 60}]}]})");
    std::string out;
    const std::string address = "127.0.0.1:" + std::to_string(sim.port(0));
    ASSERT_EQ(runProcess(qstat, {"-gps", address, "-raw", ",", "-P"}, &out), 0);
    // GPS,address,name,map,max,count,...: then one line per player.
    EXPECT_EQ(out.rfind("GPS," + address + ",Qstat Probe,Frostmere,16,2,", 0), 0u) << out;
    EXPECT_NE(out.find("\nAda,"), std::string::npos) << out;
    EXPECT_NE(out.find("\nBob,"), std::string::npos) << out;
}

TEST_F(Gamesim, DemoWorldIsBelievableAndUsesOnlyListedMaps)
{
    const auto maps = demoMaps();
    // At least fifteen maps, each name made only of letters, digits, underscores and hyphens.
    ASSERT_GE(maps.size(), 15u);
    for (const auto &map : maps) {
        EXPECT_FALSE(map.empty());
        EXPECT_EQ(map.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"),
                  std::string::npos)
            << map;
    }

    Sim sim({std::string(PELORIX_SOURCE_DIR) + "/data/demo-world.json", "--base-port", "0"});
    ASSERT_GE(sim.ports().size(), 250u);
    EXPECT_EQ(sim.process().stdoutText(), "READY " + std::to_string(sim.ports().size()) + "\n");
    const auto replies = askAll(sim.ports(), milliseconds(3000));
    // More than nine in ten servers answer but not all; with 250 ports that is more than 225 and
    // fewer than 250 answers.
    EXPECT_GT(replies.size(), sim.ports().size() * 9 / 10);
    EXPECT_LT(replies.size(), sim.ports().size()) << "some servers should stay silent";
    int full = 0, empty = 0, locked = 0, coloured = 0;
    std::set<std::string> types, editions;
    for (const auto &[port, reply] : replies) {
        EXPECT_TRUE(reply.ends_with("\\final\\\\eof\\")) << reply;
        EXPECT_TRUE(maps.count(valueOf(reply, "mapname"))) << valueOf(reply, "mapname");
        const auto players = valueOf(reply, "numplayers");
        // A server counts as full when numplayers equals maxplayers as text.
        full += players == valueOf(reply, "maxplayers");
        empty += players == "0";
        locked += valueOf(reply, "password") != "0";
        // A hostname counts as coloured when it holds a "[c=" code.
        coloured += valueOf(reply, "hostname").find("[c=") != std::string::npos;
        types.insert(valueOf(reply, "gametype"));
        editions.insert(valueOf(reply, "gamevariant") + " " + valueOf(reply, "gamever"));
    }
    EXPECT_GT(full, 3);
    EXPECT_GT(empty, 10);
    EXPECT_GT(locked, 3);
    EXPECT_GT(coloured, 3);
    // Exactly these five game types and these four variant and version pairs occur.
    EXPECT_EQ(types, (std::set<std::string>{"Kessrin", "Talvori", "Druvane", "Pellish", "Morvath"}));
    EXPECT_EQ(editions, (std::set<std::string>{"VEKTA 4 1.0", "VEKTA 4 1.1", "VEKTA 4X 1.0", "VEKTA 4X 1.1"}));
}

TEST_F(Gamesim, GeneratedWorldsUseOnlyTheDemoMaps)
{
    const auto maps = demoMaps();
    // A seeded world of 150 servers: all must answer within two seconds, each with a map from the
    // demo list.
    Sim sim({"--generate", "150", "--seed", "11"});
    const auto replies = askAll(sim.ports(), milliseconds(2000));
    EXPECT_EQ(replies.size(), 150u);
    for (const auto &[port, reply] : replies)
        EXPECT_TRUE(maps.count(valueOf(reply, "mapname"))) << valueOf(reply, "mapname");
}
