// Who a client of the master service is: its address as logged and the prefix its limits count under, the address
// ranges of trusted proxies and of the metrics' readers, and the address a proxy names in X-Forwarded-For.
#include "ClientAddress.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

using namespace pelorix::master;
using namespace std::chrono_literals;

namespace
{

// The storage is value-initialised, so the port and every padding byte are zero; only the family
// and the address are set.
sockaddr_storage v4(const char *text)
{
    sockaddr_storage storage{};
    // sockaddr_storage is large and aligned enough for any socket address, so it can be written
    // through as sockaddr_in.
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
    // The mapped case shows both rules at once: its prefix is the IPv4 /24, while its text keeps
    // the ::ffff: form.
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
    // A null address yields "-" as its prefix.
    EXPECT_EQ(clientPrefix(nullptr), "-");
}

TEST(AddressRangeTest, ContainsExactlyItsBlockInEitherSpelling)
{
    struct Case {
        const char *range;
        sockaddr_storage address;
        const char *text;
        bool contained;
    };
    const Case cases[] = {
        {"127.0.0.1", v4("127.0.0.1"), "127.0.0.1", true},
        {"127.0.0.1", v4("127.0.0.2"), "127.0.0.2", false},
        {"10.0.0.0/8", v4("10.255.255.255"), "10.255.255.255", true},
        {"10.0.0.0/8", v4("11.0.0.0"), "11.0.0.0", false},
        {"192.168.4.0/22", v4("192.168.7.255"), "192.168.7.255", true},
        {"192.168.4.0/22", v4("192.168.8.0"), "192.168.8.0", false},
        {"192.168.4.0/22", v4("192.168.3.255"), "192.168.3.255", false},
        {"0.0.0.0/0", v4("203.0.113.1"), "203.0.113.1", true},
        {"0.0.0.0/0", v6("2001:db8::1"), "2001:db8::1", false}, // IPv4 ranges never hold IPv6 clients
        {"10.0.0.0/8", v6("::ffff:10.1.2.3"), "::ffff:10.1.2.3", true},
        {"::ffff:10.0.0.0/104", v4("10.1.2.3"), "10.1.2.3", true},
        {"::ffff:10.0.0.0/104", v4("11.1.2.3"), "11.1.2.3", false},
        {"2001:db8::/32", v6("2001:db8:ffff::1"), "2001:db8:ffff::1", true},
        {"2001:db8::/32", v6("2001:db9::1"), "2001:db9::1", false},
        {"2001:db8::/33", v6("2001:db8:8000::1"), "2001:db8:8000::1", false},
        {"::1", v6("::1"), "::1", true},
        {"::1", v4("127.0.0.1"), "127.0.0.1", false},
        {"::/0", v6("2001:db8::1"), "2001:db8::1", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.range) + " holds " + c.text);
        const auto range = parseAddressRange(c.range);
        // ASSERT ends the whole test when a range fails to parse, so range is never dereferenced
        // empty.
        ASSERT_TRUE(range);
        EXPECT_EQ(range->contains(reinterpret_cast<const sockaddr *>(&c.address)), c.contained);
    }
    const auto loopback = loopbackRanges();
    const auto here = v4("127.9.9.9");
    const auto there = v4("128.0.0.1");
    const auto here6 = v6("::1");
    EXPECT_TRUE(inAnyRange(loopback, reinterpret_cast<const sockaddr *>(&here)));
    EXPECT_TRUE(inAnyRange(loopback, reinterpret_cast<const sockaddr *>(&here6)));
    EXPECT_FALSE(inAnyRange(loopback, reinterpret_cast<const sockaddr *>(&there)));
    // An empty list of ranges holds nothing, and a null address is in no range.
    EXPECT_FALSE(inAnyRange({}, reinterpret_cast<const sockaddr *>(&here)));
    EXPECT_FALSE(inAnyRange(loopback, nullptr));
}

TEST(AddressRangeTest, AnythingButAnAddressAndAFittingPrefixIsRefused)
{
    // Refused here are empty parts, prefixes longer than the family allows (33, 129), leading
    // zeros, signs, doubled slashes, short or out-of-range octets, zone ids, brackets, names,
    // blanks and ports.
    for (const char *text : {"", "/8", "10.0.0.0/", "10.0.0.0/33", "10.0.0.0/08", "10.0.0.0/-1", "10.0.0.0/8/8",
                             "10.0.0", "010.0.0.1", "10.0.0.256", "2001:db8::/129", "2001:db8::%lo", "[2001:db8::1]",
                             "localhost", "10.0.0.0 /8", " 10.0.0.1", "10.0.0.1:80", "2001:db8::/1x"}) {
        EXPECT_FALSE(parseAddressRange(text)) << text;
    }
}

// Only the entry after the final comma, trimmed of spaces and tabs, is taken. Earlier entries are
// ignored whatever they hold.
TEST(ForwardedForTest, OnlyTheLastEntryCountsAndOnlyWhenItIsAnAddress)
{
    struct Case {
        std::string header;
        const char *client; // nullptr: the proxy itself is the client
    };
    std::string thousand;
    for (int i = 0; i < 1000; ++i)
        thousand += "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ", ";
    // For the tail rule, 53 leading blanks plus the 11-byte address make 64 bytes, which is read.
    // With 54 blanks the entry is 65 bytes and yields nothing.
    const Case cases[] = {
        {"203.0.113.7", "203.0.113.7"},
        {"198.51.100.1, 203.0.113.7", "203.0.113.7"}, // the first entry is the client's own word
        {"1.1.1.1,203.0.113.7", "203.0.113.7"},
        {"  203.0.113.7  ", "203.0.113.7"},
        {"unknown, \t2001:db8::7\t", "2001:db8::7"}, // an IPv6 client behind an IPv4 proxy
        {"::ffff:203.0.113.7", "::ffff:203.0.113.7"},
        {thousand + "203.0.113.9", "203.0.113.9"},
        {"203.0.113.7, unknown", nullptr},
        {"203.0.113.7,", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"203.0.113.7:4711", nullptr},
        {"[2001:db8::7]", nullptr},
        {"[2001:db8::7]:443", nullptr},
        {"2001:db8::7%eth0", nullptr},
        {"203.0.113.007", nullptr},
        {"203.0.113", nullptr},
        {"203.0.113.7 203.0.113.8", nullptr},
        {"for=203.0.113.7", nullptr},
        {std::string("203.0.113.7\0", 12), nullptr},
        {std::string(5000, 'a'), nullptr},
        // Only the header's tail is read: the last entry, blanks and all, fits 64 bytes or is no address.
        {std::string(100000, ' ') + "203.0.113.7", nullptr},
        {std::string(53, ' ') + "203.0.113.7", "203.0.113.7"},
        {std::string(54, ' ') + "203.0.113.7", nullptr},
        {"10.0.0.1," + std::string(53, ' ') + "203.0.113.7", "203.0.113.7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header.substr(0, 60));
        const auto address = lastForwardedAddress(c.header);
        // A null expected client means no address may come back.
        if (!c.client) {
            EXPECT_FALSE(address);
            continue;
        }
        ASSERT_TRUE(address);
        EXPECT_EQ(clientAddressText(reinterpret_cast<const sockaddr *>(&*address)), c.client);
    }
}

} // namespace
