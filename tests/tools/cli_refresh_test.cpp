// pelorix-cli refresh end to end: pelorix-gamesim servers, listed by pelorix-master, refreshed by the cli.
#include "core/Text.h"
#include "platform/AtomicFile.h"
#include "support/MasterProcess.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <chrono>
#include <set>

namespace pelorix
{
namespace
{

using namespace std::chrono_literals;
using test::TempDir;

// Forty servers in the shared world; the row counts, the three labels and the cache length checked
// below all follow from this one number, so changing it changes every one of those expectations.
constexpr int kServers = 40;

// One simulated world for all tests: kServers servers answering after 20 ms, listed by a master service.
class CliRefreshTest : public ::testing::Test
{
  protected:
    // Google Test calls this once, before the first test of the suite, so every test shares one
    // simulator and one master service and none may change that world; each test still gets a new
    // fixture object and so its own home folder.
    static void SetUpTestSuite() { s_world = new World; }
    static void TearDownTestSuite()
    {
        // Deleting the world destroys its members in reverse order of declaration: the master
        // first, then the simulator, the address set and the list text, and last the temporary
        // folder that holds the database.
        delete s_world;
        s_world = nullptr;
    }

    // Members are built in declaration order before the constructor body runs, so dir already
    // exists when the body asks it for master.db; gamesim and master start default-made and are
    // then assigned.
    struct World {
        World()
        {
            // The generated world is the only source of the expected addresses, and its twenty
            // millisecond delay is what the ping bounds in the first test are set around.
            gamesim =
                test::startSimulator(PELORIX_GAMESIM_BIN, {"--generate", std::to_string(kServers), "--delay", "20"});
            listText = gamesim.masterListText();
            // A set, so duplicate addresses would shrink it; the size check at the start of the
            // first test relies on this to show the forty addresses are distinct.
            addresses.insert(gamesim.addresses.begin(), gamesim.addresses.end());
            const std::string db = dir.file("master.db");
            // The service lists what its database holds, so the simulator's list is imported into
            // a fresh file in dir before the service is started on that same file.
            test::runProcess(PELORIX_MASTER_BIN, {"import", gamesim.masterListFile(), "--db", db});
            master = test::startMaster(PELORIX_MASTER_BIN, db, {"--allow-loopback", "--no-check"});
        }
        TempDir dir;
        std::string listText;
        std::set<std::string> addresses;
        test::RunningSimulator gamesim;
        test::RunningMaster master;
    };

    // Result of one cli run; json stays an empty object unless the run asked for --json.
    struct Run {
        int status = -1;
        std::string out;
        std::string err;
        QJsonObject json;
    };

    // Runs pelorix-cli refresh with the program folder home and the master service at host.
    Run refresh(const std::vector<std::string> &args, const std::string &home, const std::string &host)
    {
        Run run;
        // The subcommand goes first, then the caller's arguments in their given order.
        std::vector<std::string> all{"refresh"};
        all.insert(all.end(), args.begin(), args.end());
        // The folder and the service reach the child only through its environment, so each run
        // sees just what the test passes; a run may take up to sixty seconds.
        run.status = test::runProcess(PELORIX_CLI_BIN, all, &run.out, &run.err,
                                      {{"PELORIX_HOME", home}, {"PELORIX_MASTER_HOST", host}}, 60s);
        // Output is parsed only for --json runs; a parse failure is a non-fatal expectation, so
        // the test goes on with an empty object whose lookups all come back undefined.
        if (std::find(args.begin(), args.end(), "--json") != args.end()) {
            QJsonParseError error{};
            const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out;
            run.json = doc.object();
        }
        return run;
    }
    std::string masterHost() const { return s_world->master.hostPort(); }
    // QJsonValue::toString gives an empty string for any value that is not a string, so a null or
    // missing cell reads as "" here.
    static std::string text(const QJsonValue &value) { return value.toString().toStdString(); }

