/*
 * Tests RecentServers, the list of recently joined servers, newest first. It is kept as a file
 * whose lines hold a local ISO time with its offset, an address and a name, separated by tabs.
 * record puts an address at the front with the given time and name, keeping each address once and
 * at most kMaxRecentServers of them; list reads the file back. A file that does not read as a
 * whole is treated as damaged: list returns nothing, and setAside leaves its text under
 * kRecentServersSetAsideName and clears its place, so the next record starts a new file.
 * ScopedTimeZone sets TZ around the tests, because the written times depend on the local zone.
 */
#include "core/RecentServers.h"

#include "platform/AtomicFile.h"
#include "support/RecordingScript.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <sys/stat.h>

namespace pelorix
{
namespace
{

using namespace std::string_literals;
using Clock = std::chrono::system_clock;
using test::ScopedEnvironment;
using test::TempDir;

// 2026-12-13 17:04:05 UTC.
const Clock::time_point kTime = Clock::from_time_t(1797181445);

std::string fileText(const std::string &path)
{
    std::string text;
    readWholeFile(path, text);
    return text;
}

// The local time zone for the object's life.
class ScopedTimeZone
{
  public:
    // tzset makes the C library's local time functions pick up the TZ value that the member
    // initializer has just set.
    explicit ScopedTimeZone(const std::string &zone)
        : m_zone("TZ", zone)
    {
        ::tzset();
    }
    ~ScopedTimeZone() { ::tzset(); }

  private:
    ScopedEnvironment m_zone;
};

std::vector<std::string> addressesOf(const std::vector<RecentServer> &entries)
{
    std::vector<std::string> addresses;
    for (const auto &e : entries)
        addresses.push_back(e.address);
    return addresses;
}

TEST(RecentServers, TimesAreLocalWithTheirOffset)
{
    struct Case {
        const char *zone; // POSIX form: the offset is west of UTC
        std::string time;
    };
    // The instant is fixed, so only the zone changes the text. NST3:30 is three and a half hours
    // west of UTC, so 17:04:05 shows as 13:34:05 with -03:30, and LINT-14 moves past midnight into
    // the next day.
    const Case cases[] = {
        {"UTC0", "2026-12-13T17:04:05+00:00"},
        {"CET-1", "2026-12-13T18:04:05+01:00"},
        {"NST3:30", "2026-12-13T13:34:05-03:30"},
        {"LINT-14", "2026-12-14T07:04:05+14:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(isoLocalTime(kTime), c.time);
    }
}

TEST(RecentServers, NewestFirstOnceEachAndAtMostFifty)
{
    ScopedTimeZone zone("CET-1");
    TempDir dir;
    RecentServers recent(dir.path());
    EXPECT_TRUE(recent.list().empty()); // no file: none

    ASSERT_TRUE(recent.record("1.2.3.4:10481", "Alpha", kTime));
    // The tab, CR, LF and DEL in the name each become a blank in the file, so a name cannot break
    // the line or field layout: Beta, a blank, Beta, then three blanks.
    ASSERT_TRUE(recent.record("game.example.org:7778", "Beta\tBeta\r\n\x7F", kTime + std::chrono::seconds(1)));
    // The second record, one second later, comes first in the file. Both times carry the +01:00
    // offset of the CET-1 zone set above.
    EXPECT_EQ(fileText(recent.path()), "2026-12-13T18:04:06+01:00\tgame.example.org:7778\tBeta Beta   \r\n"
                                       "2026-12-13T18:04:05+01:00\t1.2.3.4:10481\tAlpha\r\n");
    // Again: the entry moves to the front with its new time and name, and is there once.
    ASSERT_TRUE(recent.record("1.2.3.4:10481", "Alpha renamed", kTime + std::chrono::seconds(2)));
    const std::vector<RecentServer> entries = recent.list();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].address, "1.2.3.4:10481");
    EXPECT_EQ(entries[0].name, "Alpha renamed");
    EXPECT_EQ(entries[0].time, "2026-12-13T18:04:07+01:00");
    EXPECT_EQ(entries[1].address, "game.example.org:7778");

    // Sixty servers: the fifty newest stay, newest first.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(recent.record("10.0.0." + std::to_string(i) + ":10481", "", kTime));
    const std::vector<std::string> kept = addressesOf(recent.list());
    ASSERT_EQ(kept.size(), kMaxRecentServers);
    EXPECT_EQ(kept.front(), "10.0.0.59:10481");
    EXPECT_EQ(kept.back(), "10.0.0.10:10481");

