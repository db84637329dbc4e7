#pragma once

#include <sys/socket.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorix::master
{

// The key under which a client is limited: its /24 for IPv4 (IPv4-mapped IPv6 included) and its /64 for IPv6,
// since one subscriber commonly holds a whole /64 and a rented server can rotate through a /24.
std::string clientPrefix(const sockaddr *address);
// The client's address as text for the log ("-" when unknown).
std::string clientAddressText(const sockaddr *address);
// The key of the per-address connection share: the address, and for IPv6 its /64, where one host holds a whole /64.
std::string connectionLimitKey(const sockaddr *address);

// An IPv4 or IPv6 address block, written ADDR or ADDR/PREFIX (2001:db8::/32, 10.0.0.0/8, 127.0.0.1). An IPv4-mapped
// IPv6 block (::ffff:10.0.0.0/104) is its IPv4 block, so either spelling matches the same clients.
struct AddressRange {
    int family = AF_INET;                  // AF_INET or AF_INET6
    std::array<unsigned char, 16> bytes{}; // the first 4 for IPv4
    int prefixLength = 32;

    bool contains(const sockaddr *address) const;
};

// Nullopt for anything but an address (without zone or brackets) and an optional prefix length that fits it.
std::optional<AddressRange> parseAddressRange(std::string_view text);
bool inAnyRange(const std::vector<AddressRange> &ranges, const sockaddr *address);
// 127.0.0.0/8 and ::1: this machine only.
std::vector<AddressRange> loopbackRanges();

// The address a trusted reverse proxy put last into X-Forwarded-For: the last comma-separated entry of the last
// header line, blanks around it trimmed. Earlier entries are the client's own words and are never read. Nullopt
// when that entry is not a plain IPv4 or IPv6 address (a port, brackets, a zone, "unknown", nothing) or is longer
// than 64 bytes with its blanks: only the header's last 65 bytes are looked at.
std::optional<sockaddr_storage> lastForwardedAddress(std::string_view headerValue);

} // namespace pelorix::master
