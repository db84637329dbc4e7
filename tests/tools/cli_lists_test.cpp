// pelorix-cli favourites, recent, join links and the choice of masters, end to end: pelorix-gamesim servers, loopback
// master-list services, the program folder of the test, and the fake game started through a Wine stand-in.
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "platform/AtomicFile.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecordingScript.h"
#include "support/StandInGame.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <map>

namespace pelorix
{
namespace
{

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::TempDir;

// Three open servers without players; refresh rows are checked by address only, so the names
// matter only where recent shows Alpha and Beta.
const char *const kScenario = R"({"servers": [
{"hostname": "Alpha", "gametype": "CTF", "gamevariant": "VEKTA 4", "gamever": "1.0", "mapname": "M", "password": "0",
 "maxplayers": 16, "players": []},
{"hostname": "Beta", "gametype": "CTF", "gamevariant": "VEKTA 4", "gamever": "1.0", "mapname": "M", "password": "0",
 "maxplayers": 16, "players": []},
{"hostname": "Gamma", "gametype": "CTF", "gamevariant": "VEKTA 4", "gamever": "1.0", "mapname": "M", "password": "0",
 "maxplayers": 16, "players": []}
]})";

class CliListsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        writeFileAtomically(dir.file("world.json"), kScenario);
        gamesim = test::startSimulator(PELORIX_GAMESIM_BIN, dir.file("world.json"), &servers);
        ASSERT_EQ(servers.size(), 3u);
        // PELORIX_HOME points here, and favourites.txt, cache.dat and recent_servers.txt are read
        // back from this folder below.
        std::filesystem::create_directories(home);
        test::installStandInGame(prefix, game, dir.file("config/PELORIX"), settings);
    }

    struct Run {
        int status = -1;
        std::string out, err;
        // Filled only for runs given --json; text that is not a JSON object leaves it empty.
        QJsonObject json;
    };

    // pelorix-cli with the test's program folder and settings, and no master named by the environment unless
    // `master` is given.
    Run cli(const std::vector<std::string> &args, const std::string &master = "")
    {
        Run run;
        // PELORIX_MASTER_HOST is passed even when empty, and WINEPREFIX is emptied so the join has
        // to find the prefix itself; each run is bounded at 60 seconds.
        run.status = test::runProcess(PELORIX_CLI_BIN, args, &run.out, &run.err,
                                      {{"PELORIX_HOME", home},
                                       {"XDG_CONFIG_HOME", dir.file("config")},
                                       {"PELORIX_MASTER_HOST", master},
                                       {"PELORIX_WINE", wine},
                                       {"WINEPREFIX", ""}},
                                      60s);
        if (std::find(args.begin(), args.end(), "--json") != args.end()) {
            QJsonParseError error{};
            // object() gives an empty object when the text is not a JSON object, so later lookups
            // see missing values, while the parse error is reported on the line below.
            run.json = QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error).object();
            EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out;
        }
        return run;
    }
    static std::string text(const QJsonValue &value) { return value.toString().toStdString(); }
    // address -> favourite, of every row of a refresh.
    static std::map<std::string, bool> rowsOf(const Run &run)
    {
        // A map keeps one entry per address; if an address came twice, the later row's flag would
        // win.
        std::map<std::string, bool> rows;
        for (const auto &row : run.json.value(QStringLiteral("rows")).toArray())
            rows[text(row.toObject().value(QStringLiteral("address")))] =
                row.toObject().value(QStringLiteral("favourite")).toBool();
        return rows;
    }
    // Builds a master's reply: each address followed by CRLF, then END, so {"a:1", "b:2"} gives
    // "a:1\r\nb:2\r\nEND".
    static std::string listOf(const std::vector<std::string> &addresses)
    {
        std::string list;
        for (const auto &address : addresses)
            list += address + "\r\n";
        return list + "END";
    }
    // A server's join address: its query port less one.
    std::string joinAddress(std::size_t server) const
    {
        const std::string &address = servers[server];
        const auto colon = address.find(':');
        return address.substr(0, colon + 1) + std::to_string(std::stoi(address.substr(colon + 1)) - 1);
    }

    // Declared before the members built from it, since members are initialised in declaration
    // order.
    TempDir dir;
    const std::string home = dir.file("home/");
    std::unique_ptr<test::ChildProcess> gamesim;
    std::vector<std::string> servers;
    // Without WinePrefix the script records only the folder and arguments, which is enough for the
    // searches on [address?Name=Ann] below.
    const test::RecordingScript wineScript{dir.path(), "fake-wine"};
    const std::string wine = wineScript.path();
    const std::string prefix = dir.file("prefix");
    const std::string system = prefix + "/drive_c/VEKTA 4/Content/System/";
    const std::string game = system + "vekta4.exe";
    SettingsStore settings{dir.file("config/PELORIX/PELORIX.reg")};
};