    static World *s_world;
    // A new fixture object is made for every test, so each test has its own program folder, and a
    // cache.dat written by one test is never seen by another.
    TempDir home;
};

CliRefreshTest::World *CliRefreshTest::s_world = nullptr;

TEST_F(CliRefreshTest, JsonHasEveryServerAndTheLabels)
{
    // Guards the set comparisons below: without forty distinct addresses from the simulator the
    // world is not the one the counts assume.
    ASSERT_EQ(s_world->addresses.size(), static_cast<size_t>(kServers));
    const Run run = refresh({"--json"}, home.path(), masterHost());
    ASSERT_EQ(run.status, 0) << run.err;
    const QJsonArray rows = run.json.value(QStringLiteral("rows")).toArray();
    ASSERT_EQ(rows.size(), kServers);
    std::set<std::string> seen;
    int players = 0;
    for (const auto &value : rows) {
        const QJsonObject row = value.toObject();
        EXPECT_EQ(row.size(), 12);                                     // the ten cells, favourite and country
        EXPECT_FALSE(row.value(QStringLiteral("favourite")).toBool()); // there are no favourites
        // Loopback addresses lie in no country.
        EXPECT_TRUE(row.value(QStringLiteral("country")).isNull());
        // Collected as a set and compared whole after the loop; with exactly forty rows, equality
        // also shows that no address appears twice.
        seen.insert(text(row.value(QStringLiteral("address"))));
        const std::string lock = text(row.value(QStringLiteral("lock")));
        EXPECT_TRUE(lock == " " || lock == "\xC2\xAE") << lock; // the lock mark, converted to UTF-8
        EXPECT_FALSE(text(row.value(QStringLiteral("name"))).empty());
        int ping = -1;
        // The ping comes as a string cell; parsing must succeed, and the bounds are loose around
        // the twenty millisecond answer delay.
        ASSERT_TRUE(parseInt32(text(row.value(QStringLiteral("ping"))), ping));
        EXPECT_GE(ping, 15);
        EXPECT_LT(ping, 800);
        const std::string count = text(row.value(QStringLiteral("players")));
        int n = 0;
        // Only the count before the slash is summed, e.g. "3/16" adds 3; the sum is what the
        // players label must show.
        ASSERT_TRUE(parseInt32(count.substr(0, count.find('/')), n)) << count;
        players += n;
        EXPECT_FALSE(row.value(QStringLiteral("join")).toBool());
    }
    EXPECT_EQ(seen, s_world->addresses);
    // The labels carry the counts as text, e.g. "Total server count: 40" with a space and "Servers
    // online:\t40" with a tab.
    EXPECT_EQ(text(run.json.value(QStringLiteral("total_label"))), "Total server count: " + std::to_string(kServers));
    EXPECT_EQ(text(run.json.value(QStringLiteral("servers_label"))), "Servers online:\t" + std::to_string(kServers));
    EXPECT_EQ(text(run.json.value(QStringLiteral("players_label"))), "Players online:\t" + std::to_string(players));
    // The service answered, so the list is the live one, not the cache, and without --find no
    // player lookup is reported.
    EXPECT_FALSE(run.json.value(QStringLiteral("offline_cache")).toBool());
    EXPECT_EQ(text(run.json.value(QStringLiteral("master"))), masterHost());
    EXPECT_TRUE(run.json.value(QStringLiteral("player_found_at")).isNull());
    EXPECT_TRUE(run.json.value(QStringLiteral("messages")).toArray().isEmpty());

    // The list was kept as cache.dat in the program folder, as the service sent it: the addresses, then a line
    // that is not one, each followed by CR LF.
    std::string cache;
    ASSERT_TRUE(readWholeFile(home.file("cache.dat"), cache));
    auto lines = splitLines(cache);
    // One line per server plus the closing line: 41 lines for 40 servers.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kServers + 1));
    EXPECT_EQ(s_world->addresses.count(lines.back()), 0u);
    lines.pop_back();
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), s_world->addresses);
    // Checks the CR LF of the last line on the raw text, since the lines above are compared after
    // splitting.
    EXPECT_EQ(cache.substr(cache.size() - 2), "\r\n");
}

TEST_F(CliRefreshTest, PlainOutputHasTenTabSeparatedCellsPerRow)
{
    // Without --json the output is plain text, one line per server and no header line.
    const Run run = refresh({}, home.path(), masterHost());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = splitLines(run.out);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kServers));
    for (const auto &line : lines) {
        // Nine tabs make ten cells; a tab left inside a cell would add a cell and fail this.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 9) << line;
        // The last cell reads 0 on every row of this world.
        EXPECT_EQ(line.substr(line.rfind('\t') + 1), "0");
    }
}

