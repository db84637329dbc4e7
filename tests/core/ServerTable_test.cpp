/*
 * Checks ServerTable: ten parallel columns, indexed 0 to 9, that each keep items, a selected
 * index, a top row and enabled, visible and scroll-bar flags, and that tell attached observers of
 * changes. Recorder stores each observer callback as an event, and most tests attach it only after
 * setup, so the events come from the one call under test. rowOf reads one row across every column,
 * which exposes where the address column is shorter than the rest; that column is filled only
 * through setColumnItems. The tests fix which columns each operation reaches, when selection and
 * check state follow their rows, and how SyncColumns makes the other columns follow the name
 * column.
 */
#include "core/ServerTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace pelorix;

namespace
{

// Turns each observer callback into an Event. Per-row events keep their first row and count, and a
// cell change counts as one row. Column-wide reset and state events store zeros. events is public
// so a test can clear it between steps.
class Recorder : public ServerTableObserver
{
  public:
    void rowsInserted(Column c, int first, int count) override { log("ins", c, first, count); }
    void rowsRemoved(Column c, int first, int count) override { log("rem", c, first, count); }
    void cellChanged(Column c, int row) override { log("cell", c, row, 1); }
    void columnReset(Column c) override { log("reset", c, 0, 0); }
    void columnStateChanged(Column c) override { log("state", c, 0, 0); }

    // The columns touched by events of one kind, in order.
    std::vector<int> columns(const std::string &kind) const
    {
        std::vector<int> out;
        for (const auto &e : events) {
            if (e.kind == kind)
                out.push_back(e.column);
        }
        return out;
    }

    // column is an int, so the columns() result compares directly with the int vectors below.
    struct Event {
        std::string kind;
        int column, first, count;
    };
    std::vector<Event> events;

  private:
    void log(const char *kind, Column c, int first, int count) { events.push_back({kind, c, first, count}); }
};

// Every column in index order, as reported when an operation reaches the address column too.
const std::vector<int> kAllColumns = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
// The columns a row write fills: all but 6, the address column, and 9, the check column.
const std::vector<int> kValueColumns = {0, 1, 2, 3, 4, 5, 7, 8};
// All but the address column: the columns that gain or lose a row when the address column is left
// alone.
const std::vector<int> kPlaceholderColumns = {0, 1, 2, 3, 4, 5, 7, 8, 9};

// A column with no row r yields "-", so an address column with fewer items than the table shows
// "-" in position 6 instead of failing.
std::vector<std::string> rowOf(const ServerTable &t, int r)
{
    std::vector<std::string> cells;
    for (int c = 0; c < ColumnCount; ++c)
        cells.push_back(r < t.rowCount(static_cast<Column>(c)) ? t.cell(static_cast<Column>(c), r) : "-");
    return cells;
}

} // namespace

// A new table has no rows and no selection in any column, and every column is visible;
// ListBox0_index is the only disabled column.
TEST(ServerTable, StartsEmptyVisibleWithTheLockColumnDisabled)
{
    ServerTable t;
    for (int c = 0; c < ColumnCount; ++c) {
        const auto &col = t.column(static_cast<Column>(c));
        EXPECT_TRUE(col.items.empty());
        EXPECT_TRUE(col.visible);
        EXPECT_EQ(col.enabled, c != ListBox0_index) << c;
        EXPECT_EQ(col.selected, -1);
    }
    EXPECT_FALSE(t.ReshowColumns);
}

TEST(ServerTable, AppendPlaceholderRowLeavesTheAddressColumnAlone)
{
    for (const std::vector<std::string> &addresses :
         {std::vector<std::string>{}, std::vector<std::string>{"1.2.3.4:10481", "5.6.7.8:10481", "9.9.9.9:1"}}) {
        ServerTable t;
        t.setColumnItems(ListBox6_ipaddress, addresses);
        Recorder r;
        t.addObserver(&r);
        t.AppendPlaceholderRow();
        EXPECT_EQ(r.columns("ins"), kPlaceholderColumns);
        EXPECT_EQ(t.columnItems(ListBox6_ipaddress), addresses);
        const std::string address = addresses.empty() ? "-" : addresses[0];
        // A placeholder row holds "?" in every value column and "Join" in the check column, and it
        // starts unchecked.
        EXPECT_EQ(rowOf(t, 0), (std::vector<std::string>{"?", "?", "?", "?", "?", "?", address, "?", "?", "Join"}));
        EXPECT_FALSE(t.isChecked(0));
    }
}

