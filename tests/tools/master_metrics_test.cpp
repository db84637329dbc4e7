// The master service's metrics: the Prometheus text it writes, the values moving with what the service does, and
// who may read them.
#include "Metrics.h"

#include "discovery/RequestSignature.h"
#include "support/MasterHttp.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

using namespace pelorix;
using namespace pelorix::master;
using namespace std::chrono_literals;
using test::httpRequest;
using test::parseMetrics;

namespace
{

// Every family name in the output starts with this, so the keys in these tests are written without
// it and the prefix is added when looking them up.
constexpr const char *kPrefix = "pelorix_master_";

// A Metrics that has recorded nothing is rendered with default gauges, and the text is checked for
// exposition structure only: each of the eight families needs a HELP and a TYPE line, and every
// other line needs the prefix.
TEST(MetricsTest, EveryFamilyHasItsHelpAndTypeAndCountersEndInTotal)
{
    const Metrics metrics;
    const std::string text = metrics.text({});
    struct Family {
        const char *name;
        const char *type;
    };
    const Family families[] = {
        {"requests_total", "counter"}, {"request_duration_seconds", "histogram"},
        {"connections_open", "gauge"}, {"refused_total", "counter"},
        {"servers_listed", "gauge"},   {"probes_total", "counter"},
        {"expired_total", "counter"},  {"db_errors_total", "counter"},
    };
    for (const auto &f : families) {
        SCOPED_TRACE(f.name);
        const std::string name = kPrefix + std::string(f.name);
        // The trailing space after the name means a longer name that merely begins with this one
        // cannot satisfy the check.
        EXPECT_NE(text.find("# HELP " + name + " "), std::string::npos);
        // The newline right after the type means the TYPE line must end there, with nothing
        // trailing.
        EXPECT_NE(text.find("# TYPE " + name + " " + f.type + "\n"), std::string::npos);
    }
    // Every line is a comment or a sample of one of these families; nothing else, and no blank line.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // ASSERT stops at the first blank line, so a broken rendering does not flood the output
        // with one failure per later line.
        ASSERT_FALSE(line.empty());
        if (line[0] == '#')
            continue;
        // rfind with position 0 is a starts-with test: only a match at the very start returns 0.
        EXPECT_EQ(line.rfind(kPrefix, 0), 0u) << line;
    }
    // Fixed label sets are there from the start, at zero, so that a rate can be taken from the first scrape on.
    const auto samples = parseMetrics(text);
    for (const char *reason :
         {"connections", "client_connections", "request_timeout", "idle_timeout", "bad_request", "delete_refusals",
          "password_checks", "probe_client", "probe_destination", "probe_slots"}) {
        // A count of 1 only proves that the series is present in the parsed map; its value is
        // checked just for the two samples below.
        EXPECT_EQ(samples.count(std::string(kPrefix) + "refused_total{reason=\"" + reason + "\"}"), 1u) << reason;
    }
    EXPECT_EQ(samples.at(std::string(kPrefix) + "probes_total{kind=\"check\",result=\"no_answer\"}"), 0);
    EXPECT_EQ(samples.at(std::string(kPrefix) + "expired_total"), 0);
}

