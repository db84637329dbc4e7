// pelorix-cli favourites and recent: the player's favourite servers and the servers last joined, the lists the
// window keeps in the program folder.
#include "Commands.h"
#include "Json.h"
#include "Output.h"

#include "core/Favourites.h"
#include "core/HostPort.h"
#include "core/RecentServers.h"
#include "platform/ProgramFolder.h"

#include <cstdio>

namespace pelorix::cli
{

namespace
{

// Exit status when the favourites file could not take the change; kept apart from 0 and from
// kUsageError (64).
constexpr int kNotChanged = 1;

const char *const kFavouritesUsage = "favourites [add|remove ADDRESS...]";

// Prints the message with the favourites usage on standard error and passes on kUsageError as the
// exit status.
int favouritesUsage(const std::string &message)
{
    return UsageError("favourites", kFavouritesUsage, message);
}

// With no arguments it prints each stored address on its own line and exits 0; otherwise the first
// argument must be exactly add or remove, followed by one or more addresses.
int runFavourites(const std::vector<std::string> &args)
{
    Favourites favourites(ProgramFolder());
    if (args.empty()) {
        for (const auto &address : favourites.list())
            std::printf("%s\n", address.c_str());
        return 0;
    }
    const bool add = args[0] == "add";
    if (!add && args[0] != "remove")
        return favouritesUsage("unknown command '" + TerminalText(args[0]) + "'");
    if (args.size() < 2)
        return favouritesUsage("the server ADDRESS (host:port, the query port) is missing");
    // Every address is checked before the list changes, so a bad one changes nothing.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!isServerAddress(args[i]))
            return favouritesUsage("'" + TerminalText(args[i]) + "' is no server address (host:port, the query port)");
    }
    // Addresses are applied in the order given. The first Full or NotWritten stops the loop, so
    // addresses already applied stay applied and later ones are not tried. Any other Change value
    // counts as success, so an address already there (add) or absent (remove) is no error.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const Favourites::Change change = add ? favourites.add(args[i]) : favourites.remove(args[i]);
        if (change == Favourites::Change::Full) {
            std::fprintf(stderr, "pelorix-cli favourites: %s holds as many servers as it can; %s was not added\n",
                         favourites.path().c_str(), args[i].c_str());
            return kNotChanged;
        }
        if (change == Favourites::Change::NotWritten) {
            std::fprintf(stderr, "pelorix-cli favourites: %s could not be read or written\n",
                         favourites.path().c_str());
            return kNotChanged;
        }
    }
    return 0;
}

// Only --json is accepted, and a repeat of it changes nothing; any other argument is a usage error
// before the file is read.
int runRecent(const std::vector<std::string> &args)
{
    bool json = false;
    for (const auto &arg : args) {
        if (arg != "--json") {
            return UsageError("recent", "recent [--json]", "unexpected argument '" + TerminalText(arg) + "'");
        }
        json = true;
    }
    RecentServers recent(ProgramFolder());
    const std::vector<RecentServer> entries = recent.list();
    // setAside() is asked after list() has read the file; its notice goes to standard error so
    // that standard output stays a plain or JSON listing.
    if (recent.setAside())
        std::fprintf(stderr, "pelorix-cli recent: %s was no list of recent servers; it is kept as %s%s\n",
                     recent.path().c_str(), ProgramFolder().c_str(), kRecentServersSetAsideName);
    if (!json) {
        // Only the name goes through TerminalText; time and address are printed as stored, parted
        // by tabs.
        for (const auto &entry : entries)
            std::printf("%s\t%s\t%s\n", entry.time.c_str(), entry.address.c_str(), TerminalText(entry.name).c_str());
        return 0;
    }
    // The JSON is built in one string: a comma comes before every object after the first, and each
    // object has the keys address, name and time in that order, so two entries give
    // {"recent":[{...},{...}]}.
    std::string out = "{\"recent\":[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out += i ? ",{\"address\":" : "{\"address\":";
        appendJsonString(out, entries[i].address);
        out += ",\"name\":";
        appendJsonString(out, entries[i].name);
        out += ",\"time\":";
        appendJsonString(out, entries[i].time);
        out += '}';
    }
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

// The bool exists only so that registerCommand runs during static initialisation; the text is this
// command's part of the help.
const bool registeredFavourites =
    registerCommand("favourites", runFavourites,
                    "favourites\n"
                    "favourites add ADDRESS...\n"
                    "favourites remove ADDRESS...\n"
                    "                  the favourite servers of favourites.txt in the program folder, one\n"
                    "                  address a line; add and remove change them (an address already there\n"
                    "                  or not there is no error). Every refresh asks the favourites too, also\n"
                    "                  those the master list lacks; refresh --favourites asks them alone");

const bool registeredRecent =
    registerCommand("recent", runRecent,
                    "recent [--json]\n"
                    "                  the servers last joined (by the window or by join and wait), newest\n"
                    "                  first, at most 50: one a line as time, address and name parted by\n"
                    "                  tabs (the time in ISO 8601 with the local offset); --json prints\n"
                    "                  {\"recent\": [{\"address\", \"name\", \"time\"}, ...]}");

} // namespace

} // namespace pelorix::cli
