// pelorix-master backup: a consistent copy of a database that the service goes on writing, put in place whole or
// not at all, onto a path that exists, onto a full disk and from a locked database.
#include "support/MasterHttp.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace pelorix;
using namespace std::chrono_literals;
using test::httpRequest;

namespace
{

std::set<std::string> lines(const std::string &text)
{
    std::set<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        result.insert(line);
    return result;
}

// The files of a folder whose names begin with the prefix.
std::vector<std::string> filesStarting(const std::string &folder, const std::string &prefix)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            names.push_back(name);
    }
    return names;
}

// What one SQL statement's first column gives, row by row.
std::vector<std::string> query(const std::string &path, const char *sql)
{
    std::vector<std::string> rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto *text = sqlite3_column_text(statement, 0);
                rows.emplace_back(text ? reinterpret_cast<const char *>(text) : "");
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

class MasterBackupTest : public test::MasterServiceTest
{
  protected:
    MasterBackupTest()
        : MasterServiceTest(PELORIX_MASTER_BIN)
    {
    }

    void importServers(int count)
    {
        std::ofstream list(m_dir.file("list.txt"));
        for (int i = 0; i < count; ++i)
            list << "1." << (i >> 16 & 0xFF) << '.' << (i >> 8 & 0xFF) << '.' << (i & 0xFF) << ":10481\n";
        list.close();
        ASSERT_EQ(command({"import", m_dir.file("list.txt")}), 0);
    }

    int backup(const std::string &target, std::string *err = nullptr, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args{"backup", target};
        args.insert(args.end(), extra.begin(), extra.end());
        return command(args, nullptr, err);
    }
};

TEST_F(MasterBackupTest, CopyTakenUnderConcurrentWritesIsWholeAndHoldsEverythingListedBefore)
{
    importServers(3000);
    start({"--no-check", "--no-access-log"});
    // Additions without pause while the copies are taken.
    std::atomic<bool> stop{false};
    std::atomic<int> added{0};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            const std::string server = "2." + std::to_string(i >> 8 & 0xFF) + "." + std::to_string(i & 0xFF) + ".1:1";
            added += exchange(httpRequest("/vekta4/vekta4add.php?server=" + server, "PLX")).body == "0;added" ? 1 : 0;
        }
    });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int addedBefore = added;
        test::waitUntil([&] { return added > addedBefore; }); // a write under way
        const auto before = lines(listed());
        const std::string copy = m_dir.file("copy.db");
        std::string err;
        // No ASSERT while the writer runs: its thread must be joined on every way out.
        if (backup(copy, &err) != 0) {
            ADD_FAILURE() << err;
            break;
        }
        EXPECT_EQ(query(copy, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        const auto inCopy = query(copy, "SELECT address FROM servers");
        const std::set<std::string> copied(inCopy.begin(), inCopy.end());
        EXPECT_TRUE(std::includes(copied.begin(), copied.end(), before.begin(), before.end()))
            << copied.size() << " in the copy, " << before.size() << " listed before";
        // One file to restore: no journal beside it, and the settings came along.
        EXPECT_EQ(query(copy, "PRAGMA journal_mode"), std::vector<std::string>{"delete"});
        EXPECT_TRUE(filesStarting(m_dir.path(), "copy.db-").empty());
        EXPECT_TRUE(filesStarting(m_dir.path(), ".backup-").empty());
        struct stat status {
        };
        EXPECT_EQ(::stat(copy.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << "the copy holds the password hash";
    }
    stop = true;
    writer.join();
    EXPECT_GT(added, 3);
    // Restored (the copy put where the database was), the service serves the list the copy holds.
    const std::string restored = m_dir.file("restored.db");
    std::filesystem::copy_file(m_dir.file("copy.db"), restored);
    std::string out;
    ASSERT_EQ(test::runProcess(PELORIX_MASTER_BIN, {"list", "--db", restored}, &out), 0);
    EXPECT_EQ(lines(out).size(), query(m_dir.file("copy.db"), "SELECT address FROM servers").size());
}

TEST_F(MasterBackupTest, TargetIsReplacedWholeOrLeftAlone)
{
    importServers(10);
    std::filesystem::create_directory(m_dir.file("folder"));
    std::ofstream(m_dir.file("old.db")) << "last night's copy";
    struct Case {
        const char *what;
        std::string target;
        std::string db;
        bool done;
        const char *message;
    };
    const Case cases[] = {
        {"a path that exists", m_dir.file("old.db"), m_db, true, ""},
        {"a new path", m_dir.file("new.db"), m_db, true, ""},
        {"a folder", m_dir.file("folder"), m_db, false, "not a regular file"},
        {"the database itself", m_db, m_db, false, "the database itself"},
        {"the database's log, whether or not it is there now", m_db + "-wal", m_db, false, "the database itself"},
        {"the database by another name", m_dir.file("folder/../master.db"), m_db, false, "the database itself"},
        {"a folder that does not exist", m_dir.file("none/copy.db"), m_db, false, "temporary file"},
        {"a database that does not exist", m_dir.file("other.db"), m_dir.file("missing.db"), false, "cannot open"},
    };
    ASSERT_EQ(command({"add", "9.9.9.9:1"}), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string err;
        const int status = test::runProcess(PELORIX_MASTER_BIN, {"backup", c.target, "--db", c.db}, nullptr, &err);
        EXPECT_EQ(status, c.done ? 0 : 1) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        if (c.done) {
            EXPECT_EQ(query(c.target, "SELECT count(*) FROM servers"), std::vector<std::string>{"11"});
        }
        EXPECT_TRUE(filesStarting(m_dir.path(), ".backup-").empty());
    }
    EXPECT_EQ(lines(listed()).size(), 11u) << "the database is untouched";
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("missing.db"))) << "no empty database made";
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("other.db")));
}

