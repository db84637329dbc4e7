#include "support/UdpPeer.h"

#include "platform/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace pelorix::test
{

namespace
{

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The largest datagram there is, and room to spare.
constexpr size_t kReceiveBytes = 70000;

} // namespace

// Concatenates the payloads in arrival order with no separator; an empty list gives an empty
// string.
std::string joined(const std::vector<Datagram> &datagrams)
{
    std::string text;
    for (const auto &d : datagrams)
        text += d.data;
    return text;
}

UdpPeer::UdpPeer(int localPort)
    : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
{
    // Room for a flood of the largest datagrams, on either side.
    const int receiveBuffer = 8 * 1024 * 1024;
    // Both sizes are set before bind.
    const int sendBuffer = 4 * 1024 * 1024;
    ::setsockopt(m_fd.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    ::setsockopt(m_fd.get(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    // getsockname below reads back the port actually bound, which is how a port the system chose
    // becomes known.
    sockaddr_in address = loopbackAddress(localPort);
    socklen_t length = sizeof address;
    // A failed socket, bind or getsockname records a non-fatal test failure, closes the socket and
    // leaves m_port as it was.
    if (!m_fd || ::bind(m_fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(m_fd.get(), reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ADD_FAILURE() << "UDP socket on 127.0.0.1:" << localPort << ": " << std::strerror(errno);
        m_fd.reset();
        return;
    }
    // sin_port is in network byte order; ntohs turns it into the plain number.
    m_port = ntohs(address.sin_port);
}

bool UdpPeer::send(int toPort, const std::string &payload)
{
    const sockaddr_in to = loopbackAddress(toPort);
    // Stamped before sendto, so collect's deadline and every Datagram's delay count from the
    // moment of sending.
    m_sentAt = Clock::now();
    const ssize_t sent =
        ::sendto(m_fd.get(), payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    // A short write counts as a failure, just as -1 does.
    if (sent != static_cast<ssize_t>(payload.size())) {
        ADD_FAILURE() << "sending to 127.0.0.1:" << toPort << ": " << std::strerror(errno);
        return false;
    }
    return true;
}

// Reads datagrams until the window since the last send runs out, or until done accepts the joined
// text. The window starts at the send, not at this call: sent at t=0 and called at t=30 ms with a
// 100 ms window, it waits about 70 ms more.
std::vector<Datagram> UdpPeer::collect(milliseconds window, const std::function<bool(const std::string &)> &done)
{
    std::vector<Datagram> got;
    std::string buffer(kReceiveBytes, '\0');
    for (;;) {
        // ceil rounds 0.4 ms left up to 1 ms rather than down to 0, so the loop does not stop
        // before the deadline.
        const auto left = std::chrono::ceil<milliseconds>(m_sentAt + window - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd waiting{m_fd.get(), POLLIN, 0};
        // A timeout or a poll error loops back to recompute the time left, and that ends the loop
        // once the deadline has passed.
        if (::poll(&waiting, 1, static_cast<int>(left)) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            ::recvfrom(m_fd.get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &length);
        if (n < 0)
            continue;
        // Keeps only the n bytes received, the sender's port in host order, and the time since the
        // send.
        got.push_back(Datagram{buffer.substr(0, static_cast<size_t>(n)), ntohs(from.sin_port),
                               std::chrono::duration_cast<milliseconds>(Clock::now() - m_sentAt)});
        // done sees all the payloads joined each time, so a marker split across two datagrams is
        // still found.
        if (done && done(joined(got)))
            break;
    }
    return got;
}

std::string UdpPeer::ask(int toPort, milliseconds window)
{
    if (!send(toPort))
        return {};
    // Returns empty if the send failed. Otherwise it stops at the first point where the text so
    // far contains the "\eof\" marker, or at the end of the window with whatever had arrived.
    return joined(collect(window, [](const std::string &text) { return text.find("\\eof\\") != std::string::npos; }));
}

// The addresses are gathered before the thread starts, and the thread never changes them.
UdpServers::UdpServers(size_t count, Script script)
    : m_script(std::move(script))
{
    for (size_t i = 0; i < count; ++i) {
        m_servers.push_back(std::make_unique<UdpPeer>());
        m_addresses.push_back(m_servers.back()->address());
    }
    // Started last, because serve builds its poll list from m_servers only once.
    m_thread = std::thread([this] { serve(); });
}

UdpServers::~UdpServers()
{
    // serve checks the flag on each pass of its loop, and a pass waits at most 20 ms. Replies that
    // are not yet due when it stops are never sent.
    m_stop = true;
    m_thread.join();
}

// serve copies the script afresh for each request, so a new script applies from the next request
// read.
void UdpServers::setScript(Script script)
{
    std::lock_guard lock(m_mutex);
    m_script = std::move(script);
}

// A copy of every request so far, across all servers, in the order they were read.
std::vector<std::string> UdpServers::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Runs on the thread. Each pass waits for requests or for the next due reply, reads whatever
// arrived, schedules the script's replies and then sends every reply that has fallen due.
void UdpServers::serve()
{
    struct Pending {
        int fd;
        sockaddr_in to;
        std::string payload;
    };
    // Due time first; datagrams due at the same time go in the order the script gave them.
    std::multimap<Clock::time_point, Pending> pending;
    // Entry i matches m_servers[i], and i is the server index passed to the script.
    std::vector<pollfd> polls;
    for (const auto &server : m_servers)
        polls.push_back({server->fd(), POLLIN, 0});
    std::string buffer(kReceiveBytes, '\0');
    while (!m_stop) {
        // Wakes for the next datagram due, and often enough to notice the stop.
        milliseconds wait(20);
        // Example: the next reply is due in 7.3 ms, ceil gives 8 ms and the clamp keeps it at 8.
        // An overdue reply gives a negative value, which is clamped to 0 so nothing waits.
        if (!pending.empty())
            wait = std::clamp(std::chrono::ceil<milliseconds>(pending.begin()->first - Clock::now()), milliseconds(0),
                              wait);
        ::poll(polls.data(), polls.size(), static_cast<int>(wait.count()));
        // Read once per wake, so every reply scheduled in this pass counts its atMs from the same
        // moment, just after the poll.
        const auto now = Clock::now();
        for (size_t i = 0; i < polls.size(); ++i) {
            if (!(polls[i].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n =
                ::recvfrom(polls[i].fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &length);
            if (n < 0)
                continue;
            const std::string request = buffer.substr(0, static_cast<size_t>(n));
            // The script is copied under the lock and called outside it, so a long script does not
            // hold up setScript or requests.
            Script script;
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
                script = m_script;
            }
            if (!script)
                continue;
            for (auto &send : script(i, request)) {
                // fromOtherSocket sends from m_other, so the reply comes from a different port
                // than the one that was asked.
                const int fd = send.fromOtherSocket ? m_other.fd() : polls[i].fd;
                // Every reply goes back to the address the request came from.
                pending.emplace(now + milliseconds(send.atMs), Pending{fd, from, std::move(send.payload)});
            }
        }
        // Sends every entry due by now, earliest first. The result of sendto is not looked at.
        for (auto it = pending.begin(); it != pending.end() && it->first <= Clock::now(); it = pending.erase(it))
            ::sendto(it->second.fd, it->second.payload.data(), it->second.payload.size(), 0,
                     reinterpret_cast<const sockaddr *>(&it->second.to), sizeof it->second.to);
    }
}

} // namespace pelorix::test
