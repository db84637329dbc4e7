/*
 * Tests the single-server update. RemoveNameColourCodes strips colour codes from names.
 * SingleUpdateCellsFromReply and ServerAfterUpdate turn a reply into a table row, and
 * QuerySingleServer runs the UDP exchange and measures the ping. Updatesingle drives these against
 * a ServerTable: it disables an item through writer/reader callbacks and marks the selected row.
 * It then asks the server while the pump runs, writes the result into whichever row holds the
 * address by then, and pauses before enabling the item again. Scripted UDP servers supply timed
 * replies, RecordingPump counts waits and event processing and runs posted work, and
 * ScriptedDialogs records dialogs.
 */
#include "view/SingleUpdate.h"

#include "support/RecordingPump.h"
#include "support/ScriptedDialogs.h"
#include "support/UdpPeer.h"
#include "view/ColumnSort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace pelorix;
using test::RecordingPump;
using test::ScriptedDialogs;
using test::UdpPeer;
using test::UdpServers;

namespace
{

using Clock = std::chrono::steady_clock;

// Whole milliseconds since the given steady-clock point, truncated.
int elapsedMs(Clock::time_point since)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Leaves out the ping column, which depends on timing and is checked on its own, and the check
// column.
std::vector<std::string> rowCells(const ServerTable &table, int row)
{
    std::vector<std::string> cells;
    for (const Column c : {ListBox0_index, ListBox1_servername, ListBox2_players, ListBox4_gametype, ListBox5_mapname,
                           ListBox6_ipaddress, ListBox7_mod, ListBox8_version})
        cells.push_back(table.cell(c, row));
    return cells;
}

// A table of the given addresses, every row filled with its own values, row `selected` selected.
void fill(ServerTable &table, const std::vector<std::string> &addresses, int selected)
{
    // Row k gets values built from k, such as "serverk", "k/8" and ping "1k", so any cell moved or
    // overwritten is easy to tell apart.
    for (size_t k = 0; k < addresses.size(); ++k) {
        const std::string n = std::to_string(k);
        table.AppendPlaceholderRow();
        table.PutRowValues(static_cast<int>(k), " ", "server" + n, n + "/8", "1" + n, "type" + n, "map" + n,
                           "variant" + n, "1." + n);
    }
    // The address column is filled in one call after all rows exist, and the selection is then set
    // in every column.
    table.setColumnItems(ListBox6_ipaddress, addresses);
    for (int c = 0; c < ColumnCount; ++c)
        table.setSelectedIndex(static_cast<Column>(c), selected);
}

// Holds the enabled flag that Updatesingle reads and writes through the two callbacks; both
// lambdas capture this, so the ItemState must outlive the call.
struct ItemState {
    bool enabled = true;
    std::function<bool()> reader() const
    {
        return [this] { return enabled; };
    }
    std::function<void(bool)> writer()
    {
        return [this](bool e) { enabled = e; };
    }
};

// An answered reply with a colour-coded hostname and password 1, and with eof after the final
// marker.
const std::string kAlphaReply =
    "\\hostname\\[c=00FF00]Alpha\\numplayers\\3\\maxplayers\\16\\password\\1\\gametype\\Druvane\\mapname\\Canyon"
    "\\gamevariant\\VEKTA 4\\gamever\\1.1\\final\\\\eof\\";

} // namespace

TEST(SingleUpdate, ColourPassesFollowTheirSkips)
{
    // Upper- and lower-case code letters are both removed, while [/c] and [x] are not codes and
    // stay as text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[c=FF0000]Alpha", "Alpha"},
        {"[C=ff0000]Alpha[/c]", "Alpha[/c]"},
        {"[b]Bravo", "Bravo"},
        {"[U]under[B]bold", "underbold"},
        // A code right after a skipped one is kept as text: the walk goes on after the character it kept.
        {"[b][b]x", "[b]x"},
        {"[c=FF0000][c=00FF00]x", "[c=00FF00]x"},
        // The passes run one after the other: what the first keeps, the second still cleans.
        {"[c=FF0000][b]x", "x"},
        // A code cut off by the end of the name drops what is left.
        {"name[c=12", "name"},
        {"[b]", ""},
        {"plain [x] name", "plain [x] name"},
        {"", ""},
    };
    for (const auto &[name, cleaned] : cases)
        EXPECT_EQ(RemoveNameColourCodes(name), cleaned) << name;
}

