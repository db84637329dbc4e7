#include "core/JoinLink.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pelorix
{
namespace
{

TEST(JoinLink, GoodLinksGiveTheCheckedHostAndJoinPort)
{
    struct Case {
        std::string link;
        std::string host;
        int joinPort;
        std::string serverAddress;
    };
    // Three labels of 63 characters, one of 61 and three dots make 253 characters, the longest
    // host the good cases hold; a single run of 254 letters is refused below.
    const std::string longHost = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                                 std::string(61, 'd'); // 253 characters
    // Each case expects the server address one port above the join port. A link with no port gets
    // 10480, and leading zeros in the port are read as decimal, so 00080 gives 80.
    const Case cases[] = {
        {"vekta4://10.0.0.5:10480", "10.0.0.5", 10480, "10.0.0.5:10481"},
        {"vekta4://10.0.0.5", "10.0.0.5", 10480, "10.0.0.5:10481"}, // the default join port
        {"vekta4://10.0.0.5/", "10.0.0.5", 10480, "10.0.0.5:10481"},
        {"vekta4://game.example.org:7777/", "game.example.org", 7777, "game.example.org:7778"},
        {"VEKTA4://Game-1.Example.ORG:1", "Game-1.Example.ORG", 1, "Game-1.Example.ORG:2"}, // scheme in any case
        {"vekta4://localhost:65534", "localhost", 65534, "localhost:65535"},
        {"vekta4://255.255.255.255:00080", "255.255.255.255", 80, "255.255.255.255:81"},
        {"vekta4://" + longHost, longHost, 10480, longHost + ":10481"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link);
        const JoinLinkParse parsed = parseJoinLink(c.link);
        // The error text is added to the failure message, so a good link that is refused shows its
        // reason.
        ASSERT_TRUE(parsed.link) << parsed.error;
        EXPECT_EQ(parsed.link->host, c.host);
        EXPECT_EQ(parsed.link->joinPort, c.joinPort);
        EXPECT_EQ(parsed.link->serverAddress(), c.serverAddress);
        EXPECT_TRUE(parsed.error.empty());
    }
}

TEST(JoinLink, BadLinksAreRefusedWithTheReason)
{
    struct Case {
        std::string link;
        std::string reason; // the text after "The join link was refused: "
    };
    const std::string scheme = "it does not begin with vekta4://.";
    const std::string host = "its host is neither a dotted IPv4 address nor a host name.";
    const std::string port = "its port is not a number from 1 to 65534.";
    const std::string path = "it holds a path, a query or a fragment after the host and port.";
    // Where a link could fail more than one check, the case shows which reason wins. A run of 300
    // letters gets the length reason while 254 letters gets the host reason, so the overall length
    // is checked before the host.
    const Case cases[] = {
        {"", scheme},
        {"http://10.0.0.5:10480", scheme},
        {"vekta4:10.0.0.5:10480", scheme},
        {"vekta4:/10.0.0.5", scheme},
        {" vekta4://10.0.0.5", scheme},
        {"vekta4://user@10.0.0.5", "it holds a user name or password."},
        {"vekta4://user:pw@10.0.0.5:10480", "it holds a user name or password."},
        {"vekta4://10.0.0.5:10480/join", path},
        {"vekta4://10.0.0.5:10480//", path},
        {"vekta4://10.0.0.5:10480?Password=x", path},
        {"vekta4://10.0.0.5/?Name=x", path},
        {"vekta4://10.0.0.5#top", path},
        {"vekta4://10.0.0.5:10480/\n", path},
        {"vekta4://10%2e0.0.5", "it holds a percent escape."},
        {"vekta4://", host},
        {"vekta4:///", host},
        {"vekta4://:10480", host},
        {"vekta4://[::1]:10480", host},
        {"vekta4://-game.example.org", host},
        {"vekta4://game..example.org", host},
        {"vekta4://.example.org", host},
        {"vekta4://game.example.org.", host},
        {"vekta4://game_server.example.org", host},
        {"vekta4://g\xE4me.example.org", host},
        {"vekta4://10.0.0.5 :10480", host},
        {"vekta4://10.0.0.256", host},
        {"vekta4://10.0.0", host},     // a resolver would read it as 10.0.0.0
        {"vekta4://010.0.0.5", host},  // and this one as octal
        {"vekta4://2130706433", host}, // and this one as 127.0.0.1
        {"vekta4://" + std::string(254, 'a'), host},
        {"vekta4://10.0.0.5:", port},
        {"vekta4://10.0.0.5:0", port},
        {"vekta4://10.0.0.5:65535", port},
        {"vekta4://10.0.0.5:100000", port},
        {"vekta4://10.0.0.5:-1", port},
        {"vekta4://10.0.0.5:+80", port},
        {"vekta4://10.0.0.5:0x50", port},
        {"vekta4://10.0.0.5:80:81", port},
        {"vekta4://10.0.0.5: 80", port},
        {"vekta4://" + std::string(300, 'a'), "it is too long to be one."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link);
        const JoinLinkParse parsed = parseJoinLink(c.link);
        EXPECT_FALSE(parsed.link);
        EXPECT_EQ(parsed.error, "The join link was refused: " + c.reason);
    }
}

TEST(JoinLink, TheLinkOfAServerAddressNamesItsJoinPort)
{
    struct Case {
        std::string address;
        std::optional<std::string> link;
    };
    // Only a valid server address whose port is at least 2 gives a link; every other text gives
    // nullopt.
    const Case cases[] = {
        {"10.0.0.5:10481", "vekta4://10.0.0.5:10480"},
        {"game.example.org:2", "vekta4://game.example.org:1"},
        {"10.0.0.5:1", std::nullopt}, // the join port would be 0
        {"10.0.0.5", std::nullopt},
        {"10.0.0.5:x", std::nullopt},
        {"?", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(joinLinkOf(c.address), c.link);
        // Built and parsed again, a link names the same server.
        if (c.link) {
            // Parsing the built link must give back the input address, so joinLinkOf and
            // parseJoinLink agree on the one-port offset.
            EXPECT_EQ(parseJoinLink(*c.link).link->serverAddress(), c.address);
        }
    }
}

TEST(JoinLink, OnlyATextWithASchemeIsTakenForALink)
{
    // Any name followed by :// counts, so an http link is taken for a link too; the scheme itself
    // is checked by parseJoinLink.
    EXPECT_TRUE(looksLikeJoinLink("vekta4://10.0.0.5"));
    EXPECT_TRUE(looksLikeJoinLink("http://10.0.0.5"));
    EXPECT_FALSE(looksLikeJoinLink("10.0.0.5:10481"));
    EXPECT_FALSE(looksLikeJoinLink("vekta4:10481")); // a host named vekta4
}

} // namespace
} // namespace pelorix
