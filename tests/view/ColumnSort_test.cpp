/*
 * Tests column sorting of the server table: chooseSortKind decides from a column's cells whether
 * it orders as numbers or text, and a ColumnSorter made for a locale reorders whole rows when a
 * title's sort area is clicked. The helpers fill a ServerTable as a refresh would, row by row,
 * then set the address column in one piece, and they read columns or whole rows back. Each sort
 * area, found by its CLI name, keeps its own direction: the first click sorts ascending and
 * returns false, the next sorts descending and returns true. Rows without an address stay after
 * the full ones.
 */
#include "view/ColumnSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

using namespace pelorix;

namespace
{

// A server whose cells are all fixed except its name, in the field order lock, name, players,
// ping, gametype, map, address, variant, version and join check.
Server named(const std::string &name)
{
    return {" ", name, "1/8", "50", "Kessrin", "Harbour", "10.0.0.1:10481", "VEKTA 4", "1.0", false};
}

// Each row gets eight cells through PutRowValues, which takes no address; the address column is
// then set whole, and the join checks come last.
void fill(ServerTable &table, const std::vector<Server> &servers)
{
    std::vector<std::string> addresses;
    for (size_t k = 0; k < servers.size(); ++k) {
        const Server &s = servers[k];
        table.AppendPlaceholderRow();
        table.PutRowValues(static_cast<int>(k), s.lock, s.name, s.players, s.ping, s.gametype, s.map, s.variant,
                           s.version);
        addresses.push_back(s.address);
    }
    table.setColumnItems(ListBox6_ipaddress, addresses);
    for (size_t k = 0; k < servers.size(); ++k)
        table.setChecked(static_cast<int>(k), servers[k].joinChecked);
}

std::vector<std::string> column(const ServerTable &table, Column c)
{
    return table.columnItems(c);
}

// Every row as one text of its ten cells, so a test sees rows travel whole.
std::vector<std::string> rows(const ServerTable &table)
{
    std::vector<std::string> out;
    for (int r = 0; r < table.rowCount(ListBox1_servername); ++r) {
        std::string line;
        // Every column before the check column adds one cell; the check itself becomes X or - at
        // the end.
        for (int c = 0; c < Listbox10_check; ++c)
            line +=
                (r < table.rowCount(static_cast<Column>(c)) ? table.cell(static_cast<Column>(c), r) : "<none>") + "|";
        line += table.isChecked(r) ? "X" : "-";
        out.push_back(line);
    }
    return out;
}

int area(const char *cliName)
{
    // A negative index means the name is unknown; that fails the test, but the index is still
    // returned.
    const int k = sortAreaByCliName(cliName);
    EXPECT_GE(k, 0) << cliName;
    return k;
}

} // namespace

