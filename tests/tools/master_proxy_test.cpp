// pelorix-master behind a reverse proxy: who the client is for each combination of peer and X-Forwarded-For, limits
// that follow that client, and Debian's nginx in front of the service on loopback.
#include "discovery/RequestSignature.h"
#include "support/MasterHttp.h"
#include "support/UdpPeer.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

using namespace pelorix;
using namespace std::chrono_literals;
using test::httpRequest;
using Reply = test::HttpReply;

namespace
{

constexpr const char *kProxy = "127.0.0.9";

std::string forwardedFor(const std::string &value)
{
    return "X-Forwarded-For: " + value + "\r\n";
}

class MasterProxyTest : public test::MasterServiceTest
{
  protected:
    MasterProxyTest()
        : MasterServiceTest(PELORIX_MASTER_BIN)
    {
    }

    // The access-log line of the one request whose target holds the marker, once it is written.
    std::string logLine(const std::string &marker)
    {
        std::string line;
        test::waitUntil([&] {
            const std::string log = m_service.stderrText();
            const auto at = log.find(marker);
            if (at == std::string::npos)
                return false;
            const auto start = log.rfind('\n', at);
            line = log.substr(start == std::string::npos ? 0 : start + 1, log.find('\n', at) - start - 1);
            return true;
        });
        return line;
    }

