// pelorix-master against hostile clients: thousands of idle and trickling connections, endless request
// heads, range floods, HEAD to the changing requests, adds aimed at special-purpose addresses (inside a
// private network namespace of the test's own), password guessing, a broken database and SIGTERM under load.
// Clients talk from loopback addresses only; the service is started and stopped by each test.
#include "discovery/RequestSignature.h"
#include "platform/UniqueFd.h"
#include "support/MasterHttp.h"
#include "support/PrivateNetwork.h"
#include "support/UdpPeer.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

using namespace pelorix;
using namespace std::chrono_literals;
using test::connectFrom;
using test::httpExchange;
using test::httpRequest;
using Reply = test::HttpReply;

namespace
{

using Clock = std::chrono::steady_clock;

std::string signedList(int number = 4711)
{
    return httpRequest("/vekta4list.php?s=" + std::to_string(number), SignatureFor(number));
}

std::string listText(int servers)
{
    std::string text;
    for (int i = 0; i < servers; ++i)
        text += "1.2." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) + ":10481\r\n";
    return text;
}

// Room for thousands of client sockets in this process.
void raiseDescriptorLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

int descriptorLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return static_cast<int>(limit.rlim_cur);
}

// True once the peer has closed (end of stream or reset); false while the connection is open and quiet.
bool closedByPeer(int fd)
{
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 0) <= 0)
        return false;
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

class MasterHostileTest : public test::MasterServiceTest
{
  protected:
    MasterHostileTest()
        : MasterServiceTest(PELORIX_MASTER_BIN)
    {
    }

    void importServers(int count)
    {
        std::ofstream(m_dir.file("list.txt"), std::ios::binary) << listText(count);
        ASSERT_EQ(command({"import", m_dir.file("list.txt")}), 0);
    }

    Reply get(const std::string &request, const std::string &source = "127.0.0.1") { return exchange(request, source); }
};

// Connections from many loopback addresses, 20 per address, each sent `opening` (nothing when empty). *openedAt gets
// the moment each connection was made, before the service could have accepted it.
std::vector<UniqueFd> openConnections(int port, int count, int thirdOctet, const std::string &opening,
                                      std::vector<Clock::time_point> *openedAt = nullptr)
{
    std::vector<UniqueFd> fds;
    for (int i = 0; i < count; ++i) {
        const std::string source = "127.0." + std::to_string(thirdOctet) + "." + std::to_string(i / 20 + 1);
        const auto before = Clock::now();
        UniqueFd fd = connectFrom(port, source);
        if (fd.get() < 0)
            break;
        if (!opening.empty())
            ::send(fd.get(), opening.data(), opening.size(), MSG_NOSIGNAL);
        fds.push_back(std::move(fd));
        if (openedAt)
            openedAt->push_back(before);
    }
    return fds;
}

