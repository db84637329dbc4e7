// pelorix-cli: the command-line browser. Each subcommand lives in its own file and registers itself.
#include "Commands.h"

#include "core/MasterHost.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <string>

namespace pelorix::cli
{

// A function-local static is built on first use, so commands registering from other files' static
// initialisers find it ready, whatever order those files are initialised in.
std::map<std::string, CommandInfo> &commandRegistry()
{
    static std::map<std::string, CommandInfo> registry;
    return registry;
}

// Returns true so each command file can call it to initialise a namespace-scope constant;
// registering a name twice keeps the later entry.
bool registerCommand(const std::string &name, Command run, const std::string &usage)
{
    commandRegistry()[name] = CommandInfo{std::move(run), usage};
    return true;
}

} // namespace pelorix::cli

namespace
{

// The manual page is made from this text (help2man), so it says everything the page should.
const char *const kIntroduction = R"(Usage: pelorix-cli COMMAND [ARGS...]

The command-line browser of Pelorix: the window's refresh, web client and settings store, without
a display. A message the window would show goes to standard error; a question gets its default
answer.

Commands:
)";

// Holds the placeholder @MASTER_HOST@, which printUsage swaps for the default master host when it
// prints.
const char *const kClosing = R"(  -h, --help, help  print this text and exit
  --version         print the version and exit

JSON:
  refresh --json prints one object with these members:

  rows              one object a row, with the texts lock, name, players, ping, gametype,
                    map, address, variant and version, join (true or false),
                    favourite (true or false: the address is one of the favourites) and
                    country (the ISO code of the address's country, or null)
  players_label, servers_label, total_label
                    the window's statistics lines, as texts
  offline_cache     true when the list came from cache.dat
  master            the master that gave the list, as host:port; null when the list
                    came from cache.dat or the favourites
  player_found_at   the server where --find found the player, or null
  messages          every message the refresh showed, in order, as texts
  buddies           one object a buddy (buddies.txt) found on an answering server, also
                    one the filters hid: name (as the server sent it, colour codes
                    removed), address and server

Exit status:
  0    done (update, players: the server answered)
  1    settings set: the settings file could not be written; update, players: the
       server did not answer; join, wait: the join ended without starting the
       game (its message on standard error); add: the server was not added;
       delete: the server was not deleted (a refused password, "Locked!" or no answer);
       favourites: favourites.txt could not be written (or is full); info: the
       server did not answer; buddies: buddies.txt was not changed
  2    refresh: no server list (neither the service nor cache.dat gave one)
  3    refresh: the refresh ended on a fault (the message "Error: #")
  64   a bad command line (also a malformed address for favourites, a bad link
       for join and wait)

Files:
  ${XDG_CONFIG_HOME:-~/.config}/PELORIX/PELORIX.reg
                    the settings, shared with the window
  FOLDER/cache.dat, FOLDER/white_list.txt, FOLDER/favourites.txt,
  FOLDER/recent_servers.txt
                    the offline list, the white list, the favourites and the servers
                    last joined, in the program folder:
                    $PELORIX_HOME when it is set; for an installed copy
                    ${XDG_DATA_HOME:-~/.local/share}/pelorix; otherwise the
                    executable's own folder
  FOLDER/buddies.txt, FOLDER/favourites.txt
                    the buddies (a name a line) and the favourite servers (a
                    host:port a line) of the same folder
  /var/lib/location/database.db
                    the IP location database (libloc) that gives the countries

Environment:
  PELORIX_HOME      the program folder
  PELORIX_WINE      join, wait: the command that runs a Windows game (default: wine)
  WINEPREFIX        join, wait: the game's Wine prefix; when unset, the folder above the
                    drive_c that holds the game
  PELORIX_MASTER_HOST
                    host:port of the master-list service, over the setting
                    master_hosts (default: @MASTER_HOST@)
)";

void printUsage(std::FILE *out)
{
    std::fputs(kIntroduction, out);
    // std::map iterates in key order, so commands appear sorted by name, not in registration
    // order.
    for (const auto &[name, info] : pelorix::cli::commandRegistry()) {
        std::size_t start = 0;
        while (start < info.usage.size()) {
            // find gives npos on the last line, and min turns that into the end of the text. For
            // "a\nb" the loop prints "a" (0 to 1), then "b" (2 to 3), then stops at start 4; a
            // trailing newline adds no empty line.
            const std::size_t end = std::min(info.usage.find('\n', start), info.usage.size());
            // Every usage line, continuations included, gets two spaces of indent on top of its
            // own.
            std::fprintf(out, "  %s\n", info.usage.substr(start, end - start).c_str());
            start = end + 1;
        }
    }
    std::string closing = kClosing;
    const std::string placeholder = "@MASTER_HOST@";
    // The default master host is filled in at print time, so the help shows the value the program
    // actually uses.
    closing.replace(closing.find(placeholder), placeholder.size(), pelorix::DefaultMasterHost());
    std::fputs(closing.c_str(), out);
}

} // namespace

int main(int argc, char **argv)
{
    // Constructed before anything else and kept until main returns, so it stays alive for the
    // whole run of the command.
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    // With no arguments the help goes to standard error with exit status 64, the bad-command-line
    // status; an explicit request goes to standard output with 0.
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        printUsage(args.empty() ? stderr : stdout);
        return args.empty() ? 64 : 0;
    }
    if (args[0] == "--version") {
        std::printf("pelorix-cli %s\n", PELORIX_VERSION);
        return 0;
    }
    auto &registry = pelorix::cli::commandRegistry();
    const auto it = registry.find(args[0]);
    if (it == registry.end()) {
        std::fprintf(stderr, "pelorix-cli: unknown command '%s'\n(see pelorix-cli --help)\n", args[0].c_str());
        return 64;
    }
    // The command name is removed, so each command receives only its own arguments, starting at
    // index 0.
    args.erase(args.begin());
    return it->second.run(args);
}
