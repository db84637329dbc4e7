#include "discovery/MasterList.h"

#include "core/Dialogs.h"
#include "core/HostPort.h"
#include "core/ListFile.h"
#include "core/MasterHost.h"
#include "core/ServerTable.h"
#include "core/Text.h"
#include "discovery/RequestSignature.h"
#include "discovery/WebRequests.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace pelorix
{

namespace
{

void setStep(const MasterListContext &context, int step)
{
    if (context.refreshStep)
        *context.refreshStep = step;
}

// A service reply counts as a list when it has at least 10 characters and is not a "404 Not Found" page.
bool isUsableList(const std::string &text)
{
    return text.size() >= 10 && text.find("404 Not Found") == std::string::npos;
}

std::string inFolder(const std::string &folder, std::string_view name)
{
    std::string path;
    path.reserve(folder.size() + name.size());
    path.append(folder).append(name);
    return path;
}

std::string withCrLfAfterEach(const std::vector<std::string> &lines)
{
    std::string out;
    size_t size = 0;
    for (const auto &line : lines)
        size += line.size() + 2;
    out.reserve(size);
    for (const auto &line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

bool exists(const std::string &path)
{
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// The lines of a list file up to its first NUL byte and within the list limits; reading stops at a limit, so
// the size of the file does not matter. False when it is not a regular file that can be read to there.
bool readListFile(const std::string &path, std::vector<std::string> &lines, bool &cut)
{
    return readListFileLines(path, kMaxListLines, kMaxListTextBytes, lines, cut);
}

// The lines of a service reply that is taken for a list.
std::vector<std::string> listLines(std::string_view text, bool &cut)
{
    return splitLines(text, kMaxListLines, kMaxListTextBytes, &cut);
}

// Asks the masters in turn; the one that gave a list, or none. With several masters a usable reply counts only when
// it holds an address line, so that an error page of one master passes on to the next.
std::optional<std::string> fetchFromMasters(const MasterListContext &context, std::vector<std::string> &lines,
                                            bool &cut)
{
    const std::vector<std::string> hosts =
        context.masterHosts.empty() ? std::vector<std::string>{MasterHost()} : context.masterHosts;
    for (const auto &host : hosts) {
        const WebRequest request = masterListRequest(host, RequestSignature(true));
        const std::string text = context.webGet ? context.webGet(request.address, request.userAgent) : std::string();
        if (!isUsableList(text))
            continue;
        // Split here, so that a large reply is let go before the rest of the stage.
        bool replyCut = false;
        std::vector<std::string> replyLines = listLines(text, replyCut);
        if (hosts.size() > 1 && std::none_of(replyLines.begin(), replyLines.end(),
                                             [](const std::string &line) { return isServerAddress(line); }))
            continue;
        lines = std::move(replyLines);
        cut = replyCut;
        return host;
    }
    return std::nullopt;
}

// Each favourite the list lacks goes in before the list's last line, which is never an address, so that it is
// queried as a listed server is; the list stays within kMaxListLines. An empty list gets an empty last line.
void addMissingFavourites(std::vector<std::string> &list, const std::vector<std::string> &favourites)
{
    if (favourites.empty())
        return;
    std::unordered_set<std::string> listed;
    for (size_t i = 0; i + 1 < list.size(); ++i)
        listed.insert(asciiLower(list[i]));
    std::string last = list.empty() ? std::string() : std::move(list.back());
    if (!list.empty())
        list.pop_back();
    for (const auto &favourite : favourites) {
        if (list.size() + 1 >= kMaxListLines)
            break;
        if (listed.insert(asciiLower(favourite)).second)
            list.push_back(favourite);
    }
    list.push_back(std::move(last));
}

} // namespace

std::vector<std::string> whiteListLines(std::string_view fileText)
{
    bool cut = false;
    return listLines(untilNul(fileText), cut);
}

WhiteListFile LoadWhiteList(const std::string &programFolder)
{
    WhiteListFile file;
    const std::string path = inFolder(programFolder, kWhiteListFileName);
    file.exists = exists(path);
    bool cut = false;
    if (file.exists && !readListFile(path, file.entries, cut))
        file.entries.clear();
    return file;
}

std::vector<std::string> LoadAddressListFile(const std::string &path)
{
    std::vector<std::string> lines;
    bool cut = false;
    if (!readListFile(path, lines, cut))
        lines.clear();
    return lines;
}

bool isWhiteListed(std::string_view entry, const std::vector<std::string> &whiteList)
{
    for (const auto &allowed : whiteList) {
        if (equalsIgnoringAsciiCase(entry, allowed))
            return true;
    }
    return false;
}

MasterListOutcome GetMasterList(const MasterListContext &context)
{
    MasterListOutcome outcome;

    setStep(context, 50);
    std::vector<std::string> lines;
    if (context.favouritesOnly) {
        // The favourites, with the last line every list has.
        lines.emplace_back();
        if (context.favourites)
            addMissingFavourites(lines, *context.favourites);
        outcome.obtained = outcome.fromFavourites = true;
    } else if (auto master = fetchFromMasters(context, lines, outcome.cut)) {
        outcome.master = std::move(*master);
        outcome.obtained = true;
    }

    if (!outcome.obtained) {
        const std::string cachePath = inFolder(context.programFolder, kCacheFileName);
        if (!exists(cachePath)) {
            if (context.labels)
                context.labels->setCacheLabelVisible(false);
            if (context.dialogs)
                context.dialogs->message(DialogKind::Error,
                                         "Cache file is missing, unable to use PELORIX offline.\r\nfile: " + cachePath);
            return outcome;
        }
        setStep(context, 60);
        // A cache.dat that is there but cannot be read (a folder, no permission) is a fault of this step.
        if (!readListFile(cachePath, lines, outcome.cut))
            throw std::runtime_error("cache.dat cannot be read");
        outcome.fromCache = true;
        outcome.obtained = true;
    }
    if (context.labels)
        context.labels->setCacheLabelVisible(outcome.fromCache);

    setStep(context, 70);
    std::vector<std::string> local;
    std::vector<std::string> &masterList = context.masterList ? *context.masterList : local;
    masterList = std::move(lines);

    // The cache always holds the unfiltered list. An unwritable folder leaves the previous copy and the refresh
    // goes on with the list it has.
    if (!outcome.fromFavourites) {
        outcome.cacheWritten =
            writeFileAtomically(inFolder(context.programFolder, kCacheFileName), withCrLfAfterEach(masterList));
        if (context.favourites)
            addMissingFavourites(masterList, *context.favourites);
    }

    if (context.whiteList && !context.whiteList->empty()) {
        std::unordered_set<std::string> allowed;
        for (const auto &entry : *context.whiteList)
            allowed.insert(asciiLower(entry));
        // The last line is not an address: it is set aside before the filter, so that the last address the
        // white list keeps is not taken for it and dropped below.
        std::vector<std::string> kept;
        kept.reserve(masterList.size());
        for (size_t i = 0; i + 1 < masterList.size(); ++i) {
            if (allowed.count(asciiLower(masterList[i])))
                kept.push_back(masterList[i]);
        }
        if (!masterList.empty())
            kept.push_back(masterList.back());
        masterList = std::move(kept);
    }

    if (context.labels)
        context.labels->setTotalLabel("Total server count: " +
                                      std::to_string(static_cast<long long>(masterList.size()) - 1));

    if (context.table) {
        // The last line of the list is not an address.
        std::vector<std::string> column(masterList.begin(), masterList.end() - (masterList.empty() ? 0 : 1));
        context.table->setColumnItems(ListBox6_ipaddress, std::move(column));
    }
    return outcome;
}

bool G1Click(const ServerTable &table, Dialogs &dialogs)
{
    const int visible = table.rowCount(ListBox6_ipaddress);
    dialogs.message(DialogKind::Information,
                    "The white list will be generated from the list of servers that are currently visible to you. "
                    "(depending also on your FILTERS settings)\r\nYou can send the white list to any user who has "
                    "issues refreshing the server list.\r\n\r\nCurrently visible servers: " +
                        std::to_string(visible));
    if (visible == 0) {
        dialogs.message(DialogKind::Error, "No servers are visible!\r\nPlease adjust your FILTERS and refresh.");
        return false;
    }
    FileDialogRequest request;
    request.title = "Save white_list.txt";
    request.defaultFileName = std::string(kWhiteListFileName);
    request.filterName = "*.txt";
    request.filterPattern = "*.txt";
    request.promptOverwrite = false;
    const auto path = dialogs.saveFileName(request);
    if (!path)
        return false;
    if (!writeFileAtomically(*path, withCrLfAfterEach(table.columnItems(ListBox6_ipaddress)))) {
        // What the toolkit's default error box says when a file cannot be created.
        dialogs.message(DialogKind::Error, "Cannot create file \"" + *path + "\".");
        return false;
    }
    return true;
}

void Label3Click(const std::string &programFolder, Dialogs &dialogs)
{
    dialogs.message(DialogKind::Information,
                    "The white_list.txt file is in use, you will see only servers that are mentioned in the file !\r\n"
                    "If you wish to deactivate the use of the file, please remove it.\r\n\r\nLocation: " +
                        inFolder(programFolder, kWhiteListFileName));
}

} // namespace pelorix