TEST_F(MasterHostileTest, IdleAndTricklingConnectionsLeaveNormalRequestsAnswered)
{
    raiseDescriptorLimit();
    if (descriptorLimit() < 4500)
        GTEST_SKIP() << "needs 4,500 descriptors, the limit is " << descriptorLimit();
    constexpr auto kRequestTime = 4s;
    importServers(500);
    start({"--request-timeout", "4", "--no-access-log"});
    const std::string list = listText(500) + "END OF LIST\r\n";

    // 2,000 that say nothing and 2,000 that send a request head one byte a second, 20 from each address.
    std::vector<Clock::time_point> idleOpened;
    std::vector<Clock::time_point> trickleOpened;
    std::vector<UniqueFd> idle = openConnections(m_port, 2000, 1, "", &idleOpened);
    std::vector<UniqueFd> trickle = openConnections(m_port, 2000, 2, "G", &trickleOpened);
    const auto lastOpened = Clock::now();
    ASSERT_EQ(idle.size(), 2000u);
    ASSERT_EQ(trickle.size(), 2000u);

    // Before its request time runs out, no hostile connection is closed. A connection's time starts when the
    // service accepts it, never before the test made it: one found closed earlier than that was closed too soon.
    // Looked at a second before the first one's time is up, and counted only while that holds for each.
    int closedEarly = 0;
    int lookedAt = 0;
    std::thread checker([&] {
        std::this_thread::sleep_until(idleOpened.front() + kRequestTime - 1s);
        const std::pair<const std::vector<UniqueFd> *, const std::vector<Clock::time_point> *> groups[] = {
            {&idle, &idleOpened}, {&trickle, &trickleOpened}};
        for (const auto &[fds, opened] : groups) {
            for (std::size_t i = 0; i < fds->size(); ++i) {
                const bool closed = closedByPeer((*fds)[i].get());
                if (Clock::now() >= (*opened)[i] + kRequestTime)
                    continue;
                ++lookedAt;
                closedEarly += closed ? 1 : 0;
            }
        }
    });
    const std::string slowHead = "ET /vekta4list.php?s=0 HTTP/1.0\r\nX-Slow: ";
    int answered = 0;
    std::size_t sent = 0;
    std::chrono::milliseconds slowest{0};
    auto nextByte = Clock::now() + 1s;
    while (Clock::now() < lastOpened + kRequestTime + 2s) {
        const auto begin = Clock::now();
        const Reply reply = get(signedList());
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
        slowest = std::max(slowest, took);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, list);
        ++answered;
        if (Clock::now() >= nextByte) {
            for (const auto &fd : trickle)
                ::send(fd.get(), slowHead.data() + sent % slowHead.size(), 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            ++sent;
            nextByte += 1s;
        }
    }
    checker.join();
    EXPECT_EQ(closedEarly, 0) << "closed before their request time ran out, of " << lookedAt;
    EXPECT_GT(answered, 20);
    EXPECT_LT(slowest, 5s) << "a normal request waited behind the hostile connections";
    // Once their time is up, none is left open: the time counts for the whole request, trickling or not.
    const auto openCount = [&] {
        int open = 0;
        for (const auto *group : {&idle, &trickle})
            for (const auto &fd : *group)
                open += closedByPeer(fd.get()) ? 0 : 1;
        return open;
    };
    EXPECT_TRUE(test::waitUntil([&] { return openCount() == 0; }, 30s)) << openCount() << " still open";
}

TEST_F(MasterHostileTest, ConnectionsBeyondTheShareOfOneAddressAreRefusedAtOnce)
{
    importServers(3);
    start({"--max-client-connections", "8", "--no-access-log"});
    std::vector<UniqueFd> mine = openConnections(m_port, 20, 3, ""); // 20 from 127.0.3.1
    ASSERT_EQ(mine.size(), 20u);
    // The service takes the connections in its own time (slowly on a loaded machine): wait until the twelve
    // beyond the share are closed, then a little longer to see that no more are.
    const auto countRefused = [&] {
        int refused = 0;
        for (const auto &fd : mine)
            refused += closedByPeer(fd.get()) ? 1 : 0;
        return refused;
    };
    EXPECT_TRUE(test::waitUntil([&] { return countRefused() >= 12; }));
    // That no more are closed cannot be seen, only given time to show.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(countRefused(), 12);
    // Another address is served as usual...
    EXPECT_EQ(get(signedList(), "127.0.3.2").status, 200);
    // ...and as many clients as its share, each opening its next connection as soon as a reply is read, are
    // never refused: a connection's share is free again when its request is done.
    std::atomic<int> refusedAtLimit{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 8; ++t) {
        clients.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                refusedAtLimit += get(signedList(), "127.0.3.3").status == 200 ? 0 : 1;
        });
    }
    for (auto &client : clients)
        client.join();
    EXPECT_EQ(refusedAtLimit, 0);
}

