// A join link as a web page, a chat or another player hands it over.

#include "FuzzSupport.h"

#include "core/HostPort.h"
#include "core/JoinLink.h"
#include "core/Text.h"

using namespace pelorix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text = fuzz::asText(data, size);
    const JoinLinkParse parsed = parseJoinLink(text);
    // A parse gives either a link with an empty error or no link with a reason, never both and
    // never neither.
    fuzz::require(parsed.link.has_value() == parsed.error.empty(), "neither a link nor a reason, or both");
    if (!parsed.link)
        return 0;
    const JoinLink &link = *parsed.link;
    fuzz::require(text.size() <= kMaxJoinLinkLength, "a link longer than any good one");
    fuzz::require(isHostName(link.host), "a host that is no host");
    // Port 0 and 65535 both fall outside the accepted range.
    fuzz::require(link.joinPort >= 1 && link.joinPort <= 65534, "a join port out of range");
    // Only the host and the port reach the game: the link is nothing but them, written as checked.
    const std::string_view rest = text.substr(kJoinLinkPrefix.size());
    // The host must be the text right after the prefix, byte for byte, so parsing never rewrites
    // it.
    fuzz::require(rest.substr(0, link.host.size()) == link.host, "the host is not the link's own text");
    std::string_view after = rest.substr(link.host.size());
    // One trailing slash is dropped before the port is checked: "host:10481/" leaves ":10481".
    if (!after.empty() && after.back() == '/')
        after.remove_suffix(1);
    if (!after.empty()) {
        fuzz::require(after.front() == ':', "something other than a port after the host");
        std::size_t digits = 0;
        // Counting digits and comparing with the length after the colon shows every byte there is
        // a digit; a bare ":" gives 0 of 0 and passes.
        for (const char c : after.substr(1))
            digits += c >= '0' && c <= '9';
        fuzz::require(digits == after.size() - 1, "a port of other characters than digits");
    } else {
        fuzz::require(link.joinPort == kDefaultJoinPort, "a port that the link does not name");
    }
    const std::string address = link.serverAddress();
    fuzz::require(isServerAddress(address), "the server address of a link is no address");
    // Round trip: the server address made into a link and parsed again must name the same host and
    // port.
    const auto again = joinLinkOf(address);
    fuzz::require(again.has_value(), "a link's server has no link");
    const JoinLinkParse reparsed = parseJoinLink(*again);
    fuzz::require(reparsed.link && reparsed.link->host == link.host && reparsed.link->joinPort == link.joinPort,
                  "the link built again names another server");
    return 0;
}
