/*
 * Holds the server table as parallel columns. Each column has its items, per-row checks (filled
 * only in the check column), a selected row, a top row and display flags. Every change is reported
 * to each registered observer. Rows are added as "?" placeholders and filled through putServer,
 * and server(row) reads one row back across all columns. Display state goes through changeState,
 * which notifies only on a real change. SyncColumns makes the follower columns take the name
 * column's top row.
 */
#include "core/ServerTable.h"

#include <algorithm>
#include <stdexcept>

namespace pelorix
{

namespace
{

// The eight columns that carry a placeholder and take the values of a row, in the order they are written.
constexpr Column kValueColumns[] = {ListBox0_index,    ListBox1_servername, ListBox2_players, ListBox3_ping,
                                    ListBox4_gametype, ListBox5_mapname,    ListBox7_mod,     ListBox8_version};

// The nine columns that follow the name column, left to right.
constexpr Column kFollowers[] = {ListBox0_index,    ListBox2_players, ListBox3_ping,
                                 ListBox4_gametype, ListBox5_mapname, ListBox6_ipaddress,
                                 ListBox7_mod,      ListBox8_version, Listbox10_check};

constexpr const char *kJoin = "Join";

} // namespace

ServerTable::ServerTable()
{
    // The index column starts disabled, and SyncColumns never enables it.
    m_columns[ListBox0_index].enabled = false;
}

void ServerTable::AppendPlaceholderRow()
{
    // The address column is not among kValueColumns, so a placeholder row adds no address cell.
    // That column is filled through setColumnItems or setCell.
    for (Column c : kValueColumns) {
        auto &col = m_columns[c];
        col.items.push_back("?");
        for (auto *o : m_observers)
            o->rowsInserted(c, static_cast<int>(col.items.size()) - 1, 1);
    }
    // The checked list grows together with the items, so isChecked and setChecked can index the
    // same row.
    auto &check = m_columns[Listbox10_check];
    check.items.push_back(kJoin);
    check.checked.push_back(0);
    for (auto *o : m_observers)
        o->rowsInserted(Listbox10_check, static_cast<int>(check.items.size()) - 1, 1);
}

void ServerTable::PutRowValues(int row, const std::string &lock, const std::string &name, const std::string &players,
                               const std::string &ping, const std::string &gametype, const std::string &map,
                               const std::string &variant, const std::string &version)
{
    // The address is left empty, because putServer never writes the address column.
    putServer(row, Server{lock, name, players, ping, gametype, map, {}, variant, version});
}

void ServerTable::putServer(int row, Server server)
{
    // The pointers are listed in the same order as kValueColumns, so values[k] goes to column k:
    // the lock goes to the index column.
    std::string *values[] = {&server.lock,     &server.name, &server.players, &server.ping,
                             &server.gametype, &server.map,  &server.variant, &server.version};
    for (size_t k = 0; k < std::size(kValueColumns); ++k) {
        const Column c = kValueColumns[k];
        auto &col = m_columns[c];
        // Bounds are checked column by column, so if a later column is too short, the columns
        // before it have already been written when the exception leaves.
        if (row < 0 || row >= static_cast<int>(col.items.size()))
            throw std::out_of_range("List index out of bounds (" + std::to_string(row) + ")");
        col.items[static_cast<size_t>(row)] = std::move(*values[k]);
        for (auto *o : m_observers)
            o->cellChanged(c, row);
    }
}

Server ServerTable::server(int row) const
{
    // A column too short for the row gives empty text, for example the address of a row that never
    // got one.
    const auto cellOf = [&](Column c) { return row >= 0 && row < rowCount(c) ? cell(c, row) : std::string(); };
    return Server{cellOf(ListBox0_index),     cellOf(ListBox1_servername),
                  cellOf(ListBox2_players),   cellOf(ListBox3_ping),
                  cellOf(ListBox4_gametype),  cellOf(ListBox5_mapname),
                  cellOf(ListBox6_ipaddress), cellOf(ListBox7_mod),
                  cellOf(ListBox8_version),   isChecked(row)};
}

std::optional<Server> ServerTable::selectedServer() const
{
    // Only the name column's selection decides which row is selected.
    const int row = selectedIndex(ListBox1_servername);
    if (row < 0 || row >= rowCount(ListBox1_servername))
        return std::nullopt;
    return server(row);
}

void ServerTable::DeleteRow(int row)
{
    // Each column is handled on its own, and a column too short to hold the row is left alone.
    for (int c = 0; c < ColumnCount; ++c) {
        auto &col = m_columns[c];
        if (row < 0 || row >= static_cast<int>(col.items.size()))
            continue;
        col.items.erase(static_cast<size_t>(row));
        if (c == Listbox10_check)
            col.checked.erase(static_cast<size_t>(row));
        bool stateChanged = false;
        // A selection on the deleted row is cleared; one below it moves up. For example, with row
        // 5 selected, deleting row 3 leaves row 4 selected.
        if (col.selected == row) {
            col.selected = -1;
            stateChanged = true;
        } else if (col.selected > row) {
            --col.selected;
            stateChanged = true;
        }
        // The top row is clamped to the new last row, or to 0 when the column is empty.
        const int last = std::max(0, static_cast<int>(col.items.size()) - 1);
        if (col.topRow > last) {
            col.topRow = last;
            stateChanged = true;
        }
        for (auto *o : m_observers) {
            o->rowsRemoved(static_cast<Column>(c), row, 1);
            if (stateChanged)
                o->columnStateChanged(static_cast<Column>(c));
        }
    }
}

void ServerTable::ClearTable()
{
    for (int c = 0; c < ColumnCount; ++c) {
        auto &col = m_columns[c];
        col.items.clear();
        col.checked.clear();
        col.selected = -1;
        col.topRow = 0;
        for (auto *o : m_observers)
            o->columnReset(static_cast<Column>(c));
    }
}

void ServerTable::SetColumnsVisible(bool visible, bool withName)
{
    for (int c = 0; c < ColumnCount; ++c) {
        // With withName false, the name column's visibility is left as it was.
        if (c == ListBox1_servername && !withName)
            continue;
        setVisible(static_cast<Column>(c), visible);
    }
}

void ServerTable::SyncColumns()
{
    // The name column's top row leads; setTopRow clamps it for each follower, so a shorter column
    // can stop higher.
    const int top = m_columns[ListBox1_servername].topRow;
    for (Column c : kFollowers)
        setTopRow(c, top);
    for (Column c : kFollowers)
        setScrollBarVisible(c, false);
    for (Column c : kFollowers) {
        // The index column is left out, so it stays disabled.
        if (c != ListBox0_index)
            setEnabled(c, true);
    }
    // A one-shot request: every column but the name column is shown, then the flag is cleared.
    if (ReshowColumns) {
        SetColumnsVisible(true, false);
        ReshowColumns = false;
    }
}

void ServerTable::setColumnItems(Column c, std::vector<std::string> items)
{
    auto &col = m_columns[c];
    const size_t rows = items.size();
    col.items = RowList<std::string>(std::move(items));
    // Only the check column gets check slots, all unchecked; other columns get none.
    col.checked = RowList<char>(std::vector<char>(c == Listbox10_check ? rows : 0, 0));
    col.selected = -1;
    col.topRow = 0;
    for (auto *o : m_observers)
        o->columnReset(c);
}

bool ServerTable::setCell(Column c, int row, std::string text)
{
    auto &col = m_columns[c];
    if (row < 0 || row >= static_cast<int>(col.items.size()))
        return false;
    col.items[static_cast<size_t>(row)] = std::move(text);
    for (auto *o : m_observers)
        o->cellChanged(c, row);
    return true;
}

namespace
{

// order restricted to [0, rows): the whole of it when it stays inside, else its first block rows when those stay
// inside, else nothing.
size_t reorderableRows(const std::vector<int> &order, size_t rows, int block)
{
    // inside(count) holds when each of the first count entries names a row below count. Example:
    // order {2,0,1} over 5 rows gives 3. Order {1,0,7} over 5 rows with block 2 fails the whole
    // check because of 7, but its head {1,0} passes, giving 2.
    const auto inside = [&](size_t count) {
        return std::all_of(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count),
                           [&](int k) { return k >= 0 && static_cast<size_t>(k) < count; });
    };
    const size_t whole = std::min(order.size(), rows);
    if (inside(whole))
        return whole;
    // A negative block counts as 0.
    const size_t head = std::min(static_cast<size_t>(std::max(block, 0)), whole);
    return inside(head) ? head : 0;
}

template <typename T> void moveRows(RowList<T> &rows, const std::vector<int> &order, size_t count)
{
    std::vector<T> moved;
    moved.reserve(rows.size());
    // New row k takes old row order[k]; rows from count onward keep their places.
    for (size_t k = 0; k < count; ++k)
        moved.push_back(std::move(rows[static_cast<size_t>(order[k])]));
    for (size_t k = count; k < rows.size(); ++k)
        moved.push_back(std::move(rows[k]));
    rows = RowList<T>(std::move(moved));
}

} // namespace

