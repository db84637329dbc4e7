#include "launch/GameLaunch.h"

#include "core/SettingsStore.h"
#include "launch/Installations.h"
#include "platform/AtomicFile.h"
#include "support/RecordingScript.h"
#include "support/ScriptedDialogs.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>

using namespace pelorix;
using pelorix::test::RecordingScript;
using pelorix::test::ScopedEnvironment;
using pelorix::test::ScriptedDialogs;
using pelorix::test::TempDir;

namespace
{

// Expected error text when the 1.0 base game's executable key names no usable file; several tests
// compare against it.
constexpr const char *kNotInstalled10 = "VEKTA4 is not installed!";

// Creates any missing parent folders, then writes eight fixed bytes in one atomic write, so the
// path exists as a regular file that the installation checks can find.
void writeWindowsProgram(const std::string &path)
{
    std::filesystem::create_directories(folderPartOf(path));
    writeFileAtomically(path, std::string("MZ\x90\0\3\0\0\0", 8));
}

// An installed game in a scratch folder, the store and dialogs around a GameLaunch whose front end records what
// the join asks of it.
class LaunchTest : public ::testing::Test
{
  protected:
    // Writes each root key and executable key in pairs, with both base versions sharing one root
    // and one executable file; loadExecutablePaths runs last so it reads keys that are already
    // stored.
    LaunchTest()
    {
        writeWindowsProgram(base);
        writeWindowsProgram(expansion);
        settings.WriteString("VEKTA4 1.0", root);
        settings.WriteString("10", base);
        settings.WriteString("VEKTA4 1.1", root);
        settings.WriteString("11", base);
        settings.WriteString("VEKTA4X 1.0", root);
        settings.WriteString("x", expansion);
        installations.loadExecutablePaths();
    }

    // Every callback writes into the fixture's members through this, so a GameLaunch built from it
    // must not outlive the fixture; start reports startError at call time, so setting that field
    // makes every later start fail.
    JoinFrontEnd frontEnd()
    {
        JoinFrontEnd f;
        f.showOptionsMenu = [this] { events.push_back("options"); };
        f.clearJoinBoxes = [this] { events.push_back("clear"); };
        f.minimize = [this] { events.push_back("minimize"); };
        // A process counts as running when its name is in the running set, which a test fills
        // before a join.
        f.isProcessRunning = [this](const std::string &name) { return running.count(name) > 0; };
        f.start = [this](const std::string &exe, const std::string &line, const std::string &folder) {
            events.push_back("start " + exe + "|" + line + "|" + folder);
            GameStart started;
            started.error = startError;
            started.subject = exe;
            return started;
        };
        return f;
    }

    // Builds the event the fake start records for exe and line, with the working folder taken as
    // folderPartOf(exe), which is what the join is expected to pass.
    std::string startOf(const std::string &exe, const std::string &line) const
    {
        return "start " + exe + "|" + line + "|" + folderPartOf(exe);
    }

