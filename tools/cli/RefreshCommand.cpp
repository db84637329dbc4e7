// pelorix-cli refresh: one whole refresh exactly as the window runs it (master list with the stored proxy
// settings, cache.dat and white_list.txt of the program folder, the queries, the row pass with the stored filters,
// the final pass), then the table on standard output.
#include "CliEventPump.h"
#include "Commands.h"
#include "Json.h"
#include "Output.h"

#include "core/BuddyList.h"
#include "core/Dialogs.h"
#include "core/Favourites.h"
#include "core/MasterHosts.h"
#include "core/ServerTable.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "discovery/MasterList.h"
#include "discovery/RefreshEngine.h"
#include "discovery/WebClient.h"
#include "platform/ProgramFolder.h"
#include "platform/location/LibLocCountryLookup.h"
#include "view/Buddies.h"
#include "view/ColumnSort.h"

#include <cstdio>
#include <optional>
#include <unistd.h>
#include <unordered_set>

namespace pelorix::cli
{

namespace
{

// Exit statuses: 2 when the refresh ended without any server list, 3 when it ended in a fault, 0
// otherwise; argument errors give kUsageError (64).
constexpr int kNoList = 2;
constexpr int kRefreshError = 3;

const char *const kUsage = "refresh [--json] [--favourites] [--keep-unanswered] [--find NAME] [--sort COLUMN[:desc]]";

// Prints every dialog on standard error and keeps its text; questions get their default answer.
class CollectingDialogs final : public Dialogs
{
  public:
    // The raw Windows-1252 text is kept, not the blanked copy, for the JSON messages array and for
    // foundAtServer. When a progress bar line is open, a newline comes first so the message starts
    // on its own line. Yes/No questions are answered No; every other dialog gets Ok.
    DialogAnswer message(DialogKind kind, const std::string &text, DialogButtons buttons) override
    {
        messages.push_back(text);
        const char *label = kind == DialogKind::Error         ? "error"
                            : kind == DialogKind::Warning     ? "warning"
                            : kind == DialogKind::Information ? "information"
                                                              : "question";
        // Line breaks become the terminal's LF; a message may quote a server's text, whose control characters
        // become blanks.
        const std::string shown = TerminalText(text, true);
        std::fprintf(stderr, "%s%s: %s\n", m_progressShown ? "\n" : "", label, shown.c_str());
        m_progressShown = false;
        return buttons == DialogButtons::YesNo ? DialogAnswer::No : DialogAnswer::Ok;
    }
    // The file dialogs and the prompt return no value to the engine.
    std::optional<std::string> saveFileName(const FileDialogRequest &) override { return std::nullopt; }
    std::optional<std::string> openFileName(const FileDialogRequest &) override { return std::nullopt; }
    std::optional<std::string> prompt(const std::string &, const std::string &, const std::string &, bool) override
    {
        return std::nullopt;
    }
    // Called by CliRefreshView::draw each time a bar is written, so the next message first ends
    // that line.
    void progressShown() { m_progressShown = true; }

    // Every dialog text in the order shown; printJson copies them all.
    std::vector<std::string> messages;

  private:
    bool m_progressShown = false;
};

// The window's side of the refresh: labels kept for the output, a progress bar on a terminal.
class CliRefreshView final : public RefreshView
{
  public:
    // The caller passes true only when standard error is a terminal, so a redirected run gets no
    // bar.
    CliRefreshView(CollectingDialogs &dialogs, bool drawProgress)
        : m_dialogs(dialogs)
        , m_draw(drawProgress)
    {
    }
    // Closes a bar line left open, so later standard error output starts on a fresh line.
    ~CliRefreshView() override { endProgressLine(); }
    CliRefreshView(const CliRefreshView &) = delete;
    CliRefreshView &operator=(const CliRefreshView &) = delete;

    void setCacheLabelVisible(bool visible) override
    {
        // The offline cache notice is printed once, only on a terminal, and only when the label
        // first turns visible. cacheLabel is recorded either way for the JSON offline_cache field.
        if (visible && !cacheLabel && m_draw) {
            endProgressLine();
            std::fprintf(stderr, "server list is not available, using offline cache\n");
        }
        cacheLabel = visible;
    }
    void setTotalLabel(const std::string &text) override { totalLabel = text; }
    void setPlayersLabel(const std::string &text) override { playersLabel = text; }
    void setServersLabel(const std::string &text) override { serversLabel = text; }
    // Hiding the panel ends the bar line and resets m_lastPercent, so the next panel draws its
    // first bar even at the same percent.
    void setProgressPanelVisible(bool visible) override
    {
        m_panel = visible;
        if (!visible)
            endProgressLine();
    }
    bool isProgressPanelVisible() const override { return m_panel; }
    void setProgressMaximum(int maximum) override { m_max = maximum; }
    void setProgressPosition(int position) override
    {
        m_position = position;
        draw();
    }
    void setCancelCaption(const std::string &) override {}
    void clearMapPicture() override {}
    void setMenuItemEnabled(RefreshMenuItem, bool) override {}
    void ListBox1_servernameClick() override {}

