/*
 * Turns socket addresses into the keys used to limit clients and the text used to log them, parses
 * configured address blocks and tests addresses against them, and reads the last address out of an
 * X-Forwarded-For value. clientPrefix, connectionLimitKey, contains and parseAddressRange each
 * unwrap an IPv4-mapped IPv6 address to its IPv4 address. The functions taking a sockaddr accept
 * null or a family other than AF_INET and AF_INET6, and answer "-" or false for it.
 */
#include "ClientAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pelorix::master
{

namespace
{

std::string ipv4Prefix(const unsigned char *bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.0/24", bytes[0], bytes[1], bytes[2]);
    return text;
}

} // namespace

std::string clientPrefix(const sockaddr *address)
{
    if (!address)
        return "-";
    if (address->sa_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(address);
        // s_addr is stored in network order, so its bytes in memory order are the dotted octets.
        return ipv4Prefix(reinterpret_cast<const unsigned char *>(&v4->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(address);
        const unsigned char *bytes = v6->sin6_addr.s6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
            return ipv4Prefix(bytes + 12);
        char text[48];
        // Pairs the first eight bytes into four groups printed in hex without leading zeros, so
        // 2001:0db8:0000:0001:... gives "2001:db8:0:1::/64", always four groups and never
        // compressed.
        std::snprintf(text, sizeof text, "%x:%x:%x:%x::/64", bytes[0] << 8 | bytes[1], bytes[2] << 8 | bytes[3],
                      bytes[4] << 8 | bytes[5], bytes[6] << 8 | bytes[7]);
        return text;
    }
    return "-";
}

std::string clientAddressText(const sockaddr *address)
{
    char text[INET6_ADDRSTRLEN] = "-";
    if (address && address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, text, sizeof text);
    else if (address && address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, text, sizeof text);
    return text;
}

std::string connectionLimitKey(const sockaddr *address)
{
    // Only native IPv6 is grouped by /64; IPv4 and mapped addresses are keyed by their full
    // address text.
    if (address && address->sa_family == AF_INET6 &&
        !IN6_IS_ADDR_V4MAPPED(&reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr))
        return clientPrefix(address);
    return clientAddressText(address);
}

namespace
{

// The address's family and bytes, an IPv4-mapped IPv6 address as the IPv4 address it is.
bool addressBytes(const sockaddr *address, int &family, const unsigned char *&bytes)
{
    // On success bytes points into the caller's sockaddr and is valid only while it is.
    if (!address)
        return false;
    if (address->sa_family == AF_INET) {
        family = AF_INET;
        bytes = reinterpret_cast<const unsigned char *>(&reinterpret_cast<const sockaddr_in *>(address)->sin_addr);
        return true;
    }
    if (address->sa_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr;
        family = IN6_IS_ADDR_V4MAPPED(&v6) ? AF_INET : AF_INET6;
        bytes = v6.s6_addr + (family == AF_INET ? 12 : 0);
        return true;
    }
    return false;
}

bool parsePrefixLength(std::string_view text, int maximum, int &length)
{
    // Rejects empty text, more than three digits and a leading zero ("08", though "0" passes);
    // three digits cannot overflow.
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0'))
        return false;
    length = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        length = length * 10 + (c - '0');
    }
    return length <= maximum;
}

} // namespace

bool AddressRange::contains(const sockaddr *address) const
{
    int addressFamily = 0;
    const unsigned char *addressBytesOf = nullptr;
    // A family mismatch never matches, so an IPv4 range never contains a native IPv6 address.
    if (!addressBytes(address, addressFamily, addressBytesOf) || addressFamily != family)
        return false;
    // For /20, two whole bytes are compared, then the top four bits of the third; /0 compares
    // nothing and matches every address of the family.
    const int whole = prefixLength / 8;
    if (std::memcmp(addressBytesOf, bytes.data(), static_cast<std::size_t>(whole)) != 0)
        return false;
    const int rest = prefixLength % 8;
    if (rest == 0)
        return true;
    // With rest 4, 0xFF << 4 is 0xFF0, and the cast keeps 0xF0.
    const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (addressBytesOf[whole] & mask) == (bytes[static_cast<std::size_t>(whole)] & mask);
}

std::optional<AddressRange> parseAddressRange(std::string_view text)
{
    const auto slash = text.find('/');
    // Without a slash, substr takes the whole text.
    const std::string address(text.substr(0, slash));
    if (address.empty() || address.size() > INET6_ADDRSTRLEN)
        return std::nullopt;
    AddressRange range;
    int maximum = 32;
    // IPv4 fills the first 4 bytes and IPv6 all 16 of the array.
    if (inet_pton(AF_INET, address.c_str(), range.bytes.data()) == 1) {
        range.family = AF_INET;
    } else if (inet_pton(AF_INET6, address.c_str(), range.bytes.data()) == 1) {
        range.family = AF_INET6;
        maximum = 128;
    } else {
        return std::nullopt;
    }
    // A bare address is a block of that one address.
    range.prefixLength = maximum;
    if (slash != std::string_view::npos && !parsePrefixLength(text.substr(slash + 1), maximum, range.prefixLength))
        return std::nullopt;
    in6_addr mapped{};
    std::memcpy(&mapped, range.bytes.data(), sizeof mapped);
    if (range.family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&mapped) && range.prefixLength >= 96) {
        range.family = AF_INET;
        std::memmove(range.bytes.data(), range.bytes.data() + 12, 4);
        // Keeps bytes past the first four zero, as for a range parsed as IPv4.
        std::fill(range.bytes.begin() + 4, range.bytes.end(), 0);
        range.prefixLength -= 96;
    }
    return range;
}

bool inAnyRange(const std::vector<AddressRange> &ranges, const sockaddr *address)
{
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const AddressRange &range) { return range.contains(address); });
}

std::vector<AddressRange> loopbackRanges()
{
    // Both literals parse, so both optionals hold a value; "::1" gets prefix 128.
    return {*parseAddressRange("127.0.0.0/8"), *parseAddressRange("::1")};
}

std::optional<sockaddr_storage> lastForwardedAddress(std::string_view headerValue)
{
    // Only the tail is read, so a header of any length costs the same: a last entry longer than an address with the
    // blank or two a proxy puts before it is no address.
    constexpr std::size_t kMaxEntryBytes = 64;
    // Of a 100-byte value, the substring from byte 35 on, the last 65 bytes.
    const std::string_view tail =
        headerValue.substr(headerValue.size() - std::min(headerValue.size(), kMaxEntryBytes + 1));
    const auto comma = tail.rfind(',');
    // No comma within 65 bytes means the last entry is longer than 64; a value of 64 bytes or
    // fewer is taken whole.
    if (comma == std::string_view::npos && tail.size() > kMaxEntryBytes)
        return std::nullopt;
    std::string_view entry = comma == std::string_view::npos ? tail : tail.substr(comma + 1);
    const auto first = entry.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    entry = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
    // Hex digits, dots and colons only: no port, brackets, zone or stray bytes, which the parser might stop short of.
    if (entry.size() > INET6_ADDRSTRLEN ||
        entry.find_first_not_of("0123456789abcdefABCDEF.:") != std::string_view::npos)
        return std::nullopt;
    const std::string text(entry);
    sockaddr_storage storage{};
    auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
    // IPv4 is tried first; IPv6 text that ends in dotted IPv4 passes the character check and
    // parses as IPv6.
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        return storage;
    }
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
    if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        return storage;
    }
    return std::nullopt;
}

} // namespace pelorix::master