TEST_F(CliRefreshTest, OfflineCacheAndUnansweredRows)
{
    // The service is unreachable; cache.dat lists the servers and one port where nothing answers.
    std::string cache;
    // Written in set order, not the simulator's order; the test only needs each address once.
    for (const auto &address : s_world->addresses)
        cache += address + "\r\n";
    // A free UDP port has nothing bound to it, so that entry never answers; END closes the list
    // like the service's own list.
    cache += "127.0.0.1:" + std::to_string(test::freeUdpPort()) + "\r\nEND\r\n";
    ASSERT_TRUE(writeFileAtomically(home.file("cache.dat"), cache));
    // A closed TCP port leaves the service unreachable, which sends the cli to cache.dat.
    const std::string unreachable = "127.0.0.1:" + std::to_string(test::closedTcpPort());

    // Without --keep-unanswered the silent entry counts in the total, 41, but gets no row, leaving
    // 40.
    const Run hidden = refresh({"--json"}, home.path(), unreachable);
    ASSERT_EQ(hidden.status, 0) << hidden.err;
    EXPECT_TRUE(hidden.json.value(QStringLiteral("offline_cache")).toBool());
    EXPECT_EQ(text(hidden.json.value(QStringLiteral("total_label"))),
              "Total server count: " + std::to_string(kServers + 1));
    EXPECT_EQ(hidden.json.value(QStringLiteral("rows")).toArray().size(), kServers);

    // With the option every listed entry gets a row: 40 answers plus one placeholder.
    const Run kept = refresh({"--json", "--keep-unanswered"}, home.path(), unreachable);
    ASSERT_EQ(kept.status, 0) << kept.err;
    const QJsonArray rows = kept.json.value(QStringLiteral("rows")).toArray();
    ASSERT_EQ(rows.size(), kServers + 1);
    // The unanswered server's placeholder row stays at the end, without an address.
    const QJsonObject last = rows.last().toObject();
    EXPECT_EQ(text(last.value(QStringLiteral("name"))), "?");
    EXPECT_EQ(text(last.value(QStringLiteral("ping"))), "?");
    // text() turns a null or non-string value into "" too, so this holds whether the address is
    // empty text or absent.
    EXPECT_EQ(text(last.value(QStringLiteral("address"))), "");
    // cache.dat was rewritten from itself, unchanged.
    std::string after;
    ASSERT_TRUE(readWholeFile(home.file("cache.dat"), after));
    // Compared byte for byte with what was written, END line and CR LF included, after both runs
    // have ended.
    EXPECT_EQ(after, cache);
}

// Find player looks at the players' names only: every reply holds the key "hostname", which finds nothing; a name of
// a player finds a server where that player plays.
TEST_F(CliRefreshTest, FindLooksAtThePlayersNamesOnly)
{
    // Upper case on purpose: names are matched lower-cased, as the check at the end of this test
    // shows, so this would find the key if reply keys were searched.
    const Run byKey = refresh({"--json", "--find", "HOSTNAME"}, home.path(), masterHost());
    ASSERT_EQ(byKey.status, 0) << byKey.err;
    EXPECT_TRUE(byKey.json.value(QStringLiteral("player_found_at")).isNull());
    EXPECT_TRUE(byKey.json.value(QStringLiteral("messages")).toArray().isEmpty());

    // The players of a server, as "pelorix-cli players" lists them.
    const auto playersAt = [](const std::string &address) {
        std::string out;
        test::runProcess(PELORIX_CLI_BIN, {"players", address, "--json"}, &out, nullptr, {}, 60s);
        std::vector<std::string> names;
        for (const QJsonValue &player : QJsonDocument::fromJson(QByteArray::fromStdString(out))
                                            .object()
                                            .value(QStringLiteral("players"))
                                            .toArray())
            names.push_back(text(player.toObject().value(QStringLiteral("name"))));
        return names;
    };
    const QJsonArray rows = byKey.json.value(QStringLiteral("rows")).toArray();
    std::string nick;
    // Stops at the first server that has a player; rows whose players cell begins with "0/" are
    // skipped without asking them.
    for (int k = 0; k < rows.size() && nick.empty(); ++k) {
        const QJsonObject row = rows[k].toObject();
        if (text(row.value(QStringLiteral("players"))).rfind("0/", 0) != 0) {
            const std::vector<std::string> names = playersAt(text(row.value(QStringLiteral("address"))));
            if (!names.empty())
                nick = names.front();
        }
    }
    // The world is generated, so a world with no players at all is reported here instead of
    // letting the checks below run on an empty name.
    ASSERT_FALSE(nick.empty()) << "no server of the world has players";

    const Run run = refresh({"--json", "--find", nick}, home.path(), masterHost());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string foundAt = text(run.json.value(QStringLiteral("player_found_at")));
    const QJsonArray messages = run.json.value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(text(messages[0]), "Player \"" + nick + "\" was found at server: " + foundAt);
    std::string foundAddress;
    // found_at is a server name; the address is taken from the row with that name, the last such
    // row if two share it.
    for (const QJsonValue &row : run.json.value(QStringLiteral("rows")).toArray()) {
        if (text(row.toObject().value(QStringLiteral("name"))) == foundAt)
            foundAddress = text(row.toObject().value(QStringLiteral("address")));
    }
    ASSERT_FALSE(foundAddress.empty()) << foundAt;
    const std::vector<std::string> there = playersAt(foundAddress);
    // The found server need not hold the picked player exactly: any player whose lower-cased name
    // contains the lower-cased nick passes.
    EXPECT_TRUE(std::any_of(
        there.begin(), there.end(),
        [&](const std::string &name) { return asciiLower(name).find(asciiLower(nick)) != std::string::npos; }))
        << nick << " at " << foundAt;
}

