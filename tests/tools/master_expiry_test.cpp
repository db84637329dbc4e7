// Expiry of servers that went away: the plan of checks driven by a hand-held clock, and the service with
// second-long durations against simulated game servers that answer, stay silent, answer with garbage or a flood,
// or answer again.
#include "Expiry.h"

#include "support/MasterHttp.h"
#include "support/UdpPeer.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

using namespace pelorix;
using namespace pelorix::master;
using namespace std::chrono_literals;

namespace
{

using Millis = ExpiryPlan::Millis;
constexpr Millis kStart = 1'700'000'000'000; // wall-clock milliseconds, as the database keeps them

ExpiryPlan::Settings settings(Millis expireAfter, Millis checkEvery, double checksPerSecond)
{
    ExpiryPlan::Settings s;
    s.expireAfter = expireAfter;
    s.checkEvery = checkEvery;
    s.checksPerSecond = checksPerSecond;
    return s;
}

TEST(ExpiryPlanTest, AServerGoesOnlyWhenACheckFindsItSilentForTheWholeTime)
{
    struct Case {
        const char *what;
        Millis answeredAt; // 0: never since it was listed at kStart
        Millis silentCheckAt;
        ExpiryPlan::Verdict verdict;
    };
    const Case cases[] = {
        {"listed, just before its time", 0, kStart + 10'000 - 1, ExpiryPlan::Verdict::Kept},
        {"listed, at its time", 0, kStart + 10'000, ExpiryPlan::Verdict::Expired},
        {"answered again, just before the new time", kStart + 9'000, kStart + 19'000 - 1, ExpiryPlan::Verdict::Kept},
        {"answered again, at the new time", kStart + 9'000, kStart + 19'000, ExpiryPlan::Verdict::Expired},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ExpiryPlan plan(settings(10'000, 2'000, 100));
        plan.sync({{"1.2.3.4:10481", kStart}}, kStart);
        if (c.answeredAt)
            plan.answered("1.2.3.4:10481", c.answeredAt);
        EXPECT_EQ(plan.unanswered("1.2.3.4:10481", c.silentCheckAt), c.verdict);
        EXPECT_EQ(plan.size(), c.verdict == ExpiryPlan::Verdict::Kept ? 1u : 0u);
    }
    // A server whose last answer the database kept from before a restart is judged by that moment.
    ExpiryPlan plan(settings(10'000, 2'000, 100));
    plan.sync({{"1.2.3.4:10481", kStart - 9'000}}, kStart);
    EXPECT_EQ(plan.unanswered("1.2.3.4:10481", kStart + 1'000), ExpiryPlan::Verdict::Expired);
}

TEST(ExpiryPlanTest, EachServerIsAskedEveryCheckPeriodSpreadOutAndPaced)
{
    // Four servers spread over the 4 s period: one due each second, each again 4 s after it was asked.
    ExpiryPlan plan(settings(60'000, 4'000, 100));
    plan.sync({{"a", kStart}, {"b", kStart}, {"c", kStart}, {"d", kStart}}, kStart);
    EXPECT_EQ(plan.due(kStart), std::vector<std::string>{"a"});
    EXPECT_TRUE(plan.due(kStart + 999).empty());
    EXPECT_EQ(plan.nextDue(kStart + 999), kStart + 1'000);
    EXPECT_EQ(plan.due(kStart + 1'000), std::vector<std::string>{"b"});
    EXPECT_EQ(plan.due(kStart + 3'000), (std::vector<std::string>{"c", "d"}));
    EXPECT_TRUE(plan.due(kStart + 3'999).empty()) << "a was asked at kStart";
    EXPECT_EQ(plan.due(kStart + 4'000), std::vector<std::string>{"a"});

    // A server no longer listed is forgotten; one still listed keeps its turn.
    plan.sync({{"b", kStart}}, kStart + 4'000);
    EXPECT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan.due(kStart + 60'000), std::vector<std::string>{"b"});

    // Two checks a second: two saved up, then one every 500 ms, not a moment before.
    ExpiryPlan paced(settings(60'000, 1, 2));
    paced.sync({{"a", kStart}, {"b", kStart}, {"c", kStart}, {"d", kStart}, {"e", kStart}}, kStart);
    EXPECT_EQ(paced.due(kStart + 10).size(), 2u);
    EXPECT_EQ(paced.due(kStart + 10 + 499).size(), 0u);
    EXPECT_EQ(paced.due(kStart + 10 + 500).size(), 1u);
    EXPECT_EQ(paced.nextDue(kStart + 10 + 500), kStart + 10 + 1'000 + 1);
}

// Wall-clock milliseconds of a log line's "time=YYYY-MM-DDTHH:MM:SS.mmmZ"; 0 when it has none.
Millis loggedMillis(const std::string &line)
{
    std::tm parts{};
    int millis = 0;
    if (std::sscanf(line.c_str(), "time=%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis) != 7)
        return 0;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return static_cast<Millis>(timegm(&parts)) * 1000 + millis;
}

Millis wallClockMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class MasterExpiryTest : public test::MasterServiceTest
{
  protected:
    MasterExpiryTest()
        : MasterServiceTest(PELORIX_MASTER_BIN)
    {
    }
};

TEST_F(MasterExpiryTest, SilentServersGoAndThoseThatAnswerStay)
{
    enum Behaviour { Alive, Silent, Garbage, Flood, AnswersAgain };
    struct Server {
        const char *what;
        Behaviour behaviour;
        bool kept;
    };
    const Server servers[] = {
        {"answers every query", Alive, true},
        {"never answers", Silent, false},
        {"answers with garbage", Garbage, false},
        {"answers with a flood that never ends the reply", Flood, false},
        {"silent once, then answers again", AnswersAgain, true},
    };
    constexpr std::size_t kCount = std::size(servers);
    std::mutex mutex;
    std::vector<int> asked(kCount, 0);
    const test::UdpServers game(kCount, [&](size_t server, const std::string &request) {
        std::vector<test::UdpServers::Send> sends;
        int count = 0;
        {
            const std::lock_guard lock(mutex);
            count = ++asked[server];
        }
        if (request != "\\status\\")
            return sends;
        const std::string whole = "\\hostname\\x\\numplayers\\0\\final\\";
        switch (servers[server].behaviour) {
        case Alive:
            sends.push_back({0, whole});
            break;
        case AnswersAgain:
            if (count > 1)
                sends.push_back({0, whole});
            break;
        case Garbage:
            sends.push_back({0, "HTTP/1.0 400 Bad Request\r\n\r\nnot a status reply"});
            break;
        case Flood:
            for (int i = 0; i < 100; ++i)
                sends.push_back({0, "\\junk\\" + std::string(1000, 'x')});
            break;
        case Silent:
            break;
        }
        return sends;
    });
    const Millis listedAt = wallClockMillis();
    for (std::size_t i = 0; i < kCount; ++i)
        ASSERT_EQ(command({"add", game.address(i)}), 0);
    constexpr Millis kExpireAfter = 4'000;
    start({"--allow-loopback", "--expire-after", "4s", "--check-every", "1s", "--status-timeout", "500", "--db-poll",
           "50"});

    // Three go, each at a check it did not answer, once 4 s have passed since it was listed (the database keeps
    // the listing to the second).
    EXPECT_TRUE(test::waitUntil([&] { return metrics()["pelorix_master_expired_total"] == 3; }, 60s))
        << m_service.stderrText();
    std::string expected;
    for (std::size_t i = 0; i < kCount; ++i)
        expected += servers[i].kept ? game.address(i) + "\n" : "";
    EXPECT_EQ(listed(), expected);
    const std::string log = m_service.stderrText();
    for (std::size_t i = 0; i < kCount; ++i) {
        SCOPED_TRACE(servers[i].what);
        const auto at = log.find("event=expired server=" + game.address(i) + " ");
        EXPECT_EQ(at != std::string::npos, !servers[i].kept);
        if (at == std::string::npos)
            continue;
        const Millis expiredAt = loggedMillis(log.substr(log.rfind('\n', at) + 1));
        EXPECT_GE(expiredAt, listedAt - 1'000 + kExpireAfter);
    }
    {
        const std::lock_guard lock(mutex);
        EXPECT_GE(asked[AnswersAgain], 2) << "asked again after its silence";
        EXPECT_GE(asked[Alive], 3);
    }
    const auto samples = metrics();
    EXPECT_GE(samples.at("pelorix_master_probes_total{kind=\"check\",result=\"answered\"}"), 3);
    EXPECT_GE(samples.at("pelorix_master_probes_total{kind=\"check\",result=\"no_answer\"}"), 4);
    EXPECT_EQ(samples.at("pelorix_master_servers_listed"), 2);
}

TEST_F(MasterExpiryTest, ServersAnAddWouldRefuseAreNeverAsked)
{
    const test::UdpServers game(1, [](size_t, const std::string &) { return std::vector<test::UdpServers::Send>{}; });
    ASSERT_EQ(command({"add", game.address(0)}), 0);
    // Without --allow-loopback a server on this machine is not asked, so it is never taken for dead.
    start({"--expire-after", "1s", "--check-every", "1s", "--status-timeout", "200"});
    // That nothing is sent cannot be seen, only given time to show: several check periods past its expiry time.
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(game.requests().empty());
    EXPECT_EQ(listed(), game.address(0) + "\n");
    EXPECT_EQ(metrics()["pelorix_master_probes_total{kind=\"check\",result=\"no_answer\"}"], 0);
}

} // namespace
