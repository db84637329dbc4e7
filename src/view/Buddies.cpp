/*
 * findBuddies builds a set of buddy keys, then walks each server's players. It strips each name's
 * colour codes and reports a player whose key is in the set, at most once per server.
 */
#include "view/Buddies.h"

#include "core/BuddyList.h"
#include "view/ColourCodes.h"

#include <algorithm>
#include <unordered_set>

namespace pelorix
{

std::vector<BuddySighting> findBuddies(const std::vector<AnsweredServer> &servers,
                                       const std::vector<std::string> &buddies)
{
    std::vector<BuddySighting> found;
    // With no buddies, the result is empty at once and no server is walked.
    if (buddies.empty())
        return found;
    std::unordered_set<std::u16string> keys;
    size_t longest = 0;
    for (const std::string &buddy : buddies) {
        keys.insert(buddyKey(buddy));
        // The length is measured in bytes of the buddy name as given.
        longest = std::max(longest, buddy.size());
    }
    for (const AnsweredServer &server : servers) {
        // A fresh set for each server means a repeated name on one server is reported once, while
        // the same buddy on another server is reported again.
        std::unordered_set<std::u16string> seenHere;
        for (const std::string &player : server.playerNames) {
            std::string plain = withoutColourCodes(player);
            // Folding at most doubles a Windows-1252 name ("\xDF" is "ss"): a name this long is nobody's.
            if (plain.size() > 2 * longest)
                continue;
            std::u16string key = buddyKey(plain);
            if (keys.count(key) && seenHere.insert(std::move(key)).second)
                found.push_back(BuddySighting{std::move(plain), server.address, server.name});
        }
    }
    return found;
}

} // namespace pelorix
