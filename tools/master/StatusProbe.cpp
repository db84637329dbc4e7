/*
 * Runs status probes for servers on one background thread. start admits a probe under the limits
 * and queues its deadline, then opens a connected UDP socket, sends the query and registers the
 * socket in an epoll set keyed by the probe id. loop waits on that set and on an eventfd that
 * wakes it, gathers each probe's datagrams until the reply is complete or its deadline passes, and
 * finish removes the probe, frees its client's slot and calls its callback outside the mutex.
 * m_mutex guards the probe map, the deadline queue and the per-client counts, which the caller
 * threads and the loop share. stop sets the stopping flag, wakes and joins the thread, then
 * cancels whatever is left.
 */
#include "StatusProbe.h"

#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace pelorix::master
{

namespace
{

// A reply that would grow past this limit gets its socket closed, and the probe then ends as
// NoAnswer at its deadline.
constexpr std::size_t kMaxReply = 32 * 1024; // more than any real status reply; past it the probe has failed
constexpr auto kMinute = std::chrono::minutes(1);

} // namespace

struct StatusProber::Probe {
    // An empty socket makes loop ignore the probe's events, so the probe can only end at its
    // deadline.
    UniqueFd socket; // closed as soon as the probe can no longer succeed
    std::chrono::steady_clock::time_point deadline;
    std::string client;
    std::string reply;
    Done done;
};

// The markers are searched in the joined datagrams, so a marker that is split across two datagrams
// is still found.
bool statusReplyComplete(const std::string &reply)
{
    return reply.find("\\final\\") != std::string::npos || reply.find("\\eof") != std::string::npos;
}

StatusProber::StatusProber(Limits limits)
    : m_limits(limits)
    , m_clientRate(limits.clientProbesPerMinute, kMinute)
    , m_destinationRate(limits.destinationProbesPerMinute, kMinute)
{
    // The eventfd is non-blocking, so draining it in loop never blocks.
    m_epoll.reset(::epoll_create1(EPOLL_CLOEXEC));
    m_wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_epoll || !m_wake)
        throw std::runtime_error("cannot set up the status prober");
    epoll_event event{};
    event.events = EPOLLIN;
    // Event data 0 marks the wake descriptor; m_nextId starts at 1, so no probe id can be taken
    // for it.
    event.data.u64 = 0; // probe ids start at 1
    ::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, m_wake.get(), &event);
    // The thread starts last, after every member it reads has been set up.
    m_thread = std::thread([this] { loop(); });
}

StatusProber::~StatusProber()
{
    stop();
}

int StatusProber::running()
{
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(m_probes.size());
}

StatusProber::Admission StatusProber::start(const ServerAddress &server, const std::string &client, Done done)
{
    // The Probe is allocated before the lock is taken, which keeps the allocation out of the
    // critical section.
    auto probe = std::make_unique<Probe>();
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(m_mutex);
        // The checks run in this order and the first refusal is returned; the rate limiters are
        // consulted only after the slot checks pass, so a Full or ClientBusy refusal never reaches
        // them.
        if (m_stopping)
            return Admission::Stopping;
        if (static_cast<int>(m_probes.size()) >= m_limits.maxProbes)
            return Admission::Full;
        if (m_perClient[client] >= m_limits.probesPerClient)
            return Admission::ClientBusy;
        if (m_limits.clientProbesPerMinute > 0 && !m_clientRate.tryRecord(client))
            return Admission::ClientRate;
        if (m_limits.destinationProbesPerMinute > 0 && !m_destinationRate.tryRecord(server.hostText()))
            return Admission::DestinationRate;
        ++m_perClient[client];
        id = m_nextId++;
        // The deadline is fixed at admission, before any socket work, so the time spent on socket
        // setup counts against the timeout.
        probe->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_limits.timeoutMs);
        probe->client = client;
        probe->done = std::move(done);
        // Every probe gets the same timeout and now is read under the lock, so each new deadline
        // is no earlier than the one before it; appending therefore keeps the queue sorted, which
        // is what loop relies on.
        m_deadlines.emplace_back(probe->deadline, id);
        m_probes.emplace(id, std::move(probe));
    }

    // A connected socket receives only the server's datagrams. Any failure from here on is reported at the
    // deadline like every other.
    UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // The server's ip and port are taken in host order and converted to network order here.
    peer.sin_addr.s_addr = htonl(server.ip);
    peer.sin_port = htons(static_cast<std::uint16_t>(server.port));
    // sizeof request - 1 leaves out the terminating NUL, so exactly the eight characters are sent.
    static constexpr char request[] = "\\status\\";
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = id;
    // Each step runs only if the one before it succeeded; a failure at any step leaves the probe
    // without a socket, so it ends as NoAnswer at its deadline.
    const bool sent =
        socket.get() >= 0 && ::connect(socket.get(), reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0 &&
        ::send(socket.get(), request, sizeof request - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request - 1) &&
        ::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, socket.get(), &event) == 0;
    if (sent) {
        // The socket is registered before it is attached here, so loop may see an event first; it
        // then finds socket < 0 and skips it, and because epoll is level-triggered the event is
        // reported again on the next wait.
        const std::lock_guard lock(m_mutex);
        // Gone already only when the prober stopped meanwhile; the socket then closes here.
        if (const auto it = m_probes.find(id); it != m_probes.end())
            it->second->socket = std::move(socket);
    }
    // A loop that is blocked with no deadlines queued waits without a timeout; the wake makes it
    // recompute its wait so that it includes this probe's deadline.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(m_wake.get(), &one, sizeof one);
    // Started is returned even when the send failed, because that failure only shows at the
    // deadline.
    return Admission::Started;
}

