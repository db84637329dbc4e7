/*
 * Exercises the web client against a loopback HTTP server that records each raw request and plays
 * queued or default replies. The fixture wires a settings store in a temporary folder, a recording
 * event pump and scripted dialogs into one WebClient. Proxy keys are written to the store before a
 * call, because the client reads them on every request. The tests pin down the exact request
 * bytes, how a body becomes CRLF text or the fault text "1;404", the cookie jar, the reach
 * outcome, warnings for admin replies, reentrant calls through the busy flag and the pump wait,
 * and downloads that replace the target only with a complete body.
 */
#include "discovery/WebClient.h"

#include "core/SettingsStore.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecordingPump.h"
#include "support/ScriptedDialogs.h"
#include "support/TestProcess.h"
#include "support/Tinyproxy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>

using namespace pelorix;
using namespace pelorix::test;
using namespace std::chrono_literals;
using Reply = LoopbackHttpServer::Reply;
using Clock = std::chrono::steady_clock;

namespace
{

// Expected warning text for an unrecognised reply to an admin request; the tests append the body,
// with its line breaks turned into CRLF.
constexpr char kWarning[] = "Unknown reply from server!\r\nError 1;404\r\nResponse: ";

class WebClientTest : public ::testing::Test
{
  protected:
    // Writes all five proxy keys the client reads, with the proxy always on 127.0.0.1. An empty
    // user makes the client send no Proxy-Authorization line, whatever the password.
    void useProxy(int port, const std::string &user = {}, const std::string &password = {})
    {
        settings.WriteBool("proxy", true);
        settings.WriteString("proxyserver", "127.0.0.1");
        settings.WriteString("proxyport", std::to_string(port));
        settings.WriteString("proxyuser", user);
        settings.WriteString("proxypassword", password);
    }

    // Small limits, so that the limit cases finish in a few seconds.
    void useSmallLimits()
    {
        // Fields not set here keep their defaults, including downloadTransferMs. Both byte limits
        // are 1 MiB, so the tests' one-byte-larger strings overstep them.
        WebLimits limits;
        limits.waitForDataMs = 500;
        limits.transferMs = 1500;
        limits.maxBodyBytes = 1u << 20;
        limits.downloadWaitForDataMs = 500;
        limits.maxDownloadBytes = 1u << 20;
        client.setLimits(limits);
    }

    // host:port exactly as the client writes it in the Host line of a direct request.
    std::string host() const { return server.hostPort(); }