// Each status and duration below is traced to an exact expected count, so changing one entry means
// redoing the arithmetic in the expectations.
TEST(MetricsTest, RequestsCountByRouteAndCodeAndTheHistogramIsCumulative)
{
    Metrics metrics;
    struct Request {
        Route route;
        int status;
        double seconds;
    };
    // On a bucket's bound counts into that bucket (le is "less or equal").
    const Request requests[] = {
        {Route::List, 200, 0.0001}, {Route::List, 200, 0.0005}, {Route::List, 200, 0.0006},
        {Route::List, 403, 0.02},   {Route::List, 200, 20},     {Route::Delete, 429, 0.001},
        {Route::Other, 404, -1},    {Route::List, 99, 0},       {Route::List, 600, 0},
    };
    for (const auto &r : requests)
        metrics.request(r.route, r.status, r.seconds);
    metrics.refused(Refusal::BadRequest);
    metrics.probe(ProbeKind::Check, ProbeResult::NoAnswer);
    metrics.expired();
    metrics.databaseError();
    metrics.databaseError();
    Metrics::Gauges gauges;
    gauges.connectionsOpen = 7;
    gauges.serversListed = 1234;
    const auto s = parseMetrics(metrics.text(gauges));
    // A missing series reads as -1, so "no series" can be told apart from a series that is present
    // at zero.
    const auto at = [&](const std::string &key) {
        const auto it = s.find(kPrefix + key);
        return it == s.end() ? -1.0 : it->second;
    };
    // Of the list requests, the 200s are 0.0001, 0.0005, 0.0006 and 20 seconds, which makes four.
    EXPECT_EQ(at("requests_total{route=\"list\",code=\"200\"}"), 4);
    EXPECT_EQ(at("requests_total{route=\"list\",code=\"403\"}"), 1);
    EXPECT_EQ(at("requests_total{route=\"delete\",code=\"429\"}"), 1);
    EXPECT_EQ(at("requests_total{route=\"other\",code=\"404\"}"), 1);
    // Statuses 99 and 600 still go into the list histogram, but only the absence of the 99 series
    // is asserted here.
    EXPECT_EQ(at("requests_total{route=\"list\",code=\"99\"}"), -1) << "not an HTTP status";
    EXPECT_EQ(at("requests_total{route=\"version\",code=\"200\"}"), -1) << "nothing asked, no series";

    // Buckets are cumulative. For le 0.0005 the four are 0.0001, 0.0005 and the two zeros; 0.0006
    // joins at 0.001 and 0.02 joins at 0.025. The 20 second request only appears in +Inf, which
    // makes seven.
    const std::pair<const char *, double> buckets[] = {
        {"0.0005", 4}, // 0.0001, 0.0005 and the two that took no time
        {"0.001", 5},  {"0.01", 5}, {"0.025", 6}, {"10", 6}, {"+Inf", 7},
    };
    for (const auto &[le, count] : buckets)
        EXPECT_EQ(at("request_duration_seconds_bucket{route=\"list\",le=\"" + std::string(le) + "\"}"), count) << le;
    EXPECT_EQ(at("request_duration_seconds_count{route=\"list\"}"), 7);
    // The zero durations add nothing, so the sum is that of the five non-zero list times.
    EXPECT_NEAR(at("request_duration_seconds_sum{route=\"list\"}"), 0.0001 + 0.0005 + 0.0006 + 0.02 + 20, 1e-6);
    EXPECT_EQ(at("request_duration_seconds_count{route=\"other\"}"), 1) << "a negative time counts as none";
    // Unlike the refusal reasons, a route's histogram series only exist once that route has seen a
    // request.
    EXPECT_EQ(at("request_duration_seconds_count{route=\"health\"}"), -1);

    EXPECT_EQ(at("refused_total{reason=\"bad_request\"}"), 1);
    EXPECT_EQ(at("probes_total{kind=\"check\",result=\"no_answer\"}"), 1);
    EXPECT_EQ(at("expired_total"), 1);
    EXPECT_EQ(at("db_errors_total"), 2);
    EXPECT_EQ(at("connections_open"), 7);
    EXPECT_EQ(at("servers_listed"), 1234);
}

// Runs the real master binary. Values are compared as differences between two scrapes, so earlier
// traffic in the same process does not matter.
class MasterMetricsTest : public test::MasterServiceTest
{
  protected:
    MasterMetricsTest()
        : MasterServiceTest(PELORIX_MASTER_BIN)
    {
    }

    // A missing series counts as 0, so a series that first appears between the two scrapes yields
    // its full value as the delta.
    double value(const std::map<std::string, double> &samples, const std::string &key)
    {
        const auto it = samples.find(kPrefix + key);
        return it == samples.end() ? 0 : it->second;
    }
};