    TempDir dir;
    const std::string root = dir.file("VEKTA 4");
    const std::string base = root + "/Content/System/vekta4.exe";
    const std::string expansion = root + "/ContentExpansion/System/vekta4x.exe";
    SettingsStore settings{dir.file("settings.reg")};
    ScriptedDialogs dialogs;
    GameInstallations installations{settings, dialogs};
    std::vector<std::string> events;
    std::set<std::string> running;
    GameStartError startError = GameStartError::None;
    // Declared last so that events, running and startError, which frontEnd()'s callbacks use, are
    // already constructed when this initializer calls it.
    GameLaunch launch{installations, settings, dialogs, frontEnd()};
};

// The defaults describe an unlocked 1.0 base-game row whose address ends in port 10481; the join
// is expected to start the game with port 10480, one less.
Server row(std::string players, std::string lock = " ", std::string variant = "VEKTA 4", std::string version = "1.0",
           std::string address = "10.0.0.5:10481")
{
    Server server;
    server.lock = std::move(lock);
    server.name = "Alpha";
    server.players = std::move(players);
    server.address = std::move(address);
    server.variant = std::move(variant);
    server.version = std::move(version);
    return server;
}

TEST_F(LaunchTest, TableJoinAsksAndStartsInItsOrder)
{
    // The question a full row raises before any password prompt.
    const std::string full = "Server is full, do you want to use max join password?";
    struct Case {
        const char *what;
        std::optional<Server> selected;
        std::optional<std::string> checkedAddress;
        std::string nick;
        std::vector<DialogAnswer> answers;
        std::vector<std::optional<std::string>> typed;
        std::set<std::string> running;
        JoinEnd end;
        std::vector<std::string> messages;
        int prompts;
        std::vector<std::string> events;
    };
    // Expected command line for the default row: a leading blank, the address with 10481 turned
    // into 10480, and the nick as Name.
    const std::string plain = " 10.0.0.5:10480?Name=Player123";
    // A row is full when its players equal its capacity or read ?: 16/16 and ? ask, while 17/16
    // starts directly. A Yes leads on to the password prompt, and a No ends as FullDeclined
    // without a prompt.
    const Case cases[] = {
        {"plain",
         row("3/16"),
         {},
         "Player123",
         {},
         {},
         {},
         JoinEnd::Started,
         {},
         0,
         {"clear", startOf(base, plain), "minimize"}},
        {"locked, password as typed",
         row("3/16", "\xAE"),
         {},
         "Player123",
         {},
         {"pass word"},
         {},
         JoinEnd::Started,
         {},
         1,
         {"clear", startOf(base, plain + "?Password=pass word"), "minimize"}},
        {"locked, cancelled",
         row("3/16", "\xAE"),
         {},
         "Player123",
         {},
         {std::nullopt},
         {},
         JoinEnd::NoPassword,
         {},
         1,
         {}},
        {"full, Yes, password",
         row("16/16"),
         {},
         "Player123",
         {DialogAnswer::Yes},
         {"max"},
         {},
         JoinEnd::Started,
         {full},
         1,
         {"clear", startOf(base, plain + "?Password=max"), "minimize"}},
        {"full, Yes, empty password",
         row("16/16"),
         {},
         "Player123",
         {DialogAnswer::Yes},
         {""},
         {},
         JoinEnd::NoPassword,
         {full},
         1,
         {}},
        {"full, No", row("16/16"), {}, "Player123", {DialogAnswer::No}, {}, {}, JoinEnd::FullDeclined, {full}, 0, {}},
        {"17/16 is not full",
         row("17/16"),
         {},
         "Player123",
         {},
         {},
         {},
         JoinEnd::Started,
         {},
         0,
         {"clear", startOf(base, plain), "minimize"}},
        {"? counts as full",
         row("?"),
         {},
         "Player123",
         {DialogAnswer::No},
         {},
         {},
         JoinEnd::FullDeclined,
         {full},
         0,
         {}},
        {"checked row's address, selected row's cells",
         row("3/16", "\xAE", "VEKTA 4X"),
         "10.0.0.9:2000",
         "Ann",
         {},
         {"pw"},
         {},
         JoinEnd::Started,
         {},
         1,
         {"clear", startOf(expansion, " 10.0.0.9:1999?Name=Ann?Password=pw"), "minimize"}},
        {"empty nick",
         row("3/16"),
         {},
         "",
         {},
         {},
         {},
         JoinEnd::Started,
         {},
         0,
         {"clear", startOf(base, " 10.0.0.5:10480?Name="), "minimize"}},
        {"nick passed as it is",
         row("3/16"),
         {},
         "a\"b c\\?x&y",
         {},
         {},
         {},
         JoinEnd::Started,
         {},
         0,
         {"clear", startOf(base, " 10.0.0.5:10480?Name=a\"b c\\?x&y"), "minimize"}},
        {"port not a number",
         row("3/16", " ", "VEKTA 4", "1.0", "10.0.0.5:10x81"),
         {},
         "Player123",
         {},
         {},
         {},
         JoinEnd::BadPort,
         {"'10x81' is not a valid integer value"},
         0,
         {}},
        {"vekta4x.exe running blocks a base game",
         row("3/16"),
         {},
         "Player123",
         {},
         {},
         {"vekta4x.exe"},
         JoinEnd::GameRunning,
         {"Please exit the game before joining other server!"},
         0,
         {"clear"}},
        {"version 1.2",
         row("3/16", " ", "VEKTA 4", "1.2"),
         {},
         "Player123",
         {},
         {},
         {},
         JoinEnd::NotInstalled,
         {"You don't have VEKTA 4 1.2 installed.\r\nUnable to join."},
         0,
         {"clear"}},
        {"N/A row",
         [] {
             // A row named N/A is treated like no row: no dialog, no event.
             Server named = row("3/16");
             named.name = "N/A";
             return named;
         }(),
         {},
         "Player123",
         {},
         {},
         {},
         JoinEnd::NoRow,
         {},
         0,
         {}},
        {"no row selected", std::nullopt, {}, "Player123", {}, {}, {}, JoinEnd::NoRow, {}, 0, {}},
    };
    // Each case gets its own dialogs and GameLaunch, so recorded texts and prompts start empty,
    // while the shared installations still read the fixture's keys.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialogs asked;
        GameLaunch join(installations, settings, asked, frontEnd());
        events.clear();
        running = c.running;
        // Answers and typed texts are queued in order. A nullopt text stands for a cancelled
        // prompt, and an empty text ends the join as NoPassword, as the cases show.
        for (DialogAnswer answer : c.answers)
            asked.setNextAnswer(answer);
        for (const auto &text : c.typed)
            asked.setNextPromptText(text);

        const JoinResult result = join.joinRow(c.selected, c.checkedAddress, c.nick);

        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(asked.texts(), c.messages);
        // Stops the case on a wrong prompt count before the caption checks run.
        ASSERT_EQ(asked.prompts().size(), static_cast<std::size_t>(c.prompts));
        for (const auto &prompt : asked.prompts()) {
            EXPECT_EQ(prompt.caption, "Server join password");
            EXPECT_EQ(prompt.label, "Password:");
            EXPECT_EQ(prompt.initial, "");
        }
        EXPECT_EQ(events, c.events);
        // Every case either uses an installed version or ends before looking for one, so no file
        // dialog may appear.
        EXPECT_TRUE(asked.fileRequests().empty());
    }
}