    // Members are built in declaration order, so the folder exists before the store is given its
    // file, and the store, pump and dialogs exist before the client is built from them.
    TempDir dir;
    SettingsStore settings{dir.file("PELORIX.reg")};
    RecordingPump pump;
    ScriptedDialogs dialogs;
    WebClient client{settings, pump, dialogs};
    LoopbackHttpServer server;
};

// Reads the whole file as binary, so NUL bytes and CRLF pairs come back unchanged; a file that
// cannot be opened gives an empty string.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Sorted names make the comparison independent of directory order; the download tests use it to
// prove no temporary or partial file is left beside the target.
std::vector<std::string> filesIn(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// A direct request is HTTP/1.0 with the path in origin form, a Host line with the port, two
// keep-alive lines, and a User-Agent line only when the agent is not empty. An empty path is sent
// as "/".
TEST_F(WebClientTest, DirectRequestHasTheExactWireForm)
{
    struct Case {
        std::string address;
        std::string userAgent;
        std::string request;
    };
    const Case cases[] = {
        {server.url("/vekta4list.php?s=42"), "0123abcd",
         "GET /vekta4list.php?s=42 HTTP/1.0\r\nHost: " + host() +
             "\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\nUser-Agent: 0123abcd\r\n\r\n"},
        {server.url(""), "",
         "GET / HTTP/1.0\r\nHost: " + host() + "\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n\r\n"},
        {server.url("?id=2&all=yes"), "PELORIX",
         "GET /?id=2&all=yes HTTP/1.0\r\nHost: " + host() +
             "\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\nUser-Agent: PELORIX\r\n\r\n"},
    };
    for (const auto &c : cases) {
        // The returned text does not matter here; only the recorded request bytes are checked.
        client.WebGet(c.address, c.userAgent);
        // Guards back() against an empty list when the client sent nothing.
        ASSERT_FALSE(server.requests().empty());
        EXPECT_EQ(server.requests().back(), c.request) << c.address;
    }
}

// Through a proxy the request line carries the absolute address. When the address has no port,
// ":80" is added to the request line but not to the Host line; an explicit port appears in both.
// Credentials are sent only when the user is not empty, and Proxy-Connection replaces Connection.
TEST_F(WebClientTest, ProxyRequestCarriesTheAbsoluteAddressAndCredentials)
{
    // The recording server plays the proxy; nothing connects to the port named in the address.
    struct Case {
        std::string user;
        std::string password;
        std::string address;
        std::string request;
    };
    // The port only has to appear in the address text; the request goes to the recording server,
    // which plays the proxy.
    const std::string port = std::to_string(closedTcpPort());
    const Case cases[] = {
        {"user", "pass", "http://127.0.0.1/vekta4/vekta4add.php?server=1.2.3.4:10481",
         "GET http://127.0.0.1:80/vekta4/vekta4add.php?server=1.2.3.4:10481 HTTP/1.0\r\nHost: 127.0.0.1\r\n"
         "Proxy-Authorization: Basic dXNlcjpwYXNz\r\nKeep-Alive: 300\r\nProxy-Connection: keep-alive\r\n"
         "User-Agent: PLX\r\n\r\n"},
        {"", "ignored", "http://127.0.0.1:" + port + "/x",
         "GET http://127.0.0.1:" + port + "/x HTTP/1.0\r\nHost: 127.0.0.1:" + port +
             "\r\nKeep-Alive: 300\r\nProxy-Connection: keep-alive\r\nUser-Agent: PLX\r\n\r\n"},
    };
    for (const auto &c : cases) {
        useProxy(server.port(), c.user, c.password);
        client.WebGet(c.address, "PLX");
        ASSERT_FALSE(server.requests().empty());
        EXPECT_EQ(server.requests().back(), c.request) << c.address;
    }
}

// Each call decides anew whether to use the proxy, from the values stored at that moment.
TEST_F(WebClientTest, ProxySettingsAreReadAtEveryRequest)
{
    LoopbackHttpServer proxy;
    server.setDefaultReply(LoopbackHttpServer::lengthReply("direct"));
    proxy.setDefaultReply(LoopbackHttpServer::lengthReply("proxied"));

    useProxy(proxy.port());
    EXPECT_EQ(client.WebGet(server.url("/a"), "x"), "proxied");
    settings.WriteBool("proxy", false);
    EXPECT_EQ(client.WebGet(server.url("/b"), "x"), "direct");
    // The flag alone is not enough: without a proxy host the request goes direct.
    settings.WriteBool("proxy", true);
    settings.WriteString("proxyserver", "");
    EXPECT_EQ(client.WebGet(server.url("/c"), "x"), "direct");
    // A proxy port that is no port number is a fault of the request.
    useProxy(proxy.port());
    settings.WriteString("proxyport", "eighty");
    // The port "eighty" is rejected before any connection, so the call returns the fault text.
    EXPECT_EQ(client.WebGet(server.url("/d"), "x"), "1;404");
    // One proxy connection (/a) and two direct ones (/b, /c) prove that /d reached neither server.
    EXPECT_EQ(proxy.connectionCount(), 1u);
    EXPECT_EQ(server.connectionCount(), 2u);
}

// Body decoding: LF and lone CR become CRLF, one trailing line break is dropped ("a\nb\n" gives
// "a\r\nb", "a\r\n\r\n" gives "a\r\n"), and a NUL ends the text. Chunked bodies with extensions
// and trailers, bodies ended by close, LF-only heads, a 100 Continue head before the real one,
// error statuses and 204 all give the body as shown.
TEST_F(WebClientTest, BodyFormsAndLineBreaks)
{
    struct Case {
        const char *what;
        Reply reply;
        std::string text;
    };
    // The head is split inside a header name and the parts come 30 ms apart, so the parser must
    // join data across several reads.
    Reply trickle;
    trickle.parts = {"HTTP/1.1 200 OK\r\nContent-Len", "gth: 6\r\n\r\nab", "cd", "ef"};
    trickle.gap = 30ms;
    const Case cases[] = {
        {"LF lines", LoopbackHttpServer::lengthReply("a\nb\n"), "a\r\nb"},
        {"empty last line keeps its break", LoopbackHttpServer::lengthReply("a\r\n\r\n"), "a\r\n"},
        {"empty body", LoopbackHttpServer::lengthReply(""), ""},
        {"lone CR", LoopbackHttpServer::untilCloseReply("x\ry\r\nz"), "x\r\ny\r\nz"},
        {"NUL ends the body", LoopbackHttpServer::lengthReply(std::string("ab\ncd\0ef\n", 9)), "ab\r\ncd"},
        {"chunked", LoopbackHttpServer::chunkedReply({"li", "ne1\r", "\nline2\r\n"}), "line1\r\nline2"},
        {"chunk extension and trailer",
         LoopbackHttpServer::rawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"
                                      "3;name=v\r\nabc\r\n0\r\nX-Trailer: 1\r\n\r\n"),
         "abc"},
        {"until close", LoopbackHttpServer::untilCloseReply("one\ntwo"), "one\r\ntwo"},
        {"trickle", trickle, "abcdef"},
        {"LF-only head", LoopbackHttpServer::rawReply("HTTP/1.0 200 OK\nContent-Length: 2\n\nok"), "ok"},
        {"interim reply first",
         LoopbackHttpServer::rawReply("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz"),
         "z"},
        {"error page", LoopbackHttpServer::lengthReply("<h1>404 Not Found</h1>\n", "", "404 Not Found"),
         "<h1>404 Not Found</h1>"},
        {"no body with 204", LoopbackHttpServer::rawReply("HTTP/1.1 204 No Content\r\n\r\n"), ""},
        {"closed before any reply", LoopbackHttpServer::rawReply(""), ""},
    };
    for (const auto &c : cases) {
        server.addReply(c.reply);
        EXPECT_EQ(client.WebGet(server.url("/t"), "x"), c.text) << c.what;
    }
    // The address /t is not an admin address, so no case here may raise a dialog.
    EXPECT_TRUE(dialogs.shown().empty());
}

// Truncated transfers give the partial body, while protocol violations and overstepped limits give
// the fault text. Each case must end well within 20 seconds.
TEST_F(WebClientTest, BrokenRepliesAndLimits)
{
    useSmallLimits();
    const std::string head = "HTTP/1.1 200 OK\r\n";
    // One byte over the 1 MiB limit from useSmallLimits, used both as a header line and as a body.
    const std::string big((1u << 20) + 1, 'x');
    struct Case {
        const char *what;
        Reply reply;
        std::string text;
    };
    // Endless replies repeat their second argument after the head. With a 0 ms gap the size limit
    // stops them; with a 100 ms gap every wait stays under 500 ms and only the 1500 ms transfer
    // limit stops them.
    const auto endless = LoopbackHttpServer::endlessReply;
    // Sends 2 of the 5 announced bytes, then holds the connection open for 5 s, past the 500 ms
    // wait limit, so the wait limit ends the exchange with "ab".
    Reply silent = LoopbackHttpServer::rawReply(head + "Content-Length: 5\r\n\r\nab");
    silent.holdOpen = 5s;
    const Case cases[] = {
        // A broken transfer gives the body as far as it came.
        {"shorter than its length", LoopbackHttpServer::rawReply(head + "Content-Length: 10\r\n\r\nabc"), "abc"},
        {"silent peer", silent, "ab"},
        {"chunk cut off", LoopbackHttpServer::rawReply(head + "Transfer-Encoding: chunked\r\n\r\n5\r\nab"), "ab"},
        // A violation the client detects, or an overstepped limit, is its fault.
        {"status without code", LoopbackHttpServer::rawReply("HTTP/1.1 OK\r\n\r\nbody"), "1;404"},
        {"no status line", LoopbackHttpServer::rawReply("hello world\r\n\r\n"), "1;404"},
        {"bad chunk size",
         LoopbackHttpServer::rawReply(head + "Transfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n"), "1;404"},
        {"chunk longer than its size",
         LoopbackHttpServer::rawReply(head + "Transfer-Encoding: chunked\r\n\r\n1\r\nabc\r\n0\r\n\r\n"), "1;404"},
        {"bad length", LoopbackHttpServer::rawReply(head + "Content-Length: 12a\r\n\r\nab"), "1;404"},
        {"header line of 1 MiB", LoopbackHttpServer::rawReply(head + "X-Long: " + big + "\r\n\r\n"), "1;404"},
        {"announced length over the limit", LoopbackHttpServer::rawReply(head + "Content-Length: 2000000\r\n\r\nab"),
         "1;404"},
        {"body over the limit", LoopbackHttpServer::untilCloseReply(big), "1;404"},
        {"endless body", endless("HTTP/1.0 200 OK\r\n\r\n", std::string(65536, 'y'), 0ms), "1;404"},
        {"endless chunks",
         endless(head + "Transfer-Encoding: chunked\r\n\r\n", "4000\r\n" + std::string(16384, 'c') + "\r\n", 0ms),
         "1;404"},
        {"endless head", endless(head, "X-A: b\r\n", 0ms), "1;404"},
        // A hostile service: every wait is short, but the reply never ends.
        {"trickle past the transfer time", endless(head + "\r\n", "a", 100ms), "1;404"},
        {"head trickled past the transfer time", endless(head, "X-A: b\r\n", 100ms), "1;404"},
        {"chunks trickled past the transfer time",
         endless(head + "Transfer-Encoding: chunked\r\n\r\n", "1\r\nc\r\n", 100ms), "1;404"},
    };
    for (const auto &c : cases) {
        server.addReply(c.reply);
        const auto start = Clock::now();
        EXPECT_EQ(client.WebGet(server.url("/t"), "x"), c.text) << c.what;
        // The bound is far above the 1500 ms transfer limit and still catches a client that waits
        // without end.
        EXPECT_LT(Clock::now() - start, 20s) << c.what;
    }
    // The client is still usable afterwards.
    server.addReply(LoopbackHttpServer::lengthReply("fine"));
    EXPECT_EQ(client.WebGet(server.url("/t"), "x"), "fine");
}

// Set-Cookie is matched in any case; name and value are trimmed and attributes after ';' are
// dropped. Names compare case-insensitively, so "SID=2" replaces "sid=1" in its place. An empty
// value removes the cookie, and a reply without Set-Cookie leaves the jar unchanged.
TEST_F(WebClientTest, CookiesAreReplacedAppendedRemovedAndSent)
{
    server.addReply(LoopbackHttpServer::lengthReply("1", "Set-Cookie: sid=1; path=/\r\nset-cookie:  lang = en \r\n"));
    server.addReply(LoopbackHttpServer::lengthReply("2", "SET-COOKIE: SID=2; HttpOnly\r\n"));
    server.addReply(LoopbackHttpServer::lengthReply("3", "Set-Cookie: lang=; expires=Thu, 01 Jan 1970\r\n"));
    server.addReply(LoopbackHttpServer::lengthReply("4"));
    // The Cookie line, when present, comes between Connection and User-Agent and joins the jar in
    // order with "; ".
    const std::string prefix =
        "GET /c HTTP/1.0\r\nHost: " + host() + "\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n";
    const std::vector<std::vector<std::string>> jars = {
        {"sid=1", "lang=en"}, {"SID=2", "lang=en"}, {"SID=2"}, {"SID=2"}};
    for (const auto &jar : jars) {
        client.WebGet(server.url("/c"), "ua");
        EXPECT_EQ(client.CookieJar(), jar);
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0], prefix + "User-Agent: ua\r\n\r\n");
    EXPECT_EQ(requests[1], prefix + "Cookie: sid=1; lang=en\r\nUser-Agent: ua\r\n\r\n");
    EXPECT_EQ(requests[2], prefix + "Cookie: SID=2; lang=en\r\nUser-Agent: ua\r\n\r\n");
    EXPECT_EQ(requests[3], prefix + "Cookie: SID=2\r\nUser-Agent: ua\r\n\r\n");
}

