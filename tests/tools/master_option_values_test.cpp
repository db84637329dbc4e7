// pelorix-master's option values: counts, rates and durations, each read whole or refused.
#include "OptionValues.h"

#include <gtest/gtest.h>

#include <optional>

using namespace pelorix::master;
using namespace std::chrono_literals;

namespace
{

// Each case is read against the range 1 s to 3650 days. "7d" gives 7 × 24 h, which is 604800 s.
// "3650d" is the upper edge and is accepted, while "3651d" is one day past it and "0s" is below 1
// s. Forms are refused for their shape: a unit other than s, m, h or d, a sign, a leading zero, a
// space, a fraction, or a count that overflows.
TEST(OptionValuesTest, DurationsAreANumberAndItsUnitInsideTheRange)
{
    struct Case {
        const char *text;
        // An empty optional means the text must be refused.
        std::optional<std::chrono::seconds> value;
    };
    const Case cases[] = {
        {"90s", 90s},  {"30m", 30min}, {"72h", 72h}, {"7d", 7 * 24h}, {"1s", 1s},  {"0s", {}},   {"3650d", 3650 * 24h},
        {"3651d", {}}, {"", {}},       {"s", {}},    {"90", {}},      {"90S", {}}, {"1.5h", {}}, {"-5m", {}},
        {"+5m", {}},   {"05m", {}},    {"5 m", {}},  {" 5m", {}},     {"5ms", {}}, {"1w", {}},   {"99999999999h", {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parseDuration(c.text, 1s, 3650 * 24h), c.value) << c.text;
    }
}

// Both bounds are inclusive: "0" and "65535" pass, while "65536", a sign, a leading zero, a space
// or an overflowing count fail.
TEST(OptionValuesTest, CountsAndRatesAreWholeFiniteNumbersInsideTheRange)
{
    EXPECT_EQ(parseCount("0", 0, 65535), 0);
    EXPECT_EQ(parseCount("65535", 0, 65535), 65535);
    for (const char *text : {"65536", "-1", "+1", "01", "1x", "", " 1", "99999999999"})
        EXPECT_FALSE(parseCount(text, 0, 65535)) << text;

    EXPECT_EQ(parseRate("4", 0.001, 1000), 4.0);
    EXPECT_EQ(parseRate("0.5", 0.001, 1000), 0.5);
    EXPECT_EQ(parseRate("0.001", 0.001, 1000), 0.001);
    // "1e3" names exactly the upper bound and is still refused, so a rate must be plain digits
    // with an optional point that has digits on both sides.
    for (const char *text : {"0", "0.0001", "1000.5", "nan", "inf", "1e3", "-1", ".5", "5.", "1,5", "", "1..2", "0x10"})
        EXPECT_FALSE(parseRate(text, 0.001, 1000)) << text;
}

} // namespace
