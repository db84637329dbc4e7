#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pelorix
{

// A reply names at most this many players for the front ends; a reply is bounded in bytes already (kMaxReplyBytes),
// this bounds the names a front end walks once per refresh.
inline constexpr std::size_t kMaxPlayerNamesPerServer = 16384;

// A server that answered the last refresh, as the front ends read it afterwards (buddies, the watch): also one the
// filters hid, since a buddy on a full server is still online.
struct AnsweredServer {
    std::string address;
    std::string name;    // the name the row shows ("hostname")
    std::string players; // the players cell, "3/16"
    // The players' names in reply order, as the server sent them, with the bracketed codes the refresh strips
    // already removed (the players the player list shows).
    std::vector<std::string> playerNames;
    bool shown = false; // its row is in the table (no filter hid it)
};

} // namespace pelorix
