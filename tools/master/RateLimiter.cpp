/*
 * Limits events per key over a sliding window and spends a global budget through a token bucket.
 * Each key keeps its event times in ascending order, and m_expiry holds one (time, key) entry per
 * recorded event in the order of recording. Every public call takes the mutex, retires up to eight
 * events whose window has passed, and then decides. Because of this, stale keys leave the table
 * without any full scan.
 */
#include "RateLimiter.h"

#include <algorithm>

namespace pelorix::master
{

namespace
{

// Expired entries dropped per call: enough to keep up with any rate of calls, small enough to bound each call.
constexpr int kExpiryStep = 8;

} // namespace

void RateLimiter::prune(std::vector<Clock::time_point> &times, Clock::time_point now) const
{
    // Times are appended in call order, so the first one still inside the window ends the expired
    // run.
    const auto live = std::find_if(times.begin(), times.end(), [&](auto t) { return now - t < m_window; });
    times.erase(times.begin(), live);
}

void RateLimiter::expireSome(Clock::time_point now)
{
    for (int i = 0; i < kExpiryStep && !m_expiry.empty() && now - m_expiry.front().first >= m_window; ++i) {
        const auto it = m_events.find(m_expiry.front().second);
        // The key may already be gone, dropped by an eviction in recordLocked, so it is looked up
        // rather than assumed.
        if (it != m_events.end()) {
            prune(it->second, now);
            if (it->second.empty())
                m_events.erase(it);
        }
        m_expiry.pop_front();
    }
}

bool RateLimiter::blockedLocked(const std::string &key, Clock::time_point now)
{
    const auto it = m_events.find(key);
    if (it == m_events.end())
        return false;
    prune(it->second, now);
    // With a limit of 3, three events inside the window block the key until the oldest one ages
    // out.
    return static_cast<int>(it->second.size()) >= m_limit;
}

void RateLimiter::recordLocked(const std::string &key, Clock::time_point now)
{
    // Full: the keys of the oldest events go first, whether or not their window has passed.
    const std::size_t maxEvents = m_maxKeys * static_cast<std::size_t>(std::max(1, m_limit));
    // Makes room when a new key would go past maxKeys, or when the total number of queued events
    // reaches maxKeys × limit. The limit is taken as at least 1 so the cap is never zero.
    while ((m_events.size() >= m_maxKeys && !m_events.count(key)) || m_expiry.size() >= maxEvents) {
        if (m_expiry.empty())
            break;
        m_events.erase(m_expiry.front().second);
        m_expiry.pop_front();
    }
    auto it = m_events.try_emplace(key).first;
    auto &times = it->second;
    prune(times, now);
    times.push_back(now);
    // Only the newest `limit` matter for the decision.
    if (static_cast<int>(times.size()) > m_limit)
        times.erase(times.begin());
    m_expiry.emplace_back(now, key);
}

bool RateLimiter::blocked(const std::string &key, Clock::time_point now)
{
    const std::lock_guard lock(m_mutex);
    expireSome(now);
    return blockedLocked(key, now);
}

void RateLimiter::record(const std::string &key, Clock::time_point now)
{
    const std::lock_guard lock(m_mutex);
    expireSome(now);
    recordLocked(key, now);
}

// The check and the record happen under the same lock, so two callers cannot both pass the last
// free place.
bool RateLimiter::tryRecord(const std::string &key, Clock::time_point now)
{
    const std::lock_guard lock(m_mutex);
    expireSome(now);
    if (blockedLocked(key, now))
        return false;
    recordLocked(key, now);
    return true;
}

std::size_t RateLimiter::keyCount()
{
    const std::lock_guard lock(m_mutex);
    return m_events.size();
}

bool TokenBucket::take(Clock::time_point now)
{
    const std::lock_guard lock(m_mutex);
    // Tokens are refilled only when time has moved forward. At rate 2 and burst 5, with 0.4 tokens
    // left and 1.5 s elapsed, the bucket holds 3.4 and a take leaves 2.4.
    if (now > m_last) {
        m_tokens = std::min(m_burst, m_tokens + std::chrono::duration<double>(now - m_last).count() * m_rate);
        m_last = now;
    }
    if (m_tokens < 1.0)
        return false;
    m_tokens -= 1.0;
    return true;
}

} // namespace pelorix::master
