/*
 * Keeps the favourite server addresses in favourites.txt. Every query reads the file anew, and
 * favouriteAddresses filters and de-duplicates its lines. Each add or remove rewrites the whole
 * remaining list atomically. Addresses compare without regard to ASCII letter case, both when a
 * read drops duplicates and when add, remove or contains looks one up.
 */
#include "core/Favourites.h"

#include "core/HostPort.h"
#include "core/ListFile.h"
#include "core/Text.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <unordered_set>

namespace pelorix
{

namespace
{

bool sameAddress(std::string_view a, std::string_view b)
{
    // Only ASCII letters are folded, and isHostName lets no other letters into a host name.
    return equalsIgnoringAsciiCase(a, b);
}

} // namespace

std::vector<std::string> favouriteAddresses(const std::vector<std::string> &lines)
{
    std::vector<std::string> addresses;
    std::unordered_set<std::string> seen;
    for (const auto &line : lines) {
        const std::string_view address = trimBlanks(line);
        // The lower-cased form is only the key for dropping duplicates; the first spelling met is
        // the one kept.
        if (isServerAddress(address) && seen.insert(asciiLower(address)).second)
            addresses.emplace_back(address);
    }
    return addresses;
}

Favourites::Favourites(std::string programFolder)
    : m_folder(std::move(programFolder))
{
}

bool Favourites::read(std::vector<std::string> &addresses) const
{
    addresses.clear();
    const std::string file = path();
    // A missing file is an empty list, not an error.
    if (listFileMissing(file))
        return true;
    std::vector<std::string> lines;
    bool cut = false;
    // Whether the read was cut at the bounds is not used; a cut list is taken as it stands.
    if (!readListFileLines(file, kListFileMaxLines, kListFileMaxTextBytes, lines, cut))
        return false;
    addresses = favouriteAddresses(lines);
    return true;
}

std::vector<std::string> Favourites::list() const
{
    std::vector<std::string> addresses;
    // A read failure is ignored here, so a file that cannot be read lists as empty.
    read(addresses);
    return addresses;
}

bool Favourites::contains(std::string_view address) const
{
    const std::vector<std::string> addresses = list();
    return std::any_of(addresses.begin(), addresses.end(),
                       [address](const std::string &favourite) { return sameAddress(favourite, address); });
}

Favourites::Change Favourites::write(const std::vector<std::string> &addresses) const
{
    std::string text;
    for (const auto &address : addresses)
        text.append(address).append("\r\n");
    return writeFileAtomically(path(), text) ? Change::Changed : Change::NotWritten;
}

Favourites::Change Favourites::add(std::string_view address)
{
    if (!isServerAddress(address))
        return Change::NotAddress;
    std::vector<std::string> addresses;
    if (!read(addresses))
        return Change::NotWritten;
    if (std::any_of(addresses.begin(), addresses.end(),
                    [address](const std::string &favourite) { return sameAddress(favourite, address); }))
        return Change::Unchanged;
    // The cap equals the number of lines a read takes, so every address written can be read back.
    if (addresses.size() >= kListFileMaxLines)
        return Change::Full;
    addresses.emplace_back(address);
    // The list written back is the filtered one, so lines that were no address are dropped from
    // the file.
    return write(addresses);
}

Favourites::Change Favourites::remove(std::string_view address)
{
    if (!isServerAddress(address))
        return Change::NotAddress;
    std::vector<std::string> addresses;
    if (!read(addresses))
        return Change::NotWritten;
    const auto gone = std::remove_if(addresses.begin(), addresses.end(), [address](const std::string &favourite) {
        return sameAddress(favourite, address);
    });
    if (gone == addresses.end())
        return Change::Unchanged;
    addresses.erase(gone, addresses.end());
    return write(addresses);
}

} // namespace pelorix
