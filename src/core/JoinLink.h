#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelorix
{

// A join link names a game server the way players pass it on: vekta4://HOST[:PORT][/], PORT being the join port
// (the one the game and DIRECT IP use; the query port is one more).
inline constexpr std::string_view kJoinLinkPrefix = "vekta4://";
inline constexpr int kDefaultJoinPort = 10480;
// Longer than any good link ("vekta4://", a host of 253 characters, ":65534" and "/"); a longer text is refused
// before it is looked at.
inline constexpr std::size_t kMaxJoinLinkLength = 300;

struct JoinLink {
    std::string host; // a host as isHostName takes it
    int joinPort = kDefaultJoinPort;

    // The server's address as the table shows it: the host and the query port.
    std::string serverAddress() const;
};

// A link, or why it was refused: a whole sentence for the player, naming what is wrong and never quoting the link.
struct JoinLinkParse {
    std::optional<JoinLink> link;
    std::string error;
};

// Takes exactly vekta4://HOST[:PORT][/]: the scheme in any letter case, HOST a dotted IPv4 address or a host name,
// PORT 1 to 65534 in at most five digits (10480 when left out), at most one closing '/'. Refused: another scheme,
// user info, a path, query or fragment, percent escapes, blanks or any other character, an empty or bad host or
// port, a text longer than kMaxJoinLinkLength.
JoinLinkParse parseJoinLink(std::string_view text);

// Whether a command-line argument is meant as a link rather than an address: it holds "://". Such an argument is
// then parsed as a link and refused when it is not a good one.
bool looksLikeJoinLink(std::string_view text);

// The link of a server address (host and query port): vekta4://HOST:JOINPORT, the join port one less. Nothing when
// the address is no HOST:PORT or its port is 1.
std::optional<std::string> joinLinkOf(std::string_view serverAddress);

} // namespace pelorix
