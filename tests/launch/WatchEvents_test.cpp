/*
 * Tests how one WatchTracker turns successive refreshes into events, and how events become
 * notifications. A buddy event comes when a listed buddy appears on a server after being absent in
 * the previous refresh. A favourite's slot event comes only on a full-to-free change between two
 * refreshes in a row. The notifications for one refresh are capped, and what does not fit is
 * rolled into a last one.
 */
#include "launch/WatchEvents.h"

#include "launch/WatchNotifications.h"

#include <gtest/gtest.h>

using namespace pelorix;

namespace
{

using Kind = WatchEvent::Kind;

WatchEvent buddy(const std::string &name, const std::string &server, const std::string &address)
{
    // A buddy event carries no players text.
    return {Kind::Buddy, name, server, address, {}};
}

WatchEvent slot(const std::string &server, const std::string &address, const std::string &players)
{
    // A slot event carries no buddy name.
    return {Kind::Slot, {}, server, address, players};
}

AnsweredServer server(const std::string &address, const std::string &name, const std::string &players,
                      std::vector<std::string> names = {})
{
    return AnsweredServer{address, name, players, std::move(names), true};
}

} // namespace

// One refresh after the other, and what each tells.
TEST(WatchEvents, BuddiesArriveLeaveAndReturn)
{
    // The names are matched without regard to letter case or colour markup: "BOB" still counts as
    // present, and "[C=FF0000]Bob" is reported as "Bob". Each event keeps the name as the server
    // showed it, as "ann" shows.
    const std::vector<std::string> buddies{"bob", "ann"};
    struct Step {
        const char *what;
        std::vector<AnsweredServer> servers;
        std::vector<WatchEvent> events;
    };
    // The steps run in order on one tracker, and each is judged against the step before, so the
    // empty refresh makes both buddies new again in the last step.
    const Step steps[] = {
        {"the first refresh: every buddy found",
         {server("a:1", "One", "2/8", {"Bob", "Ann"}), server("b:1", "Two", "1/8", {"Cy"})},
         {buddy("Bob", "One", "a:1"), buddy("Ann", "One", "a:1")}},
        {"still there, in other letter case: nothing", {server("a:1", "One", "2/8", {"BOB", "Ann"})}, {}},
        {"Bob left", {server("a:1", "One", "1/8", {"Ann"})}, {}},
        {"Bob is back", {server("a:1", "One", "2/8", {"Ann", "[C=FF0000]Bob"})}, {buddy("Bob", "One", "a:1")}},
        {"Ann moved to another server",
         {server("a:1", "One", "1/8", {"Bob"}), server("b:1", "Two", "1/8", {"ann"})},
         {buddy("ann", "Two", "b:1")}},
        {"a refresh that found nobody", {}, {}},
        {"both back",
         {server("b:1", "Two", "2/8", {"Bob", "Ann"})},
         {buddy("Bob", "Two", "b:1"), buddy("Ann", "Two", "b:1")}},
    };
    WatchTracker tracker;
    for (const Step &step : steps)
        EXPECT_EQ(tracker.update(step.servers, buddies), step.events) << step.what;

    // After reset nobody counts as seen, so Bob is reported again although he was present in the
    // step before.
    tracker.reset();
    EXPECT_EQ(tracker.update({server("b:1", "Two", "2/8", {"Bob"})}, buddies),
              std::vector<WatchEvent>{buddy("Bob", "Two", "b:1")});
}

TEST(WatchEvents, AFavouriteTellsOnlyFromFullToFree)
{
    // Only the server at f:1 is a favourite; the other server's changes between full and free
    // never give an event.
    const FavouriteTest isFavourite = [](std::string_view address) { return address == "f:1"; };
    struct Step {
        const char *what;
        std::string favourite; // its players, or "" when it did not answer
        std::string other;     // a server that is no favourite
        std::vector<WatchEvent> events;
    };
    // A slot event needs a full count ("16/16" or "17/16") in the refresh just before. A refresh
    // where the favourite is missing, or shows "?/?", leaves nothing to compare with, so the next
    // free count is silent.
    const Step steps[] = {
        {"first refresh, full: no count before it", "16/16", "8/8", {}},
        {"free", "15/16", "7/8", {slot("Fav", "f:1", "15/16")}},
        {"still free", "14/16", "8/8", {}},
        {"full", "16/16", "7/8", {}},
        {"more players than slots, then free", "17/16", "8/8", {}},
        {"", "15/16", "7/8", {slot("Fav", "f:1", "15/16")}},
        {"full, then missing from a refresh", "16/16", "8/8", {}},
        {"", "", "8/8", {}},
        {"free after the gap: nothing to compare with", "15/16", "7/8", {}},
        {"full", "16/16", "8/8", {}},
        {"a count that is no count", "?/?", "7/8", {}},
        {"free after it", "15/16", "8/8", {}},
    };
    WatchTracker tracker;
    for (const Step &step : steps) {
        std::vector<AnsweredServer> servers{server("o:1", "Other", step.other)};
        if (!step.favourite.empty())
            servers.push_back(server("f:1", "Fav", step.favourite));
        // The buddy list is empty, so only slot events can come.
        EXPECT_EQ(tracker.update(servers, {}, isFavourite), step.events) << step.what << " " << step.favourite;
    }
}

TEST(WatchEvents, NotificationsOfARefreshAreBounded)
{
    EXPECT_EQ(notificationOf(buddy("Bob", "One", "a:1")), (Notification{"Bob is online", "on One (a:1)", "a:1"}));
    EXPECT_EQ(notificationOf(slot("Fav", "f:1", "15/16")),
              (Notification{"A slot is free on Fav", "15/16 at f:1", "f:1"}));
    EXPECT_EQ(joinNotification("Fav", "f:1").summary, "Joining Fav");

    std::vector<WatchEvent> events;
    // There are 30 buddy events, each on its own address s:0 to s:29.
    for (int k = 0; k < 30; ++k)
        events.push_back(buddy("p" + std::to_string(k), "S", "s:" + std::to_string(k)));
    const std::vector<Notification> sent = notificationsOf(events);
    ASSERT_EQ(sent.size(), kMaxNotificationsPerRefresh);
    EXPECT_EQ(sent[0].summary, "p0 is online");
    const Notification &rest = sent.back();
    // With 30 events and a cap of 5, p0 to p3 each get their own notification, and the last one
    // sums up the other 26. It opens on the first of them (s:4), lists "name on server" lines and
    // ends in "..." when they do not all fit.
    EXPECT_EQ(rest.summary, "26 more");
    EXPECT_EQ(rest.actionKey, "s:4");
    EXPECT_EQ(rest.body.substr(0, 10), "p4 on S\np5");
    EXPECT_EQ(rest.body.substr(rest.body.size() - 4), "\n...");

    // With exactly the cap in events there is no sum-up, so the last notification is p4's own.
    events.resize(kMaxNotificationsPerRefresh);
    EXPECT_EQ(notificationsOf(events).size(), kMaxNotificationsPerRefresh);
    EXPECT_EQ(notificationsOf(events).back().summary, "p4 is online");
}
