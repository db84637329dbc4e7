// The game-server addresses the master service lists, and the special-purpose blocks it never probes.
#include "ServerAddress.h"

#include <gtest/gtest.h>

using namespace pelorix::master;
using namespace std::chrono_literals;

namespace
{

TEST(ServerAddressTest, SpecialPurposeBlocksToTheirLastAddress)
{
    struct Case {
        const char *address;
        AddressKind kind;
    };
    // Every address carries port 1, so only the IP part decides the kind.
    const Case cases[] = {
        {"0.0.0.0:1", AddressKind::Special},         {"0.255.255.255:1", AddressKind::Special},
        {"1.0.0.0:1", AddressKind::Public},          {"9.255.255.255:1", AddressKind::Public},
        {"10.0.0.0:1", AddressKind::Private},        {"10.255.255.255:1", AddressKind::Private},
        {"11.0.0.0:1", AddressKind::Public},         {"100.63.255.255:1", AddressKind::Public},
        {"100.64.0.0:1", AddressKind::Special},      {"100.127.255.255:1", AddressKind::Special},
        {"100.128.0.0:1", AddressKind::Public},      {"126.255.255.255:1", AddressKind::Public},
        {"127.0.0.1:1", AddressKind::Loopback},      {"127.255.255.255:1", AddressKind::Loopback},
        {"128.0.0.0:1", AddressKind::Public},        {"169.253.255.255:1", AddressKind::Public},
        {"169.254.169.254:1", AddressKind::Special}, {"169.255.0.0:1", AddressKind::Public},
        {"172.15.255.255:1", AddressKind::Public},   {"172.16.0.0:1", AddressKind::Private},
        {"172.31.255.255:1", AddressKind::Private},  {"172.32.0.0:1", AddressKind::Public},
        {"192.0.0.9:1", AddressKind::Special},       {"192.0.1.0:1", AddressKind::Public},
        {"192.0.2.255:1", AddressKind::Special},     {"192.88.99.1:1", AddressKind::Special},
        {"192.167.255.255:1", AddressKind::Public},  {"192.168.0.0:1", AddressKind::Private},
        {"192.168.255.255:1", AddressKind::Private}, {"192.169.0.0:1", AddressKind::Public},
        {"198.17.255.255:1", AddressKind::Public},   {"198.18.0.0:1", AddressKind::Special},
        {"198.19.255.255:1", AddressKind::Special},  {"198.20.0.0:1", AddressKind::Public},
        {"198.51.100.1:1", AddressKind::Special},    {"203.0.113.255:1", AddressKind::Special},
        {"203.0.114.0:1", AddressKind::Public},      {"223.255.255.255:1", AddressKind::Public},
        {"224.0.0.0:1", AddressKind::Special},       {"239.255.255.255:1", AddressKind::Special},
        {"240.0.0.0:1", AddressKind::Special},       {"255.255.255.255:1", AddressKind::Special},
    };
    for (const auto &c : cases) {
        const auto address = parseServerAddress(c.address);
        // The test stops here on a failed parse, since the next line dereferences the parsed
        // result.
        ASSERT_TRUE(address) << c.address;
        // Only the IP is classified; the port plays no part.
        EXPECT_EQ(addressKind(address->ip), c.kind) << c.address;
    }
}

} // namespace
