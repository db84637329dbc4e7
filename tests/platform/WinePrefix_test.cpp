/*
 * Tests how the drive_c folder of the Wine prefix is found. wineDriveC takes the WINEPREFIX value
 * and the home folder as parameters, and currentWineDriveC takes both from the process
 * environment.
 */
#include "platform/WinePrefix.h"

#include "platform/AtomicFile.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace pelorix;
using pelorix::test::TempDir;

TEST(WinePrefix, DriveCOfThePrefixWineWouldUse)
{
    TempDir dir;
    const std::string home = dir.file("home");
    const std::string prefix = dir.file("games prefix");
    const std::string bare = dir.file("bare");
    const std::string homeless = dir.file("homeless");
    const std::string fileDrive = dir.file("file drive");
    std::filesystem::create_directories(home + "/.wine/drive_c");
    std::filesystem::create_directories(prefix + "/drive_c");
    std::filesystem::create_directories(bare);
    std::filesystem::create_directories(homeless);
    std::filesystem::create_directories(fileDrive);
    // A drive_c that is a regular file shows that existing is not enough; it has to be a folder.
    ASSERT_TRUE(writeFileAtomically(fileDrive + "/drive_c", "not a folder"));

    struct Case {
        const char *what;
        std::string winePrefix;
        std::string home;
        std::string driveC;
    };
    // A non-empty WINEPREFIX decides alone: its drive_c has to be a folder, and the prefix path
    // has to be absolute, or the result is empty and ~/.wine is never tried. Only an empty
    // WINEPREFIX falls back to home/.wine/drive_c.
    const Case cases[] = {
        {"WINEPREFIX", prefix, home, prefix + "/drive_c"},
        {"WINEPREFIX wins over ~/.wine", prefix, homeless, prefix + "/drive_c"},
        {"a WINEPREFIX without drive_c is not left for ~/.wine", bare, home, ""},
        {"drive_c that is a file", fileDrive, home, ""},
        {"a relative WINEPREFIX", "games prefix", home, ""},
        {"~/.wine", "", home, home + "/.wine/drive_c"},
        {"no ~/.wine", "", homeless, ""},
        {"no home folder", "", "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wineDriveC(c.winePrefix, c.home), c.driveC) << c.what;
}

TEST(WinePrefix, ReadsTheProcesssOwnEnvironment)
{
    TempDir dir;
    const std::string home = dir.file("home");
    const std::string prefix = dir.file("prefix");
    std::filesystem::create_directories(home + "/.wine/drive_c");
    std::filesystem::create_directories(prefix + "/drive_c");
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("WINEPREFIX");
    // With WINEPREFIX removed, the result comes from the HOME just set.
    EXPECT_EQ(currentWineDriveC(), home + "/.wine/drive_c");
    ::setenv("WINEPREFIX", prefix.c_str(), 1);
    // Setting WINEPREFIX afterwards overrides HOME, so each call reads the environment afresh.
    EXPECT_EQ(currentWineDriveC(), prefix + "/drive_c");
    ::unsetenv("WINEPREFIX");
}
