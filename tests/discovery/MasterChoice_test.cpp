// The list's sources: several masters asked in turn (loopback services through the real web client), cache.dat when
// none gives a list, and the player's favourites added to the list or asked alone.
#include "core/EventPump.h"
#include "core/Favourites.h"
#include "core/MasterHosts.h"
#include "core/ServerTable.h"
#include "core/SettingsStore.h"
#include "discovery/MasterList.h"
#include "discovery/RefreshEngine.h"
#include "discovery/WebClient.h"
#include "platform/AtomicFile.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecordingPump.h"
#include "support/RecordingRefreshView.h"
#include "support/RecordingScript.h"
#include "support/ScriptedDialogs.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

namespace pelorix
{
namespace
{

using test::LoopbackHttpServer;
using test::ScriptedDialogs;
using test::TempDir;
using Lines = std::vector<std::string>;

// Two addresses joined by CRLF and closed by END, with no line break after it. A good fetch writes
// this text plus "\r\n" to cache.dat.
const std::string kGoodList = "1.2.3.4:10481\r\n5.6.7.8:10481\r\nEND";
// Already ends in CRLF, and reading it as a fallback leaves the file exactly as written.
const std::string kCacheText = "9.9.9.9:10481\r\nEND\r\n";

// The result of readWholeFile is dropped, so callers compare only the text it leaves.
std::string fileText(const std::string &path)
{
    std::string text;
    readWholeFile(path, text);
    return text;
}

// What a master does with the list request.
enum class Master { Unreachable, Empty, ClientFault, NoAddressPage, Good };

// Labels for traces and failure messages. The client-fault label is the text the web client
// returns for that master, as the first test asserts.
const char *nameOf(Master kind)
{
    switch (kind) {
    case Master::Unreachable:
        return "unreachable";
    case Master::Empty:
        return "empty";
    case Master::ClientFault:
        return "1;404";
    case Master::NoAddressPage:
        return "page without an address line";
    case Master::Good:
        return "good";
    }
    return "";
}

// One loopback master of each kind but the unreachable one, whose port refuses every connection.
class Masters
{
  public:
    // operator[] creates each kind's loopback service on first use, so the map holds four
    // services; the unreachable kind gets none.
    Masters()
    {
        m_services[Master::Empty].setDefaultReply(LoopbackHttpServer::lengthReply(""));
        // A status line that is no HTTP: the web client gives "1;404".
        m_services[Master::ClientFault].setDefaultReply(LoopbackHttpServer::rawReply("SPDY/9 200 OK\r\n\r\nx"));
        // A page of more than ten characters with no address line. It is accepted when it is the
        // only master, but skipped among several.
        m_services[Master::NoAddressPage].setDefaultReply(
            LoopbackHttpServer::lengthReply("<html><body>Down for maintenance, back soon.</body></html>"));
        m_services[Master::Good].setDefaultReply(LoopbackHttpServer::lengthReply(kGoodList));
    }

    // at() is reached only for the four kinds the constructor registered; the unreachable kind
    // returns the stored closed port.
    std::string host(Master kind) const
    {
        return kind == Master::Unreachable ? m_unreachable : m_services.at(kind).hostPort();
    }
    // Counts grow over a whole test, so callers compare differences. The unreachable kind always
    // reports 0 because nothing listens there.
    std::size_t requests(Master kind) const
    {
        return kind == Master::Unreachable ? 0 : m_services.at(kind).requests().size();
    }

