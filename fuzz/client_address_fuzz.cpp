// The X-Forwarded-For header a trusted reverse proxy hands to the reference master-list service, and the client
// address read from it.

#include "FuzzSupport.h"

#include "ClientAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

using namespace pelorix;
using namespace pelorix::master;

namespace
{

const sockaddr *asAddress(const sockaddr_storage &storage)
{
    return reinterpret_cast<const sockaddr *>(&storage);
}

bool sameAddress(const std::optional<sockaddr_storage> &a, const std::optional<sockaddr_storage> &b)
{
    if (!a || !b)
        return !a && !b;
    return std::memcmp(&*a, &*b, sizeof *a) == 0;
}

// The last comma-separated entry, blanks and tabs around it trimmed, found the plain way.
std::string lastEntry(std::string_view header)
{
    const auto comma = header.rfind(',');
    std::string_view entry = comma == std::string_view::npos ? header : header.substr(comma + 1);
    const auto first = entry.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return std::string(entry.substr(first, entry.find_last_not_of(" \t") - first + 1));
}

// A result is an address of one of the two families and nothing else: no port, no zone, no flow label.
void checkAddress(std::string_view header, const sockaddr_storage &storage)
{
    sockaddr_storage bare{};
    const std::string entry = lastEntry(header);
    fuzz::require(entry.size() <= INET6_ADDRSTRLEN, "an address read from an entry longer than any address");
    fuzz::require(entry.find_first_not_of("0123456789abcdefABCDEF.:") == std::string::npos,
                  "an address read from an entry with other characters");
    if (storage.ss_family == AF_INET) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&bare);
        v4->sin_family = AF_INET;
        fuzz::require(inet_pton(AF_INET, entry.c_str(), &v4->sin_addr) == 1, "an IPv4 address the entry is not");
    } else {
        fuzz::require(storage.ss_family == AF_INET6, "an address of neither family");
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&bare);
        v6->sin6_family = AF_INET6;
        fuzz::require(inet_pton(AF_INET6, entry.c_str(), &v6->sin6_addr) == 1, "an IPv6 address the entry is not");
    }
    fuzz::require(std::memcmp(&bare, &storage, sizeof bare) == 0, "more in the result than the entry's address");

    // The address stands where the peer's stood: in the log, the limits' keys and the allow lists.
    const sockaddr *address = asAddress(storage);
    const std::string text = clientAddressText(address);
    fuzz::require(text != "-" && clientPrefix(address) != "-" && connectionLimitKey(address) != "-",
                  "an address without a log text or a limit key");
    fuzz::require(sameAddress(lastForwardedAddress(text), storage), "the log text of an address reads differently");
    const auto range = parseAddressRange(text);
    fuzz::require(range && range->contains(address), "the block of an address itself does not hold it");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view header = fuzz::asText(data, size);
    const std::optional<sockaddr_storage> client = lastForwardedAddress(header);
    if (client)
        checkAddress(header, *client);

    // The entries before the last are the client's own words and never change the result: not one, not a thousand.
    fuzz::require(
        sameAddress(lastForwardedAddress(std::string(header.substr(0, 16)) + "," + std::string(header)), client),
        "an earlier entry changed the result");
    std::string thousand;
    for (int i = 0; i < 1000; ++i)
        thousand.append(header.substr(0, 8)).append(",");
    fuzz::require(sameAddress(lastForwardedAddress(thousand + std::string(header)), client),
                  "a thousand earlier entries changed the result");
    // A megabyte of digits before the input: one entry far too long, unless the input ends it with a comma.
    constexpr std::size_t kHuge = std::size_t{1} << 20;
    static std::string huge(kHuge, '1');
    huge.resize(kHuge);
    huge.append(header);
    fuzz::require(
        sameAddress(lastForwardedAddress(huge), header.find(',') == std::string_view::npos ? std::nullopt : client),
        "a megabyte before the input changed the result");
    // Whatever they say, the proxy's own last entry is what counts.
    const std::optional<sockaddr_storage> proxied = lastForwardedAddress(std::string(header) + ", 192.0.2.7");
    fuzz::require(proxied && clientAddressText(asAddress(*proxied)) == "192.0.2.7",
                  "the client's words overrode the proxy's entry");
    return 0;
}
