/*
 * Tests the Windows-style splitting of parameter text and the starting of programs, Wine, browser
 * targets and planned game starts. Each start test puts a RecordingScript in place of the program,
 * Wine or browser (the last two found through PELORIX_WINE and PELORIX_BROWSER, set by
 * ScopedEnvironment) and compares what it records: the working folder on the first line, then one
 * bracketed line for each argument. planGameStart only builds a GameStart plan with an error,
 * argv, folder, winePrefix and subject, and startGame carries that plan out. Parameter text is
 * treated as Windows-1252 and must reach the started program as UTF-8.
 */
#include "platform/ShellOpen.h"

#include "platform/AtomicFile.h"
#include "support/RecordingScript.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace pelorix;
using pelorix::test::RecordingScript;
using pelorix::test::ScopedEnvironment;
using pelorix::test::TempDir;

// Whitespace outside quotes separates arguments, and a quote switches grouping on or off without
// being kept. Backslashes count only when a quote follows them. Worked example: in a"b c"d the
// quoted part joins the letters on both sides, giving the single argument ab cd.
TEST(ShellOpen, SplitsParametersByTheWindowsRules)
{
    struct Case {
        std::string text;
        std::vector<std::string> arguments;
    };
    // Empty or whitespace-only text gives no arguments at all, while a bare pair of quotes gives
    // one empty argument. The last case checks that bytes above 0x7F pass through the splitter
    // unchanged.
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"+connect 1.2.3.4:10480", {"+connect", "1.2.3.4:10480"}},
        {"  a\t\tb  ", {"a", "b"}},
        {"\"D:\\Games\\VEKTA 4\\x.exe\" -log", {"D:\\Games\\VEKTA 4\\x.exe", "-log"}},
        {"+name \"Ann Lee\" +password pw", {"+name", "Ann Lee", "+password", "pw"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        // Backslashes are literal unless a quote follows them.
        {"C:\\dir\\ x\\\\y", {"C:\\dir\\", "x\\\\y"}},
        // 2n backslashes before a quote: n backslashes, the quote groups.
        {"\"a\\\\\" b", {"a\\", "b"}},
        {"a\\\\\\\\\"b c\"", {"a\\\\b c"}},
        // 2n+1 backslashes before a quote: n backslashes and a literal quote.
        {"a\\\"b", {"a\"b"}},
        {"\"a\\\\\\\"b\" c", {"a\\\"b", "c"}},
        // A doubled quote inside a group is a literal quote.
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        // An unclosed group runs to the end.
        {"\"open group  ", {"open group  "}},
        {"\x80\xE9", {"\x80\xE9"}},
    };
    // Each failure prints its input text, so the failing case can be told apart from the others in
    // the table.
    for (const auto &c : cases)
        EXPECT_EQ(splitWindowsCommandLine(c.text), c.arguments) << "text: " << c.text;
}

TEST(ShellOpen, StartsANativeProgramInTheFolderWithSplitArguments)
{
    TempDir dir;
    TempDir work;
    const RecordingScript program(dir.path(), "game.sh");

    // The parameter text is split by the same rules as above, so the quoted pair must arrive as
    // one argument and not two.
    ASSERT_TRUE(ShellOpen(program.path(), "+connect 127.0.0.1:10480 +name \"Ann Lee\"", work.path()));

    // The record is compared with the canonical form of the folder, because the record holds the
    // resolved path.
    const std::string folder = std::filesystem::canonical(work.path()).string();
    EXPECT_EQ(program.waitForRecord(), folder + "\n[+connect]\n[127.0.0.1:10480]\n[+name]\n[Ann Lee]\n");
}

TEST(ShellOpen, ConvertsTheProgramsTextToUtf8)
{
    TempDir dir;
    const RecordingScript program(dir.path(), "game.sh");

    // The name in the parameters is in Windows-1252 bytes, and the record must hold their UTF-8
    // form, with each accented letter becoming two bytes.
    ASSERT_TRUE(ShellOpen(program.path(), "+name J\xE9r\xF4me", dir.path()));

    // find is used because only the two argument lines matter here, not the folder line.
    EXPECT_NE(program.waitForRecord().find("[+name]\n[J\xC3\xA9r\xC3\xB4me]\n"), std::string::npos);
}

TEST(ShellOpen, FindsARelativeFileInTheFolder)
{
    TempDir dir;
    const RecordingScript program(dir.path(), "install.sh");

    // A bare file name with no folder part has to be looked up in the given folder. Any record at
    // all, shown by its first newline, proves the script ran.
    ASSERT_TRUE(ShellOpen("install.sh", "", dir.path()));

    EXPECT_NE(program.waitForRecord().find("\n"), std::string::npos);
}

