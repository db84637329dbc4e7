/*
 * Adds a game server to the master's list after checking it. The typed address is validated and
 * refused when local. The master's current list is fetched and searched for the same address:port
 * line. The server must then answer a UDP status request with text holding "final", and only then
 * is the add request sent. TestQueryClient owns the nonblocking UDP socket, and AddServer drives
 * the steps, logging each one through the view with a time stamp and waiting through PumpWait or
 * receiveWithin so the window's events keep being handled.
 */
#include "admin/AddServer.h"

#include "core/Dialogs.h"
#include "core/EventPump.h"
#include "core/MasterHosts.h"
#include "core/ScopedFlag.h"
#include "core/Text.h"
#include "discovery/RequestSignature.h"
#include "discovery/StatusExchange.h"
#include "discovery/WebClient.h"
#include "discovery/WebRequests.h"

#include <QDateTime>
#include <QLocale>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

namespace pelorix
{

namespace
{

using Clock = std::chrono::steady_clock;

// The longest the receive waits at a time before it handles the window's events.
constexpr int kReceiveSliceMs = 10;

} // namespace

bool TestQueryClient::setTarget(const Ipv4Octets &address, long long port)
{
    // Cleared first, so a rejected port leaves no earlier target for send to use.
    m_haveTarget = false;
    if (port < 1 || port > 65535)
        return false;
    m_target = sockaddr_in{};
    m_target.sin_family = AF_INET;
    m_target.sin_port = htons(static_cast<std::uint16_t>(port));
    m_target.sin_addr.s_addr =
        htonl(static_cast<std::uint32_t>(address[0]) << 24 | static_cast<std::uint32_t>(address[1]) << 16 |
              static_cast<std::uint32_t>(address[2]) << 8 | address[3]);
    m_haveTarget = true;
    return true;
}

bool TestQueryClient::send(std::string_view payload)
{
    if (!m_haveTarget)
        return false;
    if (!m_fd.valid()) {
        // Created at the first send and reused after that; it is nonblocking so recvfrom never
        // stalls the event loop.
        m_fd.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!m_fd.valid())
            return false;
        // An unreachable port reaches an unconnected socket only with IP_RECVERR.
        const int on = 1;
        ::setsockopt(m_fd.get(), SOL_IP, IP_RECVERR, &on, sizeof on);
    }
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE, and anything short of the whole
    // payload counts as a failure.
    const ssize_t sent = ::sendto(m_fd.get(), payload.data(), payload.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr *>(&m_target), sizeof m_target);
    return sent == static_cast<ssize_t>(payload.size());
}

std::string TestQueryClient::receiveWithin(int ms, EventPump &pump, bool &fault)
{
    if (!m_fd.valid()) {
        fault = true;
        return {};
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Rounded up, so 0.4 ms left still polls once; at zero or below the wait ends with no
        // datagram and fault left as it was.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return {};
        pollfd pfd{m_fd.get(), POLLIN, 0};
        // Each poll waits at most kReceiveSliceMs: with 500 ms left it waits 10 ms, events are
        // handled, and the loop comes round; EINTR just moves on to the next slice.
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, kReceiveSliceMs)));
        if (ready < 0 && errno != EINTR) {
            fault = true;
            return {};
        }
        if (ready > 0) {
            // A datagram longer than this buffer is cut to kMaxBytes by recvfrom.
            std::string payload(kMaxBytes, '\0');
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t got = ::recvfrom(m_fd.get(), payload.data(), payload.size(), MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr *>(&from), &fromLength);
            // Only the asked server's own address and port answer the test query; anyone else is passed over.
            const bool fromTarget = fromLength >= sizeof from && from.sin_addr.s_addr == m_target.sin_addr.s_addr &&
                                    from.sin_port == m_target.sin_port;
            if (got >= 0 && fromTarget) {
                payload.resize(static_cast<std::size_t>(got));
                return payload;
            }
            // EAGAIN means the readiness was spurious and the wait goes on; any other error, such
            // as an unreachable port reported through IP_RECVERR, calls DrainSocketErrors on the
            // socket and ends the wait as a fault.
            if (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                DrainSocketErrors(m_fd.get());
                fault = true;
                return {};
            }
        }
        // Events are handled after every slice, whether it timed out or passed over a datagram
        // from another sender.
        pump.processPendingEvents();
    }
}