// Three joins on the fixture's dialogs. The first answers Yes and a password to the full question,
// then meets the running game; the second has a non-numeric port; the third finds key 10 naming a
// file never written. The four messages are checked in that order, so the full question comes
// before the running-game check.
TEST_F(LaunchTest, MessagesCarryTheirKinds)
{
    dialogs.setNextAnswer(DialogAnswer::Yes);
    dialogs.setNextPromptText("pw");
    running = {"vekta4.exe"};
    launch.joinRow(row("16/16"), {}, "x");
    running.clear();
    launch.joinRow(row("3/16", " ", "VEKTA 4", "1.0", "h:p"), {}, "x");
    settings.WriteString("10", dir.file("gone.exe"));
    launch.joinRow(row("3/16"), {}, "x");
    ASSERT_EQ(dialogs.shown().size(), 4u);
    EXPECT_EQ(dialogs.shown()[0].kind, DialogKind::Information);
    EXPECT_EQ(dialogs.shown()[0].buttons, DialogButtons::YesNo);
    EXPECT_EQ(dialogs.shown()[1].kind, DialogKind::Warning);
    EXPECT_EQ(dialogs.shown()[2].kind, DialogKind::Error);
    EXPECT_EQ(dialogs.shown()[3].kind, DialogKind::Error);
    EXPECT_EQ(dialogs.shown()[3].text, kNotInstalled10);
}

