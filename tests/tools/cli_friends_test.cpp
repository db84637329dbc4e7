// pelorix-cli buddies, info and watch end to end: game servers in miniature on 127.0.0.1, listed by cache.dat (the
// master service is unreachable), and desktop notifications on a private bus.
#include "platform/AtomicFile.h"
#include "support/SessionBus.h"
#include "support/TestProcess.h"
#include "support/UdpPeer.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <mutex>
#include <set>

namespace pelorix
{
namespace
{

using namespace std::chrono_literals;
using test::TempDir;

// A status reply: the server's pairs, its players, "final" and "eof".
std::string replyOf(const std::string &hostname, int maxPlayers, const std::vector<std::string> &players)
{
    std::string text = "\\hostname\\" + hostname + "\\numplayers\\" + std::to_string(players.size()) +
                       "\\maxplayers\\" + std::to_string(maxPlayers) +
                       "\\gametype\\CTF\\gamevariant\\VEKTA 4\\mapname\\m1\\hostport\\10480\\password\\0"
                       "\\gamever\\1.0";
    for (size_t k = 0; k < players.size(); ++k)
        text += "\\player_" + std::to_string(k) + "\\" + players[k] + "\\score_" + std::to_string(k) + "\\1";
    return text + "\\final\\\\eof\\";
}

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

QJsonObject jsonOf(const std::string &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return doc.object();
}

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Two servers. "Alpha" (server 0) has Bob in colour and Ann, and Carol at its first and third answer only; "Full"
// (server 1), a favourite of two slots, is full at its first and third answer and has a slot free at its second.
// Every answer after the third is the third.
class CliFriendsTest : public ::testing::Test
{
  protected:
    CliFriendsTest()
        : servers(3, [this](size_t server, const std::string &) { return answer(server); })
    {
    }

    void SetUp() override
    {
        std::string cache;
        for (const std::string &address : servers.addresses())
            cache += address + "\r\n";
        ASSERT_TRUE(writeFileAtomically(home.file("cache.dat"), cache + "END\r\n"));
        // Edited by hand: blanks around the address and a line that is none, which the favourites pass over.
        ASSERT_TRUE(
            writeFileAtomically(home.file("favourites.txt"), "my servers\r\n  " + servers.address(1) + " \r\n"));
    }

    std::vector<test::UdpServers::Send> answer(size_t server)
    {
        std::lock_guard lock(mutex);
        const int n = std::min(++answers[server], 3);
        if (server == 0) {
            std::vector<std::string> players{"[C=FF0000]B[b]ob", "ann"};
            if (n != 2)
                players.push_back("<i>Carol</i>");
            return {{0, replyOf("[C=00FF00]Alpha", 16, players)}};
        }
        if (server == 1)
            return {{0, replyOf("Full", 2,
                                n == 2 ? std::vector<std::string>{"BOB"} : std::vector<std::string>{"BOB", "Dan"})}};
        return {}; // server 2 never answers
    }

    struct Run {
        int status = -1;
        std::string out, err;
    };
    Run cli(std::vector<std::string> args, std::map<std::string, std::string> env = {})
    {
        Run run;
        env.emplace("PELORIX_HOME", home.path());
        run.status = test::runProcess(PELORIX_CLI_BIN, args, &run.out, &run.err, env, 60s);
        return run;
    }
    std::string buddiesFile() const
    {
        std::string text;
        readWholeFile(home.file("buddies.txt"), text, 1 << 20);
        return text;
    }

    TempDir home;
    std::mutex mutex;
    int answers[3] = {0, 0, 0};
    test::UdpServers servers;
};

TEST_F(CliFriendsTest, BuddiesAreListedAddedAndRemovedWithoutLetterCase)
{
    EXPECT_EQ(cli({"buddies"}).out, "");
    EXPECT_EQ(cli({"buddies", "add", "Bob", "  Carol ", "bob", "Caf\xC3\xA9"}).status, 0);
    EXPECT_EQ(buddiesFile(), "Bob\r\nCarol\r\nCaf\xE9\r\n");
    EXPECT_EQ(cli({"buddies", "remove", "CAROL", "Nobody"}).status, 0);
    EXPECT_EQ(cli({"buddies"}).out, "Bob\nCaf\xC3\xA9\n");

    // A bad name changes nothing, the good names with it included.
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"buddies", "add", "Ann", "Bo\x1b[2Jb"}, "not a player name"},
        {{"buddies", "add", "Ann", std::string(129, 'x')}, "not a player name"},
        {{"buddies", "add"}, "no name given"},
        {{"buddies", "drop", "Bob"}, "unknown argument 'drop'"},
    };
    for (const Case &c : cases) {
        const Run run = cli(c.args);
        EXPECT_EQ(run.status, 64) << c.args.back();
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "control characters reach the terminal";
    }
    EXPECT_EQ(buddiesFile(), "Bob\r\nCaf\xE9\r\n");
}

