/*
 * Keeps the servers and settings in one SQLite connection shared by all threads. `open` must
 * succeed first: it sets WAL and full sync, creates the tables, migrates the schema and prepares
 * every statement once. Each public method takes `m_mutex`, wraps a reused prepared statement in
 * `Statement` so it is reset on every way out, and either records the connection's message with
 * `fail` or clears it with `succeed`. `lastError` then reports the outcome of the latest call.
 */
#include "MasterStore.h"

#include <sqlite3.h>

namespace pelorix::master
{

// Resets a prepared statement and clears its bindings on every way out of a call.
class MasterStore::Statement
{
  public:
    // Does not own the statement; the store finalizes it in its destructor.
    explicit Statement(sqlite3_stmt *statement)
        : m_statement(statement)
    {
    }
    // Resetting lets the statement be stepped afresh on its next use; clearing bindings drops the
    // pointers to the caller's strings bound with SQLITE_STATIC.
    ~Statement()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // The text must outlive the statement's use: bindings are cleared before this object goes.
    bool bind(int index, const std::string &text)
    {
        // A null destructor is SQLITE_STATIC: SQLite reads the caller's bytes without copying them.
        return sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), nullptr) == SQLITE_OK;
    }
    int step() { return sqlite3_step(m_statement); }
    // False when SQLite could not produce the value (out of memory): an empty value is a NULL pointer too.
    bool column(int index, std::string &text)
    {
        // Read as a blob so the bytes come back unchanged; the length is taken after the pointer.
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_statement, index));
        const int length = sqlite3_column_bytes(m_statement, index);
        if (!bytes) {
            text.clear();
            // A null pointer is an empty value unless the connection reports out of memory.
            return sqlite3_errcode(sqlite3_db_handle(m_statement)) != SQLITE_NOMEM;
        }
        text.assign(bytes, static_cast<std::size_t>(length));
        return true;
    }
    long long integer(int index) { return sqlite3_column_int64(m_statement, index); }
    bool bind(int index, long long value) { return sqlite3_bind_int64(m_statement, index, value) == SQLITE_OK; }

  private:
    sqlite3_stmt *m_statement;
};