void StatusProber::finish(std::uint64_t id, Result result)
{
    std::unique_ptr<Probe> probe;
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_probes.find(id);
        // A probe that answered still has its deadline queued; when that deadline expires, the
        // second finish returns here.
        if (it == m_probes.end())
            return;
        probe = std::move(it->second);
        m_probes.erase(it);
        // A client's entry is removed once its count reaches zero, so the map holds only clients
        // with probes running.
        if (--m_perClient[probe->client] <= 0)
            m_perClient.erase(probe->client);
    }
    // The callback runs after the lock is released, so it may call start or running without
    // deadlocking.
    probe->socket.reset(); // closing also takes it out of the epoll set
    probe->done(result);
}

void StatusProber::loop()
{
    // At most 64 events are handled per wait; others stay pending for the next round. The buffer
    // holds any single UDP datagram.
    std::vector<epoll_event> events(64);
    std::vector<char> buffer(65536);
    for (;;) {
        int waitMs = -1;
        std::vector<std::uint64_t> expired;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping)
                break;
            const auto now = std::chrono::steady_clock::now();
            // Because the queue is sorted, popping from the front collects exactly the expired
            // deadlines.
            while (!m_deadlines.empty() && m_deadlines.front().first <= now) {
                expired.push_back(m_deadlines.front().second);
                m_deadlines.pop_front();
            }
            if (!m_deadlines.empty()) {
                const auto left = m_deadlines.front().first - now;
                // Round up: waking a little late is fine, waking early would spin.
                waitMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
            }
        }
        // finish is called outside the lock because it takes m_mutex itself and runs callbacks.
        for (const auto id : expired)
            finish(id, Result::NoAnswer);
        // Callbacks may take time, so the loop goes round and checks deadlines and m_stopping
        // again before it blocks.
        if (!expired.empty())
            continue;

        // A failed wait, for example one interrupted by a signal, returns -1, and the loop simply
        // goes round again.
        const int count = ::epoll_wait(m_epoll.get(), events.data(), static_cast<int>(events.size()), waitMs);
        for (int i = 0; i < count; ++i) {
            const std::uint64_t id = events[i].data.u64;
            if (id == 0) {
                std::uint64_t drained = 0;
                // Reading resets the eventfd counter; otherwise the level-triggered wake would be
                // reported on every wait.
                [[maybe_unused]] const ssize_t got = ::read(m_wake.get(), &drained, sizeof drained);
                continue;
            }
            bool complete = false;
            {
                const std::lock_guard lock(m_mutex);
                const auto it = m_probes.find(id);
                if (it == m_probes.end() || it->second->socket.get() < 0)
                    continue;
                Probe &probe = *it->second;
                // Datagrams are read until the socket would block, so one event drains everything
                // already queued.
                for (;;) {
                    const ssize_t got = ::recv(probe.socket.get(), buffer.data(), buffer.size(), 0);
                    if (got < 0 && errno == EINTR)
                        continue;
                    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        break;
                    // Example: 32000 bytes received so far plus a 1000-byte datagram gives 33000 >
                    // 32768, so the socket is closed. An error such as a refused port also closes
                    // it.
                    if (got < 0 || probe.reply.size() + static_cast<std::size_t>(got) > kMaxReply) {
                        // Refused port or an endless reply: no answer, reported at the deadline.
                        probe.socket.reset();
                        break;
                    }
                    probe.reply.append(buffer.data(), static_cast<std::size_t>(got));
                    // Completeness is checked after each datagram, so an answer is reported as
                    // soon as its marker arrives, even if later datagrams are still queued.
                    if (statusReplyComplete(probe.reply)) {
                        complete = true;
                        break;
                    }
                }
            }
            if (complete)
                finish(id, Result::Answered);
        }
    }
}

void StatusProber::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        // A stop that has already joined the thread returns here, e.g. the destructor after an
        // explicit stop.
        if (m_stopping && !m_thread.joinable())
            return;
        m_stopping = true;
    }
    const std::uint64_t one = 1;
    // The wake takes loop out of epoll_wait so that it sees m_stopping and exits.
    [[maybe_unused]] const ssize_t woken = ::write(m_wake.get(), &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    // Once the thread is joined, these Cancelled callbacks run on the thread that calls stop.
    std::vector<std::uint64_t> ids;
    {
        const std::lock_guard lock(m_mutex);
        for (const auto &[id, probe] : m_probes)
            ids.push_back(id);
        // Clearing the deadlines is enough, because start refuses new probes once m_stopping is
        // set.
        m_deadlines.clear();
    }
    for (const auto id : ids)
        finish(id, Result::Cancelled);
}

} // namespace pelorix::master