TEST_F(CliFriendsTest, RefreshJsonNamesTheBuddiesFoundAndEachRowsCountry)
{
    ASSERT_EQ(cli({"buddies", "add", "bob", "<I>carol</i>", "dan"}).status, 0);
    const Run run = cli({"refresh", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const QJsonObject json = jsonOf(run.out);
    const QJsonArray rows = json.value(q("rows")).toArray();
    ASSERT_EQ(rows.size(), 2);
    for (const auto &row : rows) {
        // Loopback addresses lie in no country.
        ASSERT_TRUE(row.toObject().contains(q("country")));
        EXPECT_TRUE(row.toObject().value(q("country")).isNull());
    }
    // As the servers sent the names, colour codes removed; the full server counts too.
    QJsonArray expected;
    const auto sighting = [](const char *name, const std::string &address, const char *server) {
        return QJsonObject{
            {q("name"), q(name)}, {q("address"), QString::fromStdString(address)}, {q("server"), q(server)}};
    };
    // Server after server as the table lists them (the order the answers came in), each in its players' order.
    for (const auto &row : rows) {
        if (row.toObject().value(q("address")).toString().toStdString() == servers.address(0)) {
            expected.append(sighting("Bob", servers.address(0), "Alpha"));
            expected.append(sighting("<i>Carol</i>", servers.address(0), "Alpha"));
        } else {
            expected.append(sighting("BOB", servers.address(1), "Full"));
            expected.append(sighting("Dan", servers.address(1), "Full"));
        }
    }
    EXPECT_EQ(json.value(q("buddies")).toArray(), expected) << run.out;
}

TEST_F(CliFriendsTest, InfoGivesEveryKeyInTheServersOrder)
{
    const Run json = cli({"info", servers.address(0), "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const QJsonObject info = jsonOf(json.out);
    EXPECT_TRUE(info.value(q("answered")).toBool());
    EXPECT_TRUE(info.value(q("country")).isNull());
    const QJsonArray keys = info.value(q("keys")).toArray();
    ASSERT_GE(keys.size(), 3);
    EXPECT_EQ(keys[0].toArray(), (QJsonArray{q("hostname"), q("Alpha")}));
    EXPECT_EQ(keys[1].toArray(), (QJsonArray{q("numplayers"), q("3")}));
    EXPECT_EQ(keys.last().toArray(), (QJsonArray{q("score_2"), q("1")}));
    EXPECT_EQ(keys[keys.size() - 6].toArray(), (QJsonArray{q("player_0"), q("Bob")}));

    const Run plain = cli({"info", servers.address(1)});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(linesOf(plain.out).front(), "hostname\tFull");
    EXPECT_NE(plain.out.find("\nplayer_0\tBOB\n"), std::string::npos) << plain.out;

    const Run silent = cli({"info", servers.address(2), "--json"});
    EXPECT_EQ(silent.status, 1);
    EXPECT_EQ(jsonOf(silent.out),
              (QJsonObject{{q("answered"), false}, {q("keys"), QJsonArray{}}, {q("country"), QJsonValue()}}));
    EXPECT_EQ(cli({"info"}).status, 64);

    // A join link names the join port; the server is asked on the port after it.
    const std::string &address = servers.address(1);
    const std::string host = address.substr(0, address.rfind(':'));
    const int port = std::stoi(address.substr(address.rfind(':') + 1));
    const Run link = cli({"info", "vekta4://" + host + ":" + std::to_string(port - 1) + "/"});
    ASSERT_EQ(link.status, 0) << link.err;
    EXPECT_EQ(linesOf(link.out).front(), "hostname\tFull");
    const Run bad = cli({"info", "vekta4://" + host + ":0"});
    EXPECT_EQ(bad.status, 64);
    EXPECT_TRUE(bad.out.empty());
}

TEST_F(CliFriendsTest, WatchTellsOfBuddiesAndFreedSlotsOfFavourites)
{
    ASSERT_EQ(cli({"buddies", "add", "bob", "<I>carol</i>", "carol"}).status, 0);
    const Run run = cli({"watch", "--count", "3", "--interval-ms", "50", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<QJsonObject> events;
    for (const std::string &line : linesOf(run.out)) {
        QJsonObject event = jsonOf(line);
        EXPECT_FALSE(event.take(q("time")).toString().isEmpty());
        events.push_back(event);
    }
    const QString alpha = QString::fromStdString(servers.address(0));
    const QString full = QString::fromStdString(servers.address(1));
    const auto buddy = [](const char *name, const char *server, const QString &address) {
        return QJsonObject{
            {q("event"), q("buddy")}, {q("name"), q(name)}, {q("server"), q(server)}, {q("address"), address}};
    };
    std::vector<QJsonObject> expected = {
        // The first refresh: every buddy found.
        buddy("Bob", "Alpha", alpha),
        buddy("<i>Carol</i>", "Alpha", alpha),
        buddy("BOB", "Full", full),
        // The second: Carol left; the favourite went from full to free.
        QJsonObject{{q("event"), q("slot")}, {q("server"), q("Full")}, {q("address"), full}, {q("players"), q("1/2")}},
        // The third: Carol is back; the favourite full again is no event.
        buddy("<i>Carol</i>", "Alpha", alpha),
    };
    // The first refresh's events come in the order the servers answered.
    ASSERT_EQ(events.size(), expected.size()) << run.out;
    const auto byText = [](const QJsonObject &a, const QJsonObject &b) {
        return QJsonDocument(a).toJson() < QJsonDocument(b).toJson();
    };
    std::sort(events.begin(), events.begin() + 3, byText);
    std::sort(expected.begin(), expected.begin() + 3, byText);
    EXPECT_EQ(events, expected) << run.out;
}

TEST_F(CliFriendsTest, WatchPrintsPlainLinesAndChecksItsArguments)
{
    ASSERT_EQ(cli({"buddies", "add", "bob"}).status, 0);
    const Run run = cli({"watch", "--count", "1", "--interval-ms", "50"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // Time, what, name, server, address; the servers in the order they answered.
    std::set<std::string> events;
    for (const std::string &line : lines) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        EXPECT_EQ(line.substr(0, 2), "20") << line;
        events.insert(line.substr(tab));
    }
    EXPECT_EQ(events, (std::set<std::string>{"\tbuddy\tBob\tAlpha\t" + servers.address(0),
                                             "\tbuddy\tBOB\tFull\t" + servers.address(1)}));

    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"watch", "--every", "4"}, {"watch", "--every", "x"}, {"watch", "--count", "0"}, {"watch", "--what"}})
        EXPECT_EQ(cli(args).status, 64) << args[1];
}

TEST_F(CliFriendsTest, WatchEndsWithZeroOnCtrlC)
{
    ASSERT_EQ(cli({"buddies", "add", "bob"}).status, 0);
    test::ChildProcess watch(PELORIX_CLI_BIN, {"watch", "--every", "600"}, {{"PELORIX_HOME", home.path()}});
    // The first refresh is done once its events are out; the watch then waits ten minutes.
    ASSERT_TRUE(test::waitUntil([&] { return linesOf(watch.stdoutText()).size() == 2; }, 30s));
    watch.kill(SIGINT);
    EXPECT_EQ(watch.wait(), 0);
}

TEST_F(CliFriendsTest, WatchNotifiesOnTheDesktop)
{
    test::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << bus.errorText();
    ASSERT_EQ(cli({"buddies", "add", "bob"}).status, 0);
    const std::map<std::string, std::string> env{{"PELORIX_HOME", home.path()},
                                                 {"DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString()}};
    {
        // Without a notification service the events are printed all the same.
        const Run run = cli({"watch", "--count", "1", "--notify"}, env);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(linesOf(run.out).size(), 2u);
        EXPECT_EQ(run.err, "");
    }
    test::FakeNotificationService service(bus.address());
    ASSERT_TRUE(service.registered());
    // The service answers on this thread: the watch runs beside it.
    test::ChildProcess watch(PELORIX_CLI_BIN, {"watch", "--count", "1", "--notify"}, env);
    ASSERT_TRUE(test::waitUntil([&] { return !watch.running(); }, 60s));
    EXPECT_EQ(watch.wait(), 0);
    ASSERT_EQ(service.calls().size(), 2u);
    std::set<QString> texts;
    for (const test::NotifyCall &call : service.calls())
        texts.insert(call.summary + u'|' + call.body);
    EXPECT_EQ(texts,
              (std::set<QString>{q("Bob is online|on Alpha (") + QString::fromStdString(servers.address(0)) + u')',
                                 q("BOB is online|on Full (") + QString::fromStdString(servers.address(1)) + u')'}));
}

} // namespace
} // namespace pelorix