TEST(ShellOpen, RunsAWindowsProgramThroughWine)
{
    TempDir dir;
    const RecordingScript wine(dir.path(), "fake-wine");
    // PELORIX_WINE points the start at the recording script in place of a real Wine.
    ScopedEnvironment variable("PELORIX_WINE", wine.path());
    const std::string game = dir.file("VEKTA4.EXE");
    // These header bytes make ShellOpen choose Wine. Wine must then get the game path as its first
    // argument, ahead of the split parameters, and must run in the given folder.
    writeFileAtomically(game, std::string("MZ\x90\0\3\0\0\0", 8) + "This program cannot be run in DOS mode.");

    ASSERT_TRUE(ShellOpen(game, "+connect 127.0.0.1:10480", dir.path()));

    const std::string folder = std::filesystem::canonical(dir.path()).string();
    EXPECT_EQ(wine.waitForRecord(), folder + "\n[" + game + "]\n[+connect]\n[127.0.0.1:10480]\n");
}

TEST(ShellOpen, OpensWebAddressesAndDocumentsInTheBrowser)
{
    TempDir dir;
    const RecordingScript browser(dir.path(), "fake-browser");
    ScopedEnvironment variable("PELORIX_BROWSER", browser.path());

    // For a web address the parameter text is not passed on; the browser's record is checked only
    // for the address line.
    ASSERT_TRUE(ShellOpen("http://127.0.0.1:9/home", "ignored", ""));
    EXPECT_NE(browser.waitForRecord().find("\n[http://127.0.0.1:9/home]\n"), std::string::npos);
    // Clearing the record makes the next waitForRecord see only the second start.
    browser.clearRecord();

    writeFileAtomically(dir.file("readme.txt"), "text");
    // A plain document that is not a program also goes to the browser, with its full path as the
    // argument.
    ASSERT_TRUE(ShellOpen(dir.file("readme.txt"), "", ""));
    EXPECT_NE(browser.waitForRecord().find("\n[" + dir.file("readme.txt") + "]\n"), std::string::npos);
}

TEST(ShellOpen, ReportsWhatCannotBeStarted)
{
    TempDir dir;
    // An empty path, a missing file and a folder are all refused with false.
    EXPECT_FALSE(ShellOpen("", "", ""));
    EXPECT_FALSE(ShellOpen(dir.file("missing.exe"), "", ""));
    EXPECT_FALSE(ShellOpen(dir.path(), "", "")) << "a folder is not a program";

    // With PELORIX_WINE naming a file that does not exist, this Windows program cannot be started.
    ScopedEnvironment variable("PELORIX_WINE", dir.file("no-such-wine"));
    writeFileAtomically(dir.file("game.exe"), "MZ");
    EXPECT_FALSE(ShellOpen(dir.file("game.exe"), "", ""));

    const RecordingScript program(dir.path(), "game.sh");
    // A native program is refused when its working folder is missing, even though the program
    // itself exists.
    EXPECT_FALSE(ShellOpen(program.path(), "", dir.file("missing-folder")));
}

TEST(ShellOpen, StartWindowsProgramRunsNothingButTheWineLauncher)
{
    TempDir dir;
    const RecordingScript wine(dir.path(), "fake-wine");
    ScopedEnvironment variable("PELORIX_WINE", wine.path());
    // Were the file itself run, its own record would appear.
    const RecordingScript program(dir.path(), "setup.exe");

    // StartWindowsProgram takes no folder, so the record shows the test's current folder and the
    // program path as Wine's only argument.
    ASSERT_TRUE(StartWindowsProgram(program.path()));
    EXPECT_EQ(wine.waitForRecord(), std::filesystem::current_path().string() + "\n[" + program.path() + "]\n");
    // The script's own record staying empty shows the file was only passed to Wine and never run
    // itself.
    EXPECT_FALSE(program.ran());

    // An empty path fails, and so does a PELORIX_WINE that names a missing launcher.
    EXPECT_FALSE(StartWindowsProgram(""));
    ScopedEnvironment missing("PELORIX_WINE", dir.file("no-such-wine"));
    EXPECT_FALSE(StartWindowsProgram(program.path()));
}

namespace
{

// Writes only the eight header bytes, which is enough for planGameStart to plan a start through
// Wine.
void writeWindowsProgram(const std::string &path)
{
    writeFileAtomically(path, std::string("MZ\x90\0\3\0\0\0", 8));
}

} // namespace

