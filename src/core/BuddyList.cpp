/*
 * Reads, writes and edits the buddy list kept in buddies.txt. Loading streams the file through
 * BoundedLineSplitter, keeping only lines within the file limits. namesOfLines then turns those
 * lines into names with buddyName and drops duplicates whose buddyKey matches an earlier name;
 * buddyNamesFromText takes text in memory down the same path. addBuddy and removeBuddy edit a name
 * vector in place by the same key, and SaveBuddies writes it back atomically.
 */
#include "core/BuddyList.h"

#include "core/Text.h"
#include "platform/AtomicFile.h"

#include <QString>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

namespace pelorix
{

namespace
{

std::string buddiesPath(const std::string &programFolder)
{
    return programFolder + std::string(kBuddiesFileName);
}

bool hasControl(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        // The test is on the mapped code point, not the raw byte: a byte such as 0x80 counts only
        // if windows1252CodePoint maps it into 0x7F to 0x9F.
        const char32_t cp = windows1252CodePoint(static_cast<unsigned char>(c));
        return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    });
}

// The names of lines read within the file limits.
std::vector<std::string> namesOfLines(const std::vector<std::string> &lines)
{
    std::vector<std::string> names;
    std::unordered_set<std::u16string> keys;
    for (const std::string &line : lines) {
        // The cap counts kept names, not lines, so skipped and duplicate lines do not use up any
        // of the kMaxBuddies places.
        if (names.size() == kMaxBuddies)
            break;
        std::optional<std::string> name = buddyName(line);
        // The first spelling wins: a "BOB" after "bob" is dropped.
        if (name && keys.insert(buddyKey(*name)).second)
            names.push_back(std::move(*name));
    }
    return names;
}

} // namespace

std::optional<std::string> buddyName(std::string_view text)
{
    // Blanks and tabs at the ends go first: a tab there is a typing slip, one inside the name is a control character.
    const std::string_view trimmed = trimBlanks(text);
    // The length limit is checked on the trimmed name, in bytes.
    if (trimmed.empty() || trimmed.size() > kMaxBuddyNameBytes || hasControl(trimmed))
        return std::nullopt;
    return std::string(trimmed);
}

std::u16string buddyKey(std::string_view name)
{
    return toQString(name).toCaseFolded().toStdU16String();
}

std::vector<std::string> buddyNamesFromText(std::string_view text)
{
    return namesOfLines(splitLines(text, kMaxBuddyFileLines, kMaxBuddyFileBytes));
}

BuddyFile LoadBuddies(const std::string &programFolder)
{
    BuddyFile file;
    const std::string path = buddiesPath(programFolder);
    const UniqueFd fd = openRegularFile(path);
    if (!fd) {
        // Missing is an empty list; anything else in its place cannot be read.
        file.readable = !std::filesystem::exists(path);
        return file;
    }
    BoundedLineSplitter splitter(kMaxBuddyFileLines, kMaxBuddyFileBytes);
    // A read error at any point keeps nothing: names stays empty even if some lines were already
    // split.
    if (!readPieces(fd.get(), [&splitter](std::string_view piece) { return splitter.feed(piece); })) {
        file.readable = false;
        return file;
    }
    file.names = namesOfLines(splitter.finish());
    return file;
}

bool SaveBuddies(const std::string &programFolder, const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names)
        text.append(name).append("\r\n");
    return writeFileAtomically(buddiesPath(programFolder), text);
}

BuddyAdded addBuddy(std::vector<std::string> &names, const std::string &name)
{
    const std::u16string key = buddyKey(name);
    // The duplicate check comes before the size check, so adding a name already on a full list
    // reports AlreadyThere.
    if (std::any_of(names.begin(), names.end(), [&key](const std::string &n) { return buddyKey(n) == key; }))
        return BuddyAdded::AlreadyThere;
    if (names.size() >= kMaxBuddies)
        return BuddyAdded::ListFull;
    names.push_back(name);
    return BuddyAdded::Added;
}

bool removeBuddy(std::vector<std::string> &names, std::string_view name)
{
    const std::u16string key = buddyKey(name);
    // Every entry with the same key is removed, not only the first.
    const auto end =
        std::remove_if(names.begin(), names.end(), [&key](const std::string &n) { return buddyKey(n) == key; });
    const bool removed = end != names.end();
    names.erase(end, names.end());
    return removed;
}

} // namespace pelorix