TEST_F(LaunchTest, NoExecutableSetOpensTheOptionsMenu)
{
    TempDir empty;
    SettingsStore store(empty.file("settings.reg"));
    // Only the mod executable is stored. With no game executable set, the join ends as
    // NoExecutableSet with a confirmation and opens the options menu.
    store.WriteString("MOD_EXE", base);
    GameInstallations none(store, dialogs);
    none.loadExecutablePaths();
    GameLaunch join(none, store, dialogs, frontEnd());

    EXPECT_EQ(join.joinRow(row("3/16"), {}, "x").end, JoinEnd::NoExecutableSet);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].kind, DialogKind::Confirmation);
    EXPECT_EQ(dialogs.shown()[0].text, "Please set the game executable in options !");
    EXPECT_EQ(events, std::vector<std::string>{"options"});
}

TEST_F(LaunchTest, AnEmptyRootOpensTheGamesSelection)
{
    // An empty 1.1 root, with a stale root still remembered, makes a 1.1 join ask for the
    // executable; the first join queues no file name, which acts as a cancel.
    settings.WriteString("VEKTA4 1.1", "");
    installations.setInstallRoot("/left/from/before");

    // Cancelled: the join ends with the message.
    EXPECT_EQ(launch.joinRow(row("3/16", " ", "VEKTA 4", "1.1"), {}, "x").end, JoinEnd::NotInstalled);
    ASSERT_EQ(dialogs.fileRequests().size(), 1u);
    EXPECT_EQ(dialogs.fileRequests()[0].filterName, "VEKTA4 1.1 Game executable");
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"You don't have VEKTA 4 1.1 installed.\r\nUnable to join."});

    // Chosen: the root and the keys are set and the game starts from the chosen path.
    events.clear();
    // Choosing the base executable sets both the remembered root and the 1.1 root key from it, and
    // the join goes on to start.
    dialogs.setNextFileName(base);
    EXPECT_EQ(launch.joinRow(row("3/16", " ", "VEKTA 4", "1.1"), {}, "x").end, JoinEnd::Started);
    EXPECT_EQ(installations.InstallRoot(), root);
    EXPECT_EQ(settings.ReadString("VEKTA4 1.1", "?"), root);
    EXPECT_EQ(events.back(), "minimize");
}