// When WINEPREFIX is unset or empty, the plan takes as its prefix the folder above drive_c in the
// game's path. A set, non-empty WINEPREFIX leaves plan.winePrefix unset. The prefix path holds
// UTF-8 letters that Windows-1252 has no bytes for, so it must be kept as it is.
TEST(GameStart, PlansWineWithThePrefixAboveDriveCUnlessOneIsSet)
{
    TempDir dir;
    // Records::WinePrefix makes the script also record the WINEPREFIX it was started with, or
    // "unset" when there is none.
    const RecordingScript wine(dir.path(), "fake-wine", RecordingScript::Records::WinePrefix);
    ScopedEnvironment variable("PELORIX_WINE", wine.path());
    // A folder name in the file system's UTF-8 that Windows-1252 cannot hold.
    const std::string prefix = dir.file("Spiele/\xC3\x84rger/\xC5\x81\xC3\xB3\x64\xC5\xBA");
    const std::string system = prefix + "/drive_c/Games/VEKTA 4/Content/System/";
    std::filesystem::create_directories(system);
    writeWindowsProgram(system + "vekta4.exe");

    struct Case {
        std::optional<std::string> environment;
        std::optional<std::string> planned;
    };
    for (const Case &c : {Case{std::nullopt, prefix}, Case{"", prefix}, Case{"/elsewhere", std::nullopt}}) {
        ScopedEnvironment winePrefix("WINEPREFIX", c.environment);
        // The leading space is dropped by the splitting, and the Windows-1252 name becomes UTF-8
        // in the single argument. '?' and '=' stay, because only whitespace separates arguments.
        const GameStart plan = planGameStart(system + "vekta4.exe", " 127.0.0.1:10480?Name=J\xE9r\xF4me", system);
        EXPECT_EQ(plan.error, GameStartError::None);
        EXPECT_EQ(plan.argv, (std::vector<std::string>{wine.path(), system + "vekta4.exe",
                                                       "127.0.0.1:10480?Name=J\xC3\xA9r\xC3\xB4me"}));
        EXPECT_EQ(plan.folder, system);
        EXPECT_EQ(plan.winePrefix, c.planned);
    }

    ScopedEnvironment noPrefix("WINEPREFIX", std::nullopt);
    // Even with the test's own WINEPREFIX unset, the record must show the planned prefix in the
    // child's environment. b c must stay one argument, and d?x&y must reach Wine untouched.
    const GameStart started = startGame(planGameStart(system + "vekta4.exe", " a \"b c\" d?x&y", system));
    ASSERT_EQ(started.error, GameStartError::None);
    EXPECT_EQ(wine.waitForRecord(), std::filesystem::canonical(system).string() + "\nWINEPREFIX=" + prefix + "\n[" +
                                        system + "vekta4.exe]\n[a]\n[b c]\n[d?x&y]\n");
}

TEST(GameStart, RunsANativeGameDirectlyWithoutAShell)
{
    TempDir dir;
    const RecordingScript game(dir.path(), "vekta4.sh", RecordingScript::Records::WinePrefix);
    ScopedEnvironment noPrefix("WINEPREFIX", std::nullopt);
    // Text a shell would act on reaches the game as it is.
    const GameStart started =
        startGame(planGameStart(game.path(), " 1.2.3.4:10480?Name=$(touch x);`id`|&*", dir.path()));
    ASSERT_EQ(started.error, GameStartError::None);
    EXPECT_EQ(started.argv.front(), game.path());
    EXPECT_EQ(game.waitForRecord(), std::filesystem::canonical(dir.path()).string() +
                                        "\nWINEPREFIX=unset\n[1.2.3.4:10480?Name=$(touch]\n[x);`id`|&*]\n");
    // No file x appearing shows the command substitution was never run.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x")));
}

TEST(GameStart, SaysWhyAGameCannotBeStarted)
{
    TempDir dir;
    writeWindowsProgram(dir.file("game.exe"));
    writeFileAtomically(dir.file("notes.txt"), "text");
    writeWindowsProgram(dir.file("locked.exe"));
    std::filesystem::permissions(dir.file("locked.exe"), std::filesystem::perms::none);
    std::filesystem::create_symlink(dir.file("gone.exe"), dir.file("dangling.exe"));
    // A 4000-character path must still be reported as a missing file, not as some other error.
    const std::string longPath = dir.path() + std::string(4000 - dir.path().size(), 'x');

    // PELORIX_WINE names a missing launcher in every case, so a readable Windows program in an
    // existing folder ends at NoWine.
    ScopedEnvironment missingWine("PELORIX_WINE", dir.file("no-such-wine"));
    struct Case {
        std::string executable;
        std::string folder;
        GameStartError error;
    };
    // Root can read a file that has no permissions, so for root locked.exe passes the read check
    // and fails later, on the missing Wine.
    const bool root = ::geteuid() == 0;
    // The expected errors follow the order of the checks: the file must exist, then be readable,
    // then the folder must exist, and only then come Wine or executability.
    const Case cases[] = {
        {"", "", GameStartError::MissingFile},
        {dir.file("missing.exe"), "", GameStartError::MissingFile},
        {dir.path(), "", GameStartError::MissingFile},
        {dir.file("dangling.exe"), "", GameStartError::MissingFile},
        {longPath, "", GameStartError::MissingFile},
        {dir.file("locked.exe"), "", root ? GameStartError::NoWine : GameStartError::UnreadableFile},
        {dir.file("game.exe"), dir.file("no-folder"), GameStartError::MissingFolder},
        {dir.file("game.exe"), dir.path(), GameStartError::NoWine},
        {dir.file("notes.txt"), dir.path(), GameStartError::NotExecutable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.executable.substr(0, 200));
        // Every case here is refused, so no plan may carry any argv.
        const GameStart plan = planGameStart(c.executable, " x", c.folder);
        EXPECT_EQ(plan.error, c.error);
        EXPECT_TRUE(plan.argv.empty());
        EXPECT_EQ(startGame(plan).error, c.error) << "a refused plan is never started";
    }
    // subject names what the error concerns; for NoWine it is the launcher path from PELORIX_WINE.
    EXPECT_EQ(planGameStart(dir.file("game.exe"), "", dir.path()).subject, dir.file("no-such-wine"));
}
