#pragma once

#include <string>

struct sockaddr;

namespace pelorix::master
{

// The key under which a client is limited: its /24 for IPv4 (IPv4-mapped IPv6 included) and its /64 for IPv6,
// since one subscriber commonly holds a whole /64 and a rented server can rotate through a /24.
std::string clientPrefix(const sockaddr *address);
// The client's address as text for the log ("-" when unknown).
std::string clientAddressText(const sockaddr *address);
// The key of the per-address connection share: the address, and for IPv6 its /64, where one host holds a whole /64.
std::string connectionLimitKey(const sockaddr *address);

} // namespace pelorix::master
