/*
 * Tests Favourites, a list of host:port addresses kept in a file in the folder given to its
 * constructor. Each test builds a Favourites on a temporary folder, then mixes add, remove and
 * list calls with direct writes to favourites.path(), and checks both the returned Change and the
 * exact CRLF text written back. Reading is expected to skip lines that are not addresses, to match
 * addresses without letter case, to stop at a NUL and to stay within kListFileMaxLines. A FIFO, a
 * folder or a missing parent folder must give NotWritten or an empty list, and must neither block
 * nor be replaced.
 */
#include "core/Favourites.h"

#include "core/ListFile.h"
#include "platform/AtomicFile.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace pelorix
{
namespace
{

using namespace std::string_literals;
using test::TempDir;
using Change = Favourites::Change;
using Addresses = std::vector<std::string>;

// The result of readWholeFile is ignored, so the text is whatever that call leaves in it.
std::string fileText(const std::string &path)
{
    std::string text;
    readWholeFile(path, text);
    return text;
}

TEST(Favourites, AddAndRemoveChangeTheFileOnlyWhenTheyChangeTheList)
{
    TempDir dir;
    Favourites favourites(dir.path());
    EXPECT_EQ(favourites.list(), Addresses{}); // no file: none
    struct Step {
        const char *what;
        bool add;
        std::string address;
        Change change;
        Addresses after;
    };
    // The steps run in order on one object, and each depends on the list the step before left. The
    // two case-folded steps find the address added earlier, and the first spelling stays both in
    // the list and in the file.
    const Step steps[] = {
        {"add", true, "1.2.3.4:10481", Change::Changed, {"1.2.3.4:10481"}},
        {"add a host name", true, "Game.Example.org:7778", Change::Changed, {"1.2.3.4:10481", "Game.Example.org:7778"}},
        {"add again", true, "1.2.3.4:10481", Change::Unchanged, {"1.2.3.4:10481", "Game.Example.org:7778"}},
        {"add in other letters",
         true,
         "game.example.ORG:7778",
         Change::Unchanged,
         {"1.2.3.4:10481", "Game.Example.org:7778"}},
        {"add a text that is no address",
         true,
         "1.2.3.4",
         Change::NotAddress,
         {"1.2.3.4:10481", "Game.Example.org:7778"}},
        {"remove in other letters", false, "GAME.example.org:7778", Change::Changed, {"1.2.3.4:10481"}},
        {"remove again", false, "GAME.example.org:7778", Change::Unchanged, {"1.2.3.4:10481"}},
        {"remove the last", false, "1.2.3.4:10481", Change::Changed, {}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.add ? favourites.add(s.address) : favourites.remove(s.address), s.change);
        EXPECT_EQ(favourites.list(), s.after);
        // The expected file is the list after the step, one address per line, each line ending in
        // CRLF; an empty list gives an empty file.
        std::string written;
        for (const auto &address : s.after)
            written += address + "\r\n";
        EXPECT_EQ(fileText(favourites.path()), written);
    }
    // A second object on the same folder adds an address, and the first object's contains then
    // finds it, so contains must see what another object wrote to the file.
    EXPECT_TRUE(Favourites(dir.path()).add("5.6.7.8:1") == Change::Changed);
    EXPECT_TRUE(favourites.contains("5.6.7.8:1"));
    EXPECT_FALSE(favourites.contains("5.6.7.8:2"));
}

TEST(Favourites, TheFileIsReadAsTheWhiteListIsAndOnlyAddressesCount)
{
    TempDir dir;
    Favourites favourites(dir.path());
    struct Case {
        const char *what;
        std::string text;
        Addresses list;
    };
    // The texts mix CR, LF and CRLF breaks and trim blanks and tabs at each line's ends. The NUL
    // case uses the s literal so the string keeps its bytes past the NUL, and only the lines
    // before the NUL count.
    const Case cases[] = {
        {"every line break form, blanks at the ends",
         "1.2.3.4:1\r\n 5.6.7.8:2\t\r9.9.9.9:3\nh.example:4",
         {"1.2.3.4:1", "5.6.7.8:2", "9.9.9.9:3", "h.example:4"}},
        {"other lines passed over", "# mine\r\n\r\n1.2.3.4:1\r\n1.2.3.4\r\nnot an address:1\r\n", {"1.2.3.4:1"}},
        {"each address once", "1.2.3.4:1\r\nH.example:4\r\n1.2.3.4:1\r\nh.EXAMPLE:4\r\n", {"1.2.3.4:1", "H.example:4"}},
        {"the text ends at a NUL", "1.2.3.4:1\r\n5.6.7.8:2\0\r\n9.9.9.9:3\r\n"s, {"1.2.3.4:1", "5.6.7.8:2"}},
        {"binary", "\xFF\xFE\0\x01\x89PNG\r\n\x1A\n"s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFileAtomically(favourites.path(), c.text));
        EXPECT_EQ(favourites.list(), c.list);
    }
    // A change writes back the addresses alone.
    ASSERT_TRUE(writeFileAtomically(favourites.path(), "# mine\r\n1.2.3.4:1\r\n"));
    EXPECT_EQ(favourites.add("5.6.7.8:2"), Change::Changed);
    EXPECT_EQ(fileText(favourites.path()), "1.2.3.4:1\r\n5.6.7.8:2\r\n");
}

TEST(Favourites, HostileFilesAreReadWithinTheBounds)
{
    TempDir dir;
    Favourites favourites(dir.path());

    // A million addresses: the first lines within the bounds count, and the list is full.
    std::string million;
    // Each line is under 20 bytes, so this reserves room for the whole million-line text at once.
    million.reserve(20u * 1000000);
    for (int i = 0; i < 1000000; ++i)
        million += "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                   std::to_string(i % 256) + ":1\r\n";
    ASSERT_TRUE(writeFileAtomically(favourites.path(), million));
    const Addresses kept = favourites.list();
    ASSERT_EQ(kept.size(), kListFileMaxLines);
    EXPECT_EQ(kept.front(), "10.0.0.0:1");
    // With exactly kListFileMaxLines kept, add refuses with Full. After a remove the list holds
    // one fewer than the bound, so the lines past the bound are not brought back.
    EXPECT_EQ(favourites.add("1.2.3.4:1"), Change::Full);
    EXPECT_EQ(favourites.remove("10.0.0.0:1"), Change::Changed);
    EXPECT_EQ(favourites.list().size(), kListFileMaxLines - 1);

    // 32 MiB without a line break: no line within the bounds, nothing.
    ASSERT_TRUE(writeFileAtomically(favourites.path(), std::string(32u * 1024 * 1024, 'a')));
    EXPECT_EQ(favourites.list(), Addresses{});

    // A FIFO in its place is not waited on; a folder in its place is neither read nor replaced.
    std::filesystem::remove(favourites.path());
    // mkfifo puts a named pipe at the path, and a read of it would wait for a writer that never
    // comes. list must return empty without hanging, and add must report NotWritten.
    ASSERT_EQ(::mkfifo(favourites.path().c_str(), 0600), 0);
    EXPECT_EQ(favourites.list(), Addresses{});
    EXPECT_EQ(favourites.add("1.2.3.4:1"), Change::NotWritten);
    std::filesystem::remove(favourites.path());
    // The folder must survive the failed add, which is_directory checks below.
    std::filesystem::create_directory(favourites.path());
    EXPECT_EQ(favourites.add("1.2.3.4:1"), Change::NotWritten);
    EXPECT_TRUE(std::filesystem::is_directory(favourites.path()));
}

TEST(Favourites, AFolderThatCannotBeWrittenLeavesTheListAsItWas)
{
    TempDir dir;
    // The path names a subfolder that was never created, so the write has nowhere to go. The list
    // stays empty after the failure, so add does not keep the address when its write fails.
    Favourites favourites(dir.file("missing/"));
    EXPECT_EQ(favourites.add("1.2.3.4:1"), Change::NotWritten);
    EXPECT_EQ(favourites.list(), Addresses{});
}

} // namespace
} // namespace pelorix