MasterStore::~MasterStore()
{
    // Statements that failed to prepare are null, which `sqlite3_finalize` accepts.
    for (sqlite3_stmt *statement :
         {m_insert, m_delete, m_list, m_getSetting, m_putSetting, m_dataVersion, m_times, m_answered})
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

// Always false, so callers can write `return fail();`.
bool MasterStore::fail()
{
    m_error = m_db ? sqlite3_errmsg(m_db) : "not open";
    return false;
}

bool MasterStore::exec(const char *sql)
{
    // Records no message; callers call `fail` where they need one.
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

sqlite3_stmt *MasterStore::prepare(const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    // On failure the message stays on the connection for `open` to report.
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        return nullptr;
    return statement;
}

bool MasterStore::open(const std::string &path, std::string &error, int busyTimeoutMs)
{
    const std::lock_guard lock(m_mutex);
    // NOMUTEX leaves the connection unserialized by SQLite; `m_mutex` serializes every use
    // instead. `m_db` may be set even when opening fails, and the destructor closes it.
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        error = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        return false;
    }
    // Administration commands and the service share the file: wait for each other's short writes.
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    // The chain stops at the first failing step and skips the rest.
    const bool ready = exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=FULL") &&
                       exec("CREATE TABLE IF NOT EXISTS servers ("
                            " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                            " address TEXT NOT NULL UNIQUE,"
                            " added INTEGER NOT NULL DEFAULT (strftime('%s','now')))") &&
                       exec("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value BLOB NOT NULL)") &&
                       migrate();
    if (ready) {
        m_insert = prepare("INSERT OR IGNORE INTO servers (address) VALUES (?1)");
        m_delete = prepare("DELETE FROM servers WHERE address = ?1");
        m_list = prepare("SELECT address FROM servers ORDER BY id");
        m_getSetting = prepare("SELECT value FROM settings WHERE key = ?1");
        m_putSetting = prepare("INSERT INTO settings (key, value) VALUES (?1, ?2)"
                               " ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        m_dataVersion = prepare("PRAGMA data_version");
        // A server that never answered falls back to its listing time; `added` is in seconds, so
        // an `added` of 12 gives 12000 ms.
        m_times = prepare("SELECT address, COALESCE(last_seen, added * 1000) FROM servers ORDER BY id");
        m_answered = prepare("UPDATE servers SET last_seen = ?2 WHERE address = ?1");
    }
    // A single statement that failed to prepare fails the whole open.
    if (!ready || !m_insert || !m_delete || !m_list || !m_getSetting || !m_putSetting || !m_dataVersion || !m_times ||
        !m_answered) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    return true;
}

// Databases of earlier versions gain what later ones keep: schema version 1 adds the moment a server last answered.
// One process at a time, inside a write transaction, so that two that open a new file together do not both add it.
bool MasterStore::migrate()
{
    const auto schemaVersion = [this] {
        int version = -1;
        sqlite3_stmt *statement = prepare("PRAGMA user_version");
        if (statement && sqlite3_step(statement) == SQLITE_ROW)
            version = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        return version;
    };
    // Up to date: no write, so a database another process holds locked still opens for reading.
    if (schemaVersion() >= 1)
        return true;
    // The write lock makes a second process wait for the busy timeout; it then re-reads the
    // version, finds 1 and commits nothing.
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    // Read again under the lock, since another process may have migrated in between.
    const int version = schemaVersion();
    const bool done = version >= 1 || (version == 0 && exec("ALTER TABLE servers ADD COLUMN last_seen INTEGER") &&
                                       exec("PRAGMA user_version = 1"));
    if (!done || !exec("COMMIT")) {
        // Undoes a half-done migration, e.g. a column added but the version not set.
        exec("ROLLBACK");
        return false;
    }
    return true;
}

int MasterStore::changeAddress(sqlite3_stmt *statement, const std::string &address)
{
    Statement change(statement);
    if (!change.bind(1, address) || change.step() != SQLITE_DONE) {
        fail();
        return -1;
    }
    // Rows changed by this statement: an ignored duplicate insert or a delete of an unlisted
    // address gives 0.
    return sqlite3_changes(m_db);
}

MasterStore::AddResult MasterStore::addServer(const std::string &address)
{
    const std::lock_guard lock(m_mutex);
    const int changed = changeAddress(m_insert, address);
    if (changed < 0)
        return AddResult::Failed;
    succeed();
    return changed > 0 ? AddResult::Added : AddResult::Duplicate;
}

MasterStore::RemoveResult MasterStore::removeServer(const std::string &address)
{
    const std::lock_guard lock(m_mutex);
    const int changed = changeAddress(m_delete, address);
    if (changed < 0)
        return RemoveResult::Failed;
    succeed();
    return changed > 0 ? RemoveResult::Removed : RemoveResult::NotListed;
}

bool MasterStore::servers(std::vector<std::string> &servers)
{
    const std::lock_guard lock(m_mutex);
    servers.clear();
    Statement list(m_list);
    int result = SQLITE_ROW;
    std::string address;
    while ((result = list.step()) == SQLITE_ROW) {
        // A failed column leaves `result` at SQLITE_ROW, so the read counts as failed and the list
        // is emptied.
        if (!list.column(0, address))
            break;
        servers.push_back(address);
    }
    if (result != SQLITE_DONE) {
        servers.clear();
        return fail();
    }
    succeed();
    return true;
}

int MasterStore::importServers(const std::vector<std::string> &addresses)
{
    const std::lock_guard lock(m_mutex);
    // All inserts share one transaction: either every new address is committed or none is.
    if (!exec("BEGIN IMMEDIATE")) {
        fail();
        return -1;
    }
    int added = 0;
    for (const auto &address : addresses) {
        const int changed = changeAddress(m_insert, address);
        if (changed < 0) {
            // `changeAddress` already recorded the error.
            exec("ROLLBACK");
            return -1;
        }
        // Duplicates add 0: importing a, b and a, with a already listed, returns 1.
        added += changed > 0 ? 1 : 0;
    }
    if (!exec("COMMIT")) {
        fail();
        // A failed commit, e.g. still busy after the timeout, leaves the transaction open, so it
        // is rolled back.
        exec("ROLLBACK");
        return -1;
    }
    succeed();
    return added;
}

bool MasterStore::serverTimes(std::vector<std::pair<std::string, long long>> &servers)
{
    const std::lock_guard lock(m_mutex);
    servers.clear();
    Statement list(m_times);
    int result = SQLITE_ROW;
    std::string address;
    while ((result = list.step()) == SQLITE_ROW) {
        if (!list.column(0, address))
            break;
        servers.emplace_back(address, list.integer(1));
    }
    if (result != SQLITE_DONE) {
        servers.clear();
        return fail();
    }
    succeed();
    return true;
}

bool MasterStore::markAnswered(const std::vector<std::pair<std::string, long long>> &answers)
{
    const std::lock_guard lock(m_mutex);
    if (!exec("BEGIN IMMEDIATE"))
        return fail();
    for (const auto &[address, moment] : answers) {
        // Made inside the loop so the statement is reset and unbound before each address is bound.
        Statement update(m_answered);
        // An update of an unlisted address changes no row and still returns SQLITE_DONE, so it is
        // skipped rather than failing.
        if (!update.bind(1, address) || !update.bind(2, moment) || update.step() != SQLITE_DONE) {
            fail();
            exec("ROLLBACK");
            return false;
        }
    }
    if (!exec("COMMIT")) {
        fail();
        exec("ROLLBACK");
        return false;
    }
    succeed();
    return true;
}

bool MasterStore::setting(const std::string &key, std::optional<std::string> &value)
{
    const std::lock_guard lock(m_mutex);
    value.reset();
    Statement get(m_getSetting);
    if (!get.bind(1, key))
        return fail();
    const int result = get.step();
    // No row: the key is not set and `value` stays empty.
    if (result == SQLITE_DONE) {
        succeed();
        return true;
    }
    std::string text;
    if (result != SQLITE_ROW || !get.column(0, text))
        return fail();
    value = std::move(text);
    succeed();
    return true;
}

bool MasterStore::setSetting(const std::string &key, const std::string &value)
{
    const std::lock_guard lock(m_mutex);
    Statement put(m_putSetting);
    if (!put.bind(1, key) || !put.bind(2, value) || put.step() != SQLITE_DONE)
        return fail();
    succeed();
    return true;
}

long long MasterStore::dataVersion()
{
    const std::lock_guard lock(m_mutex);
    Statement version(m_dataVersion);
    if (version.step() != SQLITE_ROW) {
        fail();
        return -1;
    }
    succeed();
    return version.integer(0);
}

std::string MasterStore::lastError()
{
    const std::lock_guard lock(m_mutex);
    // Never returns an empty message, even when the last failure left none.
    return m_error.empty() ? std::string("unknown database error") : m_error;
}

} // namespace pelorix::master