// Sends `prefix` and then filler without any line break until the service answers or stops taking it; how
// much it took. The reply is read as soon as it comes, before a reset could throw it away.
std::size_t sendWithoutLineBreak(int port, const std::string &prefix, std::size_t total, Reply &reply)
{
    UniqueFd fd = connectFrom(port);
    if (fd.get() < 0)
        return 0;
    std::size_t sent = 0;
    const std::string chunk(1 << 16, 'a');
    const auto giveUp = Clock::now() + 60s;
    bool stopped = ::send(fd.get(), prefix.data(), prefix.size(), MSG_NOSIGNAL) < 0;
    while (!stopped && sent < total && Clock::now() < giveUp) {
        pollfd waiting{fd.get(), POLLIN | POLLOUT, 0};
        if (::poll(&waiting, 1, 1000) <= 0)
            continue;
        if ((waiting.revents & (POLLIN | POLLERR | POLLHUP)) != 0)
            break;
        const ssize_t put = ::send(fd.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            stopped = true;
        else if (put > 0)
            sent += static_cast<std::size_t>(put);
    }
    reply = test::readHttpReply(fd.get(), 5s);
    return sent;
}

TEST_F(MasterHostileTest, EndlessRequestLineOrHeaderIsCutOffAfterAFewKilobytes)
{
    importServers(3);
    start({"--no-access-log"});
    constexpr std::size_t k200MB = 200u << 20;
    struct Case {
        const char *what;
        std::string prefix;
        int status;
    };
    const Case cases[] = {
        {"request line", "GET /", 414},
        {"header", "GET /vekta4list.php?s=0 HTTP/1.0\r\nX-Endless: ", 431},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Reply reply;
        const std::size_t taken = sendWithoutLineBreak(m_port, c.prefix, k200MB, reply);
        // What the kernel's socket buffers hold, no more: the service itself kept a few kilobytes.
        EXPECT_LT(taken, 32u << 20);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_TRUE(m_service.process->running());
        EXPECT_EQ(get(signedList()).status, 200);
    }
}

TEST_F(MasterHostileTest, ThousandsOfRangesGetTheWholeListOnce)
{
    importServers(300);
    start({"--no-access-log"});
    const std::string list = listText(300) + "END OF LIST\r\n";
    std::string ranges = "Range: bytes=";
    for (int i = 0; i < 2000; ++i) {
        const char digit = static_cast<char>('0' + i % 10);
        if (i > 0)
            ranges += ',';
        ranges += {digit, '-', digit};
    }
    const Reply reply = get(httpRequest("/vekta4list.php?s=7", SignatureFor(7), "GET", ranges + "\r\n"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(list.size()));
    EXPECT_EQ(reply.body, list);
}

TEST_F(MasterHostileTest, OnlyAGetAddsOrDeletes)
{
    importServers(2);
    ASSERT_EQ(command({"set-password"}, nullptr, nullptr, "secret\n"), 0);
    start({"--no-check"});
    const std::string add = "/vekta4/vekta4add.php?server=9.8.7.6:10481";
    const std::string remove = "/vekta4/vekta4delete.php?pwd=secret&server=1.2.0.1:10481&s=5";
    for (const std::string method : {"HEAD", "POST", "PUT", "DELETE", "OPTIONS"}) {
        for (const auto &path : {add, remove}) {
            SCOPED_TRACE(method + " " + path);
            const Reply reply = get(httpRequest(path, path == add ? "PLX" : SignatureFor(5), method));
            EXPECT_EQ(reply.status, 405);
            EXPECT_EQ(reply.header("Allow"), "GET");
        }
    }
    std::string out;
    ASSERT_EQ(command({"list"}, &out), 0);
    EXPECT_EQ(out, "1.2.0.1:10481\n1.2.0.2:10481\n");
    // The same requests as GET do their work.
    EXPECT_EQ(get(httpRequest(add, "PLX")).body, "0;added");
    EXPECT_EQ(get(httpRequest(remove, SignatureFor(5))).body, "");
    ASSERT_EQ(command({"list"}, &out), 0);
    EXPECT_EQ(out, "1.2.0.2:10481\n9.8.7.6:10481\n");
}

// --- Special-purpose addresses, inside a network namespace of the test's own ---------------------------

std::string dotted(std::uint32_t ip)
{
    return std::to_string(ip >> 24) + "." + std::to_string(ip >> 16 & 0xFF) + "." + std::to_string(ip >> 8 & 0xFF) +
           "." + std::to_string(ip & 0xFF);
}

// Outside: runs the tests below again in a network namespace with only its own loopback, where a probe that
// should never have been sent cannot reach past this machine.
TEST(MasterHostile, SpecialPurposeAddressesInAPrivateNetwork)
{
    if (test::insidePrivateNetwork())
        GTEST_SKIP() << "already inside";
    const test::PrivateRun run = test::runInPrivateNetwork("MasterHostileInside.*");
    if (!run.possible)
        GTEST_SKIP() << run.skipReason;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[  PASSED  ]"), std::string::npos) << run.out;
}

class MasterHostileInside : public MasterHostileTest
{
  protected:
    void SetUp() override
    {
        if (!test::insidePrivateNetwork())
            GTEST_SKIP() << "runs inside the private network of MasterHostile.SpecialPurposeAddressesInAPrivateNetwork";
        std::string error;
        ASSERT_TRUE(test::setUpPrivateNetwork(error)) << error;
    }
};

TEST_F(MasterHostileInside, SpecialPurposeAddressesAreNeverProbedNorListed)
{
    struct Block {
        const char *name;
        std::uint32_t first;
        int prefixLength;
        bool privateUse; // allowed with --allow-private
    };
    const auto ip = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return a << 24 | b << 16 | c << 8 | d;
    };
    const Block blocks[] = {
        {"this network", ip(0, 0, 0, 0), 8, false},       {"private", ip(10, 0, 0, 0), 8, true},
        {"shared", ip(100, 64, 0, 0), 10, false},         {"loopback", ip(127, 0, 0, 0), 8, false},
        {"link-local", ip(169, 254, 0, 0), 16, false},    {"private", ip(172, 16, 0, 0), 12, true},
        {"protocol", ip(192, 0, 0, 0), 24, false},        {"documentation", ip(192, 0, 2, 0), 24, false},
        {"6to4 relay", ip(192, 88, 99, 0), 24, false},    {"private", ip(192, 168, 0, 0), 16, true},
        {"benchmarking", ip(198, 18, 0, 0), 15, false},   {"documentation", ip(198, 51, 100, 0), 24, false},
        {"documentation", ip(203, 0, 113, 0), 24, false}, {"multicast", ip(224, 0, 0, 0), 4, false},
        {"reserved", ip(240, 0, 0, 0), 4, false},
    };
    const std::string refusal = "1;local or reserved address";
    const auto add = [this](std::uint32_t address, const std::string &source = "127.0.0.1") {
        return get(httpRequest("/vekta4/vekta4add.php?server=" + dotted(address) + ":10481", "PLX"), source).body;
    };

    // The probes are on: a refusal that failed would send a probe, where no route leads anywhere. The service counts
    // every probe it sends.
    start({"--status-timeout", "500", "--no-access-log"});
    const auto probesSent = [this] {
        double sent = 0;
        for (const auto &[key, value] : metrics())
            sent += key.rfind("pelorix_master_probes_total{kind=\"add\"", 0) == 0 ? value : 0;
        return sent;
    };
    for (const auto &block : blocks) {
        const std::uint32_t last = block.first | (~std::uint32_t{0} >> block.prefixLength);
        for (const std::uint32_t address : {block.first, block.first + 1, last}) {
            SCOPED_TRACE(std::string(block.name) + " " + dotted(address));
            EXPECT_EQ(add(address), refusal);
        }
    }
    EXPECT_EQ(probesSent(), 0) << "refused only after a probe";
    // Just outside a block is an ordinary address: it is probed (and gets no answer here). Asked side by side, each
    // from a client of its own.
    const std::uint32_t outside[] = {ip(100, 63, 255, 255), ip(100, 128, 0, 0), ip(172, 32, 0, 0)};
    std::string replies[3];
    std::vector<std::thread> clients;
    for (int i = 0; i < 3; ++i)
        clients.emplace_back([&, i] { replies[i] = add(outside[i], "127.0." + std::to_string(30 + i) + ".1"); });
    for (auto &client : clients)
        client.join();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(replies[i], "1;the server did not answer a status query") << dotted(outside[i]);
    EXPECT_EQ(probesSent(), 3);
    m_service.process->kill(SIGTERM);
    m_service.process->wait();
    EXPECT_EQ(listed(), "");

    // A LAN list takes the private blocks, and only those.
    start({"--allow-private", "--no-check", "--no-access-log"});
    for (const auto &block : blocks) {
        SCOPED_TRACE(std::string(block.name) + " " + dotted(block.first + 1));
        EXPECT_EQ(add(block.first + 1), block.privateUse ? "0;added" : refusal);
    }
    EXPECT_EQ(listed(), "10.0.0.1:10481\n172.16.0.1:10481\n192.168.0.1:10481\n");
}

// --- Probe shares --------------------------------------------------------------------------------------

TEST_F(MasterHostileTest, ProbesAreSharedOutPerClientAndPerDestination)
{
    // Game servers that hold their probe until the test answers it, and game servers that answer at once; all on
    // one host, 127.0.0.1, each on a port of its own. The probes' time-out is far off: nothing here waits for it.
    test::UdpPeer held[3];
    const test::UdpServers answering(3, [](size_t, const std::string &request) {
        return request == "\\status\\" ? std::vector<test::UdpServers::Send>{{0, "\\hostname\\x\\final\\"}}
                                       : std::vector<test::UdpServers::Send>{};
    });
    start({"--allow-loopback", "--status-timeout", "60000", "--no-access-log"});
    const auto addFrom = [this](const std::string &source, const std::string &server) {
        return get(httpRequest("/vekta4/vekta4add.php?server=" + server, "PLX"), source).body;
    };
    // The port each held probe came from, once it came.
    const auto heldProbe = [](test::UdpPeer &peer) {
        const auto got = peer.collect(60s, [](const std::string &text) { return !text.empty(); });
        return got.empty() ? 0 : got.front().fromPort;
    };

    // One client (127.0.4.0/24, whatever the last number) holds two probes at once, no more.
    std::string replies[3];
    std::vector<std::thread> clients;
    for (int i = 0; i < 2; ++i)
        clients.emplace_back([&, i] { replies[i] = addFrom("127.0.4." + std::to_string(i + 1), held[i].address()); });
    int probePorts[3] = {heldProbe(held[0]), heldProbe(held[1]), 0};
    const std::string third = addFrom("127.0.4.9", answering.address(0));
    // Another client gets its own share at the same time.
    clients.emplace_back([&] { replies[2] = addFrom("127.0.5.1", held[2].address()); });
    probePorts[2] = heldProbe(held[2]);
    for (int i = 0; i < 3; ++i) {
        if (probePorts[i])
            held[i].send(probePorts[i], "\\hostname\\held\\final\\");
    }
    for (auto &client : clients)
        client.join();
    for (const int port : probePorts)
        EXPECT_NE(port, 0);
    EXPECT_EQ(third, "1;too many adds, try again later");
    for (const auto &reply : replies)
        EXPECT_EQ(reply, "0;added");
    // Five probes a minute to one destination host: the next one is refused, from any client, whatever the port.
    EXPECT_EQ(addFrom("127.0.6.1", answering.address(0)), "0;added");
    EXPECT_EQ(addFrom("127.0.7.1", answering.address(1)), "0;added");
    EXPECT_EQ(addFrom("127.0.8.1", answering.address(2)), "1;too many adds, try again later");
}

// --- Secrets --------------------------------------------------------------------------------------------

TEST_F(MasterHostileTest, PasswordStaysOutOfTheLogHoweverItsNameIsWritten)
{
    importServers(2);
    ASSERT_EQ(command({"set-password"}, nullptr, nullptr, "Xyzzy-Plugh-42\n"), 0);
    start();
    const std::string names[] = {"pwd", "%70wd", "p%77d", "pw%64", "%70%77%64",
                                 "PWD", "Pwd",   "%50Wd", "p%57D", "%70%57%64"};
    const std::string server = "&server=1.2.0.1:10481&s=3";
    int sent = 0;
    for (const auto &name : names) {
        // Wrong passwords that share most of the right one, and the right one, also percent-encoded.
        for (const std::string value : {"Xyzzy-Plugh-41", "Xyzzy-Plugh-42", "%58yzzy-Plugh-42"}) {
            get(httpRequest("/vekta4/vekta4delete.php?" + name + "=" + value + server, SignatureFor(3)));
            ++sent;
        }
    }
    // Through a proxy (absolute address), after another parameter, and with a fragment.
    for (const std::string &target : std::vector<std::string>{
             "http://127.0.0.1:" + std::to_string(m_port) + "/vekta4/vekta4delete.php?pwd=Xyzzy-Plugh-42" + server,
             "/vekta4/vekta4delete.php?s=3&p%77d=Xyzzy-Plugh-42&server=1.2.0.1:10481",
             "/vekta4/vekta4delete.php?pwd=Xyzzy-Plugh-42#frag" + server}) {
        get(httpRequest(target, SignatureFor(3)));
        ++sent;
    }
    m_service.process->kill(SIGTERM);
    EXPECT_EQ(m_service.process->wait(10s), 0);
    const std::string log = m_service.process->stderrText();
    EXPECT_EQ(log.find("Xyzzy"), std::string::npos) << log;
    EXPECT_EQ(log.find("%58yzzy"), std::string::npos) << log;
    // Every request has its line, its password blanked.
    std::istringstream lines(log);
    std::string line;
    int logged = 0;
    while (std::getline(lines, line)) {
        if (line.find("vekta4delete.php") == std::string::npos)
            continue;
        ++logged;
        EXPECT_NE(line.find("=***"), std::string::npos) << line;
        EXPECT_EQ(line.find("User-Agent"), std::string::npos) << line;
    }
    EXPECT_EQ(logged, sent);
}

TEST_F(MasterHostileTest, PasswordChecksAreCappedForAllClientsWhileListsFlow)
{
    importServers(100);
    ASSERT_EQ(command({"set-password"}, nullptr, nullptr, "right\n"), 0);
    // One check saved up and the next one a thousand seconds away: what the cap lets through does not depend on
    // how fast the guesses arrive or the checks run.
    start({"--password-checks", "0.001", "--no-access-log"});
    // 40 guesses at once, each from its own /24: no prefix reaches its own limit, the global cap still holds.
    constexpr int kGuesses = 40;
    std::vector<UniqueFd> guesses;
    for (int i = 0; i < kGuesses; ++i) {
        guesses.push_back(connectFrom(m_port, "127.1." + std::to_string(i) + ".1"));
        ASSERT_GE(guesses.back().get(), 0);
    }
    for (int i = 0; i < kGuesses; ++i) {
        const std::string request = httpRequest(
            "/vekta4/vekta4delete.php?pwd=guess" + std::to_string(i) + "&server=1.2.0.1:10481&s=11", SignatureFor(11));
        ::send(guesses[i].get(), request.data(), request.size(), MSG_NOSIGNAL);
    }
    // Lists are answered while the guesses are being checked.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(get(signedList()).status, 200);
    int checked = 0;
    int capped = 0;
    for (const auto &fd : guesses) {
        const Reply reply = test::readHttpReply(fd.get(), 60s);
        checked += reply.body == "1;wrong password" ? 1 : 0;
        capped += reply.status == 429 && reply.body == "1;too many attempts, try again later" ? 1 : 0;
    }
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(capped, kGuesses - 1);
}

TEST_F(MasterHostileTest, RefusalLimitHoldsForAWholePrefix)
{
    importServers(2);
    ASSERT_EQ(command({"set-password"}, nullptr, nullptr, "right\n"), 0);
    // The service-wide pace of password checks is another limit: here it never bites, however fast the checks run.
    start({"--password-checks", "1000", "--no-access-log"});
    const auto remove = [this](const std::string &password, const std::string &source) {
        return get(
            httpRequest("/vekta4/vekta4delete.php?pwd=" + password + "&server=1.2.0.1:10481&s=21", SignatureFor(21)),
            source);
    };
    // Five refusals, each from another address of one /24...
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(remove("guess", "127.0.13." + std::to_string(i)).body, "1;wrong password");
    // ...block the whole /24, even with the right password and a fresh address...
    const Reply blocked = remove("right", "127.0.13.77");
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(blocked.body, "1;too many refused attempts, try again later");
    // ...and nobody else.
    EXPECT_EQ(remove("right", "127.0.14.1").body, "");
}

// --- The database ----------------------------------------------------------------------------------------

// Overwrites the second leaf page of the table whose root is page 2 (the server table, made first), so a
// full scan reads the first leaf and then fails.
bool corruptSecondLeaf(const std::string &path)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char header[100];
    if (!file.read(reinterpret_cast<char *>(header), sizeof header))
        return false;
    std::size_t pageSize = static_cast<std::size_t>(header[16] << 8 | header[17]);
    if (pageSize == 1)
        pageSize = 65536;
    std::vector<unsigned char> root(pageSize);
    file.seekg(static_cast<std::streamoff>(pageSize));
    if (!file.read(reinterpret_cast<char *>(root.data()), static_cast<std::streamsize>(pageSize)))
        return false;
    if (root[0] != 0x05) // an interior table page: the table spans more than one leaf
        return false;
    const int cells = root[3] << 8 | root[4];
    if (cells < 2)
        return false;
    // Cell pointers follow the 12-byte interior header; each cell starts with its child's page number.
    const int cell = root[12 + 2] << 8 | root[12 + 3];
    const std::uint32_t child =
        static_cast<std::uint32_t>(root[cell] << 24 | root[cell + 1] << 16 | root[cell + 2] << 8 | root[cell + 3]);
    const std::vector<char> garbage(pageSize, '\x5a');
    file.seekp(static_cast<std::streamoff>((child - 1) * pageSize));
    file.write(garbage.data(), static_cast<std::streamsize>(pageSize));
    return static_cast<bool>(file.flush());
}

