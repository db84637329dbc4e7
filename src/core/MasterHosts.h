#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelorix
{

class SettingsStore;

// The setting (a text) of the master-list services the player chose: host[:port] entries parted by blanks, asked
// in that order. Empty: the build's default. PELORIX_MASTER_HOST, when set, wins over both.
inline constexpr char kMasterHostsKey[] = "master_hosts";
// More entries than this are not asked: the rest count as skipped.
inline constexpr std::size_t kMaxMasterHosts = 16;
inline constexpr std::size_t kNamedSkippedMasters = 5;

struct MasterHostChoice {
    // Never empty: the masters in the order they are asked. The list comes from the first that gives one; the
    // version check and the message of the day from the first that answers; add and delete go to the first.
    std::vector<std::string> hosts;
    // Entries of the setting that are not host[:port] (or lie beyond kMaxMasterHosts): how many, and the first
    // kNamedSkippedMasters of them as written (cut to the length of a host with a port).
    std::size_t skippedCount = 0;
    std::vector<std::string> skipped;
    bool fromEnvironment = false;
};

// One entry of the setting: a host (isHostName) with an optional port of 1 to 65535.
bool isMasterHostEntry(std::string_view entry);

// The choice: `environment` (PELORIX_MASTER_HOST; empty when unset) as it is when not empty; otherwise the good
// entries of `setting` in order, each once (letter case aside); otherwise `buildDefault`.
MasterHostChoice chooseMasterHosts(std::string_view setting, std::string_view environment,
                                   const std::string &buildDefault);

// The choice for this process: its environment, the stored setting and DefaultMasterHost().
MasterHostChoice MasterHosts(const SettingsStore &settings);

// The message naming the skipped entries ("" when none): those kept, control characters as blanks, and how many
// more.
std::string skippedMastersMessage(const MasterHostChoice &choice);

// The master as host:port for a report: the entry with ":80" added when it has no port.
std::string masterHostPort(const std::string &host);

} // namespace pelorix
