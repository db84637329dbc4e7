/*
 * Checks join links and turns them into a host and join port, and turns server addresses back into
 * links. parseJoinLink runs its checks in a fixed order: length, scheme, percent escapes, what
 * follows the authority, user info, host, then port. Each refusal goes through refused, which
 * builds the player's sentence. A link and a server address differ only in the port: the query
 * port is the join port plus one, so serverAddress adds one and joinLinkOf takes one away.
 */
#include "core/JoinLink.h"

#include "core/HostPort.h"
#include "platform/SystemText.h"

namespace pelorix
{

namespace
{

// A result with no link, the reason appended to a fixed opening sentence.
JoinLinkParse refused(const char *why)
{
    return {std::nullopt, std::string("The join link was refused: ") + why};
}

// The join port of a link: 1 to 65534 in one to five digits; -1 when it is none.
int joinPortOf(std::string_view text)
{
    // Texts longer than five digits are refused before the loop, so value stays at most 99999 and
    // cannot overflow. An empty port (a link ending in ':') gives -1.
    if (text.empty() || text.size() > 5)
        return -1;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    // 65535 is refused because its query port would be 65536. "65534" gives 65534; "0" and "65535"
    // give -1.
    return value >= 1 && value <= 65534 ? value : -1;
}

} // namespace

std::string JoinLink::serverAddress() const
{
    return host + ":" + std::to_string(joinPort + 1);
}

JoinLinkParse parseJoinLink(std::string_view text)
{
    // The length is checked first, so an overlong text is never scanned.
    if (text.size() > kMaxJoinLinkLength)
        return refused("it is too long to be one.");
    if (text.size() < kJoinLinkPrefix.size() ||
        !equalsIgnoringAsciiCase(text.substr(0, kJoinLinkPrefix.size()), kJoinLinkPrefix))
        return refused("it does not begin with vekta4://.");
    std::string_view rest = text.substr(kJoinLinkPrefix.size());
    // This looks at the whole rest, path included, because the path is cut off only below.
    if (rest.find('%') != std::string_view::npos)
        return refused("it holds a percent escape.");

    // The authority ends where a path, a query or a fragment would begin; only a lone closing '/' may follow.
    const std::size_t end = rest.find_first_of("/?#");
    if (end != std::string_view::npos) {
        if (rest.substr(end) != "/")
            return refused("it holds a path, a query or a fragment after the host and port.");
        rest = rest.substr(0, end);
    }
    if (rest.find('@') != std::string_view::npos)
        return refused("it holds a user name or password.");

    const std::size_t colon = rest.find(':');
    // With no colon, substr takes the whole rest as the host. Blanks and other characters then
    // fail isHostName.
    const std::string_view host = rest.substr(0, colon);
    if (!isHostName(host))
        return refused("its host is neither a dotted IPv4 address nor a host name.");
    JoinLink link{std::string(host), kDefaultJoinPort};
    if (colon != std::string_view::npos) {
        // Everything after the first colon is the port, so a second colon is a non-digit and is
        // refused.
        link.joinPort = joinPortOf(rest.substr(colon + 1));
        if (link.joinPort < 0)
            return refused("its port is not a number from 1 to 65534.");
    }
    return {std::move(link), {}};
}

bool looksLikeJoinLink(std::string_view text)
{
    return text.find("://") != std::string_view::npos;
}

std::optional<std::string> joinLinkOf(std::string_view serverAddress)
{
    const auto address = parseHostPort(serverAddress);
    if (!address || address->port < 2)
        return std::nullopt;
    return std::string(kJoinLinkPrefix) + address->host + ":" + std::to_string(address->port - 1);
}

} // namespace pelorix