TEST_F(MasterHostileTest, CorruptedDatabaseIsAnErrorNeverAShorterList)
{
    importServers(3000);
    ASSERT_TRUE(corruptSecondLeaf(m_db));
    std::string out;
    std::string err;
    EXPECT_NE(command({"list"}, &out, &err), 0);
    EXPECT_NE(err.find("malformed"), std::string::npos) << err;

    start();
    const Reply list = get(signedList());
    EXPECT_EQ(list.status, 503);
    EXPECT_EQ(list.body, "db error"); // under 10 characters: the browser keeps its offline copy
    const Reply health = get(httpRequest("/healthz"));
    EXPECT_EQ(health.status, 503);
    EXPECT_NE(health.body.find("malformed"), std::string::npos) << health.body;
}

TEST_F(MasterHostileTest, LockedDatabaseIsAnErrorNeverARefusal)
{
    importServers(2);
    ASSERT_EQ(command({"set-password"}, nullptr, nullptr, "right\n"), 0);
    start({"--no-check"});
    // The write lock of the database's shared-memory index: every writer waits, then gives up.
    const UniqueFd shm(::open((m_db + "-shm").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_GE(shm.get(), 0);
    struct flock lock {
    };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 120;
    lock.l_len = 1;
    ASSERT_EQ(::fcntl(shm.get(), F_SETLK, &lock), 0);

    const Reply removed =
        get(httpRequest("/vekta4/vekta4delete.php?pwd=right&server=1.2.0.1:10481&s=8", SignatureFor(8)));
    EXPECT_EQ(removed.status, 503);
    EXPECT_EQ(removed.body, "1;database error, try again later");
    const Reply added = get(httpRequest("/vekta4/vekta4add.php?server=9.9.9.9:10481", "PLX"));
    EXPECT_EQ(added.status, 503);
    EXPECT_EQ(get(httpRequest("/healthz")).status, 503);
    std::string err;
    EXPECT_EQ(command({"remove", "1.2.0.1:10481"}, nullptr, &err), 1);
    EXPECT_NE(err.find("locked"), std::string::npos) << err;

    lock.l_type = F_UNLCK;
    ASSERT_EQ(::fcntl(shm.get(), F_SETLK, &lock), 0);
    EXPECT_EQ(get(httpRequest("/vekta4/vekta4delete.php?pwd=right&server=1.2.0.1:10481&s=8", SignatureFor(8))).body,
              "");
    EXPECT_EQ(get(httpRequest("/healthz")).status, 200);
}

// --- Stopping --------------------------------------------------------------------------------------------

TEST_F(MasterHostileTest, SigtermEndsTheServiceUnderLoadWithoutWaitingForItsClients)
{
    raiseDescriptorLimit();
    importServers(1000);
    ASSERT_EQ(command({"set-password"}, nullptr, nullptr, "right\n"), 0);
    const test::UdpPeer silent;
    const std::string target = silent.address();
    start({"--allow-loopback", "--status-timeout", "60000", "--request-timeout", "120", "--idle-timeout", "120",
           "--no-access-log"});

    // Idle and half-sent requests, adds waiting for a probe that will not end for a minute, password checks
    // and list requests without pause.
    std::vector<UniqueFd> idle = openConnections(m_port, 1000, 9, "");
    std::vector<UniqueFd> partial = openConnections(m_port, 500, 10, "GET /vekta4list.php?s=0 HTTP/1.0\r\n");
    std::vector<UniqueFd> waiting;
    for (int i = 0; i < 4; ++i) {
        UniqueFd fd = connectFrom(m_port, "127.0." + std::to_string(20 + i) + ".1");
        const std::string request = httpRequest("/vekta4/vekta4add.php?server=" + target, "PLX");
        ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
        waiting.push_back(std::move(fd));
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (int t = 0; t < 4; ++t) {
        load.emplace_back([&, t] {
            while (!stop) {
                if (t == 0)
                    get(httpRequest("/vekta4/vekta4delete.php?pwd=guess&server=1.2.0.1:10481&s=2", SignatureFor(2)),
                        "127.0.12." + std::to_string(t + 1));
                else
                    get(signedList());
            }
        });
    }
    // The half-sent requests keep trickling, a byte a second, until the service is gone.
    load.emplace_back([&] {
        while (!stop) {
            for (const auto &fd : partial)
                ::send(fd.get(), "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int i = 0; i < 10 && !stop; ++i)
                std::this_thread::sleep_for(100ms);
        }
    });
    // Stopped once all of it is under way: the four adds wait for their probes.
    EXPECT_TRUE(test::waitUntil(
        [&] { return get(httpRequest("/healthz")).body.find("probes: 4\r\n") != std::string::npos; }, 30s));
    EXPECT_TRUE(m_service.process->running());
    const auto signalled = Clock::now();
    m_service.process->kill(SIGTERM);
    const int status = m_service.process->wait(10s);
    const auto took = Clock::now() - signalled;
    stop = true;
    for (auto &thread : load)
        thread.join();
    EXPECT_EQ(status, 0);
    // It waits for none of them: not the probes (60 s), not the connections' time-outs (120 s). How much sooner it is
    // done depends on the machine: about a second here, several on a loaded one under a sanitizer.
    EXPECT_LT(took, 30s);
    // The adds that waited got an answer rather than a silent close.
    for (const auto &fd : waiting) {
        const Reply reply = test::readHttpReply(fd.get(), 2s);
        EXPECT_TRUE(reply.closed);
        EXPECT_EQ(reply.status, 503);
    }
}

} // namespace