// A refused connection and an empty address give empty text, while an unsupported scheme, a port
// above 65535 or a missing host give the fault text. Every call must return within 5 s, leave
// WebBusy cleared, raise no dialog and store no cookie.
TEST_F(WebClientTest, UnreachableOrUnusableAddresses)
{
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedTcpPort()) + "/x";
    const std::pair<std::string, std::string> cases[] = {
        {closed, ""},           {"", ""}, {"ftp://127.0.0.1/x", "1;404"}, {"http://127.0.0.1:99999/x", "1;404"},
        {"http:///x", "1;404"},
    };
    for (const auto &[address, text] : cases) {
        const auto start = Clock::now();
        EXPECT_EQ(client.WebGet(address, "x"), text) << address;
        EXPECT_LT(Clock::now() - start, 5s) << address;
        EXPECT_FALSE(client.WebBusy());
    }
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_TRUE(client.CookieJar().empty());
}

// Answered means some bytes came back, even garbage or a body that never ends. NoReply means the
// connection was refused or closed before any byte, and NotSent means the address or proxy setting
// stopped the request.
TEST_F(WebClientTest, ReachTellsAnUnreachableServiceFromAnEmptyReply)
{
    useSmallLimits();
    Reply silent = LoopbackHttpServer::rawReply("");
    // Holds the connection open for 2 s without sending a byte, so the client sees no reply at
    // all.
    silent.holdOpen = 2s;
    // A valid head and then a byte every 50 ms: only the 1500 ms transfer limit ends it, yet the
    // service did answer.
    Reply endless = LoopbackHttpServer::endlessReply("HTTP/1.0 200 OK\r\n\r\nx", "x", 50ms);
    struct Case {
        const char *what;
        std::optional<Reply> reply; // none: the address is used without the server
        std::string address;
        std::string text;
        WebReach reach;
    };
    const Case cases[] = {
        {"empty body", LoopbackHttpServer::lengthReply(""), server.url("/d"), "", WebReach::Answered},
        {"refusal text", LoopbackHttpServer::lengthReply("1;wrong"), server.url("/d"), "1;wrong", WebReach::Answered},
        {"error page", LoopbackHttpServer::lengthReply("", "", "503 Busy"), server.url("/d"), "", WebReach::Answered},
        {"garbage for a head", LoopbackHttpServer::rawReply("HTTP/1.1 OK\r\n\r\n"), server.url("/d"), "1;404",
         WebReach::Answered},
        {"a body that never ends", endless, server.url("/d"), "1;404", WebReach::Answered},
        {"closed before any byte", LoopbackHttpServer::rawReply(""), server.url("/d"), "", WebReach::NoReply},
        {"silent, then closed", silent, server.url("/d"), "", WebReach::NoReply},
        {"nobody listening", std::nullopt, "http://127.0.0.1:" + std::to_string(closedTcpPort()) + "/d", "",
         WebReach::NoReply},
        {"no address", std::nullopt, "", "", WebReach::NotSent},
        {"unusable address", std::nullopt, "http://127.0.0.1:99999/d", "1;404", WebReach::NotSent},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.reply)
            server.addReply(*c.reply);
        // Starting from Answered means the NoReply and NotSent rows would fail if the call left
        // the value untouched.
        WebReach reach = WebReach::Answered; // every call sets it
        EXPECT_EQ(client.WebGet(c.address, "x", &reach), c.text);
        EXPECT_EQ(reach, c.reach);
    }
    // A bad proxy port stops the request before it is sent.
    settings.WriteBool("proxy", true);
    settings.WriteString("proxyserver", "127.0.0.1");
    settings.WriteString("proxyport", "none");
    WebReach reach = WebReach::Answered;
    EXPECT_EQ(client.WebGet(server.url("/d"), "x", &reach), "1;404");
    EXPECT_EQ(reach, WebReach::NotSent);
}

