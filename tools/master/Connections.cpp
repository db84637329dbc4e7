#include "ServiceImpl.h"

#include "ClientAddress.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace pelorix::master
{

bool MasterService::Impl::admit(const sockaddr *address)
{
    if (stopping)
        return false;
    // A trusted proxy's connections each carry another client: their share is taken once the request names it.
    if (inAnyRange(options.trustedProxies, address))
        return true;
    const std::string key = connectionLimitKey(address);
    const std::lock_guard lock(connectionMutex);
    const auto it = perAddress.find(key);
    if (it == perAddress.end() || it->second < options.maxClientConnections)
        return true;
    metrics.refused(Refusal::ClientConnections);
    return false;
}

namespace
{

void copyAddress(const sockaddr *from, sockaddr_storage &to)
{
    if (from && from->sa_family == AF_INET)
        std::memcpy(&to, from, sizeof(sockaddr_in));
    else if (from && from->sa_family == AF_INET6)
        std::memcpy(&to, from, sizeof(sockaddr_in6));
}

} // namespace

void MasterService::Impl::connectionStarted(MHD_Connection *connection, void **context)
{
    auto conn = std::make_unique<Connection>();
    conn->accepted = Clock::now();
    const MHD_ConnectionInfo *address = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const sockaddr *peer = address ? address->client_addr : nullptr;
    copyAddress(peer, conn->client);
    conn->trustedPeer = inAnyRange(options.trustedProxies, peer);
    conn->limitKey = connectionLimitKey(peer);
    conn->clientKey = clientPrefix(peer);
    conn->clientText = clientAddressText(peer);
    if (const MHD_ConnectionInfo *fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
        struct stat status {
        };
        if (::fstat(fd->connect_fd, &status) == 0) {
            conn->fd = fd->connect_fd;
            conn->inode = status.st_ino;
        }
    }
    bool refused = false;
    {
        const std::lock_guard lock(connectionMutex);
        conn->id = nextConnectionId++;
        // The pool's threads accept side by side, so the admission check can let more connections of one address
        // through at once than its share: the count taken here is the one that holds. A connection beyond it is
        // ended at once, as if it had been refused. The same holds for the cap of all connections together.
        if (live.size() >= static_cast<std::size_t>(std::max(1, options.maxConnections))) {
            refused = true;
            metrics.refused(Refusal::Connections);
        } else if (!conn->trustedPeer) {
            int &count = perAddress[conn->limitKey];
            if (count >= options.maxClientConnections) {
                refused = true;
                metrics.refused(Refusal::ClientConnections);
            } else {
                ++count;
                conn->counted = true;
            }
            if (count == 0)
                perAddress.erase(conn->limitKey);
        }
        live.emplace(conn->id, conn.get());
        requestDeadlines.emplace_back(conn->accepted + std::chrono::seconds(options.requestTimeoutSeconds), conn->id);
    }
    conn->refusedAtStart = refused;
    if (refused && conn->fd >= 0)
        ::shutdown(conn->fd, SHUT_RDWR);
    *context = conn.release();
}

bool MasterService::Impl::identifyClient(MHD_Connection *connection, Connection &conn)
{
    if (!conn.trustedPeer)
        return true;
    // The proxy appends the address it saw to what the client sent: only the last entry of the last header line is
    // the proxy's own word.
    std::string forwarded;
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void *cls, MHD_ValueKind, const char *key, const char *value) {
            if (key && value && strcasecmp(key, "X-Forwarded-For") == 0)
                *static_cast<std::string *>(cls) = value;
            return MHD_YES;
        },
        &forwarded);
    const auto client = lastForwardedAddress(forwarded);
    if (client) {
        conn.proxyText = conn.clientText;
        conn.client = *client;
        const auto *address = reinterpret_cast<const sockaddr *>(&conn.client);
        conn.limitKey = connectionLimitKey(address);
        conn.clientKey = clientPrefix(address);
        conn.clientText = clientAddressText(address);
    }
    // Without a client named, the proxy itself is the client, with the share of any other.
    const std::lock_guard lock(connectionMutex);
    int &count = perAddress[conn.limitKey];
    if (count >= options.maxClientConnections) {
        metrics.refused(Refusal::ClientConnections);
        return false;
    }
    ++count;
    conn.counted = true;
    return true;
}

// A connection gives its share back when its one request is done, not when the library gets round to closing
// it: a client that opens its next connection as soon as it has read a reply is not refused for the old one.
void MasterService::Impl::releaseShare(Connection &conn)
{
    const std::lock_guard lock(connectionMutex);
    if (!conn.counted)
        return;
    conn.counted = false;
    const auto it = perAddress.find(conn.limitKey);
    if (it != perAddress.end() && --it->second <= 0)
        perAddress.erase(it);
}

void MasterService::Impl::connectionClosed(MHD_Connection *connection, void **context)
{
    std::unique_ptr<Connection> conn(static_cast<Connection *>(*context));
    *context = nullptr;
    if (!conn)
        return;
    releaseShare(*conn);
    bool cut = false;
    {
        const std::lock_guard lock(connectionMutex);
        live.erase(conn->id);
        cut = conn->cutAtDeadline;
    }
    // A connection that never got as far as a complete request still gets its line, with the refusal the
    // HTTP layer sent (a request line too long, say) when there was one.
    if (!conn->logged) {
        if (const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS))
            conn->status = static_cast<int>(info->http_status);
        const char *end = cut ? "request-timeout" : "no-request";
        writeLog(*conn, end);
        countEnd(*conn, end);
    }
}

