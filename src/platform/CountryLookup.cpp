/*
 * Parses a dotted IPv4 address with an optional port into a 32-bit number and tells whether that
 * number lies outside the special-purpose blocks. dottedIPv4Of splits off the port at the first
 * colon and reads four dot-separated parts, most significant first; isGlobalIPv4 masks the number
 * with each block's prefix.
 */
#include "platform/CountryLookup.h"

#include <charconv>

namespace pelorix
{

namespace
{

// One decimal part of a dotted address: 1 to 3 digits, no leading zero unless it is "0", at most 255.
bool parseOctet(std::string_view text, std::uint32_t &value)
{
    // Refusing leading zeros gives each address one spelling: "010" fails.
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0'))
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    // The digit loop makes sure the whole text is digits; from_chars alone stops at the first
    // other character without failing.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && value <= 255;
}

bool parsePort(std::string_view text)
{
    // At most five digits keeps port below 100000, so it cannot overflow before the range check;
    // "0" and "65536" are refused.
    if (text.empty() || text.size() > 5)
        return false;
    unsigned port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    return port >= 1 && port <= 65535;
}

struct Block {
    std::uint32_t first;
    int prefix;
};

std::uint32_t ipv4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

} // namespace

std::optional<std::uint32_t> dottedIPv4Of(std::string_view address)
{
    const size_t colon = address.find(':');
    if (colon != std::string_view::npos && !parsePort(address.substr(colon + 1)))
        return std::nullopt;
    std::string_view host = address.substr(0, colon);
    std::uint32_t result = 0;
    for (int part = 0; part < 4; ++part) {
        const size_t dot = host.find('.');
        // Parts 0 to 2 need a following dot and part 3 must have none: "1.2.3" fails at part 2,
        // "1.2.3.4.5" at part 3.
        if ((part < 3) == (dot == std::string_view::npos))
            return std::nullopt;
        std::uint32_t octet = 0;
        if (!parseOctet(host.substr(0, dot), octet))
            return std::nullopt;
        result = result << 8 | octet;
        host = dot == std::string_view::npos ? std::string_view() : host.substr(dot + 1);
    }
    return result;
}

bool isGlobalIPv4(std::uint32_t address)
{
    // Static, so the table is built once, on the first call.
    static const Block kSpecial[] = {
        {ipv4(0, 0, 0, 0), 8},      {ipv4(10, 0, 0, 0), 8},    {ipv4(100, 64, 0, 0), 10},   {ipv4(127, 0, 0, 0), 8},
        {ipv4(169, 254, 0, 0), 16}, {ipv4(172, 16, 0, 0), 12}, {ipv4(192, 0, 0, 0), 24},    {ipv4(192, 0, 2, 0), 24},
        {ipv4(192, 168, 0, 0), 16}, {ipv4(198, 18, 0, 0), 15}, {ipv4(198, 51, 100, 0), 24}, {ipv4(203, 0, 113, 0), 24},
        {ipv4(224, 0, 0, 0), 4},    {ipv4(240, 0, 0, 0), 4},
    };
    for (const Block &block : kSpecial) {
        const std::uint32_t mask = ~std::uint32_t{0} << (32 - block.prefix);
        if ((address & mask) == block.first)
            return false;
    }
    return true;
}

} // namespace pelorix
