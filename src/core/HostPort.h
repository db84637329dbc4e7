#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelorix
{

// The longest host name the name system carries.
inline constexpr std::size_t kMaxHostNameLength = 253;

// A host as a server address, a join link or a master's entry names it: a dotted IPv4 address (four numbers from 0
// to 255, no leading zero) or a host name (ASCII letters, digits, '-' and '.', at most 253 characters, not starting
// with '-', no empty part between dots). A host whose last part is all digits must be a dotted IPv4 address: "1.2.3",
// "010.0.0.1" or "2130706433" would each be read by a resolver as some other address than the text says.
bool isHostName(std::string_view host);

struct HostPort {
    std::string host;
    int port = 0;
};

// "HOST:PORT": a host as above and a port of 1 to 65535 in decimal digits without a leading zero. Nothing else: no
// blanks, no sign, no second colon.
std::optional<HostPort> parseHostPort(std::string_view text);

// A server address as the table shows it: host and query port, as parseHostPort takes them.
bool isServerAddress(std::string_view text);

// The server address (the query port, one more) of an address typed with the join port: "10.0.0.5:10480" gives
// "10.0.0.5:10481". Nothing when the text is no HOST:PORT or the join port is 65535.
std::optional<std::string> serverAddressOfJoinAddress(std::string_view joinAddress);

} // namespace pelorix