TEST_F(MasterBackupTest, FullDiskLeavesNoPartialFileAndTheOldCopyStands)
{
    if (::access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs unshare(1) for a small file system of the test's own";
    importServers(5000); // a few hundred kilobytes
    // A 64 KiB file system in a mount namespace of the test's own, holding last night's copy.
    const std::string disk = m_dir.file("disk");
    std::filesystem::create_directory(disk);
    const std::string script = "mount -t tmpfs -o size=64k tmpfs '" + disk + "' || exit 99\n" +
                               "printf 'old copy' > '" + disk + "/copy.db'\n'" + PELORIX_MASTER_BIN + "' backup '" +
                               disk + "/copy.db' --db '" + m_db + "'\necho \"status=$?\"\n" + "ls -A '" + disk +
                               "'\ncat '" + disk + "/copy.db'\n";
    std::string out;
    std::string err;
    const int status =
        test::runProcess("/usr/bin/unshare", {"--user", "--map-root-user", "--mount", "sh", "-c", script}, &out, &err);
    if (status == 99 || (status != 0 && out.empty()))
        GTEST_SKIP() << "the system allows no mount namespace here: " << err;
    EXPECT_NE(out.find("status=1\n"), std::string::npos) << out << err;
    EXPECT_NE(err.find("the backup failed"), std::string::npos) << err;
    // Only the old copy, as it was: no temporary file, no journal.
    EXPECT_NE(out.find("status=1\ncopy.db\nold copy"), std::string::npos) << out;
}

TEST_F(MasterBackupTest, LockedDatabaseIsWaitedForThenGivenUpCleanly)
{
    importServers(10);
    // Another process's exclusive hold on the database keeps every reader out while it lasts.
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(m_db.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM servers;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    std::string err;
    EXPECT_EQ(backup(m_dir.file("copy.db"), &err, {"--busy-timeout", "300"}), 1);
    EXPECT_NE(err.find("locked"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("copy.db")));
    EXPECT_TRUE(filesStarting(m_dir.path(), ".backup-").empty());

    // Released while the backup waits: the copy is made.
    test::ChildProcess waiting(PELORIX_MASTER_BIN,
                               {"backup", m_dir.file("copy.db"), "--db", m_db, "--busy-timeout", "60000"});
    // That it waits cannot be seen from here, only given a moment to show.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(waiting.running());
    sqlite3_close(holder);
    EXPECT_EQ(waiting.wait(60s), 0) << waiting.stderrText();
    EXPECT_EQ(query(m_dir.file("copy.db"), "SELECT count(*) FROM servers"), std::vector<std::string>{"10"});
}

} // namespace
