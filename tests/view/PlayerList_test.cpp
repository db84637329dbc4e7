/*
 * Tests the player list in three layers. PlayersFromReply splits a backslash-separated reply into
 * name and score entries, and PlayerListText turns them into the message text. QueryPlayerList
 * runs the UDP exchange. Showplayers reads the selected row's address, asks that server and shows
 * the list in a dialog. UdpServers answers each request with a script of timed datagrams, work
 * posted to RecordingPump runs while the exchange waits, and ScriptedDialogs records each dialog's
 * kind and text in the order shown.
 */
#include "view/PlayerList.h"

#include "core/ServerTable.h"
#include "support/RecordingPump.h"
#include "support/ScriptedDialogs.h"
#include "support/UdpPeer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace pelorix;
using test::RecordingPump;
using test::ScriptedDialogs;
using test::UdpServers;

namespace
{

// Appends one row, gives it the given address and selects row 0 through the name column, so
// Showplayers has exactly one selected row to ask.
void selectAddress(ServerTable &table, const std::string &address)
{
    table.AppendPlaceholderRow();
    table.setColumnItems(ListBox6_ipaddress, {address});
    table.setSelectedIndex(ListBox1_servername, 0);
}

} // namespace

TEST(PlayerList, RepliesBecomeLinesInReplyOrder)
{
    struct Case {
        const char *what;
        std::string reply;
        std::string text;
    };
    // Names and scores pair by the order they are found, not by their suffix: in the
    // xplayer_name/teamscore_ case neither key carries an index and they still pair. A name with
    // no score left shows "?", a score with no name left is dropped, and '%' comes back as a
    // blank. The header and its blank line are there even with no players.
    const std::vector<Case> cases = {
        {"names and scores", "\\player_0\\Alpha\\score_0\\12\\player_1\\Bravo\\score_1\\7\\final\\",
         "Player list:\r\n\r\nAlpha | Score: 12\r\nBravo | Score: 7\r\n"},
        {"blanks come back, markup stays text", "\\player_0\\<i>Big%Al</i>\\score_0\\-3",
         "Player list:\r\n\r\n<i>Big Al</i> | Score: -3\r\n"},
        {"more names than scores: every name shows", "\\player_0\\A\\player_1\\B\\score_0\\5",
         "Player list:\r\n\r\nA | Score: 5\r\nB | Score: ?\r\n"},
        {"more scores than names", "\\score_0\\1\\score_1\\2\\player_0\\A", "Player list:\r\n\r\nA | Score: 1\r\n"},
        {"a key as the last item adds nothing", "\\player_0\\A\\score_0\\1\\player_1",
         "Player list:\r\n\r\nA | Score: 1\r\n"},
        {"the text anywhere in an item counts", "\\xplayer_name\\A\\teamscore_\\9",
         "Player list:\r\n\r\nA | Score: 9\r\n"},
        {"no players", "\\hostname\\x\\final\\", "Player list:\r\n\r\n"},
    };
    // Each line of the text ends in CRLF, and so does the header.
    for (const auto &c : cases)
        EXPECT_EQ(PlayerListText(PlayersFromReply(c.reply)), c.text) << c.what;
}

// Unlike ServerInfoPairs, which stops at kMaxServerInfoPairs, the player parser keeps every entry.
TEST(PlayerList, TenThousandEntriesStayWhole)
{
    std::string reply;
    // Entry k is "\player_k\pk\score_k\k", so the last one must come back as name p9999 with score
    // 9999.
    for (int k = 0; k < 10000; ++k)
        reply += "\\player_" + std::to_string(k) + "\\p" + std::to_string(k) + "\\score_" + std::to_string(k) + "\\" +
                 std::to_string(k);
    const auto players = PlayersFromReply(reply);
    ASSERT_EQ(players.size(), 10000u);
    EXPECT_EQ(players.back().name, "p9999");
    EXPECT_EQ(players.back().score, "9999");
}

