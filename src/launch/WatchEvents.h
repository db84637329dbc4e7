#pragma once

#include "discovery/AnsweredServer.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelorix
{

// Something a watch tells the player about after a refresh.
struct WatchEvent {
    enum class Kind {
        Buddy, // a buddy found on a server where the previous refresh did not see them
        Slot,  // a favourite server whose count went from full to free
    };
    Kind kind = Kind::Buddy;
    std::string name;    // Buddy: the player's name as the server sent it, colour codes removed
    std::string server;  // the server's name
    std::string address; // the server's address
    std::string players; // Slot: the count as the table shows it, "15/16"

    bool operator==(const WatchEvent &) const = default;
};

// Whether an address is one of the player's favourites.
using FavouriteTest = std::function<bool(std::string_view address)>;

// Tells the events of each refresh from the one before. The first refresh reports every buddy it finds and no slot
// (there is no count before it). A buddy is known by name (without regard to letter case) and server: one that
// leaves and comes back, or moves to another server, is reported again. A favourite's slot is reported when the
// previous refresh showed it full (the count at or above the slots, as the wait for a free slot reads it) and this
// one shows it free; a favourite missing from a refresh has no count to compare with the next.
class WatchTracker
{
  public:
    // One refresh's answered servers (hidden ones included); buddies as the list keeps them; favourites may be empty.
    std::vector<WatchEvent> update(const std::vector<AnsweredServer> &servers, const std::vector<std::string> &buddies,
                                   const FavouriteTest &isFavourite = {});
    // Forget every refresh seen: the next is a first one again.
    void reset();

  private:
    std::set<std::pair<std::u16string, std::string>> m_buddiesSeen; // buddyKey of the name, address
    std::unordered_map<std::string, bool> m_favouriteFull;          // address: full at the last refresh
};

} // namespace pelorix
