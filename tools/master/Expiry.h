#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelorix::master
{

// When to ask each listed server for its status, and which to take off the list. Times are wall-clock
// milliseconds (the last answers are kept in the database across restarts), passed in by the caller so that tests
// drive them by hand. A server goes only as the outcome of a check it did not answer, once its last answer (or its
// listing) is expireAfter old: a server that was not asked, because the checks fell behind, is never taken for
// dead. Not thread-safe: one checker owns it.
class ExpiryPlan
{
  public:
    using Millis = std::int64_t;

    struct Settings {
        Millis expireAfter = 0; // above zero
        Millis checkEvery = 600000;
        double checksPerSecond = 20; // above zero
    };
    enum class Verdict { Kept, Expired };

    explicit ExpiryPlan(Settings settings);

    // The servers to look after and when each last answered. Servers no longer given are forgotten; new ones are
    // spread over the next check period, so that a restart or an import does not ask them all at once.
    void sync(const std::vector<std::pair<std::string, Millis>> &servers, Millis now);
    // The servers to ask now: those due, oldest first, as many as the pace allows. Each is due again a check
    // period after it was asked.
    std::vector<std::string> due(Millis now);
    // When the next server is due; now + checkEvery when there is none.
    Millis nextDue(Millis now) const;
    void answered(const std::string &server, Millis now);
    // Expired once the last answer is expireAfter old; the server is forgotten then.
    Verdict unanswered(const std::string &server, Millis now);
    std::size_t size() const { return m_servers.size(); }

  private:
    struct Server {
        Millis lastAnswer = 0;
        Millis nextCheck = 0;
    };
    void schedule(const std::string &server, Server &state, Millis at);

    Settings m_settings;
    std::unordered_map<std::string, Server> m_servers;
    std::multimap<Millis, std::string> m_queue; // next check -> server; stale entries are skipped
    double m_allowance = 0;                     // checks the pace allows now
    Millis m_paceTime = 0;
    bool m_paced = false;
};

} // namespace pelorix::master
