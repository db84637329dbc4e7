/*
 * Checks that isServerAddress and parseHostPort take only a dotted IPv4 address or a host name
 * with a decimal port, and that serverAddressOfJoinAddress gives the same host with the port one
 * higher.
 */
#include "core/HostPort.h"

#include <gtest/gtest.h>

namespace pelorix
{
namespace
{

TEST(HostPort, ServerAddressesAreAHostAndAPort)
{
    struct Case {
        std::string text;
        bool address;
    };
    // An accepted text is an IPv4 address with four octets and no leading zeros, or a host name
    // whose labels do not begin with a hyphen and are never empty. It is followed by exactly one
    // colon and a port from 1 to 65535, with no sign, no leading zero and no blank.
    const Case cases[] = {
        {"1.2.3.4:10481", true},
        {"0.0.0.0:1", true},
        {"game.example.org:65535", true},
        {"Game-1.EXAMPLE.org:80", true},
        {"localhost:10481", true},
        {"1.2.3.4", false},
        {"1.2.3.4:", false},
        {"1.2.3.4:0", false},
        {"1.2.3.4:65536", false},
        {"1.2.3.4:010481", false}, // one address, one text
        {"1.2.3.4:+1", false},
        {"1.2.3.4:1 ", false},
        {" 1.2.3.4:1", false},
        {"1.2.3.4:1:2", false},
        {"1.2.3.04:1", false},
        {"1.2.3:1", false},
        {"1.2.3.4.5:1", false},
        {"-game.example.org:1", false},
        {"game..org:1", false},
        {":1", false},
        {"?", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isServerAddress(c.text), c.address);
    }
    const auto parsed = parseHostPort("game.example.org:7778");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->host, "game.example.org");
    EXPECT_EQ(parsed->port, 7778);
}

TEST(HostPort, ATypedJoinAddressNamesTheServerOnePortUp)
{
    EXPECT_EQ(serverAddressOfJoinAddress("10.0.0.5:10480"), "10.0.0.5:10481");
    EXPECT_EQ(serverAddressOfJoinAddress("game.example.org:1"), "game.example.org:2");
    // A port of 65535 has no port above it, so there is no server address. A query after the port
    // also makes the text no join address.
    EXPECT_EQ(serverAddressOfJoinAddress("10.0.0.5:65535"), std::nullopt);
    EXPECT_EQ(serverAddressOfJoinAddress("10.0.0.5"), std::nullopt);
    EXPECT_EQ(serverAddressOfJoinAddress("10.0.0.5:10480?Password=x"), std::nullopt);
}

} // namespace
} // namespace pelorix
