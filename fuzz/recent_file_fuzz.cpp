// recent_servers.txt as the program folder holds it (damaged, written by another program, cut off), read, then
// recorded into.

#include "FuzzSupport.h"

#include "core/HostPort.h"
#include "core/RecentServers.h"
#include "core/Text.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <cstdio>
#include <set>

using namespace pelorix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text = fuzz::asText(data, size);
    const RecentServersText parsed = parseRecentServers(text);
    fuzz::require(parsed.entries.size() <= kMaxRecentServers, "more entries than the cap");
    std::set<std::string> addresses;
    std::string written;
    for (const auto &entry : parsed.entries) {
        fuzz::require(isServerAddress(entry.address), "an entry that is no server address");
        fuzz::require(addresses.insert(asciiLower(entry.address)).second, "an address listed twice");
        // Twenty-five bytes is the length of a local ISO 8601 time with seconds and a signed hh:mm
        // offset.
        fuzz::require(entry.time.size() == 25, "a time that is no local ISO 8601 time");
        fuzz::require(entry.name.size() <= kMaxRecentNameBytes, "a name over the cap");
        // The unsigned cast keeps bytes above 0x7F, such as UTF-8, allowed; only bytes below 0x20
        // and DEL count as control characters.
        fuzz::require(std::none_of(entry.name.begin(), entry.name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
                      "a control character in a name");
        // The entries are rebuilt as tab-separated lines ending in CRLF, the form read back below.
        written += entry.time + "\t" + entry.address + "\t" + entry.name + "\r\n";
    }
    // Only a text parsed without damage must survive the rewrite, and only its entry count is
    // compared.
    if (!parsed.corrupt) {
        const RecentServersText again = parseRecentServers(written);
        fuzz::require(!again.corrupt && again.entries.size() == parsed.entries.size(),
                      "the entries written back do not read back");
    }

    // As a file: a damaged one is set aside and never stops the next record.
    RecentServers recent(fuzz::scratchFolder());
    // An earlier run's set-aside copy is removed first, so setAside() reflects this input alone.
    std::remove((fuzz::scratchFolder() + kRecentServersSetAsideName).c_str());
    fuzz::require(writeFileAtomically(recent.path(), text), "the file written for the run");
    const std::vector<RecentServer> listed = recent.list();
    // The file is set aside exactly when its text parses as corrupt.
    fuzz::require(recent.setAside() == parsed.corrupt, "a damaged file not set aside, or a good one set aside");
    fuzz::require(listed.size() == parsed.entries.size(), "the file and its text give different lists");
    // The name holds a NUL, a CR and an LF; each becomes a blank, so "N\0me\r\n" must read back as
    // "N me  ".
    fuzz::require(
        recent.record("203.0.113.7:10481", std::string_view("N\0me\r\n", 6), std::chrono::system_clock::now()),
        "a record that failed");
    const std::vector<RecentServer> after = recent.list();
    // The new record comes first and the cap still holds, even after a full or damaged file.
    fuzz::require(!after.empty() && after.front().address == "203.0.113.7:10481" && after.front().name == "N me  ",
                  "the recorded server is not first, as plain text");
    fuzz::require(after.size() <= kMaxRecentServers, "the record went over the cap");
    return 0;
}