TEST(ServerTable, PutRowValuesKeepsSelectionAddressAndCheck)
{
    ServerTable t;
    t.setColumnItems(ListBox6_ipaddress, {"a:1", "b:1"});
    t.AppendPlaceholderRow();
    t.AppendPlaceholderRow();
    t.setChecked(1, true);
    // Row 1 is selected in every column before the write, so the test can see that writing a row
    // moves no selection and sends no state event.
    for (int c = 0; c < ColumnCount; ++c)
        t.setSelectedIndex(static_cast<Column>(c), 1);
    Recorder r;
    t.addObserver(&r);
    // The eight strings fill columns 0 to 5, 7 and 8 in that order, as the expected row below
    // shows. The address comes from the address column, and the check column keeps its text.
    t.PutRowValues(1, "\xAE", "Name", "3/16", "45", "CTF", "map", "VEKTA 4", "1.0");
    EXPECT_EQ(r.columns("cell"), kValueColumns);
    EXPECT_TRUE(r.columns("state").empty());
    EXPECT_EQ(rowOf(t, 1),
              (std::vector<std::string>{"\xAE", "Name", "3/16", "45", "CTF", "map", "b:1", "VEKTA 4", "1.0", "Join"}));
    // Row 0 is untouched: the write reaches only the row it names.
    EXPECT_EQ(rowOf(t, 0)[1], "?");
    for (int c = 0; c < ColumnCount; ++c)
        EXPECT_EQ(t.selectedIndex(static_cast<Column>(c)), 1) << c;
    EXPECT_TRUE(t.isChecked(1));
}

// A server goes into a row and comes out of it as one record; its address and box stay the table's own.
TEST(ServerTable, AServerGoesInAndComesOutOfItsRow)
{
    ServerTable t;
    t.setColumnItems(ListBox6_ipaddress, {"a:1", "b:1"});
    for (int k = 0; k < 3; ++k)
        t.AppendPlaceholderRow();
    // With no row selected there is no selected server.
    EXPECT_EQ(t.selectedServer(), std::nullopt);

    // The last field is the check state, as the expectation below shows. This record sets both the
    // check state and the address to values the write must ignore.
    const Server written{"\xAE", "Name", "3/16", "45", "CTF", "map", "elsewhere:9", "VEKTA 4", "1.0", true};
    Recorder r;
    t.addObserver(&r);
    t.putServer(1, written);
    EXPECT_EQ(r.columns("cell"), kValueColumns);
    // Reading the row back gives the written record with two exceptions: the address comes from
    // the address column's row 1 ("b:1"), and the row is still unchecked.
    Server expected = written;
    expected.address = "b:1";
    expected.joinChecked = false;
    EXPECT_EQ(t.server(1), expected);
    t.setChecked(1, true);
    // After selectRow, selectedServer returns that row's record, now with the check state set by
    // setChecked.
    t.selectRow(1);
    expected.joinChecked = true;
    EXPECT_EQ(t.selectedServer(), expected);

    // A server that never answered has no address; a row the table lacks is no server.
    EXPECT_EQ(t.server(2), (Server{"?", "?", "?", "?", "?", "?", "", "?", "?", false}));
    EXPECT_EQ(t.server(3), Server{});
    // A negative row is treated like a missing one and also gives a default Server.
    EXPECT_EQ(t.server(-1), Server{});
    // Reading past the last row gives a default record, but writing there throws instead of
    // appending a row.
    EXPECT_THROW(t.putServer(3, written), std::out_of_range);

    t.setChecked(0, true);
    // clearChecks unchecks every row at once, here rows 0 and 1.
    t.clearChecks();
    for (int row = 0; row < 3; ++row)
        EXPECT_FALSE(t.isChecked(row)) << row;
}

