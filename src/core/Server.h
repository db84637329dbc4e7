#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelorix
{

// The lock mark of a password-protected server (byte 0xAE in Windows-1252).
inline constexpr std::string_view kLockMark = "\xAE";

// A server address taken apart as the update, the player list and the join read it: the host before the first
// colon, the port text (at most 255 characters) after it. Without a colon the host is empty and the whole text is
// the port.
struct AddressParts {
    std::string host;
    std::string portText;
};
AddressParts splitAddressCell(std::string_view address);

// The port of a server address, the one its status query goes to; none when it is not a whole number.
std::optional<int> queryPortOf(std::string_view address);
// The port the game joins: one below the query port the address names.
std::optional<std::int64_t> joinPortOf(std::string_view address);

// One server as a row of the table shows it: its ten cells as the table holds them (Windows-1252 text) and the
// "Join" box. Whatever carries a server around (a join, an update, a favourite, a notification) carries this.
// The address identifies the server: host:port with the query port, exactly as the master list gave it; two
// servers are the same when their address texts are equal.
struct Server {
    std::string lock;     // the lock mark or a blank; "?" before the server answered
    std::string name;     // "hostname"
    std::string players;  // count "/" slots, e.g. "3/16"
    std::string ping;     // milliseconds
    std::string gametype; // "gametype"
    std::string map;      // "mapname"
    std::string address;  // empty for a row of a server that never answered
    std::string variant;  // "gamevariant"
    std::string version;  // "gamever"
    bool joinChecked = false;

    bool operator==(const Server &) const = default;

    bool locked() const { return lock == kLockMark; }
    // The host part of the address (before its first colon).
    std::string host() const { return splitAddressCell(address).host; }
    std::optional<int> queryPort() const { return queryPortOf(address); }
    std::optional<std::int64_t> joinPort() const { return joinPortOf(address); }
};

} // namespace pelorix