int TestQueryClient::localPort() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // 0 when no socket is open yet or its name cannot be read.
    if (!m_fd.valid() || ::getsockname(m_fd.get(), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

std::string localLogStamp()
{
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    return fromQString(locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                       locale.toString(now.time(), QLocale::LongFormat));
}

AddServer::AddServer(WebClient &web, EventPump &pump, Dialogs &dialogs, AddServerView &view)
    : m_web(web)
    , m_pump(pump)
    , m_dialogs(dialogs)
    , m_view(view)
    , m_stamp(localLogStamp)
{
}

void AddServer::log(const std::string &text)
{
    // The stamp is prepended with no separator, which is why every log text begins with " | ".
    m_view.appendLog(m_stamp() + text);
}

AddOutcome AddServer::Run(const std::string &addressText, long long port)
{
    // A second add while one waits would share its socket and log; it is not started.
    if (m_running)
        return AddOutcome::Busy;
    const ScopedFlag mark(m_running);
    return run(addressText, port);
}

AddOutcome AddServer::failTestQuery()
{
    // The shared end of every failed test query: the outcome is NoAnswer even when the cause was a
    // refused target, a failed send or a socket fault.
    log(" | FAILED to get info from server, check IP and PORT please.");
    m_view.beep();
    m_view.stopProgress();
    m_dialogs.message(DialogKind::Error, "Failed to add server!\r\nCheck IP and PORT please.");
    m_view.setLogVisible(false);
    return AddOutcome::NoAnswer;
}

AddOutcome AddServer::run(const std::string &addressText, long long port)
{
    // checkServerAddress yields the four octets or none; the local check that follows looks at the
    // text as typed.
    const auto address = checkServerAddress(addressText);
    if (!address) {
        m_dialogs.message(DialogKind::Error, "Not valid IP address!");
        return AddOutcome::InvalidAddress;
    }
    if (IsLocalServerAddress(addressText)) {
        m_dialogs.message(DialogKind::Warning, "Can't add local server!");
        return AddOutcome::LocalAddress;
    }
    const std::string portText = std::to_string(port);

    // The attempt count starts again for each add and stays readable through attempts()
    // afterwards.
    m_attempts = 0;
    m_view.clearLog();
    m_view.setLogVisible(true);
    m_view.startProgress();
    // The result is held until the send, so a bad port still opens the log and then fails at the
    // test query rather than here.
    const bool targetSet = m_udp.setTarget(*address, port);
    log(" | Variables set.");
    PumpWait(m_pump, 10);

    // The listing check: the current list, compared line by line with the address and port as typed.
    log(" | Checking server list . . .");
    // The listing check and the add go to the first master, its administrators' own.
    const std::string master = MasterHosts(m_web.settings()).hosts.front();
    const WebRequest check = listingCheckRequest(master, RequestSignature(false));
    const std::string list = m_web.WebGet(check.address, check.userAgent);
    const std::string entry = addressText + ":" + portText;
    if (ListHoldsLine(list, entry)) {
        log(" | Server already exists.");
        m_dialogs.message(DialogKind::Warning, "Server is already in list.");
        m_view.stopProgress();
        m_view.setLogVisible(false);
        m_view.closeWindow();
        return AddOutcome::AlreadyListed;
    }

    // The test query.
    PumpWait(m_pump, 100);
    // fault starts true when the target was refused or the send failed, which skips every receive
    // and leads straight to failTestQuery.
    bool fault = !targetSet || !m_udp.send(kStatusRequest);
    log(" | Status requested.");
    PumpWait(m_pump, 1500);
    std::string reply;
    // A first 500 ms receive after the 1.5 s wait; its text is kept and added to by the attempts.
    if (!fault)
        reply = m_udp.receiveWithin(500, m_pump, fault);
    // Up to three more receives of 1200 ms each, appended to what came before, stop once the
    // collected text holds "final". Because the check follows the receive, at least one attempt
    // always runs, even when the first datagram already held "final".
    while (!fault) {
        ++m_attempts;
        reply += m_udp.receiveWithin(1200, m_pump, fault);
        log(" | Connection attempt " + std::to_string(m_attempts) + "/3");
        PumpWait(m_pump, 10);
        if (reply.find("final") != std::string::npos || m_attempts >= 3)
            break;
    }
    PumpWait(m_pump, 500);
    // A fault in any receive fails the add, even when the text gathered earlier held "final".
    if (fault || reply.find("final") == std::string::npos)
        return failTestQuery();
    log(" | Got reply from server.");
    PumpWait(m_pump, 200);
    log(" | Reply length: " + std::to_string(reply.size()) + ".");

    // The add request. Its reply is not judged, but a service that never answered did not add anything.
    m_view.stopProgress();
    log(" | Saving server to database.");
    const WebRequest add = addServerRequest(master, addressText, portText);
    WebReach reach = WebReach::NotSent;
    // The reply body is thrown away; only whether the service answered decides success.
    m_web.WebGet(add.address, add.userAgent, &reach);
    if (reach != WebReach::Answered) {
        log(" | Failed to save server to main database !");
        m_dialogs.message(DialogKind::Error,
                          std::string("Failed to add server to database!\r\nPlease contact ") + kListContact);
        m_view.setLogVisible(false);
        return AddOutcome::NotSaved;
    }
    log(" | All ok.");
    m_dialogs.message(DialogKind::Information, "Server was added!");
    m_view.closeWindow();
    // Events queued by closing the window are handled before the log is hidden and the start-up
    // step is rearmed.
    m_pump.processPendingEvents();
    m_view.setLogVisible(false);
    m_view.rearmStartup();
    return AddOutcome::Added;
}

} // namespace pelorix