TEST_F(CliRefreshTest, NoListAtAllEndsWithStatusTwo)
{
    // A fresh home folder has no cache.dat, and the service cannot be reached, so there is no list
    // from either source.
    const std::string unreachable = "127.0.0.1:" + std::to_string(test::closedTcpPort());
    const Run run = refresh({"--json"}, home.path(), unreachable);
    EXPECT_EQ(run.status, 2);
    // The path part is home.path() followed directly by cache.dat, and the two parts of the
    // message are joined with CR LF.
    const std::string expected =
        "Cache file is missing, unable to use PELORIX offline.\r\nfile: " + home.path() + "cache.dat";
    const QJsonArray messages = run.json.value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(text(messages[0]), expected);
    // The same message also goes to standard error, besides the JSON.
    EXPECT_NE(run.err.find("Cache file is missing"), std::string::npos);
    EXPECT_TRUE(run.json.value(QStringLiteral("rows")).toArray().isEmpty());
    // With no list the total reads N/A, not 0.
    EXPECT_EQ(text(run.json.value(QStringLiteral("total_label"))), "Total server count: N/A");
}

// A small world whose every value is known: the table holds exactly what the servers said, colour codes
// stripped, in the order the answers came, without the silent and the closed server.
TEST_F(CliRefreshTest, ExactRowsOfAKnownWorld)
{
    // This world belongs to this test alone: its own folder, simulator and service, so the shared
    // world is left untouched.
    TempDir world;
    const std::string scenario = R"({"seed": 3, "servers": [
{"hostname": "[c=FF0000]Red [b]Fort", "gametype": "Kessrin", "gamevariant": "VEKTA 4X", "gamever": "1.0",
 "mapname": "Harrowgate", "password": "1", "maxplayers": 12, "delayMs": 10,
 "players": [{"name": "Ada", "score": 3, "ping": 40}, {"name": "Bo", "score": 1, "ping": 90}]},
{"hostname": "silent one", "behaviour": "silent"},
{"hostname": "Plain Hall", "gametype": "Talvori", "gamevariant": "VEKTA 4", "gamever": "1.1",
 "mapname": "Deepwell", "password": "0", "maxplayers": 8, "delayMs": 110, "players": []},
{"hostname": "closed one", "behaviour": "closed"},
{"hostname": "Full House", "gametype": "Pellish", "gamevariant": "VEKTA 4", "gamever": "1.1",
 "mapname": "Ironvale", "password": "0", "maxplayers": 2, "delayMs": 60,
 "players": [{"name": "Cy", "score": 0, "ping": 20}, {"name": "Di", "score": 5, "ping": 30}]}
]})";
    ASSERT_TRUE(writeFileAtomically(world.file("world.json"), scenario));
    const test::RunningSimulator gamesim = test::startSimulator(PELORIX_GAMESIM_BIN, {world.file("world.json")});
    // Indices 1 and 3 are the silent and the closed servers, so only indices 0, 2 and 4 can give
    // rows.
    const std::vector<std::string> &address = gamesim.addresses; // in scenario order
    ASSERT_EQ(address.size(), 5u) << gamesim.stderrText();

    const std::string db = world.file("master.db");
    ASSERT_EQ(test::runProcess(PELORIX_MASTER_BIN, {"import", gamesim.masterListFile(), "--db", db}), 0);
    const test::RunningMaster master = test::startMaster(PELORIX_MASTER_BIN, db, {"--allow-loopback", "--no-check"});
    // A started service converts to true; its standard error is shown when it does not.
    ASSERT_TRUE(master) << master.stderrText();

    const Run run = refresh({"--json"}, home.path(), master.hostPort());
    ASSERT_EQ(run.status, 0) << run.err;
    const QJsonArray rows = run.json.value(QStringLiteral("rows")).toArray();
    // Five servers listed, three answered.
    ASSERT_EQ(rows.size(), 3) << run.out;

    struct Row {
        std::string lock, name, players, gametype, map, address, variant, version;
        int delayMs;
    };
    // In answer order: the shortest delay first.
    const Row expected[] = {
        {"\xC2\xAE", "Red Fort", "2/12", "Kessrin", "Harrowgate", address[0], "VEKTA 4X", "1.0", 10},
        {" ", "Full House", "2/2", "Pellish", "Ironvale", address[4], "VEKTA 4", "1.1", 60},
        {" ", "Plain Hall", "0/8", "Talvori", "Deepwell", address[2], "VEKTA 4", "1.1", 110},
    };
    for (int i = 0; i < 3; ++i) {
        const QJsonObject row = rows[i].toObject();
        const Row &want = expected[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(text(row.value(QStringLiteral("lock"))), want.lock);
        EXPECT_EQ(text(row.value(QStringLiteral("name"))), want.name);
        EXPECT_EQ(text(row.value(QStringLiteral("players"))), want.players);
        EXPECT_EQ(text(row.value(QStringLiteral("gametype"))), want.gametype);
        EXPECT_EQ(text(row.value(QStringLiteral("map"))), want.map);
        EXPECT_EQ(text(row.value(QStringLiteral("address"))), want.address);
        EXPECT_EQ(text(row.value(QStringLiteral("variant"))), want.variant);
        EXPECT_EQ(text(row.value(QStringLiteral("version"))), want.version);
        EXPECT_FALSE(row.value(QStringLiteral("join")).toBool());
        int ping = -1;
        ASSERT_TRUE(parseInt32(text(row.value(QStringLiteral("ping"))), ping));
        // The measured ping must be at least the scripted delay and less than a hundred
        // milliseconds above it.
        EXPECT_GE(ping, want.delayMs);
        EXPECT_LT(ping, want.delayMs + 100);
    }
    // Players 2 + 0 + 2 = 4 and three servers online, while the total of 5 also counts the silent
    // and the closed server.
    EXPECT_EQ(text(run.json.value(QStringLiteral("players_label"))), "Players online:\t4");
    EXPECT_EQ(text(run.json.value(QStringLiteral("servers_label"))), "Servers online:\t3");
    EXPECT_EQ(text(run.json.value(QStringLiteral("total_label"))), "Total server count: 5");
    EXPECT_TRUE(run.json.value(QStringLiteral("messages")).toArray().isEmpty());
}