// The join's questions, prompt and file dialog let the window run. A join whose row left the table meanwhile does
// nothing more; a row that is still listed (wherever a sort moved it) is joined.
TEST_F(LaunchTest, AJoinWhoseRowLeftTheTableWhileItAskedIsDropped)
{
    // The three flags say in which dialog the row disappears from the table.
    struct Case {
        const char *what;
        Server selected;
        std::optional<std::string> checkedAddress;
        bool leavesInQuestion, leavesInPrompt, leavesInFileDialog;
        JoinEnd end;
        std::vector<std::string> events;
    };
    const std::string started = startOf(base, " 10.0.0.5:10480?Name=x?Password=pw");
    const Case cases[] = {
        {"locked, still listed",
         row("3/16", "\xAE"),
         {},
         false,
         false,
         false,
         JoinEnd::Started,
         {"clear", started, "minimize"}},
        {"locked, gone in the prompt", row("3/16", "\xAE"), {}, false, true, false, JoinEnd::RowGone, {}},
        {"full, gone in the question", row("16/16"), {}, true, false, false, JoinEnd::RowGone, {}},
        {"no root, gone in the file dialog",
         row("3/16", "\xAE", "VEKTA 4", "1.1"),
         {},
         false,
         false,
         true,
         JoinEnd::RowGone,
         {"clear"}},
        // A row of a server that never answered has no address to look for; a checked row lends its own.
        {"no address of its own",
         row("3/16", "\xAE", "VEKTA 4", "1.0", ""),
         "10.0.0.5:10481",
         false,
         true,
         false,
         JoinEnd::Started,
         {"clear", started, "minimize"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        // Each case empties the 1.1 root again, so the file-dialog case reaches the selection
        // dialog whatever an earlier case stored.
        settings.WriteString("VEKTA4 1.1", "");
        ScriptedDialogs asked;
        // A fresh GameInstallations per case reads the just-emptied root and asks through this
        // case's dialogs.
        GameInstallations games(settings, asked);
        games.loadExecutablePaths();
        bool listed = true;
        JoinFrontEnd f = frontEnd();
        f.isListed = [&](const std::string &address) { return listed && address == "10.0.0.5:10481"; };
        GameLaunch join(games, settings, asked, f);
        asked.setNextAnswer(DialogAnswer::Yes);
        asked.setNextPromptText(std::string("pw"));
        asked.setNextFileName(base);
        asked.setOnMessage([&](const ScriptedDialogs::Shown &) { listed = listed && !c.leavesInQuestion; });
        asked.setOnPrompt([&](const ScriptedDialogs::Prompt &) { listed = listed && !c.leavesInPrompt; });
        asked.setOnFileDialog([&] { listed = listed && !c.leavesInFileDialog; });
        // The file-dialog case still records clear, because the boxes are cleared before the
        // selection dialog opens. The empty-address case starts even though its prompt clears
        // listed, and its command line is built from the checked address.
        EXPECT_EQ(join.joinRow(c.selected, c.checkedAddress, "x").end, c.end);
        EXPECT_EQ(events, c.events);
    }
}

TEST_F(LaunchTest, TheUnnamedValueIsTheRootOfOtherPairsWhenSet)
{
    // With the unnamed value holding the root, a 1.2 row, which has no keys of its own, ends as
    // ExecutableMissing with the 1.0 message instead of as not installed.
    settings.WriteString("", root);
    EXPECT_EQ(launch.joinRow(row("3/16", " ", "VEKTA 4", "1.2"), {}, "x").end, JoinEnd::ExecutableMissing);
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{kNotInstalled10});
}

TEST_F(LaunchTest, AnExecutableKeyThatNamesNoFileIsNotInstalled)
{
    TempDir other;
    std::filesystem::create_symlink(other.file("gone.exe"), other.file("dangling.exe"));
    // Pads the folder path with x characters to exactly 4000 characters; a 30-character folder
    // gets 3970 of them.
    const std::string longPath = other.path() + std::string(4000 - other.path().size(), 'x');
    struct Case {
        const char *key;
        std::string path;
        std::string variant;
        std::string message;
    };
    // A missing file, a folder, a dangling symlink, an overlong path and a Windows-style path each
    // count as no executable; the last case checks the expansion's own message.
    const Case cases[] = {
        {"10", other.file("missing.exe"), "VEKTA 4", kNotInstalled10},
        {"10", other.path(), "VEKTA 4", kNotInstalled10},
        {"10", other.file("dangling.exe"), "VEKTA 4", kNotInstalled10},
        {"10", longPath, "VEKTA 4", kNotInstalled10},
        {"10", "D:\\Games\\VEKTA 4\\Content\\System\\vekta4.exe", "VEKTA 4", kNotInstalled10},
        {"x", other.file("missing.exe"), "VEKTA 4X", "VEKTA4 Dravenholt is not installed!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.substr(0, 100));
        ScriptedDialogs asked;
        GameLaunch join(installations, settings, asked, frontEnd());
        // Writes into the fixture's shared settings; each case overwrites the key it tests.
        settings.WriteString(c.key, c.path);
        events.clear();
        EXPECT_EQ(join.joinRow(row("3/16", " ", c.variant), {}, "x").end, JoinEnd::ExecutableMissing);
        EXPECT_EQ(asked.texts(), std::vector<std::string>{c.message});
        // clear is recorded before the check that fails.
        EXPECT_EQ(events, std::vector<std::string>{"clear"});
    }
}

TEST_F(LaunchTest, AModRowStartsTheModWhenItsExecutableIsSet)
{
    // The mod executable sits under root, so MOD_CONTENT can name root as the mod's root.
    const std::string mod = root + "/Mods/KRM Mod.exe";
    writeWindowsProgram(mod);
    // Without the mod's executable the row is refused like any game that is not installed.
    EXPECT_EQ(launch.joinRow(row("3/16", " ", "KRM", "2.0"), {}, "x").end, JoinEnd::NotInstalled);
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"You don't have KRM 2.0 installed.\r\nUnable to join."});
    EXPECT_TRUE(dialogs.fileRequests().empty());

    settings.WriteString("MOD_EXE", mod);
    settings.WriteString("MOD_CONTENT", root);
    events.clear();
    EXPECT_EQ(launch.joinRow(row("3/16", " ", "KRM", "2.0"), {}, "x").end, JoinEnd::Started);
    // The folder part of the mod's root; the window stays as it is.
    EXPECT_EQ(events, (std::vector<std::string>{"clear", "start " + mod + "| 10.0.0.5:10480?Name=x|" + dir.path()}));

    // An executable path that names no file ends the mod join with the mod's own not-installed
    // message.
    settings.WriteString("MOD_EXE", mod + ".gone");
    EXPECT_EQ(launch.joinRow(row("3/16", " ", "KRM", "2.0"), {}, "x").end, JoinEnd::ExecutableMissing);
    EXPECT_EQ(dialogs.texts().back(), "VEKTA4 Mod is not installed!");
}