    // A long name is cut; a text that is no server address is not kept.
    ASSERT_TRUE(recent.record("10.0.0.1:10481", std::string(1000, 'n'), kTime));
    // A long name is cut to kMaxRecentNameBytes bytes, not refused.
    EXPECT_EQ(recent.list().front().name, std::string(kMaxRecentNameBytes, 'n'));
    EXPECT_FALSE(recent.record("10.0.0.1", "x", kTime));
    // An address with a CRLF inside is refused, so an address cannot add a line of its own to the
    // file.
    EXPECT_FALSE(recent.record("10.0.0.1:10481\r\nevil", "x", kTime));
    // The file in place is sound, so there is nothing to set aside and setAside gives false.
    EXPECT_FALSE(recent.setAside());
}

TEST(RecentServers, ADamagedFileIsSetAsideAndTheListStartsAnew)
{
    ScopedTimeZone zone("UTC0");
    const std::string good = "2026-12-13T17:04:05+00:00\t1.2.3.4:10481\tAlpha\r\n";
    std::string millionLines;
    for (int i = 0; i < 1000000; ++i)
        millionLines += good;
    struct Case {
        const char *what;
        std::string text;
    };
    // In every case list must keep nothing, not even the good lines. The cases include single bad
    // lines, a million good lines that are too big together, and 32 MiB with no line break.
    const Case cases[] = {
        {"binary", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s},
        {"a NUL inside a name", "2026-12-13T17:04:05+00:00\t1.2.3.4:10481\tAl\0pha\r\n"s},
        {"32 MiB", std::string(32u * 1024 * 1024, 'x')},
        {"a million good lines", millionLines},
        {"a missing field", "2026-12-13T17:04:05+00:00\t1.2.3.4:10481\r\n"},
        {"no time", "yesterday\t1.2.3.4:10481\tAlpha\r\n"},
        {"no address", "2026-12-13T17:04:05+00:00\t1.2.3.4\tAlpha\r\n"},
        {"an empty line", good + "\r\n" + good},
        {"a tab in the name", "2026-12-13T17:04:05+00:00\t1.2.3.4:10481\tAl\tpha\r\n"},
        {"a name over the cap", "2026-12-13T17:04:05+00:00\t1.2.3.4:10481\t" + std::string(256, 'n') + "\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh folder, so the set-aside file is the one that case wrote.
        TempDir dir;
        RecentServers recent(dir.path());
        ASSERT_TRUE(writeFileAtomically(recent.path(), c.text));
        EXPECT_TRUE(recent.list().empty());
        EXPECT_TRUE(recent.setAside());
        EXPECT_EQ(fileText(dir.file(kRecentServersSetAsideName)), c.text);
        EXPECT_FALSE(std::filesystem::exists(recent.path()));
        // The next game start is recorded as into no list at all.
        ASSERT_TRUE(recent.record("5.6.7.8:10481", "Beta", kTime));
        EXPECT_EQ(addressesOf(recent.list()), std::vector<std::string>{"5.6.7.8:10481"});
        EXPECT_FALSE(recent.setAside());
    }

    // More than fifty good lines, or an address twice, is no damage: the first fifty, each once.
    TempDir dir;
    RecentServers recent(dir.path());
    std::string many = good;
    for (int i = 0; i < 60; ++i)
        many += "2026-12-13T17:04:05+00:00\t10.0.0." + std::to_string(i) + ":10481\t\r\n";
    ASSERT_TRUE(writeFileAtomically(recent.path(), many + good));
    const std::vector<std::string> kept = addressesOf(recent.list());
    EXPECT_FALSE(recent.setAside());
    ASSERT_EQ(kept.size(), kMaxRecentServers);
    EXPECT_EQ(kept[0], "1.2.3.4:10481");
    EXPECT_EQ(kept[1], "10.0.0.0:10481");
}

TEST(RecentServers, AFileThatIsNoFileOrAFolderThatCannotBeWrittenIsNeverFatal)
{
    TempDir dir;
    RecentServers recent(dir.path());
    // list does not wait on a FIFO at the file's path but treats it as damaged. setAside clears
    // it, after which record writes a real file.
    ASSERT_EQ(::mkfifo(recent.path().c_str(), 0600), 0);
    EXPECT_TRUE(recent.list().empty()); // not waited on: set aside
    EXPECT_TRUE(recent.setAside());
    EXPECT_TRUE(recent.record("1.2.3.4:10481", "Alpha", kTime));

    // The path names a subfolder that does not exist, so record gives false and list stays empty.
    RecentServers nowhere(dir.file("missing/"));
    EXPECT_FALSE(nowhere.record("1.2.3.4:10481", "Alpha", kTime));
    EXPECT_TRUE(nowhere.list().empty());

    // The recorder a join calls writes into the program folder and stays quiet about a failure.
    recentServersRecorder(dir.path())("5.6.7.8:10481", "Beta");
    EXPECT_EQ(recent.list().front().name, "Beta");
    recentServersRecorder(dir.file("missing/"))("5.6.7.8:10481", "Beta");
}

} // namespace
} // namespace pelorix