TEST(ServerTable, PutRowValuesOutsideTheTableFails)
{
    ServerTable t;
    t.AppendPlaceholderRow();
    // A row past the end and a negative row both throw std::out_of_range. Row 0's cells stay "?",
    // so a failed write changes nothing.
    EXPECT_THROW(t.PutRowValues(1, "", "", "", "", "", "", "", ""), std::out_of_range);
    EXPECT_THROW(t.PutRowValues(-1, "", "", "", "", "", "", "", ""), std::out_of_range);
    EXPECT_EQ(t.cell(ListBox1_servername, 0), "?");
}

TEST(ServerTable, DeleteRowBeyondTheAddressColumnLeavesItAlone)
{
    ServerTable t;
    // One address for three rows: only row 0 reaches the address column.
    t.setColumnItems(ListBox6_ipaddress, {"a:1"});
    for (int k = 0; k < 3; ++k)
        t.AppendPlaceholderRow();
    t.PutRowValues(2, " ", "third", "", "", "", "", "", "");
    Recorder r;
    t.addObserver(&r);
    // Row 2 lies past the address column's single item, so that column gets no removal and keeps
    // "a:1", while the other nine columns drop to two rows.
    t.DeleteRow(2);
    EXPECT_EQ(r.columns("rem"), kPlaceholderColumns);
    EXPECT_EQ(t.columnItems(ListBox6_ipaddress), std::vector<std::string>{"a:1"});
    for (int c : kPlaceholderColumns)
        EXPECT_EQ(t.rowCount(static_cast<Column>(c)), 2) << c;

    r.events.clear();
    // Row 0 exists in every column, so all ten remove it: the address column becomes empty and the
    // name column keeps one row.
    t.DeleteRow(0);
    EXPECT_EQ(r.columns("rem"), kAllColumns); // in the order lock, name, ..., address, ..., check
    EXPECT_EQ(t.rowCount(ListBox6_ipaddress), 0);
    EXPECT_EQ(t.rowCount(ListBox1_servername), 1);
    t.DeleteRow(5); // no column has that row
    EXPECT_EQ(t.rowCount(ListBox1_servername), 1);
}

// DeleteRow keeps each selection and check state on its own row. Deleting row 0 moves the
// selection from 2 to 1 and the check from row 3 to row 2. Deleting the selected row, now row 1,
// leaves no selection instead of moving it to a neighbour.
TEST(ServerTable, DeleteRowMovesTheSelectionWithItsRow)
{
    ServerTable t;
    for (int k = 0; k < 4; ++k)
        t.AppendPlaceholderRow();
    t.setChecked(3, true);
    t.setSelectedIndex(ListBox1_servername, 2);
    t.DeleteRow(0);
    EXPECT_EQ(t.selectedIndex(ListBox1_servername), 1);
    EXPECT_TRUE(t.isChecked(2)); // the check state moves with its row
    t.DeleteRow(1);
    EXPECT_EQ(t.selectedIndex(ListBox1_servername), -1);
    EXPECT_EQ(t.rowCount(Listbox10_check), 2);
}

