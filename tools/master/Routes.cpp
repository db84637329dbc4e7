/*
 * Builds plain-text and HTML error replies and runs each request through a per-connection state
 * machine. libmicrohttpd may call onRequest several times for one request. The first call, in
 * phase New, checks and routes the request. Later calls do nothing while the request is Waiting or
 * Answered. A call in phase Ready queues the reply that slow work left in pending. answer() checks
 * the target length, the header count, the path, the method and any body before it hands off to a
 * route's handler.
 */
#include "ServiceImpl.h"

#include <cstdio>
#include <ctime>

namespace pelorix::master
{

namespace
{

// Reason phrases for the statuses this service sends. Any other status of 500 or more reads as an
// internal error, and anything below 500 as a plain "Error".
const char *reasonPhrase(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return status >= 500 ? "Internal Server Error" : "Error";
    }
}

Route routeOf(const std::string &path)
{
    // Paths must match exactly, with no prefix matching. The query has already been split off by
    // parseRequestTarget.
    static const std::pair<const char *, Route> routes[] = {
        {kListPath, Route::List},     {kAdminListPath, Route::AdminList}, {kVersionPath, Route::Version},
        {kMotdPath, Route::Motd},     {kInstallerPath, Route::Installer}, {kAddPath, Route::Add},
        {kDeletePath, Route::Delete}, {kHealthPath, Route::Health},       {kMetricsPath, Route::Metrics},
    };
    for (const auto &[known, route] : routes) {
        if (path == known)
            return route;
    }
    return Route::Other;
}

} // namespace

Reply textReply(std::string text, const char *note, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(text);
    reply.note = note;
    return reply;
}

Reply statusPage(int status, const char *note)
{
    const std::string title = std::to_string(status) + ' ' + reasonPhrase(status);
    Reply reply;
    reply.status = status;
    reply.body = "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1></body></html>\r\n";
    reply.contentType = "text/html";
    reply.note = note;
    return reply;
}

std::string requestHeader(MHD_Connection *connection, const char *name)
{
    const char *value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? value : "";
}

std::string utcTimestamp()
{
    timespec now{};
    // The wall clock is used for log times; deadlines use the steady clock instead.
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    char text[48];
    // strftime writes 19 characters. The milliseconds are appended after them, so a tv_nsec of
    // 123456789 gives ".123Z".
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    std::snprintf(text + length, sizeof text - length, ".%03ldZ", now.tv_nsec / 1000000);
    return text;
}

MHD_Result MasterService::Impl::onRequest(MHD_Connection *connection, const char *method, void **context)
{
    // On the first call *context is null, and the record comes from the socket context set when
    // the connection was accepted. It is then stored in *context for later calls. Without a
    // record, MHD_NO ends the connection.
    auto *conn = static_cast<Connection *>(*context);
    if (!conn) {
        const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        conn = info ? static_cast<Connection *>(info->socket_context) : nullptr;
        if (!conn)
            return MHD_NO;
        *context = conn;
    }
    switch (conn->phase.load()) {
    case Connection::Phase::New:
        break;
    // Slow work has finished and finish() has filled pending. The request leaves the waiting count
    // as it is answered.
    case Connection::Phase::Ready:
        conn->phase = Connection::Phase::Answered;
        --waiting;
        return queue(connection, *conn, conn->pending);
    case Connection::Phase::Waiting:
    case Connection::Phase::Answered:
        return MHD_YES;
    }
    // Marked before identifyClient, so a client refused for too many connections is also clear of
    // the request deadline.
    conn->requestSeen = true;
    conn->method = method ? method : "";
    // identifyClient may put a client named by a trusted proxy in the peer's place. A client that
    // is over its connection share gets a 429.
    if (!identifyClient(connection, *conn)) {
        conn->phase = Connection::Phase::Answered;
        return queue(connection, *conn,
                     textReply("too many connections\r\n", "client connections", MHD_HTTP_TOO_MANY_REQUESTS));
    }
    return answer(connection, *conn);
}

MHD_Result MasterService::Impl::answer(MHD_Connection *connection, Connection &conn)
{
    const auto reply = [&](const Reply &r) {
        conn.phase = Connection::Phase::Answered;
        return queue(connection, conn, r);
    };
    // These limits are checked before the target is parsed or any handler runs.
    if (conn.rawTarget.size() > kMaxTargetLength)
        return reply(statusPage(MHD_HTTP_URI_TOO_LONG));
    if (MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr) > static_cast<int>(kMaxHeaderCount))
        return reply(statusPage(MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE));

    const RequestTarget target = parseRequestTarget(conn.rawTarget);
    conn.route = routeOf(target.path);
    const Route route = conn.route;
    const bool isChange = route == Route::Add || route == Route::Delete;
    if (route == Route::Other)
        return reply(statusPage(MHD_HTTP_NOT_FOUND));
    const bool isRead = !isChange;
    // Adding and deleting change the list: only a GET does, never a HEAD that some client sends to look.
    const bool get = conn.method == MHD_HTTP_METHOD_GET;
    // A HEAD to the list is accepted. A HEAD to add gets 405 with "Allow: GET", and a POST to
    // version gets 405 with "Allow: GET, HEAD".
    if (!get && !(isRead && conn.method == MHD_HTTP_METHOD_HEAD)) {
        Reply refused = statusPage(MHD_HTTP_METHOD_NOT_ALLOWED, "method");
        refused.allow = isChange ? "GET" : "GET, HEAD";
        return reply(refused);
    }
    // No request carries a body: one that comes with a body is not read, only answered.
    const std::string length = requestHeader(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
    // A Content-Length of "0" is let through. Any other length, or any Transfer-Encoding, gets 413
    // without the body being read.
    if ((!length.empty() && length != "0") || !requestHeader(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING).empty())
        return reply(statusPage(MHD_HTTP_CONTENT_TOO_LARGE));

    switch (route) {
    case Route::List:
    case Route::AdminList:
        // answerList, answerInstaller, startAdd and startDelete set the phase and queue replies
        // themselves. The other handlers return a Reply that the local helper queues.
        return answerList(connection, conn, target);
    case Route::Version:
        return reply(answerVersion(connection));
    case Route::Motd: {
        const auto shot = snapshot();
        return reply(shot ? textReply(shot->motd) : statusPage(MHD_HTTP_SERVICE_UNAVAILABLE, "store"));
    }
    case Route::Health:
        return reply(answerHealth());
    case Route::Metrics:
        return reply(answerMetrics(conn));
    case Route::Installer:
        return answerInstaller(connection, conn);
    case Route::Add:
        return startAdd(connection, conn, target);
    case Route::Delete:
    case Route::Other:
        break;
    }
    // Only Delete reaches this point; Other has already been answered with 404 above, and is
    // listed only to cover the enum.
    return startDelete(connection, conn, target);
}

} // namespace pelorix::master