void ServerTable::reorderRows(const std::vector<int> &order, int block)
{
    for (int c = 0; c < ColumnCount; ++c) {
        auto &col = m_columns[c];
        // count is worked out per column, because columns can differ in length.
        const size_t count = reorderableRows(order, col.items.size(), block);
        // With fewer than two rows there is nothing to move, and no observer is told.
        if (count < 2)
            continue;
        moveRows(col.items, order, count);
        if (c == Listbox10_check)
            moveRows(col.checked, order, std::min(count, col.checked.size()));
        for (auto *o : m_observers)
            o->columnReset(static_cast<Column>(c));
    }
}

template <typename T> void ServerTable::changeState(Column c, T ColumnState::*field, T value)
{
    // The member pointer picks which ColumnState field is compared and set.
    T &current = m_columns[c].*field;
    if (current == value)
        return;
    current = value;
    for (auto *o : m_observers)
        o->columnStateChanged(c);
}

void ServerTable::setSelectedIndex(Column c, int row)
{
    // Any row outside the column becomes -1, meaning no selection.
    if (row < 0 || row >= rowCount(c))
        row = -1;
    changeState(c, &ColumnState::selected, row);
}

void ServerTable::selectRow(int row)
{
    // Every column gets the same row, and each clamps it against its own length.
    for (int c = 0; c < ColumnCount; ++c)
        setSelectedIndex(static_cast<Column>(c), row);
}

