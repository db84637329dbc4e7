/*
 * Checks host:port text. A host is made of ASCII letters, digits, hyphens and dots, and a host
 * whose last label is all digits must be a dotted IPv4 address with four parts of 0 to 255. A port
 * is 1 to 65535, written without leading zeros.
 */
#include "core/HostPort.h"

#include <algorithm>

namespace pelorix
{

namespace
{

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A decimal number of 1 to `maxDigits` digits without a leading zero (a lone "0" is one); -1 when it is none.
long decimal(std::string_view text, std::size_t maxDigits)
{
    // "0" gives 0, while "08" and "" give -1; the digit limit also keeps the value well within a
    // long.
    if (text.empty() || text.size() > maxDigits || (text.size() > 1 && text.front() == '0'))
        return -1;
    long value = 0;
    for (const char c : text) {
        if (!isDigit(c))
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool isDottedIpv4(std::string_view host)
{
    int parts = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = host.find('.', start);
        const long part = decimal(host.substr(start, dot == std::string_view::npos ? dot : dot - start), 3);
        if (part < 0 || part > 255 || ++parts > 4)
            return false;
        if (dot == std::string_view::npos)
            return parts == 4;
        start = dot + 1;
    }
}

} // namespace

bool isHostName(std::string_view host)
{
    // Only a leading hyphen is refused; a trailing one, or one inside a label, passes.
    if (host.empty() || host.size() > kMaxHostNameLength || host.front() == '-')
        return false;
    if (!std::all_of(host.begin(), host.end(),
                     [](char c) { return isLetter(c) || isDigit(c) || c == '-' || c == '.'; }))
        return false;
    if (host.front() == '.' || host.back() == '.' || host.find("..") != std::string_view::npos)
        return false;
    const std::string_view last = host.substr(host.rfind('.') + 1);
    // So "host.123" is refused while "1host.com" passes; an all-digit name with no dot, such as
    // "123", goes to isDottedIpv4 and fails there.
    if (std::all_of(last.begin(), last.end(), isDigit))
        return isDottedIpv4(host);
    return true;
}

std::optional<HostPort> parseHostPort(std::string_view text)
{
    // The host ends at the first colon, so any further colon falls into the port text and makes it
    // invalid.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view host = text.substr(0, colon);
    const long port = decimal(text.substr(colon + 1), 5);
    if (!isHostName(host) || port < 1 || port > 65535)
        return std::nullopt;
    return HostPort{std::string(host), static_cast<int>(port)};
}

bool isServerAddress(std::string_view text)
{
    return parseHostPort(text).has_value();
}

std::optional<std::string> serverAddressOfJoinAddress(std::string_view joinAddress)
{
    const auto parsed = parseHostPort(joinAddress);
    // The server address uses the join port plus one, so join port 65535 has none; "a.b:27960"
    // gives "a.b:27961".
    if (!parsed || parsed->port >= 65535)
        return std::nullopt;
    return parsed->host + ":" + std::to_string(parsed->port + 1);
}

} // namespace pelorix
