#include "Backup.h"

#include "platform/UniqueFd.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace pelorix::master
{

namespace
{

// Closes a connection on every way out; the close's own result is what a caller that needs it asks for.
class Connection
{
  public:
    Connection() = default;
    ~Connection() { sqlite3_close(m_db); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool open(const std::string &path, int flags, std::string &error)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) == SQLITE_OK)
            return true;
        error = "cannot open " + path + ": " + (m_db ? sqlite3_errmsg(m_db) : "out of memory");
        return false;
    }
    bool close()
    {
        const bool closed = sqlite3_close(m_db) == SQLITE_OK;
        if (closed)
            m_db = nullptr;
        return closed;
    }
    sqlite3 *get() const { return m_db; }
    std::string message() const { return m_db ? sqlite3_errmsg(m_db) : "out of memory"; }

  private:
    sqlite3 *m_db = nullptr;
};

std::string systemError(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

std::string folderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The target must not be the database or one of the files SQLite keeps beside it, whether they exist now or not.
bool targetAllowed(const std::string &dbPath, const std::string &target, std::string &error)
{
    std::error_code ignored;
    const auto database = std::filesystem::weakly_canonical(dbPath, ignored).string();
    const auto copy = std::filesystem::weakly_canonical(target, ignored).string();
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        if (!database.empty() && copy == database + suffix) {
            error = target + " is the database itself";
            return false;
        }
    }
    struct stat existing {
    };
    if (::stat(target.c_str(), &existing) != 0) {
        if (errno == ENOENT)
            return true;
        error = systemError("cannot look at " + target);
        return false;
    }
    if (!S_ISREG(existing.st_mode)) {
        error = target + " exists and is not a regular file";
        return false;
    }
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        struct stat database {
        };
        if (::stat((dbPath + suffix).c_str(), &database) == 0 && sameFile(existing, database)) {
            error = target + " is the database itself";
            return false;
        }
    }
    return true;
}

// The temporary copy and the files SQLite may have made beside it, removed unless the copy was handed over.
class TemporaryCopy
{
  public:
    explicit TemporaryCopy(std::string path)
        : m_path(std::move(path))
    {
    }
    ~TemporaryCopy()
    {
        if (m_keep)
            return;
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            ::unlink((m_path + suffix).c_str());
    }
    TemporaryCopy(const TemporaryCopy &) = delete;
    TemporaryCopy &operator=(const TemporaryCopy &) = delete;
    const std::string &path() const { return m_path; }
    void keep() { m_keep = true; }

  private:
    std::string m_path;
    bool m_keep = false;
};

bool syncPath(const std::string &path, int flags, std::string &error)
{
    const UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
        error = systemError("cannot flush " + path + " to disk");
        return false;
    }
    return true;
}

} // namespace

bool backupDatabase(const std::string &dbPath, const std::string &target, std::string &error, int busyTimeoutMs)
{
    if (!targetAllowed(dbPath, target, error))
        return false;

    // Read and write, never create: a missing database is an error, not an empty copy. The backup only reads.
    Connection source;
    if (!source.open(dbPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, error))
        return false;
    sqlite3_busy_timeout(source.get(), busyTimeoutMs);

    std::string pattern = folderOf(target) + "/.backup-XXXXXX";
    const UniqueFd made(::mkstemp(pattern.data()));
    if (made.get() < 0) {
        error = systemError("cannot make a temporary file beside " + target);
        return false;
    }
    TemporaryCopy copy(pattern);
    Connection destination;
    if (!destination.open(copy.path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, error))
        return false;
    sqlite3_busy_timeout(destination.get(), busyTimeoutMs);

    sqlite3_backup *backup = sqlite3_backup_init(destination.get(), "main", source.get(), "main");
    if (!backup) {
        error = "cannot start the backup: " + destination.message();
        return false;
    }
    // One step copies every page under one read transaction: a copy of one moment, whatever is written meanwhile.
    // A lock held by another process is waited for, up to the busy time-out.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
    int step = SQLITE_OK;
    for (;;) {
        step = sqlite3_backup_step(backup, -1);
        if ((step != SQLITE_BUSY && step != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= giveUp)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int finished = sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE || finished != SQLITE_OK) {
        error = std::string("the backup failed: ") + sqlite3_errstr(step != SQLITE_DONE ? step : finished);
        return false;
    }
    // One self-contained file, whatever journal the database itself keeps; then a check of what was written.
    sqlite3_stmt *check = nullptr;
    bool whole =
        sqlite3_exec(destination.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(destination.get(), "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK &&
        sqlite3_step(check) == SQLITE_ROW && sqlite3_column_text(check, 0) &&
        std::strcmp(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)), "ok") == 0;
    sqlite3_finalize(check);
    if (!whole) {
        error = "the copy does not check out: " + destination.message();
        return false;
    }
    if (!destination.close()) {
        error = "cannot close the copy: " + destination.message();
        return false;
    }
    if (!syncPath(copy.path(), O_RDONLY, error))
        return false;
    if (::rename(copy.path().c_str(), target.c_str()) != 0) {
        error = systemError("cannot rename the copy to " + target);
        return false;
    }
    copy.keep();
    return syncPath(folderOf(target), O_RDONLY | O_DIRECTORY, error);
}

} // namespace pelorix::master