    // These starting texts are what the JSON shows for any label the refresh never sets.
    bool cacheLabel = false;
    std::string totalLabel = "Total server count: N/A";
    std::string playersLabel = "Players online:\tN/A";
    std::string serversLabel = "Servers online:\tN/A";

  private:
    void draw()
    {
        // m_max is -1 until setProgressMaximum is called, so nothing is drawn before a maximum is
        // known.
        if (!m_draw || !m_panel || m_max < 0)
            return;
        constexpr int kWidth = 40;
        // Example: m_max 99 and m_position 49 give done = 1960/99 = 19 marks and percent = 4900/99
        // = 49, shown as "(50/100)" because position and maximum are printed plus one. When m_max
        // is 0, the bar is full at 100%.
        const int done = m_max > 0 ? m_position * kWidth / m_max : kWidth;
        const int percent = m_max > 0 ? m_position * 100 / m_max : 100;
        // A bar is written only when the whole percent changes, so a long query run writes one bar
        // per percent value, not one per step.
        if (percent == m_lastPercent)
            return;
        m_lastPercent = percent;
        // The leading \r returns to the start of the line, so each bar overwrites the previous one
        // instead of adding a line.
        std::fprintf(stderr, "\rquerying [%s%s] %3d%% (%d/%d)", std::string(static_cast<size_t>(done), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - done), ' ').c_str(), percent, m_position + 1, m_max + 1);
        std::fflush(stderr);
        m_lineOpen = true;
        m_dialogs.progressShown();
    }
    void endProgressLine()
    {
        if (m_lineOpen) {
            std::fprintf(stderr, "\n");
            m_lineOpen = false;
        }
        m_lastPercent = -1;
    }