// For an address containing "/a/?", a body starting with "0;" or "1;" is accepted silently. Any
// other body, even an empty one or a bare "0", raises a warning with kWarning followed by the
// converted body.
TEST_F(WebClientTest, UnknownReplyToAnAdminRequestIsWarnedAbout)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", kWarning},
        {"0;deleted", ""},
        {"1;wrong password", ""},
        {"hello\nworld", std::string(kWarning) + "hello\r\nworld"},
        {"0", std::string(kWarning) + "0"},
    };
    for (const auto &[body, warning] : cases) {
        const auto before = dialogs.shown().size();
        server.addReply(LoopbackHttpServer::lengthReply(body));
        client.WebGet(server.url("/a/?cmd=1"), "x");
        // An empty expected warning means the dialog count must not grow.
        if (warning.empty()) {
            EXPECT_EQ(dialogs.shown().size(), before) << body;
        } else {
            ASSERT_EQ(dialogs.shown().size(), before + 1) << body;
            EXPECT_EQ(dialogs.shown().back().kind, DialogKind::Warning);
            EXPECT_EQ(dialogs.shown().back().text, warning);
        }
    }
    // Only addresses with "/a/?" are checked.
    server.addReply(LoopbackHttpServer::lengthReply("hello"));
    const auto before = dialogs.shown().size();
    client.WebGet(server.url("/a?x"), "x");
    EXPECT_EQ(dialogs.shown().size(), before);
}

