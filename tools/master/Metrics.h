#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pelorix::master
{

// What a request asked for, as the metrics name it.
enum class Route : std::uint8_t { List, AdminList, Version, Motd, Installer, Add, Delete, Health, Metrics, Other };
inline constexpr std::size_t kRouteCount = 10;

// Why the service turned a client away or cut it off.
enum class Refusal : std::uint8_t {
    Connections,       // the connection cap of all clients together
    ClientConnections, // an address's share of the connections
    RequestTimeout,    // no whole request head in the request time
    IdleTimeout,       // no progress either way in the idle time
    BadRequest,        // a request the HTTP layer could not take (malformed, too long, a body)
    DeleteRefusals,    // too many refused deletions from one prefix
    PasswordChecks,    // the password-check cap of all clients together
    ProbeClient,       // a client's share or pace of add probes
    ProbeDestination,  // the pace of probes to one game-server host
    ProbeSlots,        // every probe slot taken, or the work queue full
};
inline constexpr std::size_t kRefusalCount = 10;

enum class ProbeKind : std::uint8_t { Add, Check };
enum class ProbeResult : std::uint8_t { Answered, NoAnswer, Cancelled };

// The service's counters, kept with relaxed atomic adds so that counting costs a request nothing it would notice,
// and written out on demand in the Prometheus text format (version 0.0.4). Safe from every thread.
class Metrics
{
  public:
    // Upper bounds of the request-duration histogram's buckets, in seconds; +Inf follows.
    static constexpr std::array<double, 14> kBuckets{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                     0.1,    0.25,  0.5,    1,     2.5,  5,     10};

    // A request answered with an HTTP status (100 to 599), and how long it took from its request line on.
    void request(Route route, int status, double seconds);
    void refused(Refusal reason);
    void probe(ProbeKind kind, ProbeResult result);
    void expired();
    void databaseError();

    // What is read at the moment of the scrape.
    struct Gauges {
        std::size_t connectionsOpen = 0;
        std::size_t serversListed = 0;
    };
    std::string text(const Gauges &gauges) const;

  private:
    using Counter = std::atomic<std::uint64_t>;
    static constexpr int kFirstStatus = 100;
    static constexpr int kStatusCount = 500;

    std::array<std::array<Counter, kStatusCount>, kRouteCount> m_requests{};
    std::array<std::array<Counter, kBuckets.size() + 1>, kRouteCount> m_durationBuckets{};
    std::array<Counter, kRouteCount> m_durationNanoseconds{};
    std::array<Counter, kRefusalCount> m_refused{};
    std::array<std::array<Counter, 3>, 2> m_probes{};
    Counter m_expired{0};
    Counter m_databaseErrors{0};
};

const char *routeName(Route route);
const char *refusalName(Refusal reason);

} // namespace pelorix::master
