/*
 * Answers the read-only routes: the server list, version, health, metrics and installer. Each
 * reads the current snapshot, or none when the store has failed. The list and installer handlers
 * queue their own libmicrohttpd responses and record the status and byte count for the log. The
 * other handlers return a Reply for answer() to queue. publicHost chooses the address that the
 * version reply points clients to.
 */
#include "ServiceImpl.h"

#include "Password.h"

#include "discovery/RequestSignature.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace pelorix::master
{

namespace
{

// A Host header fit to be written back into an address: a name or IPv4 address and an optional port.
bool plausibleHost(const std::string &host)
{
    // Only letters, digits, dots, dashes and colons pass. A bracketed IPv6 Host, or anything with
    // a slash or a space, falls back to the configured address.
    if (host.empty() || host.size() > 255)
        return false;
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':';
        if (!ok)
            return false;
    }
    return true;
}

// The number of "s=": decimal, no sign or leading zeros, below 99999999 as the browser draws it.
bool parseSignatureNumber(const std::string &text, int &number)
{
    // Eight digits at most, so the int cannot overflow. "0" is accepted, but "007" and an empty
    // value are not.
    if (text.empty() || text.size() > 8 || (text.size() > 1 && text[0] == '0'))
        return false;
    number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + (c - '0');
    }
    // The largest eight-digit value, 99999999, is refused by this bound.
    return number <= 99999998;
}

} // namespace

std::string MasterService::Impl::publicHost(MHD_Connection *connection) const
{
    // In order of preference: the configured public address, then the client's Host header, then
    // the listen host and the port actually bound.
    if (!options.publicAddress.empty())
        return options.publicAddress;
    const std::string host = requestHeader(connection, MHD_HTTP_HEADER_HOST);
    if (plausibleHost(host))
        return host;
    const bool v6 = options.listenHost.find(':') != std::string::npos;
    // An IPv6 listen host needs brackets so that the port is not read as part of the address:
    // "::1" on 8080 gives "[::1]:8080".
    return (v6 ? '[' + options.listenHost + ']' : options.listenHost) + ':' + std::to_string(boundPort);
}

bool MasterService::Impl::signatureValid(MHD_Connection *connection, const RequestTarget &target) const
{
    int number = 0;
    if (!parseSignatureNumber(target.value("s"), number))
        return false;
    // The User-Agent must equal the signature computed for the number, and constantTimeEqual does
    // the comparison.
    return constantTimeEqual(requestHeader(connection, MHD_HTTP_HEADER_USER_AGENT), SignatureFor(number));
}

MHD_Result MasterService::Impl::answerList(MHD_Connection *connection, Connection &conn, const RequestTarget &target)
{
    if (!signatureValid(connection, target)) {
        conn.phase = Connection::Phase::Answered;
        // A failed signature gets a 403, with a short body rather than an HTML page.
        return queue(connection, conn, textReply(kRefusal, "signature", MHD_HTTP_FORBIDDEN));
    }
    const auto shot = snapshot();
    if (!shot) {
        conn.phase = Connection::Phase::Answered;
        return queue(connection, conn, textReply(kListUnavailable, "store", MHD_HTTP_SERVICE_UNAVAILABLE));
    }
    // A Range header is not honoured: the list always goes whole, in one reply from the shared buffer.
    conn.phase = Connection::Phase::Answered;
    // Set by hand because queue() is bypassed here. The access log reads conn.status and
    // conn.bytes.
    conn.status = MHD_HTTP_OK;
    conn.bytes = std::to_string(shot->listSize);
    // Every client is given the snapshot's one prebuilt response. libmicrohttpd counts its own
    // references to a queued response, so the snapshot's destructor does not free a reply that is
    // still being sent.
    return MHD_queue_response(connection, MHD_HTTP_OK, shot->listResponse);
}

Reply MasterService::Impl::answerVersion(MHD_Connection *connection)
{
    const auto shot = snapshot();
    if (!shot)
        return statusPage(MHD_HTTP_SERVICE_UNAVAILABLE, "store");
    // Three CRLF lines: the version, its date, and the full URL of the motd page on the public
    // host.
    return textReply(shot->version + "\r\n" + shot->versionDate + "\r\nhttp://" + publicHost(connection) + kMotdPath +
                     "\r\n");
}

Reply MasterService::Impl::answerHealth()
{
    std::string error;
    std::shared_ptr<const Snapshot> shot;
    {
        // The error and the snapshot are read under one lock so they describe the same moment. A
        // read error is reported in preference to a write error.
        const std::lock_guard lock(snapshotMutex);
        error = readError.empty() ? writeError : readError;
        shot = current;
    }
    // Stopping is checked first, so a service that is shutting down reports 503 even when the
    // store is fine.
    if (stopping)
        return textReply("stopping\r\n", "health", MHD_HTTP_SERVICE_UNAVAILABLE);
    if (!error.empty() || !shot)
        return textReply("database error: " + (error.empty() ? std::string("no list") : error) + "\r\n", "health",
                         MHD_HTTP_SERVICE_UNAVAILABLE);
    std::size_t connections = 0;
    {
        const std::lock_guard lock(connectionMutex);
        connections = live.size();
    }
    return textReply("ok\r\nservers: " + std::to_string(shot->addresses.size()) + "\r\nconnections: " +
                     std::to_string(connections) + "\r\nprobes: " + std::to_string(prober->running()) + "\r\n");
}

Reply MasterService::Impl::answerMetrics(const Connection &conn)
{
    // Outside the allow list there is nothing here to see.
    if (!inAnyRange(options.metricsFrom, reinterpret_cast<const sockaddr *>(&conn.client)))
        return statusPage(MHD_HTTP_NOT_FOUND, "metrics not allowed");
    Metrics::Gauges gauges;
    if (const auto shot = snapshot())
        gauges.serversListed = shot->addresses.size();
    {
        const std::lock_guard lock(connectionMutex);
        gauges.connectionsOpen = live.size();
    }
    // This content type names the Prometheus text format version that Metrics::text writes.
    Reply reply = textReply(metrics.text(gauges));
    reply.contentType = "text/plain; version=0.0.4; charset=utf-8";
    return reply;
}

MHD_Result MasterService::Impl::answerInstaller(MHD_Connection *connection, Connection &conn)
{
    // The phase is set before any branch queues a reply, so later callbacks for this request do
    // nothing.
    conn.phase = Connection::Phase::Answered;
    if (options.installerPath.empty())
        return queue(connection, conn, statusPage(MHD_HTTP_NOT_FOUND));
    UniqueFd file(::open(options.installerPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {
    };
    // A directory, a FIFO or any other non-regular file is answered with 404, the same as a
    // missing file.
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return queue(connection, conn, statusPage(MHD_HTTP_NOT_FOUND));
    // Sent straight from the file by the kernel: no download holds a copy of the installer.
    const auto size = static_cast<std::uint64_t>(status.st_size);
    MHD_Response *response = MHD_create_response_from_fd64(size, file.get());
    if (!response)
        return queue(connection, conn, statusPage(MHD_HTTP_INTERNAL_SERVER_ERROR));
    // Ownership passes to the response only once it exists; on the failure path above, the
    // UniqueFd closes the file.
    [[maybe_unused]] const int handedOver = file.release(); // the reply closes it
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/octet-stream");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    conn.status = MHD_HTTP_OK;
    conn.bytes = std::to_string(size);
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    // Drops this function's reference; the queued reply keeps its own until the response has been
    // sent.
    MHD_destroy_response(response);
    return queued;
}

} // namespace pelorix::master