// A handler posted to the pump runs during the outer call's gate wait, before that call takes the
// busy flag. So the inner call runs, and finishes, first.
TEST_F(WebClientTest, CallFromTheGateWaitRunsBeforeTheWaitingCall)
{
    // Replies are served in request order, so the inner reply is queued first.
    server.addReply(LoopbackHttpServer::lengthReply("inner"));
    server.addReply(LoopbackHttpServer::lengthReply("outer"));
    std::string inner;
    bool busyWhenInnerStarted = true;
    bool busyWhenInnerEnded = true;
    pump.post([&] {
        busyWhenInnerStarted = client.WebBusy();
        inner = client.WebGet(server.url("/inner"), "x");
        busyWhenInnerEnded = client.WebBusy();
    });
    EXPECT_EQ(client.WebGet(server.url("/outer"), "x"), "outer");
    EXPECT_EQ(inner, "inner");
    // The outer call had not taken the flag yet; the inner one took and released it first.
    EXPECT_FALSE(busyWhenInnerStarted);
    EXPECT_FALSE(busyWhenInnerEnded);
    EXPECT_FALSE(client.WebBusy());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].substr(0, 11), "GET /inner ");
    EXPECT_EQ(requests[1].substr(0, 11), "GET /outer ");
}

// The first call gets an unrecognised reply to an admin address and shows a warning. A second call
// from that dialog must wait in the gate without connecting, because the first call holds the
// flag.
TEST_F(WebClientTest, CallWhileAnotherHoldsTheFlagWaitsInTheGate)
{
    // The warning dialog of the first call handles events while that call holds WebBusy.
    struct LeaveTheWait {
    };
    server.addReply(LoopbackHttpServer::lengthReply("odd reply"));
    server.addReply(LoopbackHttpServer::lengthReply("later"));
    bool busyInDialog = false;
    int gateWaits = 0;
    std::size_t connectionsWhileWaiting = 0;
    bool nestedReturned = false;
    dialogs.setOnMessage([&](const ScriptedDialogs::Shown &) {
        busyInDialog = client.WebBusy();
        // On one thread nothing can clear the flag while this handler runs, so the test leaves
        // the wait itself once the second call has waited long enough.
        pump.setOnWait([&] {
            // After 50 pump waits the test reads the connection count and throws, the only way out
            // of a wait that nothing on this thread can end.
            if (++gateWaits == 50) {
                connectionsWhileWaiting = server.connectionCount();
                throw LeaveTheWait{};
            }
        });
        try {
            client.WebGet(server.url("/second"), "x");
            nestedReturned = true;
        } catch (const LeaveTheWait &) {
        }
        // Cleared so that the first call's later pump waits neither count nor throw.
        pump.setOnWait({});
    });
    EXPECT_EQ(client.WebGet(server.url("/a/?first"), "x"), "odd reply");
    EXPECT_TRUE(busyInDialog);
    EXPECT_FALSE(nestedReturned);
    EXPECT_EQ(gateWaits, 50);
    // Only the first call's connection exists, proving the waiting call never opened one.
    EXPECT_EQ(connectionsWhileWaiting, 1u);
    // The first call released the flag on return, even though the nested call left by an
    // exception.
    EXPECT_FALSE(client.WebBusy());
    // Without this, any later warning would start another nested call.
    dialogs.setOnMessage({});
    // The second queued reply was never taken by the abandoned call, so it now serves /third.
    EXPECT_EQ(client.WebGet(server.url("/third"), "x"), "later");
}