// A handler that waited finds its row again by the address it started with: the exact text, never a near match.
TEST(ServerTable, FindAddressRowTakesThePreferredRowWhileItHoldsTheAddressElseTheFirst)
{
    // Rows 0 and 3 hold the same address and row 1 holds a prefix of it, so the cases can tell an
    // exact match from a near one and the preferred row from the first match.
    ServerTable t;
    t.setColumnItems(ListBox6_ipaddress, {"1.2.3.4:10481", "1.2.3.4:1048", "5.6.7.8:10481", "1.2.3.4:10481"});
    struct Case {
        std::string address;
        int preferred;
        int row;
    };
    // A preferred row counts only while it holds the address. Row 3 does, so the result is 3. Row
    // 2 holds another address and row 9 is past the end, so both fall back to the first match, 0.
    // A longer text, a trailing space or an empty text match no row and give -1.
    const Case cases[] = {
        {"1.2.3.4:10481", -1, 0},   {"1.2.3.4:10481", 3, 3},    {"1.2.3.4:10481", 2, 0},
        {"1.2.3.4:10481", 9, 0},    {"1.2.3.4:1048", -1, 1},    {"5.6.7.8:10481", 0, 2},
        {"1.2.3.4:104810", -1, -1}, {"1.2.3.4:10481 ", -1, -1}, {"", -1, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(t.findAddressRow(c.address, c.preferred), c.row) << c.address << " from " << c.preferred;
    t.ClearTable();
    // An empty table gives -1 even when a preferred row is named.
    EXPECT_EQ(t.findAddressRow("1.2.3.4:10481", 0), -1);
}

// Unlike DeleteRow, deleteRowKeepingSelection moves the selection to a neighbour when the selected
// row itself is removed. It goes to the new last row when the removed row was last, and to none
// only when the table becomes empty.
TEST(ServerTable, DeleteRowKeepingSelectionLeavesTheSelectionWhereTheUserLooks)
{
    struct Case {
        const char *what;
        int rows;
        int selected;
        int deleted;
        int after; // in every column
    };
    const Case cases[] = {
        {"the selected row in the middle: its successor", 5, 2, 2, 2},
        {"the selected first row: its successor", 5, 0, 0, 0},
        {"the selected last row: the new last row", 5, 4, 4, 3},
        {"the only row: none", 1, 0, 0, -1},
        {"a row above the selection: the selection stays on its row", 5, 3, 1, 2},
        {"a row below the selection: the selection stays", 5, 1, 3, 1},
        {"no selection: none", 5, -1, 2, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ServerTable t;
        std::vector<std::string> addresses;
        // Each row gets its own name (s0, s1, ...) and a matching address, so the rows can be told
        // apart after the deletion.
        for (int k = 0; k < c.rows; ++k) {
            t.AppendPlaceholderRow();
            t.PutRowValues(k, " ", std::string("s") + std::to_string(k), "", "", "", "", "", "");
            addresses.push_back(std::string("a:") + std::to_string(k));
        }
        t.setColumnItems(ListBox6_ipaddress, addresses);
        t.selectRow(c.selected);
        // When a row other than the selected one is removed, shown holds the selected server's
        // name, and afterwards the selection must still point at that name. For 5 rows with row 3
        // selected and row 1 deleted, shown is "s3" and the selection ends at row 2, where "s3"
        // now sits.
        const std::string shown =
            c.selected >= 0 && c.selected != c.deleted ? t.cell(ListBox1_servername, c.selected) : "";
        t.deleteRowKeepingSelection(c.deleted);
        EXPECT_EQ(t.rowCount(ListBox1_servername), c.rows - 1);
        for (int col = 0; col < ColumnCount; ++col)
            EXPECT_EQ(t.selectedIndex(static_cast<Column>(col)), c.after) << "column " << col;
        // Skipped when the selected row itself was deleted or nothing was selected, since no row
        // is left to follow.
        if (!shown.empty()) {
            EXPECT_EQ(t.cell(ListBox1_servername, c.after), shown);
        }
    }
}

TEST(ServerTable, ClearTableForgetsRowsSelectionAndChecks)
{
    ServerTable t;
    t.setColumnItems(ListBox6_ipaddress, {"a:1", "b:1"});
    t.AppendPlaceholderRow();
    t.AppendPlaceholderRow();
    t.setChecked(0, true);
    t.setSelectedIndex(ListBox1_servername, 1);
    Recorder r;
    t.addObserver(&r);
    // ClearTable resets all ten columns with one reset event each, instead of removing rows one by
    // one.
    t.ClearTable();
    EXPECT_EQ(r.columns("reset"), kAllColumns);
    for (int c = 0; c < ColumnCount; ++c) {
        EXPECT_EQ(t.rowCount(static_cast<Column>(c)), 0);
        EXPECT_EQ(t.selectedIndex(static_cast<Column>(c)), -1);
    }
    // A row appended after the clear starts unchecked, so no check state outlives the clear.
    t.AppendPlaceholderRow();
    EXPECT_EQ(t.cell(Listbox10_check, 0), "Join");
    EXPECT_FALSE(t.isChecked(0));
}

TEST(ServerTable, SetColumnsVisible)
{
    ServerTable t;
    // The second argument decides whether the name column takes part. With true it changes along
    // with the rest; with false it keeps its current state.
    t.SetColumnsVisible(false, true);
    for (int c = 0; c < ColumnCount; ++c)
        EXPECT_FALSE(t.column(static_cast<Column>(c)).visible) << c;
    t.SetColumnsVisible(true, false); // the hidden name column stays hidden
    for (int c = 0; c < ColumnCount; ++c)
        EXPECT_EQ(t.column(static_cast<Column>(c)).visible, c != ListBox1_servername) << c;
    t.SetColumnsVisible(true, true);
    // After everything is shown, hiding with false leaves only the name column visible.
    t.SetColumnsVisible(false, false);
    for (int c = 0; c < ColumnCount; ++c)
        EXPECT_EQ(t.column(static_cast<Column>(c)).visible, c == ListBox1_servername) << c;
}

TEST(ServerTable, SyncColumnsFollowsTheNameColumn)
{
    ServerTable t;
    // Three addresses against sixty rows make the address column much shorter than the others.
    t.setColumnItems(ListBox6_ipaddress, {"a:1", "b:1", "c:1"});
    for (int k = 0; k < 60; ++k)
        t.AppendPlaceholderRow();
    // Every column is disabled first, which shows which ones SyncColumns enables again: all but
    // ListBox0_index and the name column.
    for (int c = 0; c < ColumnCount; ++c)
        t.setEnabled(static_cast<Column>(c), false);
    // Only the name column is scrolled, and SyncColumns copies its top row of 20 to the others.
    t.setTopRow(ListBox1_servername, 20);
    t.SyncColumns();
    for (int c = 0; c < ColumnCount; ++c) {
        const auto &col = t.column(static_cast<Column>(c));
        const int expectedTop = c == ListBox6_ipaddress ? 2 : 20; // a shorter column stops at its last row
        EXPECT_EQ(col.topRow, expectedTop) << c;
        // Only the name column keeps a visible scroll bar; the others follow it.
        EXPECT_EQ(col.scrollBarVisible, c == ListBox1_servername) << c;
        EXPECT_EQ(col.enabled, c != ListBox0_index && c != ListBox1_servername)
            << c; // the name column is the refresh's
        EXPECT_TRUE(col.visible) << c;
    }

    // Nothing changed: the hook that runs before every event tells nobody anything.
    Recorder r;
    t.addObserver(&r);
    t.SyncColumns();
    EXPECT_TRUE(r.events.empty());

    // A scroll by wheel or keyboard: the others follow without being hidden.
    r.events.clear();
    t.setTopRow(ListBox1_servername, 30);
    // The address column sends no event because its top row stays at 2, its last row, so nothing
    // changed there.
    t.SyncColumns();
    EXPECT_EQ(r.columns("state"), (std::vector<int>{1, 0, 2, 3, 4, 5, 7, 8, 9})); // the name column's own scroll first
    EXPECT_EQ(t.column(ListBox8_version).topRow, 30);
}

TEST(ServerTable, SyncColumnsShowsTheColumnsHiddenForAScrollBarJump)
{
    ServerTable t;
    for (int k = 0; k < 60; ++k)
        t.AppendPlaceholderRow();
    t.SetColumnsVisible(false, false); // the name column's scroll-bar handler
    // With ReshowColumns set, the next SyncColumns shows the hidden columns again, clears the flag
    // and still moves every top row to 40.
    t.ReshowColumns = true;
    t.setTopRow(ListBox1_servername, 40);
    t.SyncColumns();
    EXPECT_FALSE(t.ReshowColumns);
    for (int c = 0; c < ColumnCount; ++c) {
        EXPECT_TRUE(t.column(static_cast<Column>(c)).visible) << c;
        EXPECT_EQ(t.column(static_cast<Column>(c)).topRow, c == ListBox6_ipaddress ? 0 : 40) << c; // it has no rows
    }

    // With the name column hidden (a refresh), the reshow leaves it hidden.
    t.SetColumnsVisible(false, true);
    t.ReshowColumns = true;
    t.SyncColumns();
    EXPECT_FALSE(t.column(ListBox1_servername).visible);
    EXPECT_TRUE(t.column(ListBox2_players).visible);
}

TEST(ServerTable, EachStateSetterTellsTheObserversOnlyOfAChange)
{
    // Each case pairs a setter for ListBox2_players with a check of the field it sets. set(t,
    // false) keeps the field at its default (no selection, top row 0, enabled, visible, scroll bar
    // shown), and set(t, true) moves it away.
    struct Case {
        const char *name;
        std::function<void(ServerTable &, bool changed)> set;
        std::function<bool(const ServerTable::ColumnState &)> changed;
    };
    const Case cases[] = {
        {"selected", [](ServerTable &t, bool on) { t.setSelectedIndex(ListBox2_players, on ? 2 : -1); },
         [](const ServerTable::ColumnState &c) { return c.selected == 2; }},
        {"top row", [](ServerTable &t, bool on) { t.setTopRow(ListBox2_players, on ? 3 : 0); },
         [](const ServerTable::ColumnState &c) { return c.topRow == 3; }},
        {"enabled", [](ServerTable &t, bool on) { t.setEnabled(ListBox2_players, !on); },
         [](const ServerTable::ColumnState &c) { return !c.enabled; }},
        {"visible", [](ServerTable &t, bool on) { t.setVisible(ListBox2_players, !on); },
         [](const ServerTable::ColumnState &c) { return !c.visible; }},
        {"scroll bar", [](ServerTable &t, bool on) { t.setScrollBarVisible(ListBox2_players, !on); },
         [](const ServerTable::ColumnState &c) { return !c.scrollBarVisible; }},
    };
    for (const auto &c : cases) {
        ServerTable t;
        for (int k = 0; k < 5; ++k)
            t.AppendPlaceholderRow();
        Recorder r;
        t.addObserver(&r);
        c.set(t, false); // already so: nothing to tell
        EXPECT_TRUE(r.events.empty()) << c.name;
        // The first real change gives exactly one state event, for ListBox2_players only.
        c.set(t, true);
        EXPECT_TRUE(c.changed(t.column(ListBox2_players))) << c.name;
        EXPECT_EQ(r.columns("state"), std::vector<int>{ListBox2_players}) << c.name;
        // Setting the same value again adds no event, and the change back adds a second, so the
        // count goes 0, 1, 1, 2.
        c.set(t, true);
        EXPECT_EQ(r.events.size(), 1u) << c.name;
        c.set(t, false);
        EXPECT_FALSE(c.changed(t.column(ListBox2_players))) << c.name;
        EXPECT_EQ(r.events.size(), 2u) << c.name;
        t.removeObserver(&r);
    }
}

TEST(ServerTable, SetColumnItemsRebuildsAColumn)
{
    ServerTable t;
    t.setColumnItems(ListBox6_ipaddress, {"a:1", "b:1"});
    t.setSelectedIndex(ListBox6_ipaddress, 1);
    Recorder r;
    t.addObserver(&r);
    // Replacing the items sends one reset for that column and drops the selection, even though
    // "b:1" is still in the list.
    t.setColumnItems(ListBox6_ipaddress, {"b:1"});
    EXPECT_EQ(r.columns("reset"), std::vector<int>{ListBox6_ipaddress});
    EXPECT_EQ(t.selectedIndex(ListBox6_ipaddress), -1);
    t.setSelectedIndex(ListBox6_ipaddress, 5); // out of range means none
    EXPECT_EQ(t.selectedIndex(ListBox6_ipaddress), -1);
    // After removeObserver no more events reach r, so the last rebuild leaves the count at 1.
    t.removeObserver(&r);
    t.setColumnItems(ListBox6_ipaddress, {});
    EXPECT_EQ(r.events.size(), 1u);
}

TEST(ServerTable, SetCellChangesOneCellAndNothingElse)
{
    ServerTable t;
    for (int i = 0; i < 3; ++i)
        t.AppendPlaceholderRow();
    t.setSelectedIndex(ListBox3_ping, 2);
    Recorder r;
    t.addObserver(&r);
    EXPECT_TRUE(t.setCell(ListBox3_ping, 1, "45"));
    // setCell reports whether the cell exists. Row 3 is past the three rows and the address column
    // has no rows at all, so both calls return false and send nothing.
    EXPECT_FALSE(t.setCell(ListBox3_ping, 3, "x"));
    EXPECT_FALSE(t.setCell(ListBox6_ipaddress, 0, "x")) << "the address column has no rows";
    EXPECT_EQ(t.columnItems(ListBox3_ping), (std::vector<std::string>{"?", "45", "?"}));
    // Only row 1 changed, the selection at row 2 is kept, and exactly one cell event was sent.
    EXPECT_EQ(t.selectedIndex(ListBox3_ping), 2);
    EXPECT_EQ(r.columns("cell"), std::vector<int>{ListBox3_ping});
    t.removeObserver(&r);
}

// Whole rows move, check states with them; a shorter column moves only where the order stays inside it.
TEST(ServerTable, ReorderRowsMovesWholeRows)
{
    struct Case {
        const char *what;
        std::vector<int> order;
        int block;
        std::vector<std::string> names;
        std::vector<std::string> addresses; // the column holds a:1 .. c:1 for the first three rows only
        std::vector<bool> checks;
    };
    // Row i of the result holds the old row order[i]. In the first case new rows 0 to 2 take old
    // rows 2, 0 and 1, so the names read n2, n0, n1, n3, the three addresses are permuted the same
    // way, and the check on old row 2 moves to row 0. In the second case the order names row 3,
    // which the address column lacks, so that column keeps its order while the others reverse.
    const std::vector<Case> cases = {
        {"the full rows as a block, the fourth row apart",
         {2, 0, 1, 3},
         3,
         {"n2", "n0", "n1", "n3"},
         {"c:1", "a:1", "b:1"},
         {true, false, false, false}},
        {"an order that crosses the short column's end leaves it",
         {3, 2, 1, 0},
         3,
         {"n3", "n2", "n1", "n0"},
         {"a:1", "b:1", "c:1"},
         {false, true, false, false}},
        {"the first rows only",
         {1, 0},
         2,
         {"n1", "n0", "n2", "n3"},
         {"b:1", "a:1", "c:1"},
         {false, false, true, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ServerTable t;
        for (int i = 0; i < 4; ++i) {
            t.AppendPlaceholderRow();
            t.PutRowValues(i, " ", "n" + std::to_string(i), "?", "?", "?", "?", "?", "?");
        }
        t.setColumnItems(ListBox6_ipaddress, {"a:1", "b:1", "c:1"});
        // Row 2 is checked, and selecting row 1 in every column shows that reordering moves no
        // selection: it stays at index 1 even though a different server may now be there.
        t.setChecked(2, true);
        for (int col = 0; col < ColumnCount; ++col)
            t.setSelectedIndex(static_cast<Column>(col), 1);
        Recorder r;
        t.addObserver(&r);
        t.reorderRows(c.order, c.block);
        t.removeObserver(&r);
        EXPECT_EQ(t.columnItems(ListBox1_servername), c.names);
        EXPECT_EQ(t.columnItems(ListBox6_ipaddress), c.addresses);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(t.isChecked(i), c.checks[static_cast<size_t>(i)]) << i;
        // The check column's text stays "Join" in every row: only the check states move, and no
        // cell event is sent.
        EXPECT_EQ(t.columnItems(Listbox10_check), std::vector<std::string>(4, "Join"));
        for (int col = 0; col < ColumnCount; ++col)
            EXPECT_EQ(t.selectedIndex(static_cast<Column>(col)), 1) << col;
        EXPECT_TRUE(r.columns("cell").empty());
    }
}