    CollectingDialogs &m_dialogs;
    bool m_draw;
    bool m_panel = false;
    bool m_lineOpen = false;
    int m_max = -1;
    int m_position = 0;
    int m_lastPercent = -1;
};

// A column can hold fewer rows than the name column; a row past its end reads as an empty cell.
std::string cellOrEmpty(const ServerTable &table, Column column, int row)
{
    return row < table.rowCount(column) ? table.cell(column, row) : std::string();
}

// The same guard for the join check column: a row past its end counts as unchecked.
bool checkedOrFalse(const ServerTable &table, int row)
{
    return row < table.rowCount(Listbox10_check) && table.isChecked(row);
}

// The name column sets the number of rows. Every cell except the check goes through TerminalText,
// which also turns a tab inside a cell into a blank, so each line keeps exactly ColumnCount
// tab-separated fields.
void printPlain(const ServerTable &table)
{
    const int rows = table.rowCount(ListBox1_servername);
    for (int row = 0; row < rows; ++row) {
        std::string line;
        for (int c = 0; c < ColumnCount; ++c) {
            const auto column = static_cast<Column>(c);
            if (c)
                line += '\t';
            line += column == Listbox10_check ? (checkedOrFalse(table, row) ? "1" : "0")
                                              : TerminalText(cellOrEmpty(table, column, row));
        }
        std::printf("%s\n", line.c_str());
    }
}

// Beside the table: the country of each row's address and the buddies the refresh found.
struct JsonExtras {
    // A reference: the lookup must outlive the printJson call, so runRefresh builds it inside the
    // same expression that makes the call.
    const CountryLookup &countries;
    std::vector<BuddySighting> buddies;
};

void printJson(const ServerTable &table, const CliRefreshView &view, const CollectingDialogs &dialogs,
               const std::optional<std::string> &foundAt, const RefreshEngine &engine, const JsonExtras &extras)
{
    // The favourites are read again from the engine's program folder. Both sides go through
    // asciiLower, so an address matches whatever its ASCII letter case.
    std::unordered_set<std::string> favourites;
    for (const auto &address : Favourites(engine.programFolder()).list())
        favourites.insert(asciiLower(address));
    // Indexed by the column number, so the keys must stay in the order of the Column values.
    static const char *const kKeys[ColumnCount] = {"lock", "name",    "players", "ping",    "gametype",
                                                   "map",  "address", "variant", "version", "join"};
    std::string out = "{\"rows\":[";
    const int rows = table.rowCount(ListBox1_servername);
    for (int row = 0; row < rows; ++row) {
        out += row ? ",{" : "{";
        for (int c = 0; c < ColumnCount; ++c) {
            const auto column = static_cast<Column>(c);
            if (c)
                out += ',';
            out += '"';
            out += kKeys[c];
            out += "\":";
            if (column == Listbox10_check)
                out += checkedOrFalse(table, row) ? "true" : "false";
            else
                appendJsonString(out, cellOrEmpty(table, column, row));
        }
        out += ",\"favourite\":";
        out += favourites.count(asciiLower(cellOrEmpty(table, ListBox6_ipaddress, row))) ? "true" : "false";
        out += ",\"country\":";
        // A row whose address has no known country gets JSON null.
        if (const auto country = extras.countries.countryOf(cellOrEmpty(table, ListBox6_ipaddress, row)))
            appendJsonString(out, country->code);
        else
            out += "null";
        out += '}';
    }
    out += "],\"players_label\":";
    appendJsonString(out, view.playersLabel);
    out += ",\"servers_label\":";
    appendJsonString(out, view.serversLabel);
    out += ",\"total_label\":";
    appendJsonString(out, view.totalLabel);
    out += ",\"offline_cache\":";
    out += view.cacheLabel ? "true" : "false";
    out += ",\"master\":";
    // An empty lastMaster gives null; otherwise masterHostPort turns it into the host and port
    // shown.
    if (engine.lastMaster().empty())
        out += "null";
    else
        appendJsonString(out, masterHostPort(engine.lastMaster()));
    out += ",\"player_found_at\":";
    if (foundAt)
        appendJsonString(out, *foundAt);
    else
        out += "null";
    out += ",\"messages\":[";
    for (size_t i = 0; i < dialogs.messages.size(); ++i) {
        if (i)
            out += ',';
        appendJsonString(out, dialogs.messages[i]);
    }
    out += "],\"buddies\":[";
    for (size_t i = 0; i < extras.buddies.size(); ++i) {
        out += i ? ",{\"name\":" : "{\"name\":";
        appendJsonString(out, extras.buddies[i].name);
        out += ",\"address\":";
        appendJsonString(out, extras.buddies[i].address);
        out += ",\"server\":";
        appendJsonString(out, extras.buddies[i].server);
        out += '}';
    }
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
}

// The server named in the row pass's "was found" message, if one was shown.
std::optional<std::string> foundAtServer(const std::vector<std::string> &messages, const std::string &searched)
{
    if (searched.empty())
        return std::nullopt;
    const std::string prefix = "Player \"" + searched + "\" was found at server: ";
    for (const auto &text : messages) {
        // rfind with position 0 only matches at the start, so this is a starts-with test.
        if (text.rfind(prefix, 0) == 0)
            return text.substr(prefix.size());
    }
    return std::nullopt;
}

int runRefresh(const std::vector<std::string> &args)
{
    bool json = false;
    bool keepUnanswered = false;
    bool favouritesOnly = false;
    std::string find;
    int sortArea = -1;
    bool sortDescending = false;
    // Options may come in any order, and a repeated option keeps its last value. --find or --sort
    // as the last argument, with no value after it, falls through to "unexpected argument".
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--favourites") {
            favouritesOnly = true;
        } else if (args[i] == "--keep-unanswered") {
            keepUnanswered = true;
        } else if (args[i] == "--find" && i + 1 < args.size()) {
            // The name is converted to Windows-1252 because foundAtServer compares it with the raw
            // dialog texts.
            find = utf8ToCp1252(args[++i]);
        } else if (args[i] == "--sort" && i + 1 < args.size()) {
            std::string column = args[++i];
            const std::string desc = ":desc";
            // The size test keeps a bare ":desc" from leaving an empty column name; it stays
            // ":desc" and is rejected. "ping:desc" gives the column "ping", sorted descending.
            sortDescending = column.size() > desc.size() && column.ends_with(desc);
            if (sortDescending)
                column.resize(column.size() - desc.size());
            sortArea = sortAreaByCliName(column);
            if (sortArea < 0) {
                // The message quotes args[i] as given, :desc included.
                return UsageError("refresh", kUsage, "unknown column '" + args[i] + "'");
            }
        } else {
            return UsageError("refresh", kUsage, "unexpected argument '" + args[i] + "'");
        }
    }

    SettingsStore settings(SettingsStore::defaultPath());
    CollectingDialogs dialogs;
    CliEventPump pump;
    CliRefreshView view(dialogs, ::isatty(STDERR_FILENO) == 1);
    WebClient web(settings, pump, dialogs);
    ServerTable table;
    // The engine fetches the master list through this lambda; web is captured by reference and
    // lives until runRefresh returns.
    RefreshEngine engine(
        table, settings, dialogs, pump, view,
        [&web](const std::string &address, const std::string &userAgent) { return web.WebGet(address, userAgent); });
    // While the engine waits on the pump, each tick runs the engine's timer step.
    pump.setTick([&engine] { engine.Thread_killerTimer(); });

    const std::string folder = ProgramFolder();
    // Everything the engine reads is set before refresh_imageClick, which runs the whole refresh;
    // lastEnd is read right after it returns.
    engine.setProgramFolder(folder);
    engine.setWhiteList(LoadWhiteList(folder).entries);
    // The check box is set to the opposite of --keep-unanswered, so it is on unless the option is
    // given.
    engine.setJvgCheckBox2(!keepUnanswered);
    engine.SearchedPlayer = find;
    // Only set when the option is given, so without it the stored favourites_only setting still
    // applies.
    if (favouritesOnly)
        engine.setFavouritesOnly(true);

    engine.refresh_imageClick();
    const RefreshEnd end = engine.lastEnd();
    if (engine.lastHadNoFavourites())
        std::fprintf(stderr, "pelorix-cli refresh: you have no favourite servers yet; add one with pelorix-cli "
                             "favourites add ADDRESS\n");
    // As one click on the column's title, or two for the descending order.
    if (sortArea >= 0) {
        // One sortByArea call orders the table as one click on the column title; the second call
        // on the same sorter is the second click, giving descending order.
        ColumnSorter sorter;
        sorter.sortByArea(table, sortArea);
        if (sortDescending)
            sorter.sortByArea(table, sortArea);
    }
    const auto foundAt = foundAtServer(dialogs.messages, find);
    // Hiding the panel closes any open bar line on standard error before the table goes to
    // standard output.
    view.setProgressPanelVisible(false);

    // The table is printed even when the refresh ended with NoList or Fault; the exit status below
    // reports that end.
    if (json)
        printJson(table, view, dialogs, foundAt, engine,
                  JsonExtras{LibLocCountryLookup(), findBuddies(engine.answeredServers(), LoadBuddies(folder).names)});
    else
        printPlain(table);
    std::fflush(stdout);

    if (end == RefreshEnd::NoList)
        return kNoList;
    if (end == RefreshEnd::Fault)
        return kRefreshError;
    return 0;
}