// Even a call whose request is never sent, with an empty address, passes through the gate and
// waits on the pump at least once.
TEST_F(WebClientTest, GateWaitsOnceEvenWhenIdle)
{
    const int before = pump.waitCount();
    client.WebGet("", "x");
    EXPECT_GE(pump.waitCount(), before + 1);
    EXPECT_FALSE(client.WebBusy());
}

// A download writes the target only when the whole body arrived with a success status, and leaves
// no partial file in any case.
TEST_F(WebClientTest, DownloadWritesOnlyACompleteBody)
{
    useSmallLimits();
    const std::string target = dir.file("install.exe");
    // The length 12 keeps the embedded NUL in the literal; NUL bytes and CRLF must reach the file
    // unchanged, unlike WebGet text.
    const std::string payload = std::string("MZ\0\x01binary\r\n", 12) + std::string(100000, 'p');
    struct Case {
        const char *what;
        Reply reply;
        bool written;
    };
    const Case cases[] = {
        {"by length", LoopbackHttpServer::lengthReply(payload), true},
        {"chunked", LoopbackHttpServer::chunkedReply({payload.substr(0, 7), payload.substr(7)}), true},
        {"until close", LoopbackHttpServer::untilCloseReply(payload), true},
        {"cut short", LoopbackHttpServer::rawReply("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + payload),
         false},
        {"chunks cut short",
         LoopbackHttpServer::rawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                      "10\r\n0123456789abcdef\r\n"),
         false},
        {"too big", LoopbackHttpServer::untilCloseReply(std::string((1u << 20) + 10, 'b')), false},
        {"error page", LoopbackHttpServer::lengthReply("<h1>404 Not Found</h1>", "", "404 Not Found"), false},
        {"not http", LoopbackHttpServer::rawReply("garbage\r\n\r\n"), false},
    };
    for (const auto &c : cases) {
        // Removing the target first lets the failure rows prove that nothing at all was created.
        std::filesystem::remove(target);
        server.addReply(c.reply);
        // "cut short" announces 200000 bytes but sends 100012, and "too big" oversteps the 1 MiB
        // maxDownloadBytes.
        EXPECT_EQ(client.DownloadToFile(server.url("/download/vekta4/PELORIX_install.exe"), target), c.written)
            << c.what;
        if (c.written) {
            EXPECT_EQ(readFile(target), payload) << c.what;
            EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"install.exe"})) << c.what;
        } else {
            EXPECT_TRUE(filesIn(dir.path()).empty()) << c.what; // neither the file nor a partial one
        }
    }
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    // Downloads send the fixed agent "Pelorix" instead of a caller's agent.
    EXPECT_EQ(requests[0], "GET /download/vekta4/PELORIX_install.exe HTTP/1.0\r\nHost: " + host() +
                               "\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\nUser-Agent: Pelorix\r\n\r\n");
}

