#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelorix
{

// A country as the location database names it: its ISO 3166 code ("SE") and its English name ("Sweden").
struct Country {
    std::string code;
    std::string name;

    bool operator==(const Country &) const = default;
};

// The country a server's address lies in. Only a dotted IPv4 address is looked up, so no host name is ever resolved
// and nothing is sent anywhere; private, loopback and other addresses that no country holds give none.
class CountryLookup
{
  public:
    virtual ~CountryLookup() = default;
    // address: "a.b.c.d" or "a.b.c.d:port", as the table shows a server.
    virtual std::optional<Country> countryOf(std::string_view address) const = 0;
};

// A lookup that knows no country: for a front end without the database, and for tests.
class NoCountryLookup final : public CountryLookup
{
  public:
    std::optional<Country> countryOf(std::string_view) const override { return std::nullopt; }
};

// The host of an address ("a.b.c.d" or "a.b.c.d:port") as an IPv4 address in host byte order, when it is a dotted
// address of four decimal parts (no host name, no leading zeros) and the port, if any, is a number of 1..65535.
std::optional<std::uint32_t> dottedIPv4Of(std::string_view address);

// Whether an IPv4 address may lie in a country: not "this network", private (10/8, 172.16/12, 192.168/16), shared
// (100.64/10), loopback, link-local, the protocol assignments of 192.0.0/24, the documentation networks, benchmarking
// (198.18/15), multicast, the reserved 240/4 or the broadcast address.
bool isGlobalIPv4(std::uint32_t address);

} // namespace pelorix
