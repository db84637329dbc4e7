/*
 * Counts requests by route and HTTP status, request durations in a histogram per route, refusals
 * by reason, probe outcomes, expiries and database errors, all in relaxed atomic counters, and
 * renders them on demand as Prometheus text. The recording methods each add to one counter or, for
 * a request, a few. text() reads every counter once and writes a HELP and TYPE header per family,
 * then its samples. The name tables below are indexed by enum value, so their order must follow
 * the enums in the header.
 */
#include "Metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pelorix::master
{

namespace
{

// Indexed by the Route value, so the order must match the enum; "other" stays last.
constexpr const char *kRouteNames[kRouteCount] = {"list", "admin_list", "version", "motd",    "installer",
                                                  "add",  "delete",     "health",  "metrics", "other"};
// Indexed by the Refusal value, in the enum's order.
constexpr const char *kRefusalNames[kRefusalCount] = {
    "connections",     "client_connections", "request_timeout", "idle_timeout",      "bad_request",
    "delete_refusals", "password_checks",    "probe_client",    "probe_destination", "probe_slots"};
// These two tables give the labels for the two dimensions of m_probes, in ProbeKind and
// ProbeResult order.
constexpr const char *kProbeKinds[2] = {"add", "check"};
constexpr const char *kProbeResults[3] = {"answered", "no_answer", "cancelled"};

void add(std::atomic<std::uint64_t> &counter, std::uint64_t amount = 1)
{
    // Relaxed is enough because no counter orders any other memory: a scrape during a request may
    // see its bucket counted before its duration sum.
    counter.fetch_add(amount, std::memory_order_relaxed);
}

std::uint64_t read(const std::atomic<std::uint64_t> &counter)
{
    return counter.load(std::memory_order_relaxed);
}

void family(std::string &out, const char *name, const char *type, const char *help)
{
    out += "# HELP pelorix_master_";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE pelorix_master_";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// One sample: the name (with its labels, if any, already in braces) and the value.
void sample(std::string &out, const std::string &nameAndLabels, std::uint64_t value)
{
    out += "pelorix_master_";
    out += nameAndLabels;
    out += ' ';
    out += std::to_string(value);
    out += '\n';
}

// At most nine significant digits, with no trailing zeros: 0.0005 gives "0.0005", 10 gives "10"
// and a sum of 1.234567891234 gives "1.23456789".
std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

} // namespace

const char *routeName(Route route)
{
    return kRouteNames[static_cast<std::size_t>(route)];
}

const char *refusalName(Refusal reason)
{
    return kRefusalNames[static_cast<std::size_t>(reason)];
}

void Metrics::request(Route route, int status, double seconds)
{
    const auto r = static_cast<std::size_t>(route);
    // A status outside 100 to 599 is not counted by code, but its duration still goes into the
    // histogram. A 404 lands at index 304.
    if (status >= kFirstStatus && status < kFirstStatus + kStatusCount)
        add(m_requests[r][static_cast<std::size_t>(status - kFirstStatus)]);
    // NaN, infinite and negative times count as 0 and so fall in the first bucket.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    std::size_t bucket = 0;
    // Picks the first bound not below the time. For 0.003 s the loop passes 0.0005, 0.001 and
    // 0.0025 and stops at index 3 (le 0.005). Anything over 10 s reaches index 14, the +Inf slot,
    // which is why each row has one more counter than kBuckets.
    while (bucket < kBuckets.size() && seconds > kBuckets[bucket])
        ++bucket;
    add(m_durationBuckets[r][bucket]);
    // The sum is kept in whole nanoseconds so that it can be one atomic add. Capping at 1e9 s
    // keeps the product at most 1e18, inside uint64. For example, 0.0123 s adds 12300000.
    add(m_durationNanoseconds[r], static_cast<std::uint64_t>(std::llround(std::min(seconds, 1e9) * 1e9)));
}

void Metrics::refused(Refusal reason)
{
    add(m_refused[static_cast<std::size_t>(reason)]);
}

void Metrics::probe(ProbeKind kind, ProbeResult result)
{
    add(m_probes[static_cast<std::size_t>(kind)][static_cast<std::size_t>(result)]);
}

void Metrics::expired()
{
    add(m_expired);
}

void Metrics::databaseError()
{
    add(m_databaseErrors);
}

std::string Metrics::text(const Gauges &gauges) const
{
    std::string out;
    out.reserve(8192);
    family(out, "requests_total", "counter", "Requests answered, by route and HTTP status code.");
    for (std::size_t r = 0; r < kRouteCount; ++r) {
        for (int s = 0; s < kStatusCount; ++s) {
            // Only codes that have been seen are written, so the 500 possible codes per route do
            // not each become a series.
            if (const auto value = read(m_requests[r][static_cast<std::size_t>(s)]))
                sample(out,
                       std::string("requests_total{route=\"") + kRouteNames[r] + "\",code=\"" +
                           std::to_string(kFirstStatus + s) + "\"}",
                       value);
        }
    }

    family(out, "request_duration_seconds", "histogram",
           "Time from the request line to the reply handed to the network, by route.");
    for (std::size_t r = 0; r < kRouteCount; ++r) {
        // A route never asked for has no series yet: a scrape stays a few kilobytes.
        std::uint64_t total = 0;
        for (const auto &bucket : m_durationBuckets[r])
            total += read(bucket);
        if (total == 0)
            continue;
        std::uint64_t cumulative = 0;
        // Prometheus buckets are cumulative, so each bound reports every request at or under it.
        // With per-bucket counts 2, 0, 1 the first three lines read 2, 2, 3. The last pass writes
        // "+Inf" with the total.
        for (std::size_t b = 0; b <= kBuckets.size(); ++b) {
            cumulative += read(m_durationBuckets[r][b]);
            const std::string bound = b < kBuckets.size() ? seconds(kBuckets[b]) : "+Inf";
            sample(out,
                   std::string("request_duration_seconds_bucket{route=\"") + kRouteNames[r] + "\",le=\"" + bound +
                       "\"}",
                   cumulative);
        }
        // Written by hand rather than through sample(), because the sum is a fractional number of
        // seconds.
        out += std::string("pelorix_master_request_duration_seconds_sum{route=\"") + kRouteNames[r] + "\"} " +
               seconds(static_cast<double>(read(m_durationNanoseconds[r])) / 1e9) + '\n';
        // The count is the +Inf bucket's cumulative value, so the two agree within one scrape.
        sample(out, std::string("request_duration_seconds_count{route=\"") + kRouteNames[r] + "\"}", cumulative);
    }

    family(out, "connections_open", "gauge", "Client connections open now.");
    sample(out, "connections_open", gauges.connectionsOpen);

    family(out, "refused_total", "counter",
           "Clients turned away or cut off: connection caps, rate limits, time-outs and bad requests.");
    // Refusal and probe series are written even at zero, unlike the request series.
    for (std::size_t i = 0; i < kRefusalCount; ++i)
        sample(out, std::string("refused_total{reason=\"") + kRefusalNames[i] + "\"}", read(m_refused[i]));

    family(out, "servers_listed", "gauge", "Servers on the list now.");
    sample(out, "servers_listed", gauges.serversListed);

    family(out, "probes_total", "counter",
           "Status queries sent to game servers, for adds and for the expiry checks, by their outcome.");
    for (std::size_t k = 0; k < 2; ++k)
        for (std::size_t r = 0; r < 3; ++r)
            sample(out,
                   std::string("probes_total{kind=\"") + kProbeKinds[k] + "\",result=\"" + kProbeResults[r] + "\"}",
                   read(m_probes[k][r]));

    family(out, "expired_total", "counter", "Servers taken off the list because they stopped answering.");
    sample(out, "expired_total", read(m_expired));

    family(out, "db_errors_total", "counter", "Database reads and writes that failed.");
    sample(out, "db_errors_total", read(m_databaseErrors));
    return out;
}

} // namespace pelorix::master