// A download connects directly even with a proxy configured, sends no stored cookie, and leaves an
// existing target untouched on any failure.
TEST_F(WebClientTest, DownloadIgnoresProxyAndCookiesAndKeepsTheOldFileOnFailure)
{
    const std::string target = dir.file("install.exe");
    {
        std::ofstream(target) << "old";
    }
    // Stores sid=9 in the jar, so a Cookie line on a download would show it was used.
    server.addReply(LoopbackHttpServer::lengthReply("x", "Set-Cookie: sid=9\r\n"));
    client.WebGet(server.url("/"), "x");
    LoopbackHttpServer proxy;
    useProxy(proxy.port(), "u", "p");
    // Announces 9 bytes but sends 3, so the download is incomplete.
    server.addReply(LoopbackHttpServer::rawReply("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nnew"));
    EXPECT_FALSE(client.DownloadToFile(server.url("/i.exe"), target));
    EXPECT_EQ(readFile(target), "old");
    server.addReply(LoopbackHttpServer::lengthReply("new"));
    EXPECT_TRUE(client.DownloadToFile(server.url("/i.exe"), target));
    EXPECT_EQ(readFile(target), "new");
    // The proxy was configured with credentials before both downloads, yet it never received a
    // connection.
    EXPECT_EQ(proxy.connectionCount(), 0u);
    for (const auto &request : server.requests()) {
        if (request.find("/i.exe") != std::string::npos) {
            EXPECT_EQ(request.find("Cookie"), std::string::npos);
        }
    }
    // A refused connection also keeps the file written by the last good download.
    EXPECT_FALSE(client.DownloadToFile("http://127.0.0.1:" + std::to_string(closedTcpPort()) + "/x", target));
    EXPECT_EQ(readFile(target), "new");
}

// Runs the client through a real proxy process that requires Basic authentication, and skips when
// the build names no proxy binary.
TEST_F(WebClientTest, ThroughTinyproxyWithBasicAuthentication)
{
    Tinyproxy proxy("user", "pass");
    if (std::string(PELORIX_TINYPROXY_BIN).empty())
        GTEST_SKIP() << proxy.error();
    ASSERT_TRUE(proxy.started()) << proxy.error();
    const int port = proxy.port();

    server.addReply(LoopbackHttpServer::lengthReply("through\nthe proxy\n", "Set-Cookie: p=1\r\n"));
    useProxy(port, "user", "pass");
    EXPECT_EQ(client.WebGet(server.url("/vekta4list.php?s=7"), "sig7"), "through\r\nthe proxy");
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string forwarded = server.requests()[0];
    // The proxy turns the absolute-form request line back into origin form before forwarding.
    EXPECT_EQ(forwarded.substr(0, forwarded.find("\r\n")), "GET /vekta4list.php?s=7 HTTP/1.0");
    EXPECT_NE(forwarded.find("\r\nUser-Agent: sig7\r\n"), std::string::npos) << forwarded;
    EXPECT_NE(forwarded.find("\r\nHost: " + host() + "\r\n"), std::string::npos) << forwarded;
    // The credentials end at the proxy and are not forwarded to the server.
    EXPECT_EQ(forwarded.find("Proxy-Authorization"), std::string::npos) << forwarded;
    // Cookies are taken from replies that come through the proxy too.
    EXPECT_EQ(client.CookieJar(), std::vector<std::string>{"p=1"});

    // A wrong password: the proxy's own error page comes back, and the server is never asked.
    useProxy(port, "user", "wrong");
    const std::string refused = client.WebGet(server.url("/vekta4list.php?s=8"), "sig8");
    // The proxy's refusal page comes back as ordinary body text, not as the fault text.
    EXPECT_NE(refused.find("Unauthorized"), std::string::npos) << refused;
    EXPECT_EQ(server.requests().size(), 1u);
}

