/*
 * Hands out the servers due for a status check at a capped rate and drops servers whose last
 * answer is too old. Each server's state lives in m_servers, and m_queue orders check times.
 * Rescheduling leaves the old queue entry behind; the server's nextCheck marks the current one, so
 * due, nextDue and the sweep in sync drop an entry whose time differs or whose server is gone. The
 * pace is an allowance that due refills from elapsed time.
 */
#include "Expiry.h"

#include <algorithm>
#include <unordered_set>

namespace pelorix::master
{

ExpiryPlan::ExpiryPlan(Settings settings)
    : m_settings(settings)
{
    // At least 1, so a server asked at now is due again only after now.
    m_settings.checkEvery = std::max<Millis>(1, m_settings.checkEvery);
}

void ExpiryPlan::schedule(const std::string &server, Server &state, Millis at)
{
    // Overwriting nextCheck makes any earlier queue entry for this server stale.
    state.nextCheck = at;
    m_queue.emplace(at, server);
}

void ExpiryPlan::sync(const std::vector<std::pair<std::string, Millis>> &servers, Millis now)
{
    std::unordered_set<std::string> given;
    given.reserve(servers.size());
    std::vector<std::pair<std::string, Millis>> fresh;
    for (const auto &[address, lastAnswer] : servers) {
        given.insert(address);
        const auto it = m_servers.find(address);
        if (it == m_servers.end())
            fresh.emplace_back(address, lastAnswer);
        else
            it->second.lastAnswer = std::max(it->second.lastAnswer, lastAnswer);
    }
    for (auto it = m_servers.begin(); it != m_servers.end();) {
        if (given.count(it->first))
            ++it;
        else
            it = m_servers.erase(it);
    }
    const auto count = static_cast<Millis>(fresh.size());
    for (Millis i = 0; i < count; ++i) {
        auto &[address, lastAnswer] = fresh[static_cast<std::size_t>(i)];
        Server &state = m_servers[address];
        state.lastAnswer = lastAnswer;
        // With checkEvery 600000 and four new servers, their checks fall at now, +150000, +300000
        // and +450000.
        schedule(address, state, now + m_settings.checkEvery * i / count);
    }
    // Entries of forgotten servers would only be skipped; past a size they are swept out at once.
    if (m_queue.size() > 2 * m_servers.size() + 64) {
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            const auto server = m_servers.find(it->second);
            if (server == m_servers.end() || server->second.nextCheck != it->first)
                it = m_queue.erase(it);
            else
                ++it;
        }
    }
}

std::vector<std::string> ExpiryPlan::due(Millis now)
{
    // The pace: checksPerSecond, with at most a second's worth saved up.
    const double burst = std::max(1.0, m_settings.checksPerSecond);
    if (!m_paced)
        m_allowance = burst;
    else if (now > m_paceTime)
        m_allowance =
            std::min(burst, m_allowance + static_cast<double>(now - m_paceTime) / 1000.0 * m_settings.checksPerSecond);
    // The pace time never moves back, so a clock stepping back does not refill twice.
    m_paceTime = m_paced ? std::max(m_paceTime, now) : now;
    m_paced = true;

    std::vector<std::string> asked;
    while (!m_queue.empty() && m_queue.begin()->first <= now && m_allowance >= 1.0) {
        const auto [at, address] = *m_queue.begin();
        m_queue.erase(m_queue.begin());
        const auto it = m_servers.find(address);
        // A stale entry is dropped without using the allowance.
        if (it == m_servers.end() || it->second.nextCheck != at)
            continue;
        // The next check counts from now, not from the time it was due.
        schedule(address, it->second, now + m_settings.checkEvery);
        asked.push_back(address);
        m_allowance -= 1.0;
    }
    return asked;
}

ExpiryPlan::Millis ExpiryPlan::nextDue(Millis now) const
{
    for (const auto &[at, address] : m_queue) {
        const auto it = m_servers.find(address);
        if (it != m_servers.end() && it->second.nextCheck == at) {
            if (at <= now && m_allowance < 1.0 && m_settings.checksPerSecond > 0)
                return now + static_cast<Millis>((1.0 - m_allowance) * 1000.0 / m_settings.checksPerSecond) + 1;
            return std::max(at, now);
        }
    }
    return now + m_settings.checkEvery;
}

void ExpiryPlan::answered(const std::string &server, Millis now)
{
    const auto it = m_servers.find(server);
    if (it != m_servers.end())
        it->second.lastAnswer = std::max(it->second.lastAnswer, now);
}

ExpiryPlan::Verdict ExpiryPlan::unanswered(const std::string &server, Millis now)
{
    const auto it = m_servers.find(server);
    if (it == m_servers.end() || now - it->second.lastAnswer < m_settings.expireAfter)
        return Verdict::Kept;
    m_servers.erase(it);
    return Verdict::Expired;
}

} // namespace pelorix::master
