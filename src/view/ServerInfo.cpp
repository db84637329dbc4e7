/*
 * Turns one server's status reply into an ordered list of key/value pairs for display, and runs
 * the exchange that fetches it. QueryServerInfo checks the port text, runs RunDetailExchange with
 * a counter of its own, and parses the reply only when the exchange counts as answered.
 */
#include "view/ServerInfo.h"

#include "core/Text.h"
#include "discovery/ReplyItems.h"
#include "view/ColourCodes.h"

namespace pelorix
{

std::vector<ServerInfoPair> ServerInfoPairs(std::string_view reply)
{
    std::vector<std::string> items = SplitReplyItems(reply);
    restoreBlanks(items);
    std::vector<ServerInfoPair> pairs;
    // A reply starts with a backslash, which gives an empty first item before the first key.
    size_t k = !items.empty() && items.front().empty() ? 1 : 0;
    // After the leading empty item, items k and k+1 form one pair, so k moves two at a time.
    for (; k < items.size() && pairs.size() < kMaxServerInfoPairs; k += 2) {
        const std::string &key = items[k];
        // The empty item after the closing "eof" is no key.
        if (key.empty() && k + 1 == items.size())
            break;
        // Skipping a "final" or "eof" key also skips the item after it, which keeps keys on even
        // steps.
        if (key == "final" || key == "eof")
            continue;
        pairs.emplace_back(withoutColourCodes(key), k + 1 < items.size() ? withoutColourCodes(items[k + 1]) : "");
    }
    return pairs;
}

std::optional<ServerInfo> QueryServerInfo(const std::string &address, EventPump &pump, std::string *portError,
                                          const DetailExchangeTimings &timings)
{
    int port = 0;
    // The parsed port is not passed on; the check only stops a non-numeric port before any socket
    // is opened.
    if (const std::string portText = splitAddressCell(address).portText; !parseInt32(portText, port)) {
        if (portError)
            *portError = conversionErrorText(portText);
        return std::nullopt;
    }
    // A fresh counter, so follow-ups spent by earlier exchanges cannot cut this reply short.
    int followUps = 0;
    const DetailExchange exchange = RunDetailExchange(address, pump, timings, followUps);
    ServerInfo info;
    info.failed = exchange.failed;
    info.answered = exchange.answered;
    if (exchange.answered)
        info.pairs = ServerInfoPairs(exchange.reply);
    return info;
}

} // namespace pelorix