// Up to five 100 Continue heads before the real head are skipped; a sixth makes both WebGet and
// DownloadToFile fail.
TEST_F(WebClientTest, InterimRepliesAreToleratedOnlyAFewTimes)
{
    // Long limits: what ends these exchanges is the count of interim heads, not the time.
    WebLimits limits;
    limits.waitForDataMs = 5000;
    limits.transferMs = 10000;
    limits.downloadWaitForDataMs = 5000;
    limits.downloadTransferMs = 10000;
    client.setLimits(limits);
    const std::string target = dir.file("install.exe");
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    // Builds n interim heads, then a final head with a 2-byte body.
    const auto afterInterims = [&](int n) {
        std::string bytes;
        for (int i = 0; i < n; ++i)
            bytes += interim;
        return LoopbackHttpServer::rawReply(bytes + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    };
    struct Case {
        const char *what;
        Reply reply;
        std::string text;
        bool written;
    };
    const Case cases[] = {
        {"five interim heads", afterInterims(5), "ok", true},
        {"six interim heads", afterInterims(6), "1;404", false},
        {"interim heads without end", LoopbackHttpServer::endlessReply(interim, interim, 10ms), "1;404", false},
    };
    for (const auto &c : cases) {
        server.addReply(c.reply);
        EXPECT_EQ(client.WebGet(server.url("/t"), "x"), c.text) << c.what;
        server.addReply(c.reply);
        EXPECT_EQ(client.DownloadToFile(server.url("/i.exe"), target), c.written) << c.what;
        EXPECT_EQ(std::filesystem::exists(target), c.written) << c.what;
        std::filesystem::remove(target);
    }
    // The endless peer saw both clients leave after a handful of heads, long before any time limit.
    ASSERT_TRUE(server.waitForServed(6));
    const auto sent = server.partsSent();
    ASSERT_EQ(sent.size(), 6u);
    // Entries 4 and 5 belong to the endless interim case. At 10 ms per part, fewer than 50 parts
    // means each client left after about half a second, far below the 5 s and 10 s limits.
    EXPECT_LT(sent[4], 50u);
    EXPECT_LT(sent[5], 50u);
}

// With every gap of 100 ms, below the 1000 ms wait limit, only the 1500 ms total limit ends a
// download. A body that ends within that time is still written.
TEST_F(WebClientTest, DownloadThatNeverEndsIsAbandonedAtItsTotalLimit)
{
    WebLimits limits;
    limits.downloadWaitForDataMs = 1000;
    limits.downloadTransferMs = 1500;
    client.setLimits(limits);
    const std::string target = dir.file("install.exe");
    const auto endless = LoopbackHttpServer::endlessReply;
    Reply finishing;
    // A head and four bytes 50 ms apart finish in about 200 ms, so "pppp" replaces the old
    // content.
    finishing.parts = {"HTTP/1.0 200 OK\r\n\r\n", "p", "p", "p", "p"};
    finishing.gap = 50ms;
    struct Case {
        const char *what;
        Reply reply;
        bool written;
    };
    // Every wait is shorter than the wait limit; only the total limit can end the endless ones.
    const Case cases[] = {
        {"body trickled without end", endless("HTTP/1.0 200 OK\r\n\r\n", "p", 100ms), false},
        {"announced body trickled without end", endless("HTTP/1.1 200 OK\r\nContent-Length: 99999\r\n\r\n", "p", 100ms),
         false},
        {"head trickled without end", endless("HTTP/1.1 200 OK\r\n", "X-A: b\r\n", 100ms), false},
        {"body trickled to its end within the limit", finishing, true},
    };
    for (const auto &c : cases) {
        {
            // Rewriting "old" before each case lets every failing row prove the target was kept.
            std::ofstream(target) << "old";
        }
        server.addReply(c.reply);
        EXPECT_EQ(client.DownloadToFile(server.url("/i.exe"), target), c.written) << c.what;
        EXPECT_EQ(readFile(target), c.written ? "pppp" : "old") << c.what;
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"install.exe"})) << c.what;
    }
}

// The written file gets 0644 reduced by the umask, never any execute bit, and no mode from an
// existing target. Example: 0644 with umask 027 gives 0640; umask 0 still gives 0644, not 0666.
TEST_F(WebClientTest, DownloadedFileIsNotMarkedExecutable)
{
    const std::string target = dir.file("install.exe");
    {
        std::ofstream(target) << "old";
    }
    std::filesystem::permissions(target, std::filesystem::perms(0755)); // as an earlier version left it
    const std::pair<mode_t, mode_t> cases[] = {{022, 0644}, {077, 0600}, {0, 0644}, {027, 0640}};
    for (const auto &[mask, mode] : cases) {
        server.addReply(LoopbackHttpServer::lengthReply("MZ"));
        // The umask is process-wide, so it is set only around the call and restored at once.
        const mode_t before = ::umask(mask);
        const bool written = client.DownloadToFile(server.url("/i.exe"), target);
        ::umask(before);
        ASSERT_TRUE(written) << std::oct << mask;
        struct stat info {
        };
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        // 07777 drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
        EXPECT_EQ(info.st_mode & 07777, mode) << "umask " << std::oct << mask;
    }
}