// Each column's key cells in table order, then the key column after one click and after a second click.
TEST(ColumnSort, OrdersEachColumnByItsKindInBothDirections)
{
    struct Case {
        const char *column;
        Column key;
        std::vector<std::string> cells;
        std::vector<std::string> ascending;
        std::vector<std::string> descending;
    };
    // Players text compares character by character, so "10/16" comes before "2/16"; in the text
    // version case, "1.10" sorts before "1.5" for the same reason, while as numbers "007" reads as
    // 7.
    const std::vector<Case> cases = {
        {"ping", ListBox3_ping, {"120", "45", "80"}, {"45", "80", "120"}, {"120", "80", "45"}},
        // Text order ignores case: alpha before Beta, not the byte order that puts B first.
        {"name",
         ListBox1_servername,
         {"Beta", "alpha", "charlie"},
         {"alpha", "Beta", "charlie"},
         {"charlie", "Beta", "alpha"}},
        // The slash keeps players cells from being numbers: they sort as text.
        {"players", ListBox2_players, {"2/16", "0/8", "10/16"}, {"0/8", "10/16", "2/16"}, {"2/16", "10/16", "0/8"}},
        // Versions all read as numbers with a full stop as the decimal separator: 1.10 is 1.1, so below 1.5.
        {"version", ListBox8_version, {"1.5", "1.10", "0.9"}, {"0.9", "1.10", "1.5"}, {"1.5", "1.10", "0.9"}},
        {"version",
         ListBox8_version,
         {"10", "9.5", "-1", "007"},
         {"-1", "007", "9.5", "10"},
         {"10", "9.5", "007", "-1"}},
        // One version that is not a number turns the whole column into text.
        {"version", ListBox8_version, {"1.5", "1.10", "beta"}, {"1.10", "1.5", "beta"}, {"beta", "1.5", "1.10"}},
        {"map",
         ListBox5_mapname,
         {"Harbour", "dunes", "Canyon"},
         {"Canyon", "dunes", "Harbour"},
         {"Harbour", "dunes", "Canyon"}},
        {"address",
         ListBox6_ipaddress,
         {"10.0.0.2:10481", "10.0.0.3:10481", "10.0.0.1:10481"},
         {"10.0.0.1:10481", "10.0.0.2:10481", "10.0.0.3:10481"},
         {"10.0.0.3:10481", "10.0.0.2:10481", "10.0.0.1:10481"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column);
        std::vector<Server> servers;
        for (size_t k = 0; k < c.cells.size(); ++k) {
            Server s = named("server" + std::to_string(k));
            // Indexing by c.key relies on each Column value naming the same position in this
            // array, which follows the Server field order.
            std::string *cells[] = {&s.lock, &s.name,    &s.players, &s.ping,   &s.gametype,
                                    &s.map,  &s.address, &s.variant, &s.version};
            *cells[c.key] = c.cells[k];
            servers.push_back(s);
        }
        ServerTable table;
        fill(table, servers);
        ColumnSorter sorter(QLocale::c());
        // A fresh sorter sorts ascending first and reports false, then sorts descending and
        // reports true.
        EXPECT_FALSE(sorter.sortByArea(table, area(c.column)));
        EXPECT_EQ(column(table, c.key), c.ascending);
        EXPECT_TRUE(sorter.sortByArea(table, area(c.column)));
        EXPECT_EQ(column(table, c.key), c.descending);
    }
}

TEST(ColumnSort, NumbersFollowTheLocaleDecimalSeparator)
{
    struct Case {
        QLocale locale;
        std::vector<std::string> cells;
        SortKind kind;
    };
    // A German locale reads the comma as the decimal separator; "1.1x" makes that column text, as
    // do a slash or a lone "-", and an empty column counts as numbers.
    const std::vector<Case> cases = {
        {QLocale::c(), {"1.0", "1.1"}, SortKind::Number},
        {QLocale(QLocale::German, QLocale::Germany), {"1,0", "1,1"}, SortKind::Number},
        {QLocale(QLocale::German, QLocale::Germany), {"1.0", "1.1x"}, SortKind::Text},
        {QLocale::c(), {"0/8", "10/16"}, SortKind::Text},
        {QLocale::c(), {"-1", "0", "007", "3.25"}, SortKind::Number},
        {QLocale(QLocale::German, QLocale::Germany), {"-1", "3,25", "12"}, SortKind::Number},
        {QLocale::c(), {"1", "-"}, SortKind::Text},
        {QLocale::c(), {}, SortKind::Number},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString() + " " + (c.cells.empty() ? "" : c.cells.front()));
        EXPECT_EQ(chooseSortKind(c.cells, c.locale), c.kind);
    }
}

TEST(ColumnSort, EqualKeysKeepTheirOrderInBothDirections)
{
    // Harbour and harbour are equal keys, as are the two Canyons, so only stability decides their
    // order.
    std::vector<Server> servers = {named("first"), named("second"), named("third"), named("fourth")};
    servers[0].map = "Harbour";
    servers[1].map = "Canyon";
    servers[2].map = "harbour";
    servers[3].map = "Canyon";
    ServerTable table;
    fill(table, servers);
    ColumnSorter sorter(QLocale::c());
    sorter.sortByArea(table, area("map"));
    EXPECT_EQ(column(table, ListBox1_servername), (std::vector<std::string>{"second", "fourth", "first", "third"}));
    sorter.sortByArea(table, area("map"));
    // Descending also keeps equal keys in their original order rather than reversing them: first
    // before third, and second before fourth.
    EXPECT_EQ(column(table, ListBox1_servername), (std::vector<std::string>{"first", "third", "second", "fourth"}));
}

