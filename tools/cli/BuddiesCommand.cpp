// pelorix-cli buddies: lists and changes the buddy list, buddies.txt in the program folder.
#include "Commands.h"
#include "Output.h"

#include "core/BuddyList.h"
#include "core/Text.h"
#include "platform/ProgramFolder.h"

#include <cstdio>

namespace pelorix::cli
{

namespace
{

constexpr int kNotStored = 1;

// Lists the forms of the command; the same text appears both in usage errors and, with the longer
// help below, in the registered help.
const char *const kUsage = "buddies\n"
                           "  buddies add NAME...\n"
                           "  buddies remove NAME...";

int usageError(const std::string &message)
{
    return UsageError("buddies", kUsage, message);
}

// Reads the list once. With no arguments it prints it. With add or remove it checks every name,
// changes the list in memory, and writes it back with one save, so a failure at any step leaves
// the file as it was.
int runBuddies(const std::vector<std::string> &args)
{
    const std::string folder = ProgramFolder();
    BuddyFile file = LoadBuddies(folder);
    if (args.empty()) {
        // Each stored name goes through TerminalText before it is printed, one per line.
        for (const std::string &name : file.names)
            std::printf("%s\n", TerminalText(name).c_str());
        return 0;
    }
    const bool add = args[0] == "add";
    // The message depends on the case: ["remove"] gives "no name given", while ["list","x"] gives
    // "unknown argument 'list'".
    if ((!add && args[0] != "remove") || args.size() < 2)
        return usageError(args.size() < 2 && (add || args[0] == "remove") ? "no name given"
                                                                          : "unknown argument '" + args[0] + "'");
    // Every name is checked before anything changes.
    std::vector<std::string> names;
    for (size_t i = 1; i < args.size(); ++i) {
        // The argument is converted from UTF-8 to CP1252 before buddyName checks it. The byte
        // limit therefore applies to the converted text, and the stored name is in CP1252.
        const std::optional<std::string> name = buddyName(utf8ToCp1252(args[i]));
        if (!name)
            return usageError("not a player name: '" + TerminalText(utf8ToCp1252(args[i])) + "' (empty, longer than " +
                              std::to_string(kMaxBuddyNameBytes) + " bytes, or with a control character)");
        names.push_back(*name);
    }
    // This is checked only after the names, so a bad name is still reported as a usage error. An
    // unreadable file is never overwritten.
    if (!file.readable) {
        std::fprintf(stderr, "pelorix-cli buddies: %s%s cannot be read; it is left as it is\n", folder.c_str(),
                     std::string(kBuddiesFileName).c_str());
        return kNotStored;
    }
    for (const std::string &name : names) {
        // The loop returns on the first ListFull, before SaveBuddies. With room for one more name,
        // "add A B" adds A in memory, finds the list full at B, and exits with status 1 while the
        // file stays unchanged.
        if (add && addBuddy(file.names, name) == BuddyAdded::ListFull) {
            std::fprintf(stderr, "pelorix-cli buddies: the list is full (%zu names); nothing was changed\n",
                         kMaxBuddies);
            return kNotStored;
        }
        if (!add)
            removeBuddy(file.names, name);
    }
    if (!SaveBuddies(folder, file.names)) {
        std::fprintf(stderr, "pelorix-cli buddies: %s%s could not be written\n", folder.c_str(),
                     std::string(kBuddiesFileName).c_str());
        return kNotStored;
    }
    return 0;
}

// Registration happens during static initialization; the bool exists only so that the call runs.
const bool registered = registerCommand(
    "buddies", runBuddies,
    std::string(kUsage) + "\n"
                          "                  The buddy list (buddies.txt in the program folder): the\n"
                          "                  names, one a line; add or remove the names given (letter\n"
                          "                  case does not matter; a name already there, or not there,\n"
                          "                  is no error). A name is at most 128 bytes, without control\n"
                          "                  characters; blanks at its ends are dropped.");

} // namespace

} // namespace pelorix::cli
