#include "core/BuddyList.h"

#include "platform/AtomicFile.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace pelorix;

namespace
{

using Names = std::vector<std::string>;

} // namespace

TEST(BuddyList, ANameIsOneLineOfPlainText)
{
    struct Case {
        std::string text;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"Bob", "Bob"},
        {"  Big Bob\t ", "Big Bob"},
        {"<b>Bob</b> & co", "<b>Bob</b> & co"}, // markup is a name like any other, shown as plain text
        {"caf\xE9", "caf\xE9"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"Bo\tb", std::nullopt},
        {"Bo\x1b[31mb", std::nullopt},
        {std::string("Bo\0b", 4), std::nullopt},
        {"Bo\x7F", std::nullopt},
        {"Bo\x81", std::nullopt}, // undefined in Windows-1252: a C1 control
        {std::string(kMaxBuddyNameBytes, 'x'), std::string(kMaxBuddyNameBytes, 'x')},
        {std::string(kMaxBuddyNameBytes + 1, 'x'), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(buddyName(c.text), c.name) << c.text;
}

TEST(BuddyList, NamesAreComparedWithoutLetterCase)
{
    EXPECT_EQ(buddyKey("bob"), buddyKey("BOB"));
    EXPECT_EQ(buddyKey("\xE9mile"), buddyKey("\xC9MILE"));
    EXPECT_NE(buddyKey("bob"), buddyKey("bobby"));
    EXPECT_NE(buddyKey("bob"), buddyKey("b0b"));

    Names names{"Bob"};
    EXPECT_EQ(addBuddy(names, "BOB"), BuddyAdded::AlreadyThere);
    EXPECT_EQ(addBuddy(names, "Ann"), BuddyAdded::Added);
    EXPECT_EQ(names, (Names{"Bob", "Ann"}));
    EXPECT_TRUE(removeBuddy(names, "bOb"));
    EXPECT_FALSE(removeBuddy(names, "Bob"));
    EXPECT_EQ(names, Names{"Ann"});

    Names full;
    for (size_t k = 0; k < kMaxBuddies; ++k)
        full.push_back("p" + std::to_string(k));
    EXPECT_EQ(addBuddy(full, "one more"), BuddyAdded::ListFull);
    EXPECT_EQ(addBuddy(full, "P7"), BuddyAdded::AlreadyThere);
    EXPECT_EQ(full.size(), kMaxBuddies);
}

TEST(BuddyList, TheFileIsReadWithinItsBounds)
{
    struct Case {
        std::string text;
        Names names;
    };
    const Case cases[] = {
        {"Bob\r\nAnn\r\n", {"Bob", "Ann"}},
        {"Bob\nAnn", {"Bob", "Ann"}},
        {"Bob\r\n\r\n  \r\nbob\r\nBOB \r\nAnn\r\n", {"Bob", "Ann"}}, // blank lines and duplicates go
        {"Bob\r\nBo\x01"
         "b\r\nAnn\r\n",
         {"Bob", "Ann"}}, // a line with a control character is no name
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(buddyNamesFromText(c.text), c.names) << c.text;

    // More names than the list holds: the first ones.
    std::string many;
    for (size_t k = 0; k < kMaxBuddies + 5; ++k)
        many += "p" + std::to_string(k) + "\r\n";
    const Names first = buddyNamesFromText(many);
    ASSERT_EQ(first.size(), kMaxBuddies);
    EXPECT_EQ(first.back(), "p" + std::to_string(kMaxBuddies - 1));

    // Lines beyond the line limit are never looked at, even when the ones before were no names.
    const std::string blank(kMaxBuddyFileLines, '\n');
    EXPECT_TRUE(buddyNamesFromText(blank + "Bob\r\n").empty());
}

TEST(BuddyList, StoresAndLoadsThroughTheProgramFolder)
{
    test::TempDir dir;
    const std::string folder = dir.path() + "/";
    // No file yet: no buddies, and the list may be written.
    BuddyFile missing = LoadBuddies(folder);
    EXPECT_TRUE(missing.readable);
    EXPECT_TRUE(missing.names.empty());

    ASSERT_TRUE(SaveBuddies(folder, {"Bob", "caf\xE9"}));
    std::string text;
    ASSERT_TRUE(readWholeFile(dir.file("buddies.txt"), text, 1024));
    EXPECT_EQ(text, "Bob\r\ncaf\xE9\r\n");
    const BuddyFile loaded = LoadBuddies(folder);
    EXPECT_TRUE(loaded.readable);
    EXPECT_EQ(loaded.names, (Names{"Bob", "caf\xE9"}));
}

TEST(BuddyList, AHugeOrStrangeFileIsReadBoundedOrLeftAlone)
{
    test::TempDir dir;
    const std::string folder = dir.path() + "/";
    // 32 MiB: the names of its first lines, nothing past the byte limit.
    std::string huge = "Bob\r\nAnn\r\n";
    huge += std::string(32u << 20, 'x');
    huge += "\r\nCarol\r\n";
    ASSERT_TRUE(writeFileAtomically(dir.file("buddies.txt"), huge));
    const BuddyFile big = LoadBuddies(folder);
    EXPECT_TRUE(big.readable);
    EXPECT_EQ(big.names, (Names{"Bob", "Ann"}));

    // A folder or a FIFO in its place cannot be read, and must not be written over.
    std::filesystem::remove(dir.file("buddies.txt"));
    ASSERT_EQ(::mkfifo(dir.file("buddies.txt").c_str(), 0600), 0);
    EXPECT_FALSE(LoadBuddies(folder).readable);
    std::filesystem::remove(dir.file("buddies.txt"));
    std::filesystem::create_directory(dir.file("buddies.txt"));
    EXPECT_FALSE(LoadBuddies(folder).readable);
}