// A name in quotes may hold a tab and a line break; the plain form still gives one line of ten cells a row.
TEST_F(CliRefreshTest, PlainRowsStayOneLineOfTenCellsWhateverTheServerSends)
{
    TempDir world;
    // The hostname arrives with quotes, a tab, a line feed and a carriage return in it.
    ASSERT_TRUE(writeFileAtomically(world.file("world.json"),
                                    R"({"servers": [{"hostname": "\"Tab\there\nand\rthere\"", "maxplayers": 8}]})"));
    const test::RunningSimulator gamesim = test::startSimulator(PELORIX_GAMESIM_BIN, {world.file("world.json")});
    ASSERT_TRUE(gamesim) << gamesim.stderrText();
    // The simulator's own list becomes the cache, and the service passed below is unreachable, so
    // this run is offline.
    ASSERT_TRUE(writeFileAtomically(home.file("cache.dat"), gamesim.masterListText()));

    const Run run = refresh({}, home.path(), "127.0.0.1:" + std::to_string(test::closedTcpPort()));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = splitLines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), '\t'), 9) << lines[0];
    // Tab, LF and CR each became one space and the quotes were dropped:
    // "\"Tab\there\nand\rthere\"" gives "Tab here and there", a cell between two separators.
    EXPECT_NE(lines[0].find("\tTab here and there\t"), std::string::npos) << lines[0];
}

TEST_F(CliRefreshTest, UnknownArgumentIsAUsageError)
{
    const Run run = refresh({"--bogus"}, home.path(), masterHost());
    // 64 is the same usage status the wait and webget tests expect; the message on standard error
    // names the usage.
    EXPECT_EQ(run.status, 64);
    EXPECT_NE(run.err.find("usage"), std::string::npos);
}

} // namespace
} // namespace pelorix