TEST_F(MasterMetricsTest, ValuesMoveWithWhatTheServiceDoes)
{
    // The two imported servers are what makes servers_listed read 2 in the first scrape.
    std::ofstream(m_dir.file("list.txt")) << "1.2.3.4:10481\n5.6.7.8:10481\n";
    ASSERT_EQ(command({"import", m_dir.file("list.txt")}), 0);
    ASSERT_EQ(command({"set-password"}, nullptr, nullptr, "right\n"), 0);
    // One password check, then the cap.
    start({"--no-check", "--password-checks", "0.001", "--no-access-log"});
    // This scrape is itself a request on the metrics route, which the last check depends on.
    const auto before = metrics();
    EXPECT_EQ(value(before, "servers_listed"), 2);

    const std::string list = "/vekta4list.php?s=5";
    const std::string remove = "/vekta4/vekta4delete.php?pwd=wrong&server=1.2.3.4:10481&s=5";
    EXPECT_EQ(exchange(httpRequest(list, SignatureFor(5))).status, 200);
    EXPECT_EQ(exchange(httpRequest(list, SignatureFor(5))).status, 200);
    EXPECT_EQ(exchange(httpRequest(list, SignatureFor(6))).status, 403);
    EXPECT_EQ(exchange(httpRequest("/nothing-here")).status, 404);
    // The unknown HTTP version is expected to count as a bad_request refusal; no requests_total
    // series for 505 is among the checked deltas.
    EXPECT_EQ(exchange("GET /vekta4list.php?s=5 HTTP/9.9\r\n\r\n").status, 505);
    // The wrong password is answered in the body; it is counted as delete with code 403 and uses
    // up the single allowed password check.
    EXPECT_EQ(exchange(httpRequest(remove, SignatureFor(5))).body, "1;wrong password");
    // The second attempt hits the password-check cap, and the 429 counts under password_checks,
    // not delete_refusals.
    EXPECT_EQ(exchange(httpRequest(remove, SignatureFor(5))).status, 429);
    // The added server is the reason servers_listed moves by exactly one.
    EXPECT_EQ(exchange(httpRequest("/vekta4/vekta4add.php?server=9.9.9.9:10481", "PLX")).body, "0;added");

    // A request is counted once its connection is done with, a moment after the client has read the reply.
    const std::pair<std::string, double> moved[] = {
        {"requests_total{route=\"list\",code=\"200\"}", 2},
        {"requests_total{route=\"list\",code=\"403\"}", 1},
        {"requests_total{route=\"other\",code=\"404\"}", 1},
        {"requests_total{route=\"delete\",code=\"403\"}", 1},
        {"requests_total{route=\"delete\",code=\"429\"}", 1},
        {"requests_total{route=\"add\",code=\"200\"}", 1},
        {"request_duration_seconds_count{route=\"list\"}", 3},
        {"refused_total{reason=\"bad_request\"}", 1},
        {"refused_total{reason=\"password_checks\"}", 1},
        {"refused_total{reason=\"delete_refusals\"}", 0},
        {"servers_listed", 1},
        {"db_errors_total", 0},
    };
    std::map<std::string, double> after;
    const auto allMoved = [&] {
        after = metrics();
        for (const auto &[key, delta] : moved) {
            // Exact comparison of doubles holds here because every delta is a small whole count.
            if (value(after, key) - value(before, key) != delta)
                return false;
        }
        return true;
    };
    // waitUntil polls until every delta matches, leaving the last scrape in after. The loop that
    // follows then reports each mismatched key by name if the wait timed out.
    EXPECT_TRUE(test::waitUntil(allMoved));
    for (const auto &[key, delta] : moved)
        EXPECT_EQ(value(after, key) - value(before, key), delta) << key;
    // At least one connection is open at scrape time: the one serving that scrape.
    EXPECT_GE(value(after, "connections_open"), 1) << "the scrape's own connection";
    EXPECT_GE(value(after, "request_duration_seconds_count{route=\"metrics\"}"), 1);
}

// Each case restarts the service with its own options and connects from the given loopback
// address.
TEST_F(MasterMetricsTest, OnlyTheAllowedClientsSeeThemOthersFindNothing)
{
    struct Case {
        const char *what;
        std::vector<std::string> options;
        std::string source;
        std::string forwardedFor; // empty: no header
        int status;
    };
    // The third case shows that --metrics-from replaces the default loopback allowance rather than
    // adding to it.
    const Case cases[] = {
        {"this machine by default", {}, "127.0.0.1", "", 200},
        {"all of loopback by default", {}, "127.0.0.2", "", 200},
        {"another block only", {"--metrics-from", "10.0.0.0/8"}, "127.0.0.1", "", 404},
        {"one address", {"--metrics-from", "10.0.0.0/8", "--metrics-from", "127.0.0.5"}, "127.0.0.5", "", 200},
        {"its neighbour", {"--metrics-from", "127.0.0.5"}, "127.0.0.6", "", 404},
        {"a client behind a trusted proxy",
         {"--trusted-proxy", "127.0.0.9", "--metrics-from", "203.0.113.0/24"},
         "127.0.0.9",
         "203.0.113.5",
         200},
        {"another client behind it",
         {"--trusted-proxy", "127.0.0.9", "--metrics-from", "203.0.113.0/24"},
         "127.0.0.9",
         "198.51.100.1",
         404},
        {"the trusted proxy itself, once it names a client",
         {"--trusted-proxy", "127.0.0.9", "--metrics-from", "127.0.0.9"},
         "127.0.0.9",
         "198.51.100.1",
         404},
        {"a forged header from an untrusted peer",
         {"--trusted-proxy", "127.0.0.9", "--metrics-from", "203.0.113.0/24"},
         "127.0.0.8",
         "203.0.113.5",
         404},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options = c.options;
        options.push_back("--no-access-log");
        start(options);
        // An empty forwardedFor sends no header at all; otherwise the header line goes in with its
        // own CRLF.
        const std::string extra = c.forwardedFor.empty() ? "" : "X-Forwarded-For: " + c.forwardedFor + "\r\n";
        // The second argument of exchange selects the local address the request is sent from.
        const auto reply = exchange(httpRequest("/metrics", "Prometheus", "GET", extra), c.source);
        EXPECT_EQ(reply.status, c.status);
        // A refused client gets a 404 with none of the metric text, just as if the path did not
        // exist.
        if (c.status == 404) {
            EXPECT_EQ(reply.body.find(kPrefix), std::string::npos);
        } else {
            EXPECT_NE(reply.body.find("# TYPE pelorix_master_requests_total counter"), std::string::npos);
        }
    }
}

} // namespace
