#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorix
{

// The player's buddies: player names kept in buddies.txt in the program folder, one name a line, CR LF after each.
inline constexpr std::string_view kBuddiesFileName = "buddies.txt";

// The list holds at most this many names, each of at most this many bytes. A file is read only up to its first
// kMaxBuddyFileLines lines and kMaxBuddyFileBytes bytes of line text: whatever it holds beyond is never looked at.
inline constexpr std::size_t kMaxBuddies = 1000;
inline constexpr std::size_t kMaxBuddyNameBytes = 128;
inline constexpr std::size_t kMaxBuddyFileLines = 4 * kMaxBuddies;
inline constexpr std::size_t kMaxBuddyFileBytes = 256 * 1024;

// A name as the list keeps it (Windows-1252): the blanks at its ends dropped. None when nothing is left, when it is
// longer than kMaxBuddyNameBytes or when it holds a control character (a line break, a tab, a NUL, ...).
std::optional<std::string> buddyName(std::string_view text);

// The key two names are compared by: the name in Unicode case folding, so "bob", "BOB" and "Bob" are one buddy, and
// so are "émile" and "ÉMILE".
std::u16string buddyKey(std::string_view name);

// The buddies a buddies.txt text names: every line that is a name (buddyName), in file order, a name that differs
// from an earlier one only in letter case left out, at most kMaxBuddies of them, within the file limits above.
std::vector<std::string> buddyNamesFromText(std::string_view text);

// What the program folder holds.
struct BuddyFile {
    // Missing means no buddies yet. False only when a file is there that cannot be read (a folder, no permission):
    // it must not be written over.
    bool readable = true;
    std::vector<std::string> names;
};
BuddyFile LoadBuddies(const std::string &programFolder);
// Writes the names, CR LF after each, atomically. False when the file could not be written.
bool SaveBuddies(const std::string &programFolder, const std::vector<std::string> &names);

// Adds a name (already a buddyName) unless the list holds it in any letter case or is full.
enum class BuddyAdded { Added, AlreadyThere, ListFull };
BuddyAdded addBuddy(std::vector<std::string> &names, const std::string &name);
// Removes the name in any letter case; true when it was there.
bool removeBuddy(std::vector<std::string> &names, std::string_view name);

} // namespace pelorix
