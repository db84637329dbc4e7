#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorix
{

// The servers the player last joined: recent_servers.txt in the program folder, newest first, one entry per
// address, at most kMaxRecentServers. A line is the local time of the game start (ISO 8601 with the offset), a tab,
// the server address (host:port, the query port), a tab and the server's name as plain text, then CR LF. Written
// atomically; a file that does not read as such a list is set aside as recent_servers.txt.bad and the list starts
// anew, so a damaged file never stops a join.
inline constexpr char kRecentServersFileName[] = "recent_servers.txt";
inline constexpr char kRecentServersSetAsideName[] = "recent_servers.txt.bad";
inline constexpr std::size_t kMaxRecentServers = 50;
// A name is kept to this many bytes (Windows-1252 characters).
inline constexpr std::size_t kMaxRecentNameBytes = 255;
// No list of kMaxRecentServers entries comes near this; a bigger file is not read, it is set aside.
inline constexpr std::size_t kMaxRecentFileBytes = 64 * 1024;

struct RecentServer {
    std::string time; // "2026-12-13T18:04:05+01:00"
    std::string address;
    std::string name; // Windows-1252, no control characters
};

// The time as the list keeps it: the local date and time and the offset from UTC, "YYYY-MM-DDTHH:MM:SS+HH:MM".
std::string isoLocalTime(std::chrono::system_clock::time_point when);

// What a recent-servers text holds; `corrupt` (and no entries) when any part of the text up to the cap is not what
// the list writes. At most kMaxRecentServers entries are kept, the first ones; lines beyond them are not looked at.
struct RecentServersText {
    std::vector<RecentServer> entries;
    bool corrupt = false;
};
RecentServersText parseRecentServers(std::string_view text);

class RecentServers
{
  public:
    // programFolder ends with '/'.
    explicit RecentServers(std::string programFolder);

    std::string path() const { return m_folder + kRecentServersFileName; }
    // The list, newest first. A file that cannot be read as one is set aside first (setAside() then tells so).
    std::vector<RecentServer> list();
    // Puts the server first, with this time, and drops an older entry of the same address and what lies beyond
    // the cap. The name is kept as plain text: control characters become blanks, and it is cut to
    // kMaxRecentNameBytes. False when the address is no server address or the file could not be written.
    bool record(std::string_view address, std::string_view name, std::chrono::system_clock::time_point when);

    // The last list() or record() found a damaged file and set it aside.
    bool setAside() const { return m_setAside; }

  private:
    std::string m_folder;
    bool m_setAside = false;
};

// A server's name as the list keeps it and as the window shows it in a question: at most kMaxRecentNameBytes,
// control characters as blanks.
std::string plainServerName(std::string_view name);

// What a game start calls to be remembered: records (address, name) at the current time in the program folder's
// list. A failure to write is not reported: the game has started all the same.
std::function<void(const std::string &address, const std::string &name)>
recentServersRecorder(std::string programFolder);

} // namespace pelorix