void *MasterService::Impl::requestStarted(const char *uri, MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    auto *conn = info ? static_cast<Connection *>(info->socket_context) : nullptr;
    if (!conn)
        return nullptr;
    conn->haveTarget = true;
    conn->rawTarget = uri ? uri : "";
    conn->requestStart = Clock::now();
    return conn;
}

void MasterService::Impl::writeLog(const Connection &conn, const char *end)
{
    if (!options.accessLog)
        return;
    const auto since = conn.haveTarget ? conn.requestStart : conn.accepted;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - since).count();
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", ms);
    std::string line = "time=" + utcTimestamp() + " client=" + conn.clientText;
    if (!conn.proxyText.empty())
        line += " proxy=" + conn.proxyText;
    line += " method=" + (conn.method.empty() ? std::string("-") : loggableTarget(conn.method, 16));
    line += " target=" + (conn.haveTarget ? '"' + loggableTarget(conn.rawTarget) + '"' : std::string("-"));
    line += " status=" + (conn.status ? std::to_string(conn.status) : std::string("-"));
    line += " bytes=" + conn.bytes + " ms=" + duration + " end=" + end;
    if (conn.note)
        line += std::string(" note=\"") + conn.note + '"';
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void MasterService::Impl::requestCompleted(MHD_Connection *connection, void **context,
                                           MHD_RequestTerminationCode reason)
{
    auto *conn = static_cast<Connection *>(*context);
    if (!conn || conn->logged)
        return;
    if (!conn->status) {
        // Refused by the HTTP layer itself (a head too large, a malformed line): its status is all we know.
        if (const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS))
            conn->status = static_cast<int>(info->http_status);
    }
    const char *end = "ok";
    switch (reason) {
    case MHD_REQUEST_TERMINATED_COMPLETED_OK:
        end = "ok";
        break;
    case MHD_REQUEST_TERMINATED_TIMEOUT_REACHED:
        end = "idle-timeout";
        break;
    case MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN:
        end = "shutdown";
        break;
    case MHD_REQUEST_TERMINATED_CLIENT_ABORT:
    case MHD_REQUEST_TERMINATED_READ_ERROR:
        end = "client-gone";
        break;
    default:
        end = "error";
        break;
    }
    writeLog(*conn, end);
    countEnd(*conn, end);
    conn->logged = true;
    releaseShare(*conn);
}

void MasterService::Impl::countEnd(const Connection &conn, const char *end)
{
    if (conn.haveTarget && conn.status)
        metrics.request(conn.route, conn.status,
                        std::chrono::duration<double>(Clock::now() - conn.requestStart).count());
    const std::string_view how(end);
    if (how == "request-timeout") {
        metrics.refused(Refusal::RequestTimeout);
        return;
    }
    if (how == "idle-timeout")
        metrics.refused(Refusal::IdleTimeout);
    // A connection that ends without a request the HTTP layer could read (garbage, an unknown protocol version, a
    // client that said nothing and left), unless a connection cap had ended it already.
    if (how == "no-request") {
        if (!conn.refusedAtStart)
            metrics.refused(Refusal::BadRequest);
        return;
    }
    // What the HTTP layer or the routing refuses before a handler could answer: too long, too many headers, a body.
    switch (conn.status) {
    case MHD_HTTP_BAD_REQUEST:
    case MHD_HTTP_CONTENT_TOO_LARGE:
    case MHD_HTTP_URI_TOO_LONG:
    case MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE:
    case MHD_HTTP_HTTP_VERSION_NOT_SUPPORTED:
        metrics.refused(Refusal::BadRequest);
        break;
    default:
        break;
    }
}

MHD_Result MasterService::Impl::queue(MHD_Connection *connection, Connection &conn, const Reply &reply)
{
    MHD_Response *response = MHD_create_response_from_buffer(reply.body.size(), const_cast<char *>(reply.body.data()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    if (!reply.allow.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, reply.allow.c_str());
    conn.status = reply.status;
    conn.bytes = std::to_string(reply.body.size());
    conn.note = reply.note;
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

void MasterService::Impl::suspend(MHD_Connection *connection, Connection &conn)
{
    conn.phase = Connection::Phase::Waiting;
    ++waiting;
    MHD_suspend_connection(connection);
}

void MasterService::Impl::finish(MHD_Connection *connection, Connection &conn, Reply reply)
{
    conn.pending = std::move(reply);
    conn.phase = Connection::Phase::Ready;
    MHD_resume_connection(connection);
}

void MasterService::Impl::cutLateRequests(Clock::time_point now)
{
    const std::lock_guard lock(connectionMutex);
    while (!requestDeadlines.empty() && requestDeadlines.front().first <= now) {
        const auto id = requestDeadlines.front().second;
        requestDeadlines.pop_front();
        const auto it = live.find(id);
        if (it == live.end() || it->second->requestSeen)
            continue;
        Connection &conn = *it->second;
        // The library closes the connection when it sees the end of the stream. The descriptor is still the
        // connection's own: it is closed only after the close notice, which takes this mutex.
        struct stat status {
        };
        if (conn.fd >= 0 && ::fstat(conn.fd, &status) == 0 && status.st_ino == conn.inode) {
            conn.cutAtDeadline = true;
            ::shutdown(conn.fd, SHUT_RDWR);
        }
    }
}

} // namespace pelorix::master