TEST_F(CliListsTest, FavouritesAreListedAddedAndRemoved)
{
    struct Step {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string error; // a text standard error holds
    };
    // The steps share one fixture and run in order, each one seeing the list the earlier ones left
    // behind. Adding an existing address is no error, one bad address rejects its whole batch with
    // 64, and removing matches the host without regard to case and ignores addresses that are not
    // listed.
    const Step steps[] = {
        {{"favourites"}, 0, "", ""},
        {{"favourites", "add", "1.2.3.4:10481", "game.example.org:7778"}, 0, "", ""},
        {{"favourites", "add", "1.2.3.4:10481"}, 0, "", ""}, // already there: no error
        {{"favourites"}, 0, "1.2.3.4:10481\ngame.example.org:7778\n", ""},
        // One malformed address changes nothing, also not the good ones beside it.
        {{"favourites", "add", "5.6.7.8:1", "5.6.7.8"},
         64,
         "",
         "'5.6.7.8' is no server address (host:port, the query port)"},
        {{"favourites", "add", "vekta4://5.6.7.8"}, 64, "", "is no server address"},
        {{"favourites", "remove", "bad host:1"}, 64, "", "is no server address"},
        {{"favourites", "add"}, 64, "", "the server ADDRESS (host:port, the query port) is missing"},
        {{"favourites", "list"}, 64, "", "unknown command 'list'"},
        {{"favourites"}, 0, "1.2.3.4:10481\ngame.example.org:7778\n", ""},
        {{"favourites", "remove", "GAME.example.org:7778", "9.9.9.9:1"}, 0, "", ""}, // one not there: no error
        {{"favourites"}, 0, "1.2.3.4:10481\n", ""},
    };
    for (const Step &s : steps) {
        std::string shown;
        for (const auto &arg : s.args)
            shown += " " + arg;
        // Every argument is joined with blanks, so a failing step is named by its command line.
        SCOPED_TRACE(shown);
        const Run run = cli(s.args);
        EXPECT_EQ(run.status, s.status) << run.err;
        EXPECT_EQ(run.out, s.out);
        // Steps that expect no error use an empty text, which find always matches.
        EXPECT_NE(run.err.find(s.error), std::string::npos) << run.err;
    }
    std::string file;
    ASSERT_TRUE(readWholeFile(home + "favourites.txt", file));
    // On disk each favourite ends with CRLF, although the listing prints plain newlines.
    EXPECT_EQ(file, "1.2.3.4:10481\r\n");
}

