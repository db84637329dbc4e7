// pelorix-cli wait end to end: a pelorix-gamesim server that is full until a player leaves, asked every 5555 ms, and
// the fake game planned through a Wine stand-in once a slot was seen free.
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "platform/AtomicFile.h"
#include "support/RecordingScript.h"
#include "support/StandInGame.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace pelorix
{
namespace
{

using namespace std::chrono_literals;
using test::ChildProcess;
using test::TempDir;

class CliWaitTest : public ::testing::Test
{
  protected:
    // The world has one server at sixteen of sixteen, whose only event is a leave at 2500 ms;
    // startSimulator hands back its address lines.
    void SetUp() override
    {
        // 16 of 16 until one player leaves 2500 ms after start-up.
        writeFileAtomically(dir.file("world.json"),
                            R"({"servers": [{"hostname": "Full", "gametype": "CTF", "gamevariant": "VEKTA 4", )"
                            R"("gamever": "1.0", "mapname": "M", "password": "0", "maxplayers": 16, "players": )" +
                                test::simulatedPlayersJson(16) + R"(, "events": [{"atMs": 2500, "leave": ""}]}]})");
        std::vector<std::string> lines;
        gamesim = test::startSimulator(PELORIX_GAMESIM_BIN, dir.file("world.json"), &lines);
        // Exactly one address line, kept as the query address that every test uses.
        ASSERT_EQ(lines.size(), 1u);
        address = lines[0];

        // settings refers to config/PELORIX/PELORIX.reg, under the folder the child later gets as
        // XDG_CONFIG_HOME.
        test::installStandInGame(prefix, game, dir.file("config/PELORIX"), settings);
    }

    struct Run {
        int status = -1;
        std::string out, err;
    };

    // The subcommand is put first; the child sees dir/config as its configuration home, dir as its
    // program folder, the recording script as Wine and an empty WINEPREFIX.
    Run wait(std::vector<std::string> args)
    {
        Run run;
        args.insert(args.begin(), "wait");
        run.status = test::runProcess(PELORIX_CLI_BIN, args, &run.out, &run.err,
                                      {{"XDG_CONFIG_HOME", dir.file("config")},
                                       {"PELORIX_HOME", dir.path()},
                                       {"PELORIX_WINE", wine},
                                       {"WINEPREFIX", ""}});
        return run;
    }

    TempDir dir;
    std::unique_ptr<ChildProcess> gamesim;
    std::string address;
    // Declared after dir and initialized in declaration order, so dir.path() exists when the
    // script is made; each later path is built from the ones above it, so moving any of them
    // breaks them.
    const test::RecordingScript wineScript{dir.path(), "fake-wine"};
    const std::string wine = wineScript.path();
    const std::string prefix = dir.file("prefix");
    const std::string system = prefix + "/drive_c/VEKTA 4/Content/System/";
    const std::string game = system + "vekta4.exe";
    SettingsStore settings{dir.file("config/PELORIX/PELORIX.reg")};
};

TEST_F(CliWaitTest, JoinsWithTheBellOnceASlotWasSeenFree)
{
    // With --dry-run the planned start comes out on standard output as program, argument, folder
    // and WINEPREFIX lines.
    const Run run = wait({address, "--dry-run"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto colon = address.find(':');
    const std::string joinAddress =
        address.substr(0, colon + 1) + std::to_string(std::stoi(address.substr(colon + 1)) - 1);
    EXPECT_EQ(run.out, "program: " + wine + "\nargument: " + game + "\nargument: " + joinAddress +
                           "?Name=Ann\nfolder: " + system + "\nWINEPREFIX: " + prefix + "\n");
    // The full count first, then the free one, then the bell: one tick decides on the count the one before saw.
    const auto full = run.err.find("shows 16/16\n");
    const auto free = run.err.find("shows 15/16\n");
    const auto bell = run.err.find('\a');
    ASSERT_NE(full, std::string::npos) << run.err;
    ASSERT_NE(free, std::string::npos) << run.err;
    EXPECT_LT(full, free);
    EXPECT_LT(free, bell);
    // Nothing follows the bell on standard error.
    EXPECT_EQ(bell, run.err.size() - 1) << "the bell is the last thing before the join";
}

TEST_F(CliWaitTest, EndsOnABadCommandLineOrAddress)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    // Command line mistakes end with 64; a port that is not a number ends with 1 instead.
    const Case cases[] = {
        {{}, 64, "pelorix-cli wait: the server's ADDRESS"},
        {{"a:1", "b:2"}, 64, "one ADDRESS only"},
        {{"a:1", "--every", "5"}, 64, "unknown option '--every'"},
        {{"a:1", "--password"}, 64, "--password takes the password"},
        {{"127.0.0.1:x1"}, 1, "error: 'x1' is not a valid integer value"},
        {{"vekta4://127.0.0.1:0"}, 64, "The join link was refused: its port is not a number from 1 to 65534."},
        {{"http://127.0.0.1:10480"}, 64, "The join link was refused: it does not begin with vekta4://."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        const Run run = wait(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        // No case prints anything on standard output.
        EXPECT_EQ(run.out, "");
    }
}

// A link names the join port; the wait asks the server one port up, starts the game and puts it first among the
// recent servers.
TEST_F(CliWaitTest, ALinkIsWaitedOnJoinedAndRecorded)
{
    const auto colon = address.find(':');
    const std::string joinAddress =
        address.substr(0, colon + 1) + std::to_string(std::stoi(address.substr(colon + 1)) - 1);
    // The link names the join port and may end with a slash.
    const Run run = wait({"vekta4://" + joinAddress + "/"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The recording script logs each argument in brackets on its own line, so the join argument
    // must appear as one whole line.
    EXPECT_NE(wineScript.waitForRecord().find("\n[" + joinAddress + "?Name=Ann]\n"), std::string::npos);
    std::string recent;
    ASSERT_EQ(test::runProcess(PELORIX_CLI_BIN, {"recent"}, &recent, nullptr, {{"PELORIX_HOME", dir.path()}}), 0);
    const auto fields = recent.find('\t');
    ASSERT_NE(fields, std::string::npos) << recent;
    // Only the fields after the first tab are checked: the query address, not the join address,
    // and the server's name.
    EXPECT_EQ(recent.substr(fields), "\t" + address + "\tFull\n");
}

} // namespace
} // namespace pelorix
