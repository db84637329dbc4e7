#pragma once

#include "discovery/AnsweredServer.h"

#include <string>
#include <string_view>
#include <vector>

namespace pelorix
{

// A buddy seen on a server.
struct BuddySighting {
    std::string name;    // as the server sent it, colour codes removed
    std::string address; // the server's address
    std::string server;  // the server's name
    bool operator==(const BuddySighting &) const = default;
};

// The buddies among the servers' players: a player is a buddy when the whole name, without its colour codes
// (withoutColourCodes), equals a buddy's name without regard to letter case (buddyKey). In the servers' order, each
// server's buddies in the order of its players; a buddy on two servers is seen twice, a name twice on one server once.
std::vector<BuddySighting> findBuddies(const std::vector<AnsweredServer> &servers,
                                       const std::vector<std::string> &buddies);

} // namespace pelorix