// Show players against servers in miniature: the messages shown, in order.
TEST(PlayerList, ShowsWhatTheServerSent)
{
    struct Case {
        const char *what;
        std::vector<UdpServers::Send> script;
        std::vector<std::string> messages;
    };
    // Twelve datagrams 100 ms apart, each naming one player and none carrying the final marker;
    // the expected list is empty, so players from a reply that never finishes are not shown.
    std::vector<UdpServers::Send> neverFinal;
    for (int k = 0; k < 12; ++k)
        neverFinal.push_back({k * 100, "\\player_" + std::to_string(k) + "\\P" + std::to_string(k)});
    const std::vector<Case> cases = {
        {"final in the third datagram",
         {{0, "\\player_0\\Alpha\\score_0\\12"}, {150, "\\player_1\\Bravo"}, {300, "\\score_1\\7\\final\\"}},
         {"Player list:\r\n\r\nAlpha | Score: 12\r\nBravo | Score: 7\r\n"}},
        {"final never comes", neverFinal, {"Player list:\r\n\r\n"}},
        {"silence", {}, {"Player list:\r\n\r\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The script ignores which server is asked and what is sent, and every case replays it
        // unchanged.
        UdpServers server(1, [script = c.script](size_t, const std::string &) { return script; });
        ServerTable table;
        selectAddress(table, server.address(0));
        RecordingPump pump;
        ScriptedDialogs dialogs;
        int followUps = 0;
        Showplayers(table, pump, dialogs, followUps);
        // texts() holds every dialog in the order shown, so an extra error dialog would fail this
        // too.
        EXPECT_EQ(dialogs.texts(), c.messages);
        // Even with no players the last dialog is an information box, never an error.
        ASSERT_FALSE(dialogs.shown().empty());
        EXPECT_EQ(dialogs.shown().back().kind, DialogKind::Information);
    }
}

// The exchange lets the window run; the list is shown while some row still holds the asked address, wherever.
TEST(PlayerList, TheListOfAServerThatLeftTheTableIsDropped)
{
    struct Case {
        const char *what;
        std::function<void(ServerTable &, const std::string &)> meanwhile;
        bool shown;
    };
    // The first two cases leave some row holding the asked address, at row 1 after the swap or the
    // refresh; the last two leave none.
    const std::vector<Case> cases = {
        {"sorted: the row moved",
         [](ServerTable &t, const std::string &) {
             t.reorderRows({1, 0}, 2);
         },
         true},
        {"refreshed with it elsewhere",
         [](ServerTable &t, const std::string &a) {
             t.setColumnItems(ListBox6_ipaddress, {"10.0.0.9:10481", a});
         },
         true},
        {"deleted", [](ServerTable &t, const std::string &) { t.DeleteRow(0); }, false},
        {"refreshed without it",
         [](ServerTable &t, const std::string &) {
             t.ClearTable();
             t.AppendPlaceholderRow();
             t.setColumnItems(ListBox6_ipaddress, {"10.0.0.9:10481"});
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UdpServers server(1, [](size_t, const std::string &) {
            return std::vector<UdpServers::Send>{{50, "\\player_0\\Alpha\\score_0\\12\\final\\"}};
        });
        ServerTable table;
        // Two rows, so that reordering has a second row to swap with.
        table.AppendPlaceholderRow();
        table.AppendPlaceholderRow();
        table.setColumnItems(ListBox6_ipaddress, {server.address(0), "10.0.0.8:10481"});
        table.selectRow(0);
        RecordingPump pump;
        // The posted change runs when the exchange hands control to the pump, which is before the
        // 50 ms reply arrives.
        pump.post([&] { c.meanwhile(table, server.address(0)); });
        ScriptedDialogs dialogs;
        int followUps = 0;
        Showplayers(table, pump, dialogs, followUps);
        EXPECT_EQ(dialogs.texts(), c.shown ? std::vector<std::string>{"Player list:\r\n\r\nAlpha | Score: 12\r\n"}
                                           : std::vector<std::string>{});
    }
}

TEST(PlayerList, FaultsAndMissingAddresses)
{
    struct Case {
        const char *what;
        std::string address; // empty: the row has no address cell
        std::vector<std::string> messages;
    };
    // A missing host or a port past 65535 fails the exchange, which shows an error and then the
    // empty list. A port that is not a number stops with only the conversion message. A row
    // without an address cell shows no dialog at all.
    const std::vector<Case> cases = {
        {"no host", ":10481", {"Error getting info.", "Player list:\r\n\r\n"}},
        {"port out of range", "127.0.0.1:70000", {"Error getting info.", "Player list:\r\n\r\n"}},
        {"port not a number", "127.0.0.1:x1", {"'x1' is not a valid integer value"}},
        {"no address cell", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ServerTable table;
        selectAddress(table, c.address);
        // Empties the address column after selectAddress, so the selected row has no address cell.
        if (c.address.empty())
            table.setColumnItems(ListBox6_ipaddress, {});
        RecordingPump pump;
        ScriptedDialogs dialogs;
        int followUps = 5;
        Showplayers(table, pump, dialogs, followUps);
        EXPECT_EQ(dialogs.texts(), c.messages);
    }
}

// A datagram of no bytes ends the receive it came in with no text: without a follow-up window to take the whole reply
// sent right after it, the list is the default reply's, which names no players.
TEST(PlayerList, AnEmptyDatagramEndsTheReceiveItCameIn)
{
    struct Case {
        const char *what;
        int followUpMs;
        bool answered;
        std::size_t players;
    };
    const Case cases[] = {
        {"no follow-up window", 0, false, 0},
        {"the follow-up takes the reply", 1000, true, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UdpServers server(1, [](size_t, const std::string &) {
            // The empty datagram and the full reply are sent with no delay between them, so which
            // receive takes the reply decides the result.
            return std::vector<UdpServers::Send>{{0, ""}, {0, "\\player_0\\Alpha\\player_1\\Bravo\\final\\"}};
        });
        RecordingPump pump;
        int followUps = 0;
        // The first window of 20000 is far longer than the test runs, so only the empty datagram
        // can end the first receive this early.
        const auto result = QueryPlayerList(server.address(0), pump, followUps, nullptr,
                                            {20000, c.followUpMs, kPlayerListTimings.finalMarker});
        ASSERT_TRUE(result.has_value());
        // An empty datagram is not a failure in either case; only whether the reply was answered
        // and how many players it named change with the follow-up window.
        EXPECT_FALSE(result->failed);
        EXPECT_EQ(result->answered, c.answered);
        EXPECT_EQ(result->players.size(), c.players);
    }
}