int ServerTable::findAddressRow(std::string_view address, int preferredRow) const
{
    const auto &addresses = m_columns[ListBox6_ipaddress].items;
    const auto holds = [&](int row) {
        return row >= 0 && static_cast<size_t>(row) < addresses.size() &&
               addresses[static_cast<size_t>(row)] == address;
    };
    // A correct guess in preferredRow skips the scan. Otherwise the first row with exactly the
    // same text wins; letter case counts here.
    if (holds(preferredRow))
        return preferredRow;
    for (size_t row = 0; row < addresses.size(); ++row) {
        if (addresses[row] == address)
            return static_cast<int>(row);
    }
    return -1;
}

void ServerTable::deleteRowKeepingSelection(int row)
{
    // The selection is read before DeleteRow moves or clears it.
    const int selected = selectedIndex(ListBox1_servername);
    DeleteRow(row);
    // With no selection, a negative row, or a deleted row below the selection, the old index is
    // applied again to every column.
    if (selected < 0 || row < 0 || row > selected) {
        selectRow(selected);
        return;
    }
    // When the selected row itself was deleted, the row that moved up into its place is selected,
    // or the last row: deleting row 4 of 5 selects row 3. In an emptied table min gives -1. When a
    // row above the selection was deleted, the selection moves up one.
    selectRow(selected == row ? std::min(row, rowCount(ListBox1_servername) - 1) : selected - 1);
}

// Like a list control, the top row stays within the rows the column has.
void ServerTable::setTopRow(Column c, int row)
{
    // An empty column gives a top row of 0.
    changeState(c, &ColumnState::topRow, std::clamp(row, 0, std::max(0, rowCount(c) - 1)));
}

void ServerTable::setEnabled(Column c, bool enabled)
{
    changeState(c, &ColumnState::enabled, enabled);
}

void ServerTable::setVisible(Column c, bool visible)
{
    changeState(c, &ColumnState::visible, visible);
}

void ServerTable::setScrollBarVisible(Column c, bool visible)
{
    changeState(c, &ColumnState::scrollBarVisible, visible);
}

bool ServerTable::isChecked(int row) const
{
    const auto &checked = m_columns[Listbox10_check].checked;
    return row >= 0 && row < static_cast<int>(checked.size()) && checked[static_cast<size_t>(row)] != 0;
}

void ServerTable::setChecked(int row, bool checked)
{
    auto &col = m_columns[Listbox10_check];
    // An out-of-range row, or a row already in the asked state, returns without telling any
    // observer.
    if (row < 0 || row >= static_cast<int>(col.checked.size()) ||
        (col.checked[static_cast<size_t>(row)] != 0) == checked)
        return;
    col.checked[static_cast<size_t>(row)] = checked ? 1 : 0;
    for (auto *o : m_observers)
        o->cellChanged(Listbox10_check, row);
}

void ServerTable::clearChecks()
{
    // Through setChecked, only rows that actually change are reported.
    for (int row = 0; row < rowCount(Listbox10_check); ++row)
        setChecked(row, false);
}

void ServerTable::addObserver(ServerTableObserver *observer)
{
    // A null observer and a repeated registration are ignored, so each observer hears each change
    // once.
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void ServerTable::removeObserver(ServerTableObserver *observer)
{
    // Removing an observer that was never added does nothing.
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

} // namespace pelorix
