#pragma once

#include <string>

namespace pelorix::master
{

// Copies the database at dbPath into target while the service and the administration commands go on reading and
// writing it: a consistent copy of one moment, through SQLite's online backup. The copy is written to a temporary
// file beside target (readable by its owner only, like the database), checked, flushed to disk and then renamed
// into place, so target is either the old file or the whole new copy; on failure nothing is left beside it. An
// existing target is replaced, unless it is not a regular file or is the database itself. busyTimeoutMs bounds the
// wait for a database another process holds locked. False with a message in error on failure.
bool backupDatabase(const std::string &dbPath, const std::string &target, std::string &error,
                    int busyTimeoutMs = 10000);

} // namespace pelorix::master
