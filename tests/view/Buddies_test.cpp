/*
 * Checks findBuddies, which takes the servers that answered and a list of buddy names and returns
 * one sighting per matching player: the player's name, the server address and the server name. A
 * match needs the whole name, ignoring case and the bracketed colour codes, which are also dropped
 * from the name shown; angle-bracket tags stay part of the name. Sightings follow server order,
 * then player order within each server.
 */
#include "view/Buddies.h"

#include <gtest/gtest.h>

using namespace pelorix;

namespace
{

// The players cell is the player count over 16, so two players give "2/16".
AnsweredServer server(const std::string &address, const std::string &name, std::vector<std::string> players)
{
    return AnsweredServer{address, name, std::to_string(players.size()) + "/16", std::move(players), true};
}

} // namespace

TEST(Buddies, APlayerIsABuddyByTheWholeNameWithoutCaseOrColourCodes)
{
    struct Case {
        std::string player;
        std::string buddy;
        bool found;
        std::string shown; // the name as reported
    };
    const Case cases[] = {
        {"Bob", "Bob", true, "Bob"},
        {"BOB", "bob", true, "BOB"},
        {"\xC9mile", "\xE9MILE", true, "\xC9mile"},
        {"Bobby", "Bob", false, ""},
        {"Bob ", "Bob", false, ""},
        {"xBob", "Bob", false, ""},
        // Colour codes: the bracketed codes and the three colour passes.
        {"[C=FF0000]Bob", "bob", true, "Bob"},
        {"[B]B[U]ob", "Bob", true, "Bob"},
        {"B[1]ob", "Bob", true, "Bob"},
        {"<b>Bob</b>", "<b>bob</b>", true, "<b>Bob</b>"},
    };
    for (const Case &c : cases) {
        // Neither Ann nor Someone matches anything here, so each case yields one sighting or none.
        const auto found = findBuddies({server("a:1", "One", {"Ann", c.player})}, {"Someone", c.buddy});
        if (c.found)
            EXPECT_EQ(found, (std::vector<BuddySighting>{{c.shown, "a:1", "One"}})) << c.player;
        else
            EXPECT_TRUE(found.empty()) << c.player;
    }
}

TEST(Buddies, ABuddyOnTwoServersIsSeenOnEachOnceOnOne)
{
    const std::vector<AnsweredServer> servers = {
        server("a:1", "One", {"Bob", "bob", "Ann"}),
        server("b:1", "Two", {"Carol", "BOB"}),
        server("c:1", "Three", {}),
    };
    // Bob and bob on the first server both fit buddy bob, yet only the first is reported; BOB
    // follows Carol because sightings keep player order, not buddy order.
    EXPECT_EQ(findBuddies(servers, {"bob", "carol", "dave"}),
              (std::vector<BuddySighting>{{"Bob", "a:1", "One"}, {"Carol", "b:1", "Two"}, {"BOB", "b:1", "Two"}}));
    EXPECT_TRUE(findBuddies(servers, {}).empty());
}

TEST(Buddies, TenThousandPlayersInOneReply)
{
    std::vector<std::string> players;
    for (int k = 0; k < 10000; ++k)
        players.push_back("[C=00FF00]p" + std::to_string(k) + std::string(k % 7 ? 0 : 4000, 'x'));
    players.push_back("Bob");
    const auto found = findBuddies({server("a:1", "Crowded", players)}, {"p9999", "BOB"});
    EXPECT_EQ(found, (std::vector<BuddySighting>{{"p9999", "a:1", "Crowded"}, {"Bob", "a:1", "Crowded"}}));
}
