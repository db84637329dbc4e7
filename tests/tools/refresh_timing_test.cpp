// Slow servers end to end: pelorix-gamesim servers answering late in the first window, listed in cache.dat,
// refreshed by pelorix-cli. Every answer that came within the first window must be in the table with its own ping.
#include "core/Text.h"
#include "platform/AtomicFile.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <chrono>
#include <map>

namespace pelorix
{
namespace
{

using namespace std::chrono_literals;
using test::TempDir;

TEST(RefreshTiming, ServersAnsweringLateInTheFirstWindowAreAllShownWithTheirPings)
{
    // Each delay belongs to one simulated server, and the k-th delay pairs with the k-th address
    // the simulator reports.
    struct World {
        const char *name;
        std::vector<int> delaysMs; // one server each
    };
    const World worlds[] = {
        {"one server at 600 ms", {600}},
        {"servers at 450, 550 and 650 ms together", {450, 550, 650}},
        {"250 servers at 550 ms, more than the queries that run at once", std::vector<int>(250, 550)},
    };
    for (const auto &world : worlds) {
        SCOPED_TRACE(world.name);
        TempDir dir;
        // Builds the scenario JSON: delays {450, 550} give {"servers": [{"delayMs": 450},
        // {"delayMs": 550}]}, with a separator before every entry but the first.
        std::string scenario = R"({"servers": [)";
        for (size_t k = 0; k < world.delaysMs.size(); ++k)
            scenario += (k ? ", " : "") + std::string(R"({"delayMs": )") + std::to_string(world.delaysMs[k]) + "}";
        scenario += "]}";
        ASSERT_TRUE(writeFileAtomically(dir.file("world.json"), scenario));
        const test::RunningSimulator gamesim = test::startSimulator(PELORIX_GAMESIM_BIN, {dir.file("world.json")});
        const std::vector<std::string> &addresses = gamesim.addresses; // in scenario order
        // A count mismatch stops this world at once and prints the simulator's stderr with the
        // failure.
        ASSERT_EQ(addresses.size(), world.delaysMs.size()) << gamesim.stderrText();

        // The service is unreachable: the list comes from cache.dat.
        TempDir home;
        ASSERT_TRUE(writeFileAtomically(home.file("cache.dat"), gamesim.masterListText()));
        std::string out;
        std::string err;
        const int status =
            test::runProcess(PELORIX_CLI_BIN, {"refresh", "--json"}, &out, &err,
                             {{"PELORIX_HOME", home.path()},
                              {"PELORIX_MASTER_HOST", "127.0.0.1:" + std::to_string(test::closedTcpPort())}},
                             60s);
        ASSERT_EQ(status, 0) << err;
        QJsonParseError error{};
        const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error)
                                    .object()
                                    .value(QStringLiteral("rows"))
                                    .toArray();
        // The parse error is read only after the chained calls; on bad output, rows is empty and
        // the raw output is printed.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << out;

        std::map<std::string, int> shown; // address -> ping
        for (const auto &value : rows) {
            const QJsonObject row = value.toObject();
            int ping = -1;
            // The ping arrives as a JSON string and must parse as a 32-bit integer, or this
            // expectation fails.
            EXPECT_TRUE(parseInt32(row.value(QStringLiteral("ping")).toString().toStdString(), ping));
            shown[row.value(QStringLiteral("address")).toString().toStdString()] = ping;
        }
        // With as many rows as servers and every address found below, no row can be a duplicate or
        // an unknown address.
        EXPECT_EQ(rows.size(), static_cast<int>(addresses.size()));
        int missing = 0;
        for (size_t k = 0; k < addresses.size(); ++k) {
            const auto it = shown.find(addresses[k]);
            if (it == shown.end()) {
                ++missing;
                continue;
            }
            // Each ping must be at least the delay less 5 ms and below the smaller of the delay
            // plus 200 ms and 800 ms: 450 ms allows 445 to 649, and 650 ms allows 645 to 799.
            EXPECT_GE(it->second, world.delaysMs[k] - 5) << addresses[k];
            EXPECT_LT(it->second, std::min(world.delaysMs[k] + 200, 800)) << addresses[k];
        }
        // Missing servers are counted rather than failed one by one, so a single expectation
        // reports how many there were.
        EXPECT_EQ(missing, 0);
    }
}

} // namespace
} // namespace pelorix
