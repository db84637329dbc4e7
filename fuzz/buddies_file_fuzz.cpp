// buddies.txt as the user's folder holds it (any bytes: another program or a hand may have written it), read, matched
// against a reply's player names, and written back.

#include "FuzzSupport.h"

#include "core/BuddyList.h"
#include "platform/AtomicFile.h"
#include "view/Buddies.h"

#include <unordered_set>

using namespace pelorix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text = fuzz::asText(data, size);
    const std::vector<std::string> names = buddyNamesFromText(text);
    fuzz::require(names.size() <= kMaxBuddies, "more names than the list holds");
    std::unordered_set<std::u16string> keys;
    for (const std::string &name : names) {
        fuzz::require(buddyName(name) == name, "a name of the list is no name");
        fuzz::require(keys.insert(buddyKey(name)).second, "a name twice in the list");
    }

    // The same bytes as the file: the same names; written back and read again: still the same.
    if (!writeFileAtomically(fuzz::programFolder() + "buddies.txt", std::string(text)))
        return 0;
    const BuddyFile file = LoadBuddies(fuzz::programFolder());
    fuzz::require(file.readable && file.names == names, "the file reads otherwise than its text");
    fuzz::require(SaveBuddies(fuzz::programFolder(), names), "the list could not be written");
    fuzz::require(LoadBuddies(fuzz::programFolder()).names == names, "the list reads back otherwise");

    // Every buddy is found on a server whose players are the buddies themselves, once.
    const std::vector<BuddySighting> found = findBuddies({AnsweredServer{"a:1", "S", "", names, true}}, names);
    fuzz::require(found.size() <= names.size(), "a buddy found twice on one server");
    return 0;
}
