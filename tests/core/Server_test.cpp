// One server as the table shows it, and its address taken apart.
#include "core/Server.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace pelorix
{
namespace
{

TEST(Server, AddressesSplitAtTheirFirstColon)
{
    struct Case {
        std::string address, host, port;
        std::optional<int> queryPort;
        std::optional<std::int64_t> joinPort;
    };
    const std::vector<Case> cases = {
        {"10.0.0.1:10481", "10.0.0.1", "10481", 10481, 10480},
        {"host:1:2", "host", "1:2", std::nullopt, std::nullopt},
        {"nocolon", "", "nocolon", std::nullopt, std::nullopt},
        // Without a colon the whole text is the port.
        {"12345", "", "12345", 12345, 12344},
        {"h:", "h", "", std::nullopt, std::nullopt},
        {"h:" + std::string(300, '7'), "h", std::string(255, '7'), std::nullopt, std::nullopt},
        // The port is read from at most 255 characters: what follows is not read.
        {"h:" + std::string(253, '0') + "16junk", "h", std::string(253, '0') + "16", 16, 15},
        // One below the lowest port does not wrap around.
        {"h:-2147483648", "h", "-2147483648", INT_MIN, std::int64_t{INT_MIN} - 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.substr(0, 40));
        const AddressParts parts = splitAddressCell(c.address);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.portText, c.port);
        Server server;
        server.address = c.address;
        EXPECT_EQ(server.host(), c.host);
        EXPECT_EQ(server.queryPort(), c.queryPort);
        EXPECT_EQ(server.joinPort(), c.joinPort);
    }
}

TEST(Server, OnlyTheLockMarkLocks)
{
    const std::pair<std::string, bool> cases[] = {
        {"\xAE", true}, {" ", false}, {"?", false}, {"-", false}, {"", false}};
    for (const auto &[lock, locked] : cases) {
        Server server;
        server.lock = lock;
        EXPECT_EQ(server.locked(), locked) << lock;
    }
}

} // namespace
} // namespace pelorix
