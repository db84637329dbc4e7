// The judgement of a watched server's players text, and the tick that watches the checked row.
#include "launch/WaitForSlot.h"

#include "core/ServerTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pelorix
{
namespace
{

TEST(WaitForSlotTest, PlayersTextGivesTheSlotState)
{
    struct Case {
        std::string players;
        SlotState state;
    };
    const Case cases[] = {
        {"15/16", SlotState::Free},
        {"0/1", SlotState::Free},
        {"16/16", SlotState::Full},
        {"17/16", SlotState::Full},
        {"0/0", SlotState::Full},
        {"-1/0", SlotState::Free},
        {"?/?", SlotState::Unknown},
        {"3/?", SlotState::Unknown},
        {"?/16", SlotState::Unknown},
        {"---", SlotState::Unknown},
        {"/", SlotState::Unknown},
        {"/16", SlotState::Unknown},
        {"16", SlotState::Unknown},
        {"", SlotState::Unknown},
        {" 3/16", SlotState::Unknown},
        {"3/16/2", SlotState::Unknown},
        {"99999999999/16", SlotState::Unknown},
        // m is formed by at most 255 characters after the "/": the rest is not read.
        {"3/" + std::string(253, '0') + "16" + "junk", SlotState::Free},
        {"3/" + std::string(254, '0') + "16", SlotState::Full},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.players.substr(0, 40));
        EXPECT_EQ(SlotStateOf(c.players), c.state);
    }
}

// One step for one server, as the window's tick and pelorix-cli wait take it: the count shown before the ask
// decides, whatever the ask brought; a server no longer waited for decides nothing.
TEST(WaitForSlotTest, TheCountBeforeTheAskDecidesAStep)
{
    struct Case {
        std::string before, after;
        bool stillWaiting;
        WaitDecision decision;
    };
    const Case cases[] = {
        {"15/16", "16/16", true, WaitDecision::Join},  {"15/16", "15/16", true, WaitDecision::Join},
        {"16/16", "15/16", true, WaitDecision::Full},  {"17/16", "0/16", true, WaitDecision::Full},
        {"?/?", "3/16", true, WaitDecision::Unknown},  {"---", "3/16", true, WaitDecision::Unknown},
        {"15/16", "15/16", false, WaitDecision::Gone}, {"16/16", "15/16", false, WaitDecision::Gone},
        {"?/?", "?/?", false, WaitDecision::Gone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before + " then " + c.after + (c.stillWaiting ? "" : ", gone"));
        // The shown count is overwritten by the ask, as the update overwrites the row's cell.
        std::string shown = c.before;
        int asks = 0;
        const WaitDecision decision = WaitForSlotStep(shown, [&] {
            ++asks;
            shown = c.after;
            return c.stillWaiting;
        });
        EXPECT_EQ(decision, c.decision);
        EXPECT_EQ(asks, 1);
    }
}

// Four servers a.0 to a.3, each showing its players text; row `checked` has its box ticked and row 0 is selected.
ServerTable watchedTable(const std::vector<std::string> &players, int checked)
{
    ServerTable table;
    std::vector<std::string> addresses;
    for (size_t k = 0; k < players.size(); ++k) {
        const std::string n = std::to_string(k);
        table.AppendPlaceholderRow();
        table.PutRowValues(static_cast<int>(k), " ", std::string("s") + n, players[k], "20", "", "", "", "");
        addresses.push_back(std::string("a.") + n);
    }
    table.setColumnItems(ListBox6_ipaddress, addresses);
    table.setChecked(checked, true);
    table.selectRow(0);
    return table;
}

std::string selectedAddress(const ServerTable &table)
{
    const int row = table.selectedIndex(ListBox1_servername);
    return row < 0 ? std::string("none") : table.cell(ListBox6_ipaddress, row);
}

// While the update waits, the window may sort, refresh, delete or uncheck; the tick acts on the row it asked about,
// found again by its address, and drops its result when that row is gone or no longer watched.
TEST(WaitForSlotTest, TheTickActsOnTheRowItAskedAboutWhereverItWent)
{
    struct Case {
        const char *what;
        std::string players;                          // the checked row's count before the tick
        std::function<void(ServerTable &)> meanwhile; // runs inside the update
        std::vector<std::string> joined;              // the selected row's address at each join
        std::vector<std::string> asked;               // the selected row's address at each update
    };
    const auto moveDown = [](ServerTable &t) { t.reorderRows({0, 2, 3, 1}, 4); };
    const Case cases[] = {
        {"free, nothing happens meanwhile", "3/16", [](ServerTable &) {}, {"a.1"}, {"a.1"}},
        {"free, sorted down meanwhile", "3/16", moveDown, {"a.1"}, {"a.1"}},
        {"free, sorted up meanwhile",
         "3/16",
         [](ServerTable &t) {
             t.reorderRows({1, 0, 2, 3}, 4);
         },
         {"a.1"},
         {"a.1"}},
        {"full, sorted down meanwhile: asked once", "16/16", moveDown, {}, {"a.1"}},
        {"free, the selection moved meanwhile", "3/16", [](ServerTable &t) { t.selectRow(3); }, {"a.1"}, {"a.1"}},
        {"free, deleted meanwhile", "3/16", [](ServerTable &t) { t.DeleteRow(1); }, {}, {"a.1"}},
        {"free, refreshed without it",
         "3/16",
         [](ServerTable &t) {
             t.ClearTable();
             t.AppendPlaceholderRow();
             t.setColumnItems(ListBox6_ipaddress, {"a.0"});
         },
         {},
         {"a.1"}},
        {"free, unchecked meanwhile", "3/16", [](ServerTable &t) { t.setChecked(1, false); }, {}, {"a.1"}},
        {"no count", "?/?", [](ServerTable &) {}, {}, {"a.1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ServerTable table = watchedTable({"1/8", c.players, "2/8", "4/8"}, 1);
        std::vector<std::string> joined;
        std::vector<std::string> asked;
        int beeps = 0;
        WaitForSlotActions actions;
        actions.update = [&] {
            asked.push_back(selectedAddress(table));
            c.meanwhile(table);
        };
        actions.beep = [&] { ++beeps; };
        actions.join = [&] {
            joined.push_back(selectedAddress(table));
            EXPECT_EQ(beeps, 1) << "the beep comes before the join";
            for (int row = 0; row < table.rowCount(Listbox10_check); ++row)
                EXPECT_FALSE(table.isChecked(row)) << "the boxes go before the join";
        };
        Timer_joinTick(table, actions);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(joined, c.joined);
        EXPECT_EQ(beeps, static_cast<int>(c.joined.size()));
    }
}

TEST(WaitForSlotTest, ATickWithoutACheckedRowOrAnAddressAsksNobody)
{
    ServerTable table = watchedTable({"1/8", "2/8"}, 1);
    table.setChecked(1, false);
    int updates = 0;
    WaitForSlotActions actions;
    actions.update = [&] { ++updates; };
    actions.beep = [] {};
    actions.join = [] { FAIL() << "nothing to join"; };
    Timer_joinTick(table, actions);
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(table.selectedIndex(ListBox1_servername), 0);

    // A checked row of a server that never answered has no address cell.
    table.setColumnItems(ListBox6_ipaddress, {"a.0"});
    table.setChecked(1, true);
    Timer_joinTick(table, actions);
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(table.selectedIndex(ListBox1_servername), 1) << "the checked row is selected all the same";
}

} // namespace
} // namespace pelorix
