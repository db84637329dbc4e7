// A server's status reply (any bytes from the network) as server info shows it: the pairs in the reply's order.

#include "FuzzSupport.h"

#include "view/ServerInfo.h"

using namespace pelorix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view reply = fuzz::asText(data, size);
    const std::vector<ServerInfoPair> pairs = ServerInfoPairs(reply);
    fuzz::require(pairs.size() <= kMaxServerInfoPairs, "more pairs than shown");
    size_t bytes = 0;
    for (const auto &[key, value] : pairs) {
        bytes += key.size() + value.size();
        // A quoted item may hold a backslash; nothing after a NUL is ever read.
        fuzz::require(key.find('\0') == std::string::npos && value.find('\0') == std::string::npos,
                      "a key or value holds a NUL");
    }
    fuzz::require(bytes <= reply.size(), "the pairs hold more bytes than the reply");
    return 0;
}
