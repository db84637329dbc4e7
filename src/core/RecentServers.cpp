/*
 * Keeps the recent-servers file. parseRecentServers checks every line strictly, and one bad line
 * marks the whole text corrupt. list() reads the file, renames a damaged one out of the way and
 * returns an empty list. record() reads through list(), puts the new entry first, trims to the cap
 * and rewrites the whole file atomically. m_setAside reports only the last list(), including the
 * one that record() makes. recentServersRecorder wraps record() for a game start and drops its
 * result.
 */
#include "core/RecentServers.h"

#include "core/HostPort.h"
#include "core/ListFile.h"
#include "core/Text.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace pelorix
{

namespace
{

bool isControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    // Bytes below a space, and DEL.
    return byte < 0x20 || byte == 0x7F;
}

// "YYYY-MM-DDTHH:MM:SS+HH:MM", digits where the pattern has 'D'.
bool isIsoLocalTime(std::string_view text)
{
    // 'D' stands for any digit, 's' for a sign and every other character for itself. Only the
    // shape is checked, not the ranges of the fields.
    static constexpr std::string_view kPattern = "DDDD-DD-DDTDD:DD:DDsDD:DD";
    if (text.size() != kPattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char p = kPattern[i];
        const bool fits = p == 'D' ? (c >= '0' && c <= '9') : p == 's' ? (c == '+' || c == '-') : c == p;
        if (!fits)
            return false;
    }
    return true;
}

} // namespace

std::string plainServerName(std::string_view name)
{
    std::string plain(name.substr(0, kMaxRecentNameBytes));
    std::replace_if(plain.begin(), plain.end(), isControl, ' ');
    return plain;
}

std::string isoLocalTime(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // If the conversion fails, a fixed stamp is written so the entry still parses as a time.
    if (!::localtime_r(&seconds, &local))
        return "1970-01-01T00:00:00+00:00";
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff;
    // The offset's size in whole minutes: an offset of -19800 seconds gives 330 minutes, written
    // as "-05:30".
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[16];
    // % 100 keeps the hour to two digits.
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60 % 100, minutes % 60);
    return std::string(stamp) + zone;
}

RecentServersText parseRecentServers(std::string_view text)
{
    RecentServersText parsed;
    // Clearing the entries means a corrupt result never carries part of the list.
    const auto damaged = [&parsed] {
        parsed.entries.clear();
        parsed.corrupt = true;
        return parsed;
    };
    // A NUL anywhere makes the whole text corrupt, where list files simply end at their first NUL.
    if (text.size() > kMaxRecentFileBytes || text.find('\0') != std::string_view::npos)
        return damaged();
    // splitLines stops at kMaxRecentServers lines, so only those lines are checked.
    for (const auto &line : splitLines(text, kMaxRecentServers, kMaxRecentFileBytes)) {
        const std::size_t tab1 = line.find('\t');
        // The second tab is searched for after the first. A line with fewer than two tabs is
        // damaged. A third tab stays in the name, where isControl rejects it.
        const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos)
            return damaged();
        RecentServer entry{line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1)};
        if (!isIsoLocalTime(entry.time) || !isServerAddress(entry.address) || entry.name.size() > kMaxRecentNameBytes ||
            std::any_of(entry.name.begin(), entry.name.end(), isControl))
            return damaged();
        const bool listed = std::any_of(parsed.entries.begin(), parsed.entries.end(), [&entry](const RecentServer &e) {
            return equalsIgnoringAsciiCase(e.address, entry.address);
        });
        // A repeated address, compared regardless of letter case, keeps its first (newest) entry
        // and is not counted as damage.
        if (!listed)
            parsed.entries.push_back(std::move(entry));
    }
    return parsed;
}

RecentServers::RecentServers(std::string programFolder)
    : m_folder(std::move(programFolder))
{
}

std::vector<RecentServer> RecentServers::list()
{
    // Reset first, so setAside() tells only about this call.
    m_setAside = false;
    const std::string file = path();
    // A missing file is an empty list and is not renamed.
    if (listFileMissing(file))
        return {};
    std::string text;
    RecentServersText parsed;
    // A failed read counts as damage, just as a bad text does.
    if (readWholeFile(file, text, kMaxRecentFileBytes))
        parsed = parseRecentServers(text);
    else
        parsed.corrupt = true;
    if (parsed.corrupt) {
        // Kept for a look, out of the way of the next write; a second damaged file replaces the first.
        m_setAside = ::rename(file.c_str(), (m_folder + kRecentServersSetAsideName).c_str()) == 0;
        return {};
    }
    return std::move(parsed.entries);
}

bool RecentServers::record(std::string_view address, std::string_view name, std::chrono::system_clock::time_point when)
{
    if (!isServerAddress(address))
        return false;
    // list() sets a damaged file aside before it is written over.
    std::vector<RecentServer> entries = list();
    // An older entry for the same address, compared regardless of letter case, is removed before
    // the new one goes in first.
    std::erase_if(entries, [address](const RecentServer &e) { return equalsIgnoringAsciiCase(e.address, address); });
    entries.insert(entries.begin(), RecentServer{isoLocalTime(when), std::string(address), plainServerName(name)});
    // The oldest entries beyond the cap are dropped.
    if (entries.size() > kMaxRecentServers)
        entries.resize(kMaxRecentServers);
    std::string text;
    for (const auto &e : entries)
        text.append(e.time).append("\t").append(e.address).append("\t").append(e.name).append("\r\n");
    return writeFileAtomically(path(), text);
}

std::function<void(const std::string &address, const std::string &name)>
recentServersRecorder(std::string programFolder)
{
    return [folder = std::move(programFolder)](const std::string &address, const std::string &name) {
        // A new RecentServers is made on each call, using the folder captured by value; record()'s
        // result is dropped.
        RecentServers(folder).record(address, name, std::chrono::system_clock::now());
    };
}

} // namespace pelorix