TEST_F(CliListsTest, RefreshAsksTheMastersInTurnAndEveryFavourite)
{
    // empty gets no default reply and so gives no list, while good answers with the first two
    // servers.
    LoopbackHttpServer empty;
    LoopbackHttpServer good;
    good.setDefaultReply(LoopbackHttpServer::lengthReply(listOf({servers[0], servers[1]})));
    const std::string unreachable = "127.0.0.1:" + std::to_string(test::closedTcpPort());
    // The blank-separated masters are asked in turn: a closed port, a server without a list, a
    // malformed entry that is skipped with a warning, and then good.
    settings.WriteString("master_hosts", unreachable + " " + empty.hostPort() + " not_a_host " + good.hostPort());
    ASSERT_EQ(cli({"favourites", "add", servers[0], servers[2]}).status, 0);

    // The third server is no master's: asked as a favourite all the same.
    Run run = cli({"refresh", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    // servers[2] is not in any master's list and still shows up, asked as a favourite; servers[1]
    // comes only from the master and is no favourite.
    EXPECT_EQ(rowsOf(run), (std::map<std::string, bool>{{servers[0], true}, {servers[1], false}, {servers[2], true}}));
    EXPECT_EQ(text(run.json.value(QStringLiteral("master"))), good.hostPort());
    EXPECT_NE(run.err.find("warning: Master servers skipped (each is host[:port], and at most 16 are asked): "
                           "\"not_a_host\"."),
              std::string::npos)
        << run.err;
    // One request each shows that empty was asked before good, and that good was asked only once.
    EXPECT_EQ(empty.requests().size(), 1u);
    EXPECT_EQ(good.requests().size(), 1u);
    std::string cache;
    ASSERT_TRUE(readWholeFile(home + "cache.dat", cache));
    // The cache holds the master's reply plus a trailing CRLF, and the favourite servers[2] is
    // absent.
    EXPECT_EQ(cache, listOf({servers[0], servers[1]}) + "\r\n"); // the master's list alone

    // The favourites alone: no master is asked.
    run = cli({"refresh", "--json", "--favourites"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(rowsOf(run), (std::map<std::string, bool>{{servers[0], true}, {servers[2], true}}));
    EXPECT_TRUE(run.json.value(QStringLiteral("master")).isNull());
    // The count is still 1, so --favourites asked no master.
    EXPECT_EQ(good.requests().size(), 1u);
    EXPECT_EQ(text(run.json.value(QStringLiteral("total_label"))), "Total server count: 2");

    // The environment names the master and wins over the setting.
    LoopbackHttpServer named;
    named.setDefaultReply(LoopbackHttpServer::lengthReply(listOf({servers[1]})));
    // The second argument sets PELORIX_MASTER_HOST for this run only.
    run = cli({"refresh", "--json"}, named.hostPort());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(text(run.json.value(QStringLiteral("master"))), named.hostPort());
    EXPECT_EQ(rowsOf(run), (std::map<std::string, bool>{{servers[0], true}, {servers[1], false}, {servers[2], true}}));
    // Unchanged counts show that the masters in the setting were not asked at all, and no skip
    // warning appears because the malformed entry was never read.
    EXPECT_EQ(empty.requests().size(), 1u);
    EXPECT_EQ(good.requests().size(), 1u);
    EXPECT_EQ(run.err.find("Master servers skipped"), std::string::npos) << run.err;

    // No master gives a list: cache.dat, with the favourites added.
    settings.WriteString("master_hosts", unreachable + " " + empty.hostPort());
    run = cli({"refresh", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.json.value(QStringLiteral("offline_cache")).toBool());
    EXPECT_TRUE(run.json.value(QStringLiteral("master")).isNull());
    EXPECT_EQ(rowsOf(run), (std::map<std::string, bool>{{servers[0], true}, {servers[1], false}, {servers[2], true}}));

    // The favourites alone, and none: an empty table and how to add one.
    ASSERT_EQ(cli({"favourites", "remove", servers[0], servers[2]}).status, 0);
    run = cli({"refresh", "--json", "--favourites"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(rowsOf(run).empty());
    EXPECT_NE(run.err.find("add one with pelorix-cli favourites add ADDRESS"), std::string::npos) << run.err;
}

TEST_F(CliListsTest, JoinTakesALinkAndEveryStartIsRecorded)
{
    // A bad link is refused before anything is asked or started.
    for (const std::string &link : {"vekta4://" + joinAddress(0) + "/x", "vekta4://user@" + joinAddress(0),
                                    "vekta4://" + joinAddress(0) + "?Password=x", "steam://" + joinAddress(0)}) {
        SCOPED_TRACE(link);
        const Run run = cli({"join", link});
        EXPECT_EQ(run.status, 64);
        // Path, user part, query and a foreign scheme are each refused with 64 before any server
        // is asked.
        EXPECT_NE(run.err.find("pelorix-cli join: The join link was refused: "), std::string::npos) << run.err;
    }
    // Checked after all four links, so no refused link reached the start.
    EXPECT_FALSE(wineScript.ran());

    // A dry run starts nothing and records nothing.
    Run run = cli({"join", "vekta4://" + joinAddress(1), "--dry-run"});
    ASSERT_EQ(run.status, 0) << run.err;
    // A link carries the join address, which the dry run prints unchanged; a plain ADDRESS is a
    // query address.
    EXPECT_NE(run.out.find("argument: " + joinAddress(1) + "?Name=Ann\n"), std::string::npos) << run.out;
    // The dry run left the recent list empty.
    EXPECT_EQ(cli({"recent"}).out, "");

    // A trailing slash is accepted, unlike the path /x above.
    ASSERT_EQ(cli({"join", "vekta4://" + joinAddress(1) + "/"}).status, 0);
    EXPECT_NE(wineScript.waitForRecord().find("[" + joinAddress(1) + "?Name=Ann]"), std::string::npos);
    // Cleared so that the next wait sees only the second start.
    wineScript.clearRecord();
    // A plain query address this time, which the join lowers by one port.
    ASSERT_EQ(cli({"join", servers[0]}).status, 0);
    EXPECT_NE(wineScript.waitForRecord().find("[" + joinAddress(0) + "?Name=Ann]"), std::string::npos);

    // Newest first, as plain lines and as JSON.
    run = cli({"recent"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Newest first: servers[0], joined second, comes before servers[1].
    const std::vector<std::string> lines = splitLines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // Each line is a time, a tab, the query address and a tab with the name; the time varies, so
    // the comparison starts at the first tab. The link's join start is recorded under servers[1],
    // its query address.
    EXPECT_EQ(lines[0].substr(lines[0].find('\t')), "\t" + servers[0] + "\tAlpha");
    EXPECT_EQ(lines[1].substr(lines[1].find('\t')), "\t" + servers[1] + "\tBeta");
    run = cli({"recent", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const QJsonArray recent = run.json.value(QStringLiteral("recent")).toArray();
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(text(recent[0].toObject().value(QStringLiteral("address"))), servers[0]);
    EXPECT_EQ(text(recent[0].toObject().value(QStringLiteral("name"))), "Alpha");
    // The JSON time has to match the text before the first tab of the plain line.
    EXPECT_EQ(text(recent[0].toObject().value(QStringLiteral("time"))), lines[0].substr(0, lines[0].find('\t')));
    EXPECT_EQ(text(recent[1].toObject().value(QStringLiteral("address"))), servers[1]);
    // --plain is not an option of recent and counts as wrong usage.
    EXPECT_EQ(cli({"recent", "--plain"}).status, 64);

    // A damaged file is set aside, and said so.
    ASSERT_TRUE(writeFileAtomically(home + "recent_servers.txt", std::string("\0\1\2", 3)));
    run = cli({"recent", "--json"});
    EXPECT_EQ(run.status, 0);
    // Unreadable content gives an empty list and status 0, and the file is renamed with .bad.
    EXPECT_EQ(run.out, "{\"recent\":[]}\n");
    EXPECT_NE(run.err.find("it is kept as " + home + "recent_servers.txt.bad"), std::string::npos) << run.err;
}

} // namespace
} // namespace pelorix
