// Who a client of the master service is: its address as logged and the prefix its limits count under.
#include "ClientAddress.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace pelorix::master;
using namespace std::chrono_literals;

namespace
{

sockaddr_storage v4(const char *text)
{
    sockaddr_storage storage{};
    auto *address = reinterpret_cast<sockaddr_in *>(&storage);
    address->sin_family = AF_INET;
    inet_pton(AF_INET, text, &address->sin_addr);
    return storage;
}

sockaddr_storage v6(const char *text)
{
    sockaddr_storage storage{};
    auto *address = reinterpret_cast<sockaddr_in6 *>(&storage);
    address->sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &address->sin6_addr);
    return storage;
}

TEST(ClientPrefixTest, IPv4By24AndIPv6By64)
{
    struct Case {
        sockaddr_storage address;
        const char *prefix;
        const char *text;
    };
    const Case cases[] = {
        {v4("203.0.113.7"), "203.0.113.0/24", "203.0.113.7"},
        {v4("203.0.113.250"), "203.0.113.0/24", "203.0.113.250"},
        {v4("203.0.114.7"), "203.0.114.0/24", "203.0.114.7"},
        {v6("2001:db8:1:2:aaaa::1"), "2001:db8:1:2::/64", "2001:db8:1:2:aaaa::1"},
        {v6("2001:db8:1:2:ffff:ffff:ffff:ffff"), "2001:db8:1:2::/64", "2001:db8:1:2:ffff:ffff:ffff:ffff"},
        {v6("2001:db8:1:3::1"), "2001:db8:1:3::/64", "2001:db8:1:3::1"},
        {v6("::ffff:198.51.100.9"), "198.51.100.0/24", "::ffff:198.51.100.9"},
    };
    for (const auto &c : cases) {
        const auto *address = reinterpret_cast<const sockaddr *>(&c.address);
        EXPECT_EQ(clientPrefix(address), c.prefix) << c.text;
        EXPECT_EQ(clientAddressText(address), c.text);
    }
    EXPECT_EQ(clientPrefix(nullptr), "-");
}

} // namespace