TEST(ColumnSort, CellsThatAreNotNumbersGoLastInTheirOrderWhicheverTheDirection)
{
    std::vector<Server> servers = {named("a"), named("b"), named("c"), named("d"), named("e")};
    // "?" and "---" are not numbers, so a, c and e end up last in their table order both times,
    // after d (20) and b (80) in either direction.
    const char *pings[] = {"?", "80", "---", "20", "?"};
    for (size_t k = 0; k < servers.size(); ++k)
        servers[k].ping = pings[k];
    ServerTable table;
    fill(table, servers);
    ColumnSorter sorter(QLocale::c());
    sorter.sortByArea(table, area("ping"));
    EXPECT_EQ(column(table, ListBox1_servername), (std::vector<std::string>{"d", "b", "a", "c", "e"}));
    sorter.sortByArea(table, area("ping"));
    EXPECT_EQ(column(table, ListBox1_servername), (std::vector<std::string>{"b", "d", "a", "c", "e"}));
}

TEST(ColumnSort, TheCheckedRowMovesToTheTopWithAllItsCells)
{
    std::vector<Server> servers = {named("alpha"), named("bravo"), named("charlie")};
    // Only the third server is checked, and each of its cells differs from the other rows, so
    // rows() shows whether the cells move together.
    servers[2] = {"\xAE", "charlie", "3/16", "77", "Druvane", "Canyon", "10.0.0.3:10481", "VEKTA 4X", "1.1", true};
    ServerTable table;
    fill(table, servers);
    const std::vector<std::string> before = rows(table);
    ColumnSorter sorter(QLocale::c());
    sorter.sortByArea(table, area("join"));
    const std::vector<std::string> after = rows(table);
    EXPECT_EQ(after, (std::vector<std::string>{before[2], before[0], before[1]}));
    EXPECT_TRUE(table.isChecked(0));
    // The check column reads Join on every row, whatever the check state.
    EXPECT_EQ(column(table, Listbox10_check), (std::vector<std::string>{"Join", "Join", "Join"}));
    sorter.sortByArea(table, area("join"));
    // The second click puts the checked row last, and the others keep their order.
    EXPECT_EQ(rows(table), (std::vector<std::string>{before[0], before[1], before[2]}));
}

// Each title has its own toggle; a click on another title in between does not reset it, and a click on a table
// with fewer than two rows flips it too.
TEST(ColumnSort, EachTitleTogglesItsOwnDirection)
{
    std::vector<Server> servers = {named("x"), named("y"), named("z")};
    servers[0].ping = "120";
    servers[1].ping = "45";
    servers[2].ping = "80";
    ServerTable table;
    fill(table, servers);
    ColumnSorter sorter(QLocale::c());
    sorter.sortByArea(table, area("ping"));
    sorter.sortByArea(table, area("name"));
    // The name click in between left the ping title's toggle where it was.
    EXPECT_TRUE(sorter.descendingNext(area("ping")));
    sorter.sortByArea(table, area("ping"));
    EXPECT_EQ(column(table, ListBox3_ping), (std::vector<std::string>{"120", "80", "45"}));

    for (const size_t count : {size_t{0}, size_t{1}}) {
        SCOPED_TRACE(count);
        ServerTable small;
        fill(small, std::vector<Server>(count, named("only")));
        const std::vector<std::string> before = rows(small);
        ColumnSorter fresh(QLocale::c());
        // With no rows or one row nothing is reordered, yet the call reports false, flips the
        // toggle and leaves every column visible.
        EXPECT_FALSE(fresh.sortByArea(small, area("name")));
        EXPECT_TRUE(fresh.descendingNext(area("name")));
        EXPECT_EQ(rows(small), before);
        for (int c = 0; c < ColumnCount; ++c)
            EXPECT_TRUE(small.column(static_cast<Column>(c)).visible);
    }
}

