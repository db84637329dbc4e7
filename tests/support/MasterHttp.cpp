/*
 * Client helpers for tests that talk raw HTTP to the master-list service over loopback, plus the
 * MasterServiceTest members. httpRequest and browserRequest build the request bytes. httpExchange
 * connects from a chosen loopback source through connectFrom and sends them; readHttpReply then
 * gathers everything until close or deadline and splits head from body. The fixture runs the
 * program's commands on m_db and starts the service, recording the m_port that exchange and
 * metrics use. start must come before exchange or metrics, since m_port is 0 until then.
 */
#include "support/MasterHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>

namespace pelorix::test
{

namespace
{

// Port 0 lets the kernel pick the local port when used as the source.
sockaddr_in loopbackAddress(const std::string &host, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

} // namespace

std::string HttpReply::header(const std::string &name) const
{
    // The key begins with CR LF, so it matches only at the start of a header line, never inside
    // the status line or a value.
    const std::string key = "\r\n" + name + ": ";
    const auto at = head.find(key);
    if (at == std::string::npos)
        return {};
    const auto start = at + key.size();
    // For the last header no CR LF follows, since the empty line was cut off, so find gives npos
    // and substr takes the rest: "HTTP/1.0 200 OK\r\nContent-Type: text/plain" with "Content-Type"
    // yields "text/plain".
    return head.substr(start, head.find("\r\n", start) - start);
}

UniqueFd connectFrom(int port, const std::string &source)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in from = loopbackAddress(source, 0);
    const sockaddr_in to = loopbackAddress("127.0.0.1", port);
    // Binding before connect makes the service see the chosen source address; any step failing
    // gives an invalid descriptor.
    if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<const sockaddr *>(&from), sizeof from) != 0 ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0)
        return UniqueFd();
    return fd;
}

HttpReply readHttpReply(int fd, std::chrono::milliseconds deadline)
{
    HttpReply reply;
    std::string data;
    const auto end = std::chrono::steady_clock::now() + deadline;
    char buffer[65536];
    for (;;) {
        // Recomputed each round, so the deadline bounds the whole read rather than each poll.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd waiting{fd, POLLIN, 0};
        // A timeout or poll error ends the read with closed left false.
        if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            break;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // recv returning 0 is the peer's orderly close; an error is treated as closed too.
        if (got <= 0) {
            reply.closed = true;
            break;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
    // Without an empty line all the data is the head and the body is empty.
    const auto split = data.find("\r\n\r\n");
    reply.head = data.substr(0, split);
    reply.body = split == std::string::npos ? std::string{} : data.substr(split + 4);
    // The status begins at offset 9, after "HTTP/1.0 "; atoi stops at the following blank, so
    // "HTTP/1.0 200 OK" gives 200.
    if (reply.head.size() > 12)
        reply.status = std::atoi(reply.head.c_str() + 9);
    return reply;
}

HttpReply httpExchange(int port, const std::string &request, const std::string &source,
                       std::chrono::milliseconds deadline)
{
    const UniqueFd fd = connectFrom(port, source);
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; any failure
    // gives the default reply, status 0.
    if (fd.get() < 0 || ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) < 0)
        return {};
    return readHttpReply(fd.get(), deadline);
}

std::string httpRequest(const std::string &pathAndQuery, const std::string &userAgent, const std::string &method,
                        const std::string &extraHeaders)
{
    // The extra headers go last, then the empty line that ends the request, so each extra header
    // must bring its own CR LF.
    std::string request = method + " " + pathAndQuery + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    if (!userAgent.empty())
        request += "User-Agent: " + userAgent + "\r\n";
    return request + extraHeaders + "\r\n";
}

std::string browserRequest(int port, const std::string &pathAndQuery, const std::string &userAgent, bool throughProxy)
{
    const std::string host = "127.0.0.1:" + std::to_string(port);
    std::string request = "GET " + (throughProxy ? "http://" + host : std::string{}) + pathAndQuery + " HTTP/1.0\r\n";
    request += "Host: " + host + "\r\nKeep-Alive: 300\r\n";
    // Proxy-Connection replaces Connection when the request goes through a proxy.
    request += throughProxy ? "Proxy-Connection: keep-alive\r\n" : "Connection: keep-alive\r\n";
    if (!userAgent.empty())
        request += "User-Agent: " + userAgent + "\r\n";
    return request + "\r\n";
}

std::map<std::string, double> parseMetrics(const std::string &text)
{
    std::map<std::string, double> samples;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        // The value follows the last blank, so labels containing blanks stay in the name: "a{r=\"x
        // y\"} 3" gives key "a{r=\"x y\"}" and value 3.
        const auto blank = line.rfind(' ');
        char *rest = nullptr;
        const double value = blank == std::string::npos ? 0 : std::strtod(line.c_str() + blank + 1, &rest);
        // A line with no blank, an empty name or characters after the number is reported and
        // skipped.
        if (blank == std::string::npos || blank == 0 || !rest || *rest != '\0') {
            ADD_FAILURE() << "not a sample: " << line;
            continue;
        }
        samples[line.substr(0, blank)] = value;
    }
    return samples;
}

int MasterServiceTest::command(std::vector<std::string> args, std::string *out, std::string *err,
                               const std::string &stdinText)
{
    // --db is appended after the command's own arguments, so every command acts on this test's
    // database.
    args.push_back("--db");
    args.push_back(m_db);
    return runProcess(m_program, args, out, err, {}, std::chrono::seconds(60), stdinText);
}

std::string MasterServiceTest::listed()
{
    std::string out;
    EXPECT_EQ(command({"list"}, &out), 0);
    return out;
}

void MasterServiceTest::start(const std::vector<std::string> &options)
{
    m_service = startMaster(m_program, m_db, options);
    // The port is stored before the assertion, so m_port is 0 whenever the service failed to come
    // up.
    m_port = m_service.port;
    ASSERT_TRUE(m_service) << m_service.stderrText();
}

std::map<std::string, double> MasterServiceTest::metrics()
{
    // Checks the Prometheus text format's content type before parsing.
    const HttpReply reply = exchange(httpRequest("/metrics"));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    return parseMetrics(reply.body);
}

HttpReply MasterServiceTest::exchange(const std::string &request, const std::string &source)
{
    return httpExchange(m_port, request, source);
}

} // namespace pelorix::test