TEST(SingleUpdate, ReplyCellsAndWhatTheRowShows)
{
    struct Case {
        const char *what;
        std::string reply;
        bool answered;
        std::array<std::string, 8> row; // lock, name, players, ping, game type, map, variant, version
    };
    // An unanswered exchange shows the default cells whatever the reply text. When answered, a
    // missing hostname shows the updating marker, while an empty hostname value shows as empty.
    // Missing fields show "---" and missing counts leave a bare "/". The lock cell is "-" without
    // a password key and the lock mark for any password other than 0. Ping is always the number
    // passed in.
    const std::vector<Case> cases = {
        {"answered", kAlphaReply, true, {"\xAE", "Alpha", "3/16", "42", "Druvane", "Canyon", "VEKTA 4", "1.1"}},
        {"not answered: the default reply", "ignored", false, {" ", "N/A", "?/?", "42", "N/A", "N/A", "N/A", "N/A"}},
        {"no hostname",
         "\\numplayers\\1\\maxplayers\\8\\final\\",
         true,
         {"-", "----= UPDATING =----", "1/8", "42", "---", "---", "---", "---"}},
        {"no counts", "\\hostname\\x\\final\\", true, {"-", "x", "/", "42", "---", "---", "---", "---"}},
        {"keys as last items have no value",
         "\\mapname\\m\\final\\\\hostname",
         true,
         {"-", "----= UPDATING =----", "/", "42", "---", "m", "---", "---"}},
        {"a key's empty value",
         "\\hostname\\\\numplayers\\\\maxplayers\\4",
         true,
         {"-", "", "/4", "42", "---", "---", "---", "---"}},
        {"blanks come back, markup and control bytes stay text",
         "\\hostname\\<b>A%B</b>\\gametype\\a\x01"
         "b",
         true,
         {"-", "<b>A B</b>", "/", "42", "a", "---", "---", "---"}},
        {"password other than 0 locks",
         "\\password\\yes",
         true,
         {"\xAE", "----= UPDATING =----", "/", "42", "---", "---", "---", "---"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // 42 is passed as the ping, and every row expects it back, answered or not.
        const Server s = ServerAfterUpdate(SingleUpdateCellsFromReply(c.reply, c.answered, 42), "10.0.0.1:10481");
        EXPECT_EQ(
            (std::array<std::string, 8>{s.lock, s.name, s.players, s.ping, s.gametype, s.map, s.variant, s.version}),
            c.row);
        EXPECT_EQ(s.address, "10.0.0.1:10481");
        // The Server built here never carries a checked join box; the table's own check state is a
        // separate matter (see the rewrite test below).
        EXPECT_FALSE(s.joinChecked);
    }
}

// The exchange against servers in miniature, with the update's own windows.
TEST(SingleUpdate, ExchangeAgainstScriptedServers)
{
    struct Case {
        const char *what;
        std::vector<UdpServers::Send> script;
        bool answered;
        std::string name;
        std::string players;
        int minPingMs, maxPingMs;
    };
    // Twelve datagrams 30 ms apart, none with the final marker, so the follow-up windows run out
    // before the reply ends.
    std::vector<UdpServers::Send> neverFinal;
    for (int k = 0; k < 12; ++k)
        neverFinal.push_back({k * 30, "\\hostname\\x" + std::to_string(k)});
    // Ping bounds follow the scripts: a reply sent at 30 ms must measure at least 25 ms, and
    // silence measures the whole waiting time, between 1950 and 2600 ms. In the intruder case the
    // extra flag sends from another socket; that datagram is ignored, and only the real reply at
    // 40 ms counts.
    const std::vector<Case> cases = {
        {"answer with colour codes", {{30, kAlphaReply}}, true, "Alpha", "3/16", 25, 1000},
        {"final in the third datagram",
         {{0, "\\hostname\\Three"}, {30, "\\numplayers\\2"}, {60, "\\maxplayers\\6\\final\\"}},
         true,
         "Three",
         "2/6",
         0,
         1000},
        {"final never comes within eight follow-ups", neverFinal, false, "N/A", "?/?", 0, 1000},
        {"no hostname", {{0, "\\numplayers\\2\\maxplayers\\9\\final\\"}}, true, "<marker>", "2/9", 0, 1000},
        {"no counts", {{0, "\\hostname\\Bare\\final\\"}}, true, "Bare", "/", 0, 1000},
        {"silence", {}, false, "N/A", "?/?", 1950, 2600},
        {"a second sender is not listened to",
         {{0, "\\hostname\\Intruder\\final\\", true}, {40, "\\hostname\\Real\\final\\"}},
         true,
         "Real",
         "/",
         30,
         1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UdpServers server(1, [script = c.script](size_t, const std::string &) { return script; });
        RecordingPump pump;
        std::string error;
        const auto cells = QuerySingleServer(server.address(0), pump, &error);
        ASSERT_TRUE(cells.has_value());
        EXPECT_EQ(cells->answered, c.answered);
        EXPECT_EQ(cells->name.value_or("<marker>"), c.name);
        EXPECT_EQ(cells->players, c.players);
        // The ping cell is text, so it is parsed before the bounds are checked.
        const int ping = std::stoi(cells->ping);
        EXPECT_GE(ping, c.minPingMs);
        EXPECT_LE(ping, c.maxPingMs);
        // Whatever the script, exactly one status request goes out.
        EXPECT_EQ(server.requests(), std::vector<std::string>{"\\status\\"});
    }
}

TEST(SingleUpdate, AddressesThatAreNotPortsOrHosts)
{
    struct Case {
        std::string address;
        bool conversionError;
    };
    // A port that is not a number, or no colon at all, is a conversion error and gives no cells. A
    // numeric port out of range or an empty host gives unanswered cells with ping "0" and name
    // "N/A".
    const std::vector<Case> cases = {
        {"127.0.0.1:abc", true},    {"127.0.0.1:", true},
        {"127.0.0.1:99999", false}, // a number, but no port: the exchange fails
        {":10481", false},          // no host
        {"nocolon", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        RecordingPump pump;
        std::string error;
        const auto cells = QuerySingleServer(c.address, pump, &error);
        // Nothing to wait for: the fault comes before any receive window.
        EXPECT_EQ(pump.waitCount(), 0);
        EXPECT_EQ(pump.processCount(), 0);
        if (c.conversionError) {
            EXPECT_FALSE(cells.has_value());
            // The error is the text conversionErrorText builds from whatever port text
            // splitAddressCell cuts out of the cell.
            EXPECT_EQ(error, conversionErrorText(splitAddressCell(c.address).portText));
        } else {
            ASSERT_TRUE(cells.has_value());
            EXPECT_FALSE(cells->answered);
            EXPECT_EQ(cells->ping, "0");
            EXPECT_EQ(cells->name, "N/A");
        }
    }
}

TEST(SingleUpdate, RewritesTheSelectedRowAndBringsTheItemBackAfterThePause)
{
    UdpServers servers(2, [](size_t, const std::string &) { return std::vector<UdpServers::Send>{{0, kAlphaReply}}; });
    ServerTable table;
    // Both servers give the same reply, so only the row that is written can show Alpha; row 1 is
    // selected and its join box checked beforehand.
    fill(table, {servers.address(0), servers.address(1)}, 1);
    table.setChecked(1, true);
    const std::vector<std::string> other = rowCells(table, 0);
    RecordingPump pump;
    ScriptedDialogs dialogs;
    ItemState item;
    bool disabledDuringPause = false;
    // Runs at every pump wait; once row 1 already shows Alpha it notes whether the item was
    // disabled, proving the item stays off through the pause that follows the write.
    pump.setOnWait([&] {
        if (table.cell(ListBox1_servername, 1) == "Alpha")
            disabledDuringPause = disabledDuringPause || !item.enabled;
    });
    const auto start = Clock::now();
    Updatesingle(table, pump, dialogs, item.reader(), item.writer());
    // With default settings the pause after the write keeps the whole call at 2000 ms or more.
    EXPECT_GE(elapsedMs(start), 2000);
    EXPECT_TRUE(item.enabled);
    EXPECT_TRUE(disabledDuringPause);
    // Row 1 takes the reply's cells but keeps its address and its check mark; row 0 is untouched
    // and no dialog appears.
    EXPECT_EQ(rowCells(table, 1), (std::vector<std::string>{"\xAE", "Alpha", "3/16", "Druvane", "Canyon",
                                                            servers.address(1), "VEKTA 4", "1.1"}));
    EXPECT_TRUE(table.isChecked(1));
    EXPECT_EQ(rowCells(table, 0), other);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST(SingleUpdate, DoesNothingWhileDisabledOrWithoutARowToAsk)
{
    struct Case {
        const char *what;
        bool enabled;
        int selected;
        bool dropAddresses;
    };
    // Each case must return before anything is asked, so the silent peer is never waited on.
    const std::vector<Case> cases = {
        {"item disabled", false, 0, false},
        {"no selection", true, -1, false},
        {"row without an address cell", true, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UdpPeer silent;
        ServerTable table;
        fill(table, {silent.address()}, c.selected);
        if (c.dropAddresses)
            table.setColumnItems(ListBox6_ipaddress, {});
        const std::vector<std::string> before = table.columnItems(ListBox1_servername);
        RecordingPump pump;
        ScriptedDialogs dialogs;
        ItemState item{c.enabled};
        Updatesingle(table, pump, dialogs, item.reader(), item.writer());
        EXPECT_EQ(pump.waitCount(), 0) << "neither a receive window nor the closing pause";
        EXPECT_EQ(pump.processCount(), 0);
        // A disabled item is left disabled and an enabled one enabled.
        EXPECT_EQ(item.enabled, c.enabled);
        EXPECT_EQ(table.columnItems(ListBox1_servername), before);
    }
}

TEST(SingleUpdate, APortThatIsNotANumberLeavesTheMarkerAndTheItemDisabled)
{
    ServerTable table;
    fill(table, {"127.0.0.1:10x"}, 0);
    RecordingPump pump;
    ScriptedDialogs dialogs;
    ItemState item;
    // The port fails conversion after the row is already marked, so the row keeps the marker and a
    // "?" ping, the item stays off, and one error dialog shows the conversion text.
    Updatesingle(table, pump, dialogs, item.reader(), item.writer());
    EXPECT_FALSE(item.enabled);
    EXPECT_EQ(table.cell(ListBox1_servername, 0), "----= UPDATING =----");
    EXPECT_EQ(table.cell(ListBox3_ping, 0), "?");
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].kind, DialogKind::Error);
    EXPECT_EQ(dialogs.shown()[0].text, "'10x' is not a valid integer value");
}

// What the table does while the server is asked decides where the result goes: into the row that holds the asked
// address, wherever it went, and nowhere when no row holds it.
TEST(SingleUpdate, TheResultFollowsTheAddressThroughSortsAndRefreshes)
{
    struct Case {
        const char *what;
        std::function<void(ServerTable &, const std::vector<std::string> &)> meanwhile;
        int rowWithResult; // -1: no row shows the result
    };
    // The expected row is where addresses[0] ends up: still row 0 with nothing done, row 2 after
    // the double sort or the refresh that puts it last, and none after a refresh without it.
    const std::vector<Case> cases = {
        {"nothing", [](ServerTable &, const std::vector<std::string> &) {}, 0},
        {"sorted by name: the marked row moved down",
         [](ServerTable &t, const std::vector<std::string> &) {
             ColumnSorter sorter(QLocale::c());
             sorter.sortByArea(t, sortAreaByCliName("name"));
             sorter.sortByArea(t, sortAreaByCliName("name"));
         },
         2},
        {"refreshed without the server",
         [](ServerTable &t, const std::vector<std::string> &a) {
             t.ClearTable();
             fill(t, {a[1], a[2]}, 0);
         },
         -1},
        {"refreshed with the server elsewhere",
         [](ServerTable &t, const std::vector<std::string> &a) {
             t.ClearTable();
             fill(t, {a[2], a[1], a[0]}, 0);
         },
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each server answers only after 80 ms, so the posted change runs before any reply comes
        // in.
        UdpServers servers(3, [](size_t, const std::string &) {
            return std::vector<UdpServers::Send>{{80, kAlphaReply}};
        });
        const std::vector<std::string> addresses = {servers.address(0), servers.address(1), servers.address(2)};
        ServerTable table;
        fill(table, addresses, 0);
        // The name "----= UPDATING =----" sorts first, so the double click above puts it last.
        RecordingPump pump;
        // Runs during the first wait of the exchange, after the row was marked.
        pump.post([&] { c.meanwhile(table, addresses); });
        ScriptedDialogs dialogs;
        ItemState item;
        Updatesingle(table, pump, dialogs, item.reader(), item.writer(), {{}, 10});
        // Exactly one row may show Alpha, and it must hold the asked address, so the result
        // follows the address and not the old row number.
        for (int row = 0; row < table.rowCount(ListBox1_servername); ++row) {
            const bool hasResult = table.cell(ListBox1_servername, row) == "Alpha";
            EXPECT_EQ(hasResult, row == c.rowWithResult) << row;
            if (hasResult) {
                EXPECT_EQ(table.cell(ListBox6_ipaddress, row), addresses[0]);
            }
        }
    }
}

// Nobody listens on the port: the system reports it unreachable, which ends the first receive before any round trip
// was measured. The row shows the default reply's cells and a ping of 0.
TEST(SingleUpdate, AClosedPortShowsTheDefaultReplyWithPingZero)
{
    int closedPort = 0;
    {
        // A peer opened only to obtain a port and closed at the end of this block, so the address
        // most likely has no listener.
        const UdpPeer gone;
        closedPort = gone.port();
    }
    const std::string address = "127.0.0.1:" + std::to_string(closedPort);
    ServerTable table;
    fill(table, {address}, 0);
    RecordingPump pump;
    ScriptedDialogs dialogs;
    ItemState item;
    Updatesingle(table, pump, dialogs, item.reader(), item.writer(), {{}, 10});
    // Lock is blank and the other cells are the default reply's, while the address stays; no
    // dialog shows and the item is enabled again.
    EXPECT_EQ(rowCells(table, 0), (std::vector<std::string>{" ", "N/A", "?/?", "N/A", "N/A", address, "N/A", "N/A"}));
    EXPECT_EQ(table.cell(ListBox3_ping, 0), "0");
    EXPECT_TRUE(item.enabled);
    EXPECT_TRUE(dialogs.shown().empty());

    int followUps = 0;
    // Asked directly, the exchange reports failed and unanswered with a round trip of 0.
    const DetailExchange exchange = RunDetailExchange(address, pump, {}, followUps);
    EXPECT_TRUE(exchange.failed);
    EXPECT_FALSE(exchange.answered);
    EXPECT_EQ(exchange.roundTripMs, 0);
}

// A datagram of no bytes is a reply of no text: it ends the receive it came in. The whole reply sent right after it
// then counts only when a follow-up window takes it; with none, the exchange is unanswered.
TEST(SingleUpdate, AnEmptyDatagramEndsTheReceiveItCameIn)
{
    struct Case {
        const char *what;
        int followUpMs;
        std::string name;
    };
    const Case cases[] = {
        {"no follow-up window", 0, "N/A"},
        {"the follow-up takes the reply", 1000, "Alpha"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UdpServers server(1, [](size_t, const std::string &) {
            return std::vector<UdpServers::Send>{{0, ""}, {0, kAlphaReply}};
        });
        ServerTable table;
        fill(table, {server.address(0)}, 0);
        RecordingPump pump;
        ScriptedDialogs dialogs;
        ItemState item;
        // The first window of 20000 is much longer than the time the test allows, so reaching the
        // follow-up or finishing early depends only on the empty datagram.
        Updatesingle(table, pump, dialogs, item.reader(), item.writer(), {{20000, c.followUpMs}, 10});
        EXPECT_EQ(table.cell(ListBox1_servername, 0), c.name);
        // The round trip ended with the empty datagram, long before the first window would have.
        EXPECT_LT(std::stoi(table.cell(ListBox3_ping, 0)), 10000);
    }
}