TEST(ColumnSort, KeepsTheSelectedIndexAndShowsTheColumnsAgain)
{
    std::vector<Server> servers = {named("c"), named("a"), named("b")};
    ServerTable table;
    fill(table, servers);
    for (int c = 0; c < ColumnCount; ++c)
        table.setSelectedIndex(static_cast<Column>(c), 1);
    ColumnSorter sorter(QLocale::c());
    sorter.sortByArea(table, area("name"));
    for (int c = 0; c < ColumnCount; ++c) {
        EXPECT_EQ(table.selectedIndex(static_cast<Column>(c)), 1) << c;
        EXPECT_TRUE(table.column(static_cast<Column>(c)).visible) << c;
    }
    // Names c, a, b become a, b, c, so the kept index 1 now points at b.
    EXPECT_EQ(table.cell(ListBox1_servername, 1), "b");
}

// Rows of servers that never answered have no address cell: they stay after the full rows and keep their cells.
TEST(ColumnSort, RowsWithoutAnAddressKeepTheirOwnCells)
{
    ServerTable table;
    fill(table, {named("delta"), named("bravo")});
    table.setColumnItems(ListBox6_ipaddress, {"10.0.0.4:10481", "10.0.0.2:10481"});
    // Two placeholder rows are added, but only row 3 gets cells, so row 2 keeps the placeholder's
    // "?" name, as the expected result shows.
    table.AppendPlaceholderRow();
    table.AppendPlaceholderRow();
    table.PutRowValues(3, " ", "alpha", "?", "?", "?", "?", "?", "?");
    ColumnSorter sorter(QLocale::c());
    sorter.sortByArea(table, area("name"));
    // The two rows with an address sort first, then the two without, sorted among themselves; "?"
    // comes before "alpha" in text order. The address column follows its rows.
    EXPECT_EQ(column(table, ListBox1_servername), (std::vector<std::string>{"bravo", "delta", "?", "alpha"}));
    EXPECT_EQ(column(table, ListBox6_ipaddress), (std::vector<std::string>{"10.0.0.2:10481", "10.0.0.4:10481"}));
    sorter.sortByArea(table, area("name"));
    // Descending reverses both groups but still keeps the rows without an address after the
    // others.
    EXPECT_EQ(column(table, ListBox1_servername), (std::vector<std::string>{"delta", "bravo", "alpha", "?"}));
    EXPECT_EQ(column(table, ListBox6_ipaddress), (std::vector<std::string>{"10.0.0.4:10481", "10.0.0.2:10481"}));
}

