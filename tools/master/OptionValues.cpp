/*
 * Parses option values strictly: each parser accepts the whole text or returns nullopt, and never
 * takes a leading part. wholeNumber is the digit check that counts and durations share.
 * parseDuration strips one unit letter and multiplies.
 */
#include "OptionValues.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace pelorix::master
{

namespace
{

// Digits only, no sign and no leading zero, at most nine of them (so that the value fits an int).
std::optional<long long> wholeNumber(std::string_view text)
{
    // Nine digits at most keeps the value under 1e9, which fits an int and stays far from overflow
    // after multiplying by a day's seconds. "0" alone is accepted; "07" is not.
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::optional<int> parseCount(std::string_view text, int minimum, int maximum)
{
    const auto value = wholeNumber(text);
    // The range is checked on the long long before narrowing, so the cast cannot change the value.
    if (!value || *value < minimum || *value > maximum)
        return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<double> parseRate(std::string_view text, double minimum, double maximum)
{
    // Only digits and dots get through, which rules out the signs, exponents, hex, "inf" and
    // leading spaces that strtod would accept. A text such as "1.2.3" passes this test but fails
    // the end check below.
    if (text.empty() || text.size() > 32 || text.find_first_not_of("0123456789.") != std::string_view::npos ||
        text.front() == '.' || text.back() == '.')
        return std::nullopt;
    // strtod needs a terminated string, and a string_view does not promise one.
    const std::string copy(text);
    char *end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || !std::isfinite(value) || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

std::optional<std::chrono::seconds> parseDuration(std::string_view text, std::chrono::seconds minimum,
                                                  std::chrono::seconds maximum)
{
    // At least one digit and the unit letter are needed.
    if (text.size() < 2)
        return std::nullopt;
    long long unit = 0;
    switch (text.back()) {
    case 's':
        unit = 1;
        break;
    case 'm':
        unit = 60;
        break;
    case 'h':
        unit = 3600;
        break;
    case 'd':
        unit = 86400;
        break;
    default:
        return std::nullopt;
    }
    const auto number = wholeNumber(text.substr(0, text.size() - 1));
    if (!number)
        return std::nullopt;
    // For example, "72h" is 72 × 3600 = 259200 s. The largest input, 999999999d, is about 8.6e13 s
    // and still fits.
    const std::chrono::seconds value(*number * unit);
    if (value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

} // namespace pelorix::master
