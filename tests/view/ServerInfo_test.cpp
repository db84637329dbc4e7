/*
 * Tests ServerInfoPairs, which turns a backslash-separated reply into ordered key/value pairs. It
 * also tests QueryServerInfo, which sends a single status request over UDP and collects the reply
 * from one or more datagrams.
 */
#include "view/ServerInfo.h"

#include "support/RecordingPump.h"
#include "support/UdpPeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pelorix;
using Pairs = std::vector<ServerInfoPair>;

TEST(ServerInfo, EveryPairInTheRepliesOrderAsPlainText)
{
    struct Case {
        const char *what;
        std::string reply;
        Pairs pairs;
    };
    // The final and eof keys are dropped, [..] colour codes are removed, '%' comes back as a blank
    // and HTML stays literal. A trailing key gets an empty value, a missing leading backslash
    // still parses, and an empty reply gives no pairs.
    const Case cases[] = {
        {"order kept, final and eof left out",
         "\\hostname\\Srv\\numplayers\\2\\player_0\\Ann\\final\\\\eof\\",
         {{"hostname", "Srv"}, {"numplayers", "2"}, {"player_0", "Ann"}}},
        {"colour codes go, blanks come back",
         "\\hostname\\[C=FF0000]Big[b]%Server\\player_0\\[U]B[1]ob\\final\\",
         {{"hostname", "Big Server"}, {"player_0", "Bob"}}},
        {"markup stays text", "\\hostname\\<b>x</b> &amp;", {{"hostname", "<b>x</b> &amp;"}}},
        {"a last key without its value", "\\hostname\\Srv\\gamever", {{"hostname", "Srv"}, {"gamever", ""}}},
        {"no leading backslash", "hostname\\Srv", {{"hostname", "Srv"}}},
        {"nothing", "", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ServerInfoPairs(c.reply), c.pairs) << c.what;

    std::string many;
    // kMaxServerInfoPairs + 100 pairs, so the parser has to cut the list short.
    for (size_t k = 0; k < kMaxServerInfoPairs + 100; ++k)
        many += "\\k" + std::to_string(k) + "\\v";
    const Pairs bounded = ServerInfoPairs(many);
    ASSERT_EQ(bounded.size(), kMaxServerInfoPairs);
    // The cut keeps the earliest pairs: the last one left is key k(kMaxServerInfoPairs - 1).
    EXPECT_EQ(bounded.back().first, "k" + std::to_string(kMaxServerInfoPairs - 1));
}

// Asked as the single-server update asks: one request, the same windows.
TEST(ServerInfo, AsksTheServerOnce)
{
    // The reply comes in two datagrams 30 ms apart with final only in the second; the pairs of
    // both are expected in arrival order.
    test::UdpServers server(1, [](size_t, const std::string &) {
        return std::vector<test::UdpServers::Send>{{0, "\\hostname\\Alpha\\numplayers\\1"},
                                                   {30, "\\maxplayers\\8\\final\\"}};
    });
    test::RecordingPump pump;
    const auto info = QueryServerInfo(server.address(0), pump);
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->answered);
    EXPECT_EQ(info->pairs, (Pairs{{"hostname", "Alpha"}, {"numplayers", "1"}, {"maxplayers", "8"}}));
    EXPECT_EQ(server.requests(), std::vector<std::string>{"\\status\\"});

    test::UdpServers silent(1, [](size_t, const std::string &) { return std::vector<test::UdpServers::Send>{}; });
    // DetailExchangeTimings{200} shortens the first window so the silent server is given up on
    // quickly; silence still yields a result, only unanswered and empty.
    const auto none = QueryServerInfo(silent.address(0), pump, nullptr, DetailExchangeTimings{200});
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->answered);
    EXPECT_TRUE(none->pairs.empty());

    std::string error;
    // A port that is not a number yields no result at all, and the reason goes into the error
    // text.
    EXPECT_FALSE(QueryServerInfo("127.0.0.1:port", pump, &error).has_value());
    EXPECT_FALSE(error.empty());
}
