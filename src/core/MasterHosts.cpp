/*
 * Chooses the master-list servers to ask. The environment variable wins as it stands. Otherwise
 * the blank-separated entries of the setting are checked, kept once each regardless of letter
 * case, and capped at kMaxMasterHosts. If none remain, the build default is used. Entries that are
 * dropped are counted, and the first few are kept for skippedMastersMessage to name.
 * masterHostPort completes an entry without a port with port 80.
 */
#include "core/MasterHosts.h"

#include "core/HostPort.h"
#include "core/MasterHost.h"
#include "core/SettingsStore.h"
#include "core/Text.h"

#include <algorithm>
#include <cstdlib>

namespace pelorix
{

namespace
{

// An entry longer than a host with a port is shown cut.
constexpr std::size_t kShownEntryBytes = kMaxHostNameLength + 6;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

bool isMasterHostEntry(std::string_view entry)
{
    // A colon means the entry must parse as HOST:PORT; with no colon the whole entry must be a
    // host name.
    return entry.find(':') == std::string_view::npos ? isHostName(entry) : parseHostPort(entry).has_value();
}

MasterHostChoice chooseMasterHosts(std::string_view setting, std::string_view environment,
                                   const std::string &buildDefault)
{
    MasterHostChoice choice;
    // The environment value is neither split nor checked; it is taken as it is.
    if (!environment.empty()) {
        choice.hosts.emplace_back(environment);
        choice.fromEnvironment = true;
        return choice;
    }
    std::size_t at = 0;
    while (at < setting.size()) {
        // Only space and tab separate entries. Any other whitespace becomes part of an entry and
        // makes it fail isMasterHostEntry.
        while (at < setting.size() && isBlank(setting[at]))
            ++at;
        const std::size_t end =
            std::find_if(setting.begin() + static_cast<std::ptrdiff_t>(at), setting.end(), isBlank) - setting.begin();
        const std::string_view entry = setting.substr(at, end - at);
        at = end;
        if (entry.empty())
            continue;
        const bool twice = std::any_of(choice.hosts.begin(), choice.hosts.end(), [entry](const std::string &host) {
            return equalsIgnoringAsciiCase(host, entry);
        });
        // Repeats are compared only with the hosts already kept. A repeated good entry is dropped
        // without being counted, but a repeated bad entry is counted as skipped each time.
        if (twice)
            continue;
        // Once kMaxMasterHosts hosts are kept, every further good entry is also skipped.
        // skippedCount counts them all, but only the first kNamedSkippedMasters are stored, each
        // cut to kShownEntryBytes.
        if (isMasterHostEntry(entry) && choice.hosts.size() < kMaxMasterHosts)
            choice.hosts.emplace_back(entry);
        else if (++choice.skippedCount <= kNamedSkippedMasters)
            choice.skipped.emplace_back(entry.substr(0, kShownEntryBytes));
    }
    // This keeps hosts non-empty even when every entry was skipped.
    if (choice.hosts.empty())
        choice.hosts.push_back(buildDefault);
    return choice;
}

MasterHostChoice MasterHosts(const SettingsStore &settings)
{
    const char *environment = std::getenv("PELORIX_MASTER_HOST");
    // An unset variable and an empty one both fall through to the setting.
    return chooseMasterHosts(settings.ReadString(kMasterHostsKey, ""), environment ? environment : "",
                             DefaultMasterHost());
}

std::string skippedMastersMessage(const MasterHostChoice &choice)
{
    if (choice.skippedCount == 0)
        return {};
    std::string text =
        "Master servers skipped (each is host[:port], and at most " + std::to_string(kMaxMasterHosts) + " are asked):";
    for (std::size_t i = 0; i < choice.skipped.size(); ++i) {
        std::string shown = choice.skipped[i];
        // Bytes below 0x20 become blanks, so a stored entry cannot break the message across lines.
        std::replace_if(
            shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
        text += (i ? ", \"" : " \"") + shown + "\"";
    }
    // For example, with 8 skipped and 5 named, this appends " and 3 more".
    if (choice.skippedCount > choice.skipped.size())
        text += " and " + std::to_string(choice.skippedCount - choice.skipped.size()) + " more";
    return text + ".";
}

std::string masterHostPort(const std::string &host)
{
    return host.find(':') == std::string::npos ? host + ":80" : host;
}

} // namespace pelorix