TEST_F(LaunchTest, AGameThatCannotBeStartedIsReportedAndTheWindowStays)
{
    // Every start now reports NoWine: the join ends as StartFailed with an error naming the Wine
    // launcher, and the window is not minimized.
    startError = GameStartError::NoWine;
    GameLaunch join(installations, settings, dialogs, frontEnd());
    EXPECT_EQ(join.joinRow(row("3/16"), {}, "x").end, JoinEnd::StartFailed);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].kind, DialogKind::Error);
    EXPECT_NE(dialogs.shown()[0].text.find("Wine launcher"), std::string::npos);
    EXPECT_EQ(std::count(events.begin(), events.end(), "minimize"), 0);
}

TEST_F(LaunchTest, DirectConnectBuildsItsOwnCommandLine)
{
    struct Case {
        const char *what;
        std::string typed;
        int game;
        std::string password;
        std::string address;
        JoinEnd end;
        std::vector<std::string> messages;
        std::vector<std::string> events;
    };
    // Games 0 and 1 both start the base file because keys 10 and 11 name it; 2 is the expansion; 3
    // is the mod, refused with an empty version because no mod keys are set. Unlike a row join,
    // the line has no leading blank or Name and keeps the typed port.
    const Case cases[] = {
        {"blanks removed, port as typed",
         "10.0.0.5 : 10480 ",
         0,
         "",
         "10.0.0.5:10480",
         JoinEnd::Started,
         {},
         {"clear", startOf(base, "10.0.0.5:10480"), "minimize"}},
        {"password",
         "10.0.0.5:10480",
         1,
         "pass word",
         "10.0.0.5:10480",
         JoinEnd::Started,
         {},
         {"clear", startOf(base, "10.0.0.5:10480?Password=pass word"), "minimize"}},
        {"expansion", "h:1", 2, "", "h:1", JoinEnd::Started, {}, {"clear", startOf(expansion, "h:1"), "minimize"}},
        {"mod right after start-up",
         "h:1",
         3,
         "",
         "h:1",
         JoinEnd::NotInstalled,
         {"You don't have MOD  installed.\r\nUnable to join."},
         {"clear"}},
        {"empty address", "", 0, "", "", JoinEnd::Started, {}, {"clear", startOf(base, ""), "minimize"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialogs asked;
        GameLaunch join(installations, settings, asked, frontEnd());
        events.clear();
        // address is passed by reference and rewritten with its blanks removed, which the check
        // below reads.
        std::string address = c.typed;
        EXPECT_EQ(join.directConnect(address, c.game, c.password).end, c.end);
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(asked.texts(), c.messages);
        EXPECT_EQ(events, c.events);
    }
}

TEST_F(LaunchTest, DirectConnectFindsTheGameUnderItsRootInAnyLetterCase)
{
    TempDir other;
    const std::string upper = other.file("vekta/CONTENT/SYSTEM/VEKTA4.EXE");
    writeWindowsProgram(upper);
    // Direct connect finds the executable under the root key rather than through key 10, matching
    // folder and file names in any letter case.
    settings.WriteString("VEKTA4 1.0", other.file("vekta"));
    std::string address = "h:1";
    EXPECT_EQ(launch.directConnect(address, 0, "").end, JoinEnd::Started);
    // events[0] is clear and events[1] is the start.
    EXPECT_EQ(events[1], startOf(upper, "h:1"));

    // A root with no game under it.
    settings.WriteString("VEKTA4 1.0", other.path() + "empty");
    // A root with nothing under it ends as ExecutableMissing with the 1.0 message.
    EXPECT_EQ(launch.directConnect(address, 0, "").end, JoinEnd::ExecutableMissing);
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{kNotInstalled10});
}

TEST_F(LaunchTest, DirectConnectRefusalsClearTheBoxesFirst)
{
    // A running base game refuses the direct connect only after the boxes were cleared.
    running = {"vekta4.exe"};
    std::string address = "h:1";
    EXPECT_EQ(launch.directConnect(address, 0, "").end, JoinEnd::GameRunning);
    EXPECT_EQ(events, std::vector<std::string>{"clear"});
    running.clear();

    // 1.1 with an empty root: the selection dialog; a path without "content" leaves the root empty.
    settings.WriteString("VEKTA4 1.1", "");
    // A chosen path with no content folder gives an empty root, so 1.1 still counts as not
    // installed after the dialog.
    dialogs.setNextFileName("/opt/vekta/System/vekta4.exe");
    EXPECT_EQ(launch.directConnect(address, 1, "").end, JoinEnd::NotInstalled);
    ASSERT_EQ(dialogs.fileRequests().size(), 1u);
    EXPECT_EQ(dialogs.fileRequests()[0].filterName, "VEKTA4 1.1 Game executable");
    EXPECT_EQ(dialogs.texts().back(), "You don't have VEKTA 4 1.1 installed.\r\nUnable to join.");
}

// The whole way to a fake game: a Windows program in a Wine prefix under folder names beyond Windows-1252, started
// by the Wine stand-in with the table join's command line.
TEST(GameLaunchStart, StartsTheFakeGameUnderTheWineStandIn)
{
    TempDir dir;
    // The recording script stands in for Wine through PELORIX_WINE, and WINEPREFIX is unset, so
    // the prefix must come from the game path.
    const RecordingScript wine(dir.path(), "fake-wine", RecordingScript::Records::WinePrefix);
    ScopedEnvironment wineCommand("PELORIX_WINE", wine.path());
    ScopedEnvironment noPrefix("WINEPREFIX", std::nullopt);
    const std::string prefix = dir.file("Spiele/\xC3\x84rger/\xC5\x81\xC3\xB3\x64\xC5\xBA");
    const std::string game = prefix + "/drive_c/VEKTA 4/Content/System/vekta4.exe";
    writeWindowsProgram(game);

    SettingsStore settings(dir.file("settings.reg"));
    ScriptedDialogs dialogs;
    GameInstallations installations(settings, dialogs);
    dialogs.setNextFileName(game);
    // The selection stores both 1.0 keys from the chosen path, so the join finds the game without
    // any keys written beforehand.
    ASSERT_TRUE(installations.selectExecutable(GameExecutable::Vekta410));
    JoinFrontEnd frontEnd;
    bool minimized = false;
    frontEnd.showOptionsMenu = [] {};
    frontEnd.clearJoinBoxes = [] {};
    frontEnd.minimize = [&minimized] { minimized = true; };
    frontEnd.isProcessRunning = [](const std::string &) { return false; };
    // The start goes through planGameStart and startGame rather than a recording callback.
    frontEnd.start = [](const std::string &exe, const std::string &line, const std::string &folder) {
        return startGame(planGameStart(exe, line, folder));
    };
    GameLaunch launch(installations, settings, dialogs, frontEnd);

    const JoinResult result = launch.joinRow(row("3/16", " ", "VEKTA 4", "1.0", "127.0.0.1:10481"), {}, "J\xE9r\xF4me");
    ASSERT_EQ(result.end, JoinEnd::Started);
    EXPECT_TRUE(minimized);
    // The record holds the canonical working folder, WINEPREFIX as the folder holding drive_c, the
    // executable and the command line without its leading blank, with the nick's bytes converted
    // as the expected text shows.
    EXPECT_EQ(wine.waitForRecord(), std::filesystem::canonical(folderPartOf(game)).string() + "\nWINEPREFIX=" + prefix +
                                        "\n[" + game + "]\n[127.0.0.1:10480?Name=J\xC3\xA9r\xC3\xB4me]\n");
}

TEST_F(LaunchTest, EveryStartedGameIsToldToTheRecorder)
{
    std::vector<std::string> recorded;
    JoinFrontEnd recording = frontEnd();
    // recordStarted gets the query address and the server name; an empty name means the started
    // server's name was not taken from the selected row.
    recording.recordStarted = [&recorded](const std::string &address, const std::string &name) {
        recorded.push_back(address + "|" + name);
    };
    GameLaunch join(installations, settings, dialogs, recording);
    struct Case {
        const char *what;
        std::function<JoinEnd()> run;
        JoinEnd end;
        std::vector<std::string> recorded;
    };
    // A typed join port of 10480 is recorded as query port 10481, one more. A text without a port,
    // a refusal and a failed start record nothing.
    const Case cases[] = {
        {"row join",
         [&] { return join.joinRow(row("3/16"), {}, "x").end; },
         JoinEnd::Started,
         {"10.0.0.5:10481|Alpha"}},
        // The wait's join of a checked row that is not the selected one: the name would be another server's.
        {"checked row's address",
         [&] { return join.joinRow(row("3/16"), std::string("10.0.0.9:10481"), "x").end; },
         JoinEnd::Started,
         {"10.0.0.9:10481|"}},
        {"mod row",
         [&] { return join.joinRow(row("3/16", " ", "KRM", "2.0"), {}, "x").end; },
         JoinEnd::Started,
         {"10.0.0.5:10481|Alpha"}},
        {"direct connect: the join port typed, the query port kept",
         [&] {
             std::string address = "10.0.0.5 : 10480";
             return join.directConnect(address, 0, "pw").end;
         },
         JoinEnd::Started,
         {"10.0.0.5:10481|"}},
        {"direct connect to a text that is no address: started, nothing to keep",
         [&] {
             std::string address = "somewhere";
             return join.directConnect(address, 0, "").end;
         },
         JoinEnd::Started,
         {}},
        {"refused: the game runs",
         [&] {
             running = {"vekta4.exe"};
             const JoinEnd end = join.joinRow(row("3/16"), {}, "x").end;
             running.clear();
             return end;
         },
         JoinEnd::GameRunning,
         {}},
        {"the start failed",
         [&] {
             startError = GameStartError::StartFailed;
             const JoinEnd end = join.joinRow(row("3/16"), {}, "x").end;
             startError = GameStartError::None;
             return end;
         },
         JoinEnd::StartFailed,
         {}},
    };
    // MOD_EXE names the base executable so the mod row can start. The cases run in order on one
    // GameLaunch, and those that change running or startError restore them before returning.
    settings.WriteString("MOD_EXE", base);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        recorded.clear();
        EXPECT_EQ(c.run(), c.end);
        EXPECT_EQ(recorded, c.recorded);
    }
}

} // namespace