  private:
    std::map<Master, LoopbackHttpServer> m_services;
    // A loopback port from closedTcpPort, on which every connection is refused.
    std::string m_unreachable = "127.0.0.1:" + std::to_string(test::closedTcpPort());
};

class MasterChoiceTest : public ::testing::Test
{
  protected:
    // Wires the real WebClient, the fixture's table, view and folder, and the given hosts into a
    // MasterListContext, then runs one GetMasterList. The table, view and masterList carry over
    // between calls within a test.
    MasterListOutcome fetch(const Lines &hosts)
    {
        MasterListContext context;
        context.webGet = [this](const std::string &address, const std::string &userAgent) {
            return web.WebGet(address, userAgent);
        };
        context.dialogs = &dialogs;
        context.table = &table;
        context.labels = &view;
        context.programFolder = folder.path();
        context.masterList = &masterList;
        context.masterHosts = hosts;
        return GetMasterList(context);
    }

    // Members are built in declaration order. folder comes before settings, whose file lies in it,
    // and settings, pump and dialogs come before the WebClient that takes them.
    TempDir folder;
    SettingsStore settings{folder.file("PELORIX.reg")};
    ScriptedDialogs dialogs;
    test::RecordingPump pump;
    WebClient web{settings, pump, dialogs};
    ServerTable table;
    test::RecordingRefreshView view;
    Lines masterList;
    Masters masters;
};

TEST_F(MasterChoiceTest, MastersAreAskedInTurnUntilOneGivesAList)
{
    // First confirms that the client-fault master really yields "1;404". This adds one request to
    // it, which the per-order differences below absorb.
    ASSERT_EQ(web.WebGet("http://" + masters.host(Master::ClientFault) + "/", ""), "1;404");
    // The kinds start in ascending enum order, which next_permutation needs in order to visit all
    // 5! = 120 orders.
    std::vector<Master> order = {Master::Unreachable, Master::Empty, Master::ClientFault, Master::NoAddressPage,
                                 Master::Good};
    int orders = 0;
    do {
        std::string what;
        Lines hosts;
        for (const Master kind : order) {
            what += std::string(what.empty() ? "" : ", ") + nameOf(kind);
            hosts.push_back(masters.host(kind));
        }
        SCOPED_TRACE(what);
        // Snapshot of each master's request count, so only this order's requests are compared.
        std::map<Master, std::size_t> before;
        for (const Master kind : order)
            before[kind] = masters.requests(kind);

        const MasterListOutcome outcome = fetch(hosts);
        EXPECT_TRUE(outcome.obtained);
        EXPECT_FALSE(outcome.fromCache);
        EXPECT_EQ(outcome.master, masters.host(Master::Good));
        EXPECT_EQ(table.columnItems(ListBox6_ipaddress), (Lines{"1.2.3.4:10481", "5.6.7.8:10481"}));
        EXPECT_EQ(fileText(folder.file("cache.dat")), kGoodList + "\r\n");
        // Each master before the good one was asked once, none after it.
        const auto good = std::find(order.begin(), order.end(), Master::Good);
        for (auto it = order.begin(); it != order.end(); ++it)
            EXPECT_EQ(masters.requests(*it) - before[*it], it <= good && *it != Master::Unreachable ? 1u : 0u)
                << nameOf(*it);
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 120);
    // No failing master opened a dialog in any order.
    EXPECT_TRUE(dialogs.texts().empty());
}

TEST_F(MasterChoiceTest, WhenNoMasterGivesAListCacheDatDoes)
{
    // The four failing kinds in all 24 of their orders. cache.dat is written once, before the
    // loop, and must serve every order.
    std::vector<Master> order = {Master::Unreachable, Master::Empty, Master::ClientFault, Master::NoAddressPage};
    ASSERT_TRUE(writeFileAtomically(folder.file("cache.dat"), kCacheText));
    do {
        Lines hosts;
        for (const Master kind : order)
            hosts.push_back(masters.host(kind));
        const MasterListOutcome outcome = fetch(hosts);
        EXPECT_TRUE(outcome.fromCache);
        EXPECT_TRUE(outcome.master.empty());
        EXPECT_TRUE(view.cacheLabel);
        EXPECT_EQ(table.columnItems(ListBox6_ipaddress), Lines{"9.9.9.9:10481"});
    } while (std::next_permutation(order.begin(), order.end()));
    // The fallback only reads cache.dat; the file is not rewritten.
    EXPECT_EQ(fileText(folder.file("cache.dat")), kCacheText);

    // Without cache.dat the refresh stops with the message it always had.
    std::filesystem::remove(folder.file("cache.dat"));
    // Two failing masters and no cache.dat: nothing is obtained, and exactly one dialog names the
    // missing file's path.
    EXPECT_FALSE(fetch({masters.host(Master::Empty), masters.host(Master::NoAddressPage)}).obtained);
    EXPECT_EQ(dialogs.texts(),
              Lines{"Cache file is missing, unable to use PELORIX offline.\r\nfile: " + folder.file("cache.dat")});
}

// A single master is judged as the only service always was: any reply of ten characters without the not-found
// phrase is its list.
TEST_F(MasterChoiceTest, ASingleMasterKeepsTheServiceRule)
{
    // The same page is skipped among several masters in the tests above; alone, it is taken as the
    // list and its host is reported as the master.
    const MasterListOutcome outcome = fetch({masters.host(Master::NoAddressPage)});
    EXPECT_TRUE(outcome.obtained);
    EXPECT_FALSE(outcome.fromCache);
    EXPECT_EQ(outcome.master, masters.host(Master::NoAddressPage));
}

// The favourites join the list of every refresh, or make it alone; the white list applies to them as to any address.
TEST(FavouritesInTheList, AreAddedBeforeTheWhiteListOrAskedAlone)
{
    struct Case {
        const char *what;
        std::string service; // "" : unreachable
        std::string cache;   // "-": no cache.dat
        Lines favourites;
        Lines whiteList;
        bool favouritesOnly;
        Lines column;
        std::string total;
        std::string cacheAfter; // "-": no cache.dat
        int requests;
    };
    const Lines favourites = {"5.6.7.8:10481", "HOME.lan:10481", "9.9.9.9:10481"};
    const Case cases[] = {
        {"the favourites the master lacks are added",
         kGoodList,
         "-",
         favourites,
         {},
         false,
         {"1.2.3.4:10481", "5.6.7.8:10481", "HOME.lan:10481", "9.9.9.9:10481"},
         "4",
         kGoodList + "\r\n",
         1},
        {"a favourite listed in other letters is not added twice",
         "1.2.3.4:10481\r\nhome.LAN:10481\r\nEND",
         "-",
         favourites,
         {},
         false,
         {"1.2.3.4:10481", "home.LAN:10481", "5.6.7.8:10481", "9.9.9.9:10481"},
         "4",
         "1.2.3.4:10481\r\nhome.LAN:10481\r\nEND\r\n",
         1},
        {"to cache.dat's list as well",
         "",
         kCacheText,
         favourites,
         {},
         false,
         {"9.9.9.9:10481", "5.6.7.8:10481", "HOME.lan:10481"},
         "3",
         kCacheText,
         1},
        {"to an empty cache.dat", "", "", favourites, {}, false, favourites, "3", "", 1},
        {"the white list keeps what it names, favourites too",
         kGoodList,
         "-",
         favourites,
         {"home.lan:10481", "1.2.3.4:10481"},
         false,
         {"1.2.3.4:10481", "HOME.lan:10481"},
         "2",
         kGoodList + "\r\n",
         1},
        {"favourites alone: no master, cache.dat untouched",
         kGoodList,
         kCacheText,
         favourites,
         {},
         true,
         favourites,
         "3",
         kCacheText,
         0},
        {"favourites alone, none", kGoodList, "-", {}, {}, true, {}, "0", "-", 0},
        {"favourites alone, through the white list",
         kGoodList,
         "-",
         favourites,
         {"9.9.9.9:10481"},
         true,
         {"9.9.9.9:10481"},
         "1",
         "-",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        ServerTable table;
        ScriptedDialogs dialogs;
        test::RecordingRefreshView view;
        Lines masterList;
        if (c.cache != "-") {
            ASSERT_TRUE(writeFileAtomically(folder.file("cache.dat"), c.cache));
        }
        int requests = 0;
        MasterListContext context;
        // Every request returns the case's reply and is counted. An empty reply still counts as
        // one request, so requests is 1 whenever a master is asked at all.
        context.webGet = [&](const std::string &, const std::string &) {
            ++requests;
            return c.service;
        };
        context.dialogs = &dialogs;
        context.table = &table;
        context.labels = &view;
        context.programFolder = folder.path();
        context.masterList = &masterList;
        context.whiteList = &c.whiteList;
        context.favourites = &c.favourites;
        context.favouritesOnly = c.favouritesOnly;
        const MasterListOutcome outcome = GetMasterList(context);
        EXPECT_TRUE(outcome.obtained);
        EXPECT_EQ(outcome.fromFavourites, c.favouritesOnly);
        // The cache label appears exactly when a master was asked and gave nothing.
        EXPECT_EQ(view.cacheLabel, c.service.empty() && !c.favouritesOnly);
        EXPECT_EQ(table.columnItems(ListBox6_ipaddress), c.column);
        EXPECT_EQ(view.total, "Total server count: " + c.total);
        // Either cache.dat must not exist or it must hold exactly the expected text; the
        // expression folds both checks into one bool.
        EXPECT_EQ(c.cacheAfter == "-" ? !std::filesystem::exists(folder.file("cache.dat"))
                                      : fileText(folder.file("cache.dat")) == c.cacheAfter,
                  true);
        EXPECT_EQ(requests, c.requests);
        EXPECT_TRUE(dialogs.texts().empty());
    }
}

// A whole refresh: every favourite is asked, and "Show only favourites" comes from the setting or the front end.
class RefreshWithFavouritesTest : public ::testing::Test
{
  protected:
    // The fake exchange answers every server with its own address as the host name and 1 of 8
    // players. The fake master fetch records each URL it is given and returns kGoodList, and the
    // affinity hook always reports success.
    RefreshWithFavouritesTest()
    {
        RefreshEngine::Options options;
        options.applyAffinity = [](std::uint64_t) { return true; };
        options.exchange = [this](const std::string &address, const std::atomic<bool> &, const ExchangeHooks &) {
            // The set is touched only under m_lock, here as well as in queried() and refresh().
            std::lock_guard guard(m_lock);
            m_queried.insert(address);
            return ExchangeResult{true, "\\hostname\\" + address + "\\numplayers\\1\\maxplayers\\8\\final\\\\eof\\",
                                  20};
        };
        engine = std::make_unique<RefreshEngine>(
            table, settings, dialogs, pump, view,
            [this](const std::string &address, const std::string &) {
                asked.push_back(address);
                return kGoodList;
            },
            options);
        // Points the engine at the temporary folder, where the test later reads cache.dat.
        engine->setProgramFolder(folder.path());
    }
    std::set<std::string> queried()
    {
        std::lock_guard guard(m_lock);
        return m_queried;
    }
    // Clears both records so each refresh is judged alone, and asserts that the refresh ran to
    // completion before any check.
    void refresh()
    {
        {
            std::lock_guard guard(m_lock);
            m_queried.clear();
        }
        asked.clear();
        engine->refresh_imageClick();
        ASSERT_EQ(engine->lastEnd(), RefreshEnd::Completed);
    }

    TempDir folder;
    SettingsStore settings{folder.file("PELORIX.reg")};
    ScriptedDialogs dialogs;
    SleepingEventPump pump;
    test::RecordingRefreshView view;
    ServerTable table;
    std::unique_ptr<RefreshEngine> engine;
    Lines asked;
    Favourites favourites{folder.path()};

  private:
    std::mutex m_lock;
    std::set<std::string> m_queried;
};

TEST_F(RefreshWithFavouritesTest, AnUnlistedFavouriteIsAskedAndShown)
{
    ASSERT_EQ(favourites.add("127.0.0.1:10481"), Favourites::Change::Changed);
    refresh();
    EXPECT_EQ(queried(), (std::set<std::string>{"1.2.3.4:10481", "5.6.7.8:10481", "127.0.0.1:10481"}));
    const Lines shown = table.columnItems(ListBox6_ipaddress);
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), queried());
    EXPECT_EQ(engine->lastMaster(), "127.0.0.1:9"); // the tests' PELORIX_MASTER_HOST
    EXPECT_FALSE(engine->lastHadNoFavourites());
    // cache.dat keeps only the master's list; the added favourite is not written to it.
    EXPECT_EQ(fileText(folder.file("cache.dat")), kGoodList + "\r\n");
}

TEST_F(RefreshWithFavouritesTest, ShowOnlyFavouritesAsksNoMaster)
{
    ASSERT_EQ(favourites.add("127.0.0.1:10481"), Favourites::Change::Changed);
    // With the setting on, no master URL is fetched and only the favourite is queried.
    settings.WriteBool(kFavouritesOnlyKey, true);
    refresh();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(queried(), std::set<std::string>{"127.0.0.1:10481"});
    EXPECT_EQ(table.columnItems(ListBox6_ipaddress), Lines{"127.0.0.1:10481"});
    EXPECT_TRUE(engine->lastMaster().empty());
    EXPECT_FALSE(engine->lastHadNoFavourites());

    // None: an empty table, and the window is told why.
    ASSERT_EQ(favourites.remove("127.0.0.1:10481"), Favourites::Change::Changed);
    // With no favourites left, the refresh still completes, queries nothing and leaves the table
    // empty, and lastHadNoFavourites tells the window why.
    refresh();
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(queried().empty());
    EXPECT_EQ(table.rowCount(ListBox1_servername), 0);
    EXPECT_TRUE(engine->lastHadNoFavourites());

    // The front end's choice wins over the setting, both ways.
    engine->setFavouritesOnly(false);
    refresh();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(engine->lastHadNoFavourites());
    settings.WriteBool(kFavouritesOnlyKey, false);
    engine->setFavouritesOnly(true);
    refresh();
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(dialogs.texts().empty());
}

TEST_F(RefreshWithFavouritesTest, TheStoredMastersAreAskedUnlessTheEnvironmentNamesOne)
{
    // Three space-separated entries. bad_entry is reported as skipped, and a.example:1 answers
    // first with the list, so b.example:2 is never asked.
    settings.WriteString(kMasterHostsKey, "a.example:1 bad_entry b.example:2");
    {
        // Removes the variable for this block only, so the stored hosts are used.
        test::ScopedEnvironment unset("PELORIX_MASTER_HOST", std::nullopt);
        refresh();
        EXPECT_EQ(asked.size(), 1u);
        // rfind(prefix, 0) == 0 checks that the URL starts with the list path on the first stored
        // master.
        EXPECT_EQ(asked[0].rfind("http://a.example:1/vekta4list.php?s=", 0), 0u) << asked[0];
        EXPECT_EQ(engine->lastMaster(), "a.example:1");
        // The skipped entry is named once, not at every refresh.
        EXPECT_EQ(dialogs.texts(),
                  Lines{"Master servers skipped (each is host[:port], and at most 16 are asked): \"bad_entry\"."});
        // A second refresh adds no dialog.
        refresh();
        EXPECT_EQ(dialogs.texts().size(), 1u);
    }
    // Once the variable names a host, that host is used instead of the stored list.
    test::ScopedEnvironment set("PELORIX_MASTER_HOST", std::string("env.example:3"));
    refresh();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("http://env.example:3/vekta4list.php?s=", 0), 0u) << asked[0];
    EXPECT_EQ(engine->lastMaster(), "env.example:3");
}

} // namespace
} // namespace pelorix
