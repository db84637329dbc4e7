#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace pelorix::master
{

// The values of pelorix-master's options, read strictly: a value that is not exactly what the option takes is
// refused, never taken in part.

// A whole decimal number inside the range ("8", not "8x", "+8" or "08").
std::optional<int> parseCount(std::string_view text, int minimum, int maximum);
// A decimal number such as 4 or 0.5, finite and inside the range.
std::optional<double> parseRate(std::string_view text, double minimum, double maximum);
// A whole number and its unit, s, m, h or d ("90s", "30m", "72h", "7d"), inside the range.
std::optional<std::chrono::seconds> parseDuration(std::string_view text, std::chrono::seconds minimum,
                                                  std::chrono::seconds maximum);

} // namespace pelorix::master
