// pelorix-cli join through Debian's real Wine: a fresh Wine prefix in a scratch folder, a small Windows program in
// it as the game (tests/tools/wine/command_line_recorder.c, built with mingw-w64), and servers of pelorix-gamesim. The
// game writes down the command line and the working folder Windows gives it, so this shows what the game itself
// sees of a join, with the prefix found from the path's drive_c.
#include "core/SettingsStore.h"
#include "platform/AtomicFile.h"
#include "platform/ProcessList.h"
#include "support/TestProcess.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace pelorix
{
namespace
{

using namespace std::chrono_literals;
using test::TempDir;

// An open server and a locked one.
const char *const kScenario = R"({"servers": [
{"hostname": "Open", "gametype": "CTF", "gamevariant": "VEKTA 4", "gamever": "1.0", "mapname": "Mirefield",
 "password": "0", "maxplayers": 16, "players": [{"name": "a", "score": 1, "ping": 10}]},
{"hostname": "Locked", "gametype": "CTF", "gamevariant": "VEKTA 4", "gamever": "1.0", "mapname": "Mirefield",
 "password": "1", "maxplayers": 16, "players": [{"name": "a", "score": 1, "ping": 10}]}
]})";

// Where the time goes: a fresh prefix takes wineboot some seconds (and about 700 MB of disk), a start of the
// game one or two; the bounds are far above both.
constexpr auto kPrefixBound = 180s;
constexpr auto kJoinBound = 60s;
constexpr auto kGameBound = 60s;

// CI counts a skipped test as a failure to run it, so there a missing Wine fails.
bool underCi()
{
    const char *ci = std::getenv("CI");
    return ci && *ci && std::string_view(ci) != "false" && std::string_view(ci) != "0";
}

class CliJoinWineTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const std::string missing = missingTools();
        if (!missing.empty()) {
            if (underCi())
                FAIL() << missing << " (scripts/setup installs Wine and mingw-w64)";
            GTEST_SKIP() << missing << " (scripts/setup installs Wine and mingw-w64)";
        }

        std::string out, err;
        const int booted =
            test::runProcess(PELORIX_WINE_BIN, {"wineboot", "--init"}, &out, &err, wineEnvironment(), kPrefixBound);
        ASSERT_EQ(booted, 0) << "wineboot: " << out << err;
        ASSERT_TRUE(std::filesystem::is_directory(prefix + "/drive_c/windows")) << out << err;
        m_wineStarted = true;

        std::filesystem::create_directories(gameFolder);
        std::filesystem::copy_file(PELORIX_WINE_GAME, game);

        ASSERT_TRUE(writeFileAtomically(dir.file("world.json"), kScenario));
        gamesim = test::startSimulator(PELORIX_GAMESIM_BIN, dir.file("world.json"), &addresses);
        ASSERT_EQ(addresses.size(), 2u);

        std::filesystem::create_directories(dir.file("config/PELORIX"));
        settings.WriteString("VEKTA4 1.0", prefix + "/drive_c/Games/VEKTA 4");
        settings.WriteString("10", game);
    }

    void TearDown() override
    {
        // The prefix's wineserver would linger a few seconds after the game; it goes before its folder does.
        if (m_wineStarted)
            test::runProcess(PELORIX_WINESERVER_BIN, {"-k"}, nullptr, nullptr, wineEnvironment(), 30s);
    }

    static std::string missingTools()
    {
        std::string missing;
        for (const char *tool : {PELORIX_WINE_BIN, PELORIX_WINESERVER_BIN, PELORIX_WINE_GAME}) {
            if (!*tool || !std::filesystem::exists(tool))
                missing += std::string(missing.empty() ? "" : ", ") + (*tool ? tool : "a tool");
        }
        return missing.empty() ? missing : "missing: " + missing;
    }

    // Quiet, and without the .NET and HTML engines that a new prefix would otherwise offer to download.
    std::map<std::string, std::string> wineEnvironment() const
    {
        return {{"WINEPREFIX", prefix}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
    }

    // The join port of a server: its query port less one.
    std::string joinAddress(int server) const
    {
        const std::string &address = addresses[static_cast<std::size_t>(server)];
        const auto colon = address.find(':');
        return address.substr(0, colon + 1) + std::to_string(std::stoi(address.substr(colon + 1)) - 1);
    }

    TempDir dir;
    std::unique_ptr<test::ChildProcess> gamesim;
    std::vector<std::string> addresses;
    const std::string prefix = dir.file("wine prefix");
    const std::string gameFolder = prefix + "/drive_c/Games/VEKTA 4/Content/System/";
    const std::string game = gameFolder + "vekta4.exe";
    const std::string record = gameFolder + "command-line.txt";
    SettingsStore settings{dir.file("config/PELORIX/PELORIX.reg")};

  private:
    bool m_wineStarted = false;
};

TEST_F(CliJoinWineTest, TheGameSeesTheJoinsCommandLineInItsOwnFolder)
{
    struct Case {
        const char *what;
        int server;
        std::string nick; // Windows-1252
        std::vector<std::string> options;
        std::string commandLine; // after the game's own path, as the game reads it (UTF-8 here)
    };
    const Case cases[] = {
        {"open server", 0, "Ann", {}, joinAddress(0) + "?Name=Ann"},
        // The join splits its text by the Windows rules and Wine joins the pieces again: the game gets the text
        // the join made, blank included, and the nick's letter beyond ASCII as that letter.
        {"locked server, a nick beyond ASCII, a password with a blank",
         1,
         "Zo\xEB",
         {"--password", "open sesame"},
         joinAddress(1) + "?Name=Zo\xC3\xAB?Password=open sesame"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(record);
        settings.WriteString("nick", c.nick);

        std::vector<std::string> args = {"join", addresses[static_cast<std::size_t>(c.server)]};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::map<std::string, std::string> env = wineEnvironment();
        env["WINEPREFIX"] = ""; // the join finds the prefix from the game's path
        env["XDG_CONFIG_HOME"] = dir.file("config");
        env["PELORIX_HOME"] = dir.path(); // where a started game is recorded
        env["PELORIX_WINE"] = PELORIX_WINE_BIN;
        std::string out, err;
        ASSERT_EQ(test::runProcess(PELORIX_CLI_BIN, args, &out, &err, env, kJoinBound), 0) << err;

        std::string seen;
        ASSERT_TRUE(test::waitUntil([&] { return readWholeFile(record, seen); }, kGameBound))
            << "the game did not start under Wine";
        EXPECT_EQ(seen, "\"C:\\Games\\VEKTA 4\\Content\\System\\vekta4.exe\" " + c.commandLine +
                            "\nC:\\Games\\VEKTA 4\\Content\\System\n");
        // The next join would be refused while this game still runs.
        ASSERT_TRUE(test::waitUntil([] { return !IsProcessRunning("vekta4.exe"); }, kGameBound));
    }
}

} // namespace
} // namespace pelorix
