// A master-list service that never finishes its reply: the refresh gives up on it within the transfer limit
// and queries the servers of cache.dat instead.
#include "core/ServerTable.h"
#include "core/SettingsStore.h"
#include "discovery/HttpExchange.h"
#include "discovery/RefreshEngine.h"
#include "discovery/WebClient.h"
#include "platform/AtomicFile.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecordingPump.h"
#include "support/RecordingRefreshView.h"
#include "support/ScriptedDialogs.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>

using namespace pelorix;
using namespace pelorix::test;
using namespace std::chrono_literals;
using Reply = LoopbackHttpServer::Reply;

namespace
{

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

TEST(MasterFallback, ServiceThatNeverFinishesItsReplyFallsBackToTheCache)
{
    // The cache holds two addresses and the END line, so every fallback case must show exactly
    // these two rows with END kept as the list's last line.
    const std::string cacheText = "127.0.0.1:1\r\n127.0.0.1:2\r\nEND\r\n";
    const std::vector<std::string> cacheAddresses = {"127.0.0.1:1", "127.0.0.1:2"};
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // Going by the case names, the first argument is sent once and the second is sent again after
    // each interval, with no end.
    const auto endless = LoopbackHttpServer::endlessReply;
    // Each case gives a label for failure messages, the scripted reply, whether the list must come
    // from cache.dat, and the addresses that must be listed.
    struct Case {
        const char *what;
        Reply reply;
        bool fromCache;
        std::vector<std::string> addresses;
    };
    // Each piece comes well within the wait limit; the trickled body would pass for a list if it were taken.
    const Case cases[] = {
        {"body trickled without end", endless(ok + "\r\n", "127.0.0.1:9\r\n", 200ms), true, cacheAddresses},
        {"head trickled without end", endless(ok, "X-A: b\r\n", 200ms), true, cacheAddresses},
        {"interim heads without end", endless("", "HTTP/1.1 100 Continue\r\n\r\n", 50ms), true, cacheAddresses},
        {"a list in time",
         LoopbackHttpServer::lengthReply("127.0.0.1:3\r\n127.0.0.1:4\r\n127.0.0.1:5\r\nEND"),
         false,
         {"127.0.0.1:3", "127.0.0.1:4", "127.0.0.1:5"}},
    };
    // Every case builds its own folder, settings, table and loopback service, so no cache.dat or
    // request log carries over from one case to the next.
    for (const auto &c : cases) {
        TempDir folder;
        SettingsStore settings(folder.file("PELORIX.reg"));
        ServerTable table;
        ScriptedDialogs dialogs;
        RecordingPump pump;
        test::RecordingRefreshView view;
        LoopbackHttpServer master;
        WebClient client(settings, pump, dialogs);
        // waitForDataMs is 1000 while the pieces come every 200 ms or 50 ms, so the idle wait
        // never runs out; only the 1500 ms transfer limit can end the endless replies.
        WebLimits limits;
        limits.waitForDataMs = 1000;
        limits.transferMs = 1500;
        client.setLimits(limits);
        // cache.dat must exist before the refresh, or the fallback would have no list and the
        // refresh could not complete.
        ASSERT_TRUE(writeFileAtomically(folder.file("cache.dat"), cacheText));
        master.addReply(c.reply);

        // The request goes to the loopback service, with the path and query the refresh asked for.
        const auto webGet = [&](const std::string &address, const std::string &userAgent) {
            // An address that does not parse is passed to WebGet as an empty string instead of
            // being sent to the loopback service.
            http::Url url;
            return client.WebGet(http::parseUrl(address, url) ? master.url(url.pathAndQuery) : "", userAgent);
        };
        RefreshEngine::Options options;
        options.applyAffinity = [](std::uint64_t) { return true; };
        // No server answers, so only the master-list stage decides what the view and MasterList
        // show.
        options.exchange = [](const auto &...) { return ExchangeResult{}; }; // no server answers
        RefreshEngine engine(table, settings, dialogs, pump, view, webGet, options);
        engine.setProgramFolder(folder.path());
        // The checks below read lastEnd right after this call, so the refresh is expected to have
        // ended by the time it returns.
        engine.refresh_imageClick();

        EXPECT_EQ(engine.lastEnd(), RefreshEnd::Completed) << c.what;
        EXPECT_EQ(engine.lastListFromCache(), c.fromCache) << c.what;
        EXPECT_EQ(view.cacheLabel, c.fromCache) << c.what;
        // The total counts only addresses, not the END line: 2 for the cache cases and 3 for the
        // list that arrives in time.
        EXPECT_EQ(view.total, "Total server count: " + std::to_string(c.addresses.size())) << c.what;
        std::vector<std::string> listed = c.addresses;
        listed.push_back("END");
        EXPECT_EQ(engine.MasterList(), listed) << c.what;
        // A reply that was given up on must leave cache.dat byte for byte as it was written.
        if (c.fromCache) {
            EXPECT_EQ(readFile(folder.file("cache.dat")), cacheText) << c.what;
        }
        // Falling back is silent: no dialog is shown in any case.
        EXPECT_TRUE(dialogs.texts().empty()) << c.what;
        // The client must no longer be busy after giving up, so a later WebGet is not refused.
        EXPECT_FALSE(client.WebBusy()) << c.what;
        // Exactly one request per case: the refresh does not retry the service before it falls
        // back.
        ASSERT_EQ(master.requests().size(), 1u) << c.what;
        // rfind with start position 0 equal to 0 is a prefix test on the request line.
        EXPECT_EQ(master.requests()[0].rfind("GET /vekta4list.php?s=", 0), 0u) << c.what;
    }
}