    // The value of one field of a log line ("client", "proxy"); empty when the line has none.
    static std::string field(const std::string &line, const std::string &name)
    {
        const auto at = line.find(" " + name + "=");
        if (at == std::string::npos)
            return {};
        const auto start = at + name.size() + 2;
        return line.substr(start, line.find(' ', start) - start);
    }
};

TEST_F(MasterProxyTest, ClientIsTheLastForwardedAddressFromATrustedPeerOnly)
{
    start({"--trusted-proxy", kProxy, "--trusted-proxy", "127.0.1.0/24", "--trusted-proxy", "2001:db8::/32"});
    std::string thousand;
    for (int i = 0; i < 1000; ++i)
        thousand += "1.1.1." + std::to_string(i % 250) + ",";
    struct Case {
        const char *what;
        std::string source;
        std::string headers;
        std::string client;
        std::string proxy; // empty: the client came directly
    };
    const Case cases[] = {
        {"trusted, no header", kProxy, "", kProxy, ""},
        {"trusted, one address", kProxy, forwardedFor("203.0.113.7"), "203.0.113.7", kProxy},
        {"trusted, the client's own words first", kProxy, forwardedFor("198.51.100.1, 203.0.113.7"), "203.0.113.7",
         kProxy},
        {"trusted, two header lines", kProxy, forwardedFor("198.51.100.1") + forwardedFor("203.0.113.8"), "203.0.113.8",
         kProxy},
        {"trusted, the name in small letters", kProxy, "x-forwarded-for: 203.0.113.9\r\n", "203.0.113.9", kProxy},
        {"trusted, a thousand entries", kProxy, forwardedFor(thousand + "203.0.113.10"), "203.0.113.10", kProxy},
        {"trusted, an IPv6 client behind an IPv4 proxy", kProxy, forwardedFor("2001:db8::7"), "2001:db8::7", kProxy},
        {"trusted, not an address", kProxy, forwardedFor("garbage"), kProxy, ""},
        {"trusted, an address with a port", kProxy, forwardedFor("203.0.113.7:5555"), kProxy, ""},
        {"trusted, nothing after the last comma", kProxy, forwardedFor("203.0.113.7,"), kProxy, ""},
        {"trusted, an empty header", kProxy, forwardedFor(""), kProxy, ""},
        {"a trusted block", "127.0.1.77", forwardedFor("203.0.113.11"), "203.0.113.11", "127.0.1.77"},
        {"untrusted, forged", "127.0.0.8", forwardedFor("203.0.113.7"), "127.0.0.8", ""},
        {"untrusted, next to a trusted block", "127.0.2.1", forwardedFor("203.0.113.7"), "127.0.2.1", ""},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string marker = "/healthz?case=" + std::to_string(++n) + "&";
        EXPECT_EQ(exchange(httpRequest(marker, "PELORIX", "GET", c.headers), c.source).status, 200);
        const std::string line = logLine("target=\"" + marker + "\"");
        EXPECT_EQ(field(line, "client"), c.client) << line;
        EXPECT_EQ(field(line, "proxy"), c.proxy) << line;
    }
}

TEST_F(MasterProxyTest, LimitsFollowTheClientTheProxyNames)
{
    std::ofstream(m_dir.file("list.txt")) << "1.2.3.4:10481\n5.6.7.8:10481\n";
    ASSERT_EQ(command({"import", m_dir.file("list.txt")}), 0);
    ASSERT_EQ(command({"set-password"}, nullptr, nullptr, "right\n"), 0);
    start({"--trusted-proxy", kProxy, "--password-checks", "1000", "--max-client-connections", "2", "--allow-loopback",
           "--status-timeout", "60000"});
    const auto remove = [this](const std::string &password, const std::string &source, const std::string &client) {
        const std::string target = "/vekta4/vekta4delete.php?pwd=" + password + "&server=1.2.3.4:10481&s=3";
        return exchange(httpRequest(target, SignatureFor(3), "GET", client.empty() ? "" : forwardedFor(client)),
                        source);
    };

    // An untrusted peer that forges the header is limited as itself: five refusals block its own /24...
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(remove("wrong", "127.0.5.1", "198.51.100.1").body, "1;wrong password");
    EXPECT_EQ(remove("right", "127.0.5.2", "").status, 429);
    // ...and not the address it named. Five refusals for clients of one /24 behind the proxy block that /24 only.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(remove("wrong", kProxy, "203.0.113." + std::to_string(i + 1)).body, "1;wrong password");
    EXPECT_EQ(remove("right", kProxy, "203.0.113.77").status, 429);
    EXPECT_EQ(remove("right", kProxy, "198.51.100.1").body, "") << "deleted for another client of the proxy";

    // A client's connection share counts its requests through the proxy; the proxy's own connections are not held to
    // any one address's share. Probes held until the test answers them keep two connections of one client open.
    test::UdpPeer held[2];
    std::string added[2];
    std::vector<std::thread> adds;
    for (int i = 0; i < 2; ++i) {
        adds.emplace_back([&, i] {
            added[i] = exchange(httpRequest("/vekta4/vekta4add.php?server=" + held[i].address(), "PLX", "GET",
                                            forwardedFor("203.0.114.5")),
                                kProxy)
                           .body;
        });
    }
    int probePorts[2] = {};
    for (int i = 0; i < 2; ++i) {
        const auto got = held[i].collect(60s, [](const std::string &text) { return !text.empty(); });
        probePorts[i] = got.empty() ? 0 : got.front().fromPort;
    }
    const std::string list = "/vekta4list.php?s=4";
    const Reply third = exchange(httpRequest(list, SignatureFor(4), "GET", forwardedFor("203.0.114.5")), kProxy);
    const Reply other = exchange(httpRequest(list, SignatureFor(4), "GET", forwardedFor("203.0.114.6")), kProxy);
    for (int i = 0; i < 2; ++i) {
        if (probePorts[i])
            held[i].send(probePorts[i], "\\hostname\\held\\final\\");
    }
    for (auto &add : adds)
        add.join();
    EXPECT_NE(probePorts[0], 0);
    EXPECT_NE(probePorts[1], 0);
    EXPECT_EQ(third.status, 429);
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(added[0], "0;added");
    EXPECT_EQ(added[1], "0;added");
    EXPECT_EQ(exchange(httpRequest(list, SignatureFor(4), "GET", forwardedFor("203.0.114.5")), kProxy).status, 200)
        << "the share is free again";
}

// Debian's nginx, run as the test's user from a scratch folder, in front of the service.
class Nginx
{
  public:
    static constexpr const char *kProgram = "/usr/sbin/nginx";

