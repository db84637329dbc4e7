/*
 * Compares each refresh with what the tracker kept from the one before. update matches the buddies
 * against the servers, then the favourites' slot counts, and replaces both kept states at the end
 * of each part, so only the last refresh counts.
 */
#include "launch/WatchEvents.h"

#include "core/BuddyList.h"
#include "launch/WaitForSlot.h"
#include "view/Buddies.h"

namespace pelorix
{

std::vector<WatchEvent> WatchTracker::update(const std::vector<AnsweredServer> &servers,
                                             const std::vector<std::string> &buddies, const FavouriteTest &isFavourite)
{
    std::vector<WatchEvent> events;

    // Built fresh, so a buddy absent from this refresh drops out and is reported again when next
    // seen.
    std::set<std::pair<std::u16string, std::string>> seen;
    for (BuddySighting &sighting : findBuddies(servers, buddies)) {
        auto key = std::make_pair(buddyKey(sighting.name), sighting.address);
        if (!m_buddiesSeen.count(key))
            events.push_back(WatchEvent{WatchEvent::Kind::Buddy,
                                        std::move(sighting.name),
                                        std::move(sighting.server),
                                        std::move(sighting.address),
                                        {}});
        // Kept whether or not it was reported, so a buddy staying on one server is reported once.
        seen.insert(std::move(key));
    }
    m_buddiesSeen = std::move(seen);

    // Without a favourite test this stays empty and every kept flag is dropped.
    std::unordered_map<std::string, bool> full;
    if (isFavourite) {
        for (const AnsweredServer &server : servers) {
            if (!isFavourite(server.address))
                continue;
            const SlotState state = SlotStateOf(server.players);
            // An unreadable count leaves no entry, so the next refresh has nothing to compare it
            // with.
            if (state == SlotState::Unknown)
                continue;
            const auto before = m_favouriteFull.find(server.address);
            // Example: "16/16" kept true; "15/16" now reads Free, so a Slot event.
            if (state == SlotState::Free && before != m_favouriteFull.end() && before->second)
                events.push_back(WatchEvent{WatchEvent::Kind::Slot, {}, server.name, server.address, server.players});
            full[server.address] = state == SlotState::Full;
        }
    }
    m_favouriteFull = std::move(full);
    return events;
}

void WatchTracker::reset()
{
    m_buddiesSeen.clear();
    m_favouriteFull.clear();
}

} // namespace pelorix