// Servers send what they like as their version. Only finite numbers count as numbers: one "nan" or "inf" makes the
// column text, which orders it one way however the rows came in.
TEST(ColumnSort, NotANumberAndInfinityAreTextWhateverTheOrderTheRowsCameIn)
{
    struct Case {
        std::vector<std::string> versions;
        SortKind kind;
        std::vector<std::string> ascending;
    };
    // "1e5" sorts as text between "10" and "2" when the column is text, but when every cell is a
    // finite number it reads as a hundred thousand and comes last.
    const std::vector<Case> cases = {
        {{"1.0", "nan", "10"}, SortKind::Text, {"1.0", "10", "nan"}},
        {{"10", "-inf", "1e5"}, SortKind::Text, {"-inf", "10", "1e5"}},
        {{"NaN", "1.1", "1e5", "2"}, SortKind::Text, {"1.1", "1e5", "2", "NaN"}},
        {{"inf", "9", "Infinity", "-INFINITY"}, SortKind::Text, {"-INFINITY", "9", "inf", "Infinity"}},
        // Finite numbers in any spelling the locale reads are numbers: 1e5 is a hundred thousand.
        {{"1e5", "10", "2.5", "-1"}, SortKind::Number, {"-1", "2.5", "10", "1e5"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.versions.front() + " " + c.versions.back());
        EXPECT_EQ(chooseSortKind(c.versions, QLocale::c()), c.kind);
        const std::vector<std::string> descending(c.ascending.rbegin(), c.ascending.rend());
        std::vector<size_t> order(c.versions.size());
        // Starting from the sorted index order lets next_permutation visit every row order: 6 for
        // three versions and 24 for four.
        std::iota(order.begin(), order.end(), size_t{0});
        do {
            ServerTable table;
            std::vector<Server> servers;
            std::string input;
            for (const size_t k : order) {
                Server s = named("v" + c.versions[k]);
                s.version = c.versions[k];
                servers.push_back(s);
                input += c.versions[k] + " ";
            }
            SCOPED_TRACE("rows in the order " + input);
            fill(table, servers);
            ColumnSorter sorter(QLocale::c());
            sorter.sortByArea(table, area("version"));
            // Names are "v" plus the version, so the check below confirms that each row's name
            // still matches its version cell.
            EXPECT_EQ(column(table, ListBox8_version), c.ascending);
            // Each row kept its own cells.
            for (int row = 0; row < table.rowCount(ListBox8_version); ++row)
                EXPECT_EQ(table.cell(ListBox1_servername, row), "v" + table.cell(ListBox8_version, row));
            sorter.sortByArea(table, area("version"));
            // Descending must be the exact reverse of ascending, since no two versions in a case
            // are equal keys.
            EXPECT_EQ(column(table, ListBox8_version), descending);
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// The ping column always sorts as numbers: a cell that is no finite number goes after every number in both
// directions, in the order the rows had.
TEST(ColumnSort, PingsThatAreNoFiniteNumberGoLastWhateverTheOrderTheRowsCameIn)
{
    const std::vector<std::string> pings = {"nan", "45", "-inf", "120", "INF", "80"};
    std::vector<size_t> order(pings.size());
    std::iota(order.begin(), order.end(), size_t{0});
    do {
        std::vector<Server> servers;
        std::vector<std::string> notNumbers;
        std::string input;
        for (const size_t k : order) {
            Server s = named("p" + pings[k]);
            s.ping = pings[k];
            servers.push_back(s);
            // A ping with no digit is one of nan, -inf and INF; these are expected after the
            // numbers, in the order the rows came in.
            if (pings[k].find_first_of("0123456789") == std::string::npos)
                notNumbers.push_back(pings[k]);
            input += pings[k] + " ";
        }
        SCOPED_TRACE("rows in the order " + input);
        std::vector<std::string> ascending = {"45", "80", "120"};
        std::vector<std::string> descending = {"120", "80", "45"};
        ascending.insert(ascending.end(), notNumbers.begin(), notNumbers.end());
        descending.insert(descending.end(), notNumbers.begin(), notNumbers.end());

        ServerTable table;
        fill(table, servers);
        ColumnSorter sorter(QLocale::c());
        sorter.sortByArea(table, area("ping"));
        // ASSERT ends the test at the first failing order rather than reporting up to 720 of them.
        ASSERT_EQ(column(table, ListBox3_ping), ascending);
        sorter.sortByArea(table, area("ping"));
        ASSERT_EQ(column(table, ListBox3_ping), descending);
    } while (std::next_permutation(order.begin(), order.end()));
}

// The automatic choice looks at the key cells of every row, those of servers without an address included: the rows
// with an address then sort as text too.
TEST(ColumnSort, TheAutomaticChoiceIsMadeOnceFromAllRows)
{
    ServerTable table;
    std::vector<Server> servers = {named("a"), named("b"), named("c"), named("d")};
    const char *versions[] = {"9", "10", "beta", "1.5"};
    for (size_t k = 0; k < servers.size(); ++k)
        servers[k].version = versions[k];
    fill(table, servers);
    // The last two rows have no address, as after a refresh that kept the servers that did not answer.
    table.setColumnItems(ListBox6_ipaddress, {"10.0.0.1:10481", "10.0.0.2:10481"});
    ColumnSorter sorter(QLocale::c());
    // Rows c and d have lost their address, yet their "beta" still makes the whole column text.
    sorter.sortByArea(table, area("version"));
    // As text, "10" comes before "9" among the full rows; the address-less "1.5" and "beta"
    // follow.
    EXPECT_EQ(column(table, ListBox8_version), (std::vector<std::string>{"10", "9", "1.5", "beta"}));
    EXPECT_EQ(column(table, ListBox1_servername), (std::vector<std::string>{"b", "a", "d", "c"}));
}