// The lines of `pelorix-cli --help` (and so of the manual page) that describe this command.
const bool registered = registerCommand(
    "refresh", runRefresh,
    std::string(kUsage) + "\n"
                          "                  One whole refresh as the window runs it: the master list (with\n"
                          "                  the stored proxy settings; of each master of master_hosts in\n"
                          "                  turn), cache.dat when none gives one, the favourites,\n"
                          "                  white_list.txt, the status queries and the stored filters.\n"
                          "                  Then the table on standard output, one line a row of ten cells\n"
                          "                  parted by tabs: lock, name, players, ping, game type, map,\n"
                          "                  address, variant, version and join (1 or 0); control characters\n"
                          "                  in a cell become blanks. On a terminal a progress bar goes to\n"
                          "                  standard error.\n"
                          "  --json          the table as one JSON object (see JSON below)\n"
                          "  --favourites    ask the favourite servers alone, no master, as the window's\n"
                          "                  \"Show only favourites\" does (the setting favourites_only\n"
                          "                  does the same)\n"
                          "  --keep-unanswered\n"
                          "                  keep the rows of servers that did not answer (cells \"?\")\n"
                          "  --find NAME     search every server for the player NAME, as Find player does\n"
                          "  --sort COLUMN[:desc]\n"
                          "                  order the table as a click on that column's title does (two\n"
                          "                  clicks for :desc); COLUMN is one of name, players, ping,\n"
                          "                  gametype, map, address, variant, version, join");

} // namespace

} // namespace pelorix::cli
