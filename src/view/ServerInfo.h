#pragma once

#include "view/SingleUpdate.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorix
{

class EventPump;

// A reply shows at most this many of its pairs; the exchange bounds the reply (nine datagrams of 8 KiB) already.
inline constexpr std::size_t kMaxServerInfoPairs = 4096;

using ServerInfoPair = std::pair<std::string, std::string>;

// What a server says of itself.
struct ServerInfo {
    bool failed = false;   // name resolution or a socket error
    bool answered = false; // when not, the pairs are empty
    std::vector<ServerInfoPair> pairs;
};

// Every key of a reply with its value, in the reply's order, each text without its colour codes (withoutColourCodes)
// and with its blanks back from "%". The reply's closing pairs "final" and "eof" say nothing of the server and are
// left out; a last key without a value gets the empty value. At most kMaxServerInfoPairs pairs.
std::vector<ServerInfoPair> ServerInfoPairs(std::string_view reply);

// Asks one server as the single-server update asks it (the same windows and end rule), and writes no table. A port
// that is not a number gives nullopt and *portError the conversion message.
std::optional<ServerInfo> QueryServerInfo(const std::string &address, EventPump &pump, std::string *portError = nullptr,
                                          const DetailExchangeTimings &timings = {});

} // namespace pelorix