    // Starts nginx on a loopback port chosen now; another port is tried when that one was taken meanwhile.
    bool start(int upstreamPort, std::string &error)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = test::freeTcpPort();
            writeConfig(upstreamPort);
            m_process = std::make_unique<test::ChildProcess>(
                kProgram, std::vector<std::string>{"-p", m_dir.path(), "-c", m_dir.file("nginx.conf"), "-e",
                                                   m_dir.file("error.log")});
            const bool up = test::waitUntil([&] { return !m_process->running() || listening(); }, 20s);
            if (up && m_process->running())
                return true;
            error = errorLog() + m_process->stderrText();
            m_process.reset();
            if (error.find("Address already in use") == std::string::npos)
                return false;
        }
        return false;
    }
    int port() const { return m_port; }
    std::string errorLog() const
    {
        std::ifstream file(m_dir.file("error.log"));
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

  private:
    bool listening() const { return test::connectFrom(m_port).get() >= 0; }

    void writeConfig(int upstreamPort) const
    {
        const std::string dir = m_dir.path();
        std::ofstream config(m_dir.file("nginx.conf"));
        // Run as root (as CI does), the workers would otherwise become "nobody", who cannot enter the scratch folder.
        if (::geteuid() == 0)
            config << "user root;\n";
        // One process, no workers: ending it (the test's process helper kills it) leaves nothing behind.
        config << "daemon off;\nmaster_process off;\npid " << dir << "nginx.pid;\nerror_log " << dir
               << "error.log;\nevents { worker_connections 64; }\nhttp {\n    access_log off;\n"
               << "    client_body_temp_path " << dir << "body;\n    proxy_temp_path " << dir << "proxy;\n"
               << "    fastcgi_temp_path " << dir << "fastcgi;\n    uwsgi_temp_path " << dir << "uwsgi;\n"
               << "    scgi_temp_path " << dir << "scgi;\n"
               << "    server {\n        listen 127.0.0.1:" << m_port << ";\n        location / {\n"
               << "            proxy_pass http://127.0.0.1:" << upstreamPort << ";\n"
               << "            proxy_set_header Host $http_host;\n"
               << "            proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
               << "        }\n    }\n}\n";
    }

    test::TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<test::ChildProcess> m_process;
};

TEST_F(MasterProxyTest, NginxInFrontPassesTheClientsAddress)
{
    if (::access(Nginx::kProgram, X_OK) != 0) {
        if (const char *ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "nginx is not installed (scripts/setup installs it)";
        GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
    }
    std::ofstream(m_dir.file("list.txt")) << "1.2.3.4:10481\n";
    ASSERT_EQ(command({"import", m_dir.file("list.txt")}), 0);
    // nginx reaches the service from 127.0.0.1.
    start({"--trusted-proxy", "127.0.0.1"});
    Nginx nginx;
    std::string error;
    ASSERT_TRUE(nginx.start(m_port, error)) << error;

    // A client on 127.0.0.5 that also forges a header of its own: nginx appends the address it saw.
    const std::string target = "/vekta4list.php?s=8";
    const Reply reply = test::httpExchange(
        nginx.port(), httpRequest(target, SignatureFor(8), "GET", forwardedFor("198.51.100.1")), "127.0.0.5");
    EXPECT_EQ(reply.status, 200) << nginx.errorLog();
    EXPECT_EQ(reply.body, "1.2.3.4:10481\r\nEND OF LIST\r\n");
    const std::string line = logLine("target=\"" + target + "\"");
    EXPECT_EQ(field(line, "client"), "127.0.0.5") << line;
    EXPECT_EQ(field(line, "proxy"), "127.0.0.1") << line;
    // The version reply names the host the client asked for, through the proxy.
    const Reply version = test::httpExchange(nginx.port(), httpRequest("/info/ver.php?id=2&all=yes"), "127.0.0.5");
    EXPECT_NE(version.body.find("http://127.0.0.1/info/motd.txt"), std::string::npos) << version.body;
}

} // namespace
