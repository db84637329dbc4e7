// pelorix-master as the browser and other HTTP clients meet it: raw requests over loopback, read until the
// service closes the connection.
#include "discovery/RequestSignature.h"
#include "support/MasterHttp.h"
#include "support/UdpPeer.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace pelorix;
using namespace std::chrono_literals;
using test::browserRequest;
using test::httpExchange;
using Reply = test::HttpReply;

namespace
{

// A game server that answers "\status\" with a complete reply, in two datagrams like a large reply.
test::UdpServers::Script answerStatus()
{
    return [](size_t, const std::string &request) {
        std::vector<test::UdpServers::Send> sends;
        if (request == "\\status\\")
            sends = {{0, "\\statusresponse\\0\\hostname\\Test"}, {0, "\\numplayers\\0\\final\\\\eof\\"}};
        return sends;
    };
}

// The s parameter carries the number that SignatureFor signs, so a query and its user agent must
// be built from the same number.
std::string signedQuery(int number)
{
    return "s=" + std::to_string(number);
}

class MasterTest : public test::MasterServiceTest
{
  protected:
    MasterTest()
        : MasterServiceTest(PELORIX_MASTER_BIN)
    {
    }

    // args[0] names the command in a failure message. stdinText is passed as standard input, which
    // is how set-password receives a password without putting it in the arguments.
    void admin(const std::vector<std::string> &args, std::string *out = nullptr, const std::string &stdinText = {})
    {
        EXPECT_EQ(command(args, out, nullptr, stdinText), 0) << args[0];
    }

    // The default user agent "PELORIX" is not a valid signature for the list (see the refusal
    // cases), so plain get suits unsigned pages only.
    Reply get(const std::string &pathAndQuery, const std::string &userAgent = "PELORIX")
    {
        return httpExchange(m_port, browserRequest(m_port, pathAndQuery, userAgent));
    }

    Reply signedGet(const std::string &path, int number = 4711)
    {
        return get(path + "?" + signedQuery(number), SignatureFor(number));
    }
};

// Each address is followed by CRLF, and the list ends with an "END OF LIST" line: 15 + 15 + 13 =
// 43 bytes.
constexpr const char *kTwoServers = "1.2.3.4:10481\r\n5.6.7.8:10481\r\nEND OF LIST\r\n";

TEST_F(MasterTest, ListAnswersTheBrowsersRequestsByteForByteAndCloses)
{
    admin({"add", "1.2.3.4:10481"});
    admin({"add", "5.6.7.8:10481"});
    start();
    const int number = 12345678;
    // Both paths are tried with both request forms the browser can send, direct and through a
    // proxy; each must close the connection and state a Content-Length equal to the body's size.
    for (const bool proxy : {false, true}) {
        for (const std::string path : {"/vekta4list.php", "/vekta4/vekta4list.php"}) {
            SCOPED_TRACE(path + (proxy ? " through a proxy" : " direct"));
            const Reply reply =
                httpExchange(m_port, browserRequest(m_port, path + "?s=12345678", SignatureFor(number), proxy));
            EXPECT_TRUE(reply.closed);
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(reply.body, kTwoServers);
            EXPECT_EQ(reply.header("Content-Length"), std::to_string(reply.body.size()));
        }
    }
    // ApacheBench and other HTTP/1.0 clients that ask for keep-alive in its usual spelling are not kept waiting.
    const std::string abStyle =
        "GET /vekta4list.php?s=0 HTTP/1.0\r\nConnection: Keep-Alive\r\nUser-Agent: " + SignatureFor(0) + "\r\n\r\n";
    // The 4 s limit bounds the wait: a service that honoured the keep-alive would leave the
    // connection open, and closed would be false.
    const Reply keepAlive = httpExchange(m_port, abStyle, "127.0.0.1", 4s);
    EXPECT_TRUE(keepAlive.closed);
    EXPECT_EQ(keepAlive.body, kTwoServers);
}

// Every variant comes close to a valid signed request. Examples are the digest in capitals, "05"
// signed as 5, and the eight-digit 99999999, which is refused although the eight-digit 12345678 is
// accepted above.
TEST_F(MasterTest, ListWithoutAValidSignatureIsRefusedWithAShortWord)
{
    admin({"add", "1.2.3.4:10481"});
    start();
    struct Case {
        const char *what;
        std::string query;
        std::string userAgent;
    };
    const Case cases[] = {
        {"signature of another number", "?s=5", SignatureFor(6)},
        {"no user agent", "?s=5", ""},
        {"upper-case digest", "?s=10", Md5Hex("10V", true)},
        {"no number", "", SignatureFor(0)},
        {"leading zero", "?s=05", SignatureFor(5)},
        {"number out of range", "?s=99999999", SignatureFor(99999999)},
        {"negative number", "?s=-5", Md5Hex("-5V")},
        {"the program's name", "?s=5", "PELORIX"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Reply reply = get("/vekta4list.php" + c.query, c.userAgent);
        EXPECT_TRUE(reply.closed);
        // Under 10 characters: the browser falls back to its offline copy instead of reading a list.
        EXPECT_EQ(reply.body, "denied");
    }
    // Number 0 signed correctly passes, so 0 is inside the accepted range.
    EXPECT_EQ(signedGet("/vekta4list.php", 0).body, "1.2.3.4:10481\r\nEND OF LIST\r\n");
}

TEST_F(MasterTest, EmptyListIsStillLongEnoughToBeTakenForAList)
{
    start();
    const Reply reply = signedGet("/vekta4list.php");
    EXPECT_EQ(reply.body, "END OF LIST\r\n");
    // "END OF LIST\r\n" is 13 bytes, and 13 − 2 = 11 ≥ 10, so even without its line break the
    // empty list is longer than the refusal word's limit.
    EXPECT_GE(reply.body.size() - 2, 10u);
}

TEST_F(MasterTest, VersionReplyNamesTheMessageOfTheDayWhichIsServed)
{
    // The administration commands change the database from another process; the service looks for such changes
    // every 20 ms here.
    start({"--db-poll", "20"});
    Reply reply = get("/info/ver.php?id=2&all=yes");
    // The address is built from the loopback host and port the request went to.
    const std::string motdAddress = "http://127.0.0.1:" + std::to_string(m_port) + "/info/motd.txt";
    EXPECT_EQ(reply.body, "v1.79\r\n\r\n" + motdAddress + "\r\n");

    admin({"set-version", "v1.80"});
    admin({"set-motd", "Server maintenance tonight.\r\nHave fun!"});
    // The service sees the change only on its next poll, so the motd is awaited rather than read
    // once.
    EXPECT_TRUE(
        test::waitUntil([&] { return get("/info/motd.txt").body == "Server maintenance tonight.\r\nHave fun!"; }));
    reply = get("/info/ver.php?id=2&all=yes");
    // The version is taken before the first CRLF and the address after the second, so the line
    // between them is not checked here.
    const auto firstBreak = reply.body.find("\r\n");
    const auto secondBreak = reply.body.find("\r\n", firstBreak + 2);
    EXPECT_EQ(reply.body.substr(0, firstBreak), "v1.80");
    EXPECT_EQ(reply.body.substr(secondBreak + 2), motdAddress + "\r\n");
    EXPECT_EQ(get("/info/motd.txt").body, "Server maintenance tonight.\r\nHave fun!");

    // Through a proxy the address still names the host the browser asked for.
    reply = httpExchange(m_port, browserRequest(m_port, "/info/ver.php?id=2&all=yes", "PELORIX", true));
    EXPECT_NE(reply.body.find(motdAddress), std::string::npos);
}

TEST_F(MasterTest, InstallerIsServedWhenConfiguredAndOtherwiseNotFound)
{
    start();
    EXPECT_EQ(get("/download/vekta4/PELORIX_install.exe", "").status, 404);
    EXPECT_NE(get("/download/vekta4/PELORIX_install.exe", "").body.find("404 Not Found"), std::string::npos);
    // The first service is stopped before start is called again with the installer option.
    m_service.process.reset();

    static constexpr char raw[] = "MZ\0\x90\xff installer\r\n\0";
    // sizeof raw − 1 drops only the literal's closing NUL and keeps the embedded ones. The body
    // check therefore proves that binary bytes, NULs included, come through whole.
    const std::string installer(raw, sizeof raw - 1);
    std::ofstream(m_dir.file("setup.exe"), std::ios::binary) << installer;
    start({"--installer", m_dir.file("setup.exe")});
    const Reply reply = get("/download/vekta4/PELORIX_install.exe", "");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, installer);
}

TEST_F(MasterTest, AnythingElseIsNotFoundAndBadRequestsDoNotHurt)
{
    admin({"add", "1.2.3.4:10481"});
    start({"--request-timeout", "2"});
    // Paths match exactly: a ".bak" suffix or a path after "ver.php" gives 404, as does an unknown
    // POST with a body.
    const std::string junk[] = {
        browserRequest(m_port, "/", "PELORIX"),
        browserRequest(m_port, "/vekta4list.php.bak?s=1", "PELORIX"),
        browserRequest(m_port, "/info/ver.php/../../etc/passwd", "PELORIX"),
        "POST /elsewhere.php HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc",
    };
    for (const auto &request : junk) {
        const Reply reply = httpExchange(m_port, request);
        EXPECT_EQ(reply.status, 404) << request;
        EXPECT_NE(reply.body.find("404 Not Found"), std::string::npos) << request;
    }
    // Known paths with another method: refused by name, with what is allowed.
    struct Refused {
        std::string request;
        std::string allow;
    };
    // The Allow header differs per path: add takes GET only, while the list takes GET and HEAD.
    const Refused refused[] = {
        {"POST /vekta4/vekta4add.php?server=1.2.3.4:10481 HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc", "GET"},
        {"PUT /vekta4list.php?s=0 HTTP/1.0\r\n\r\n", "GET, HEAD"},
    };
    for (const auto &c : refused) {
        const Reply reply = httpExchange(m_port, c.request);
        EXPECT_EQ(reply.status, 405) << c.request;
        EXPECT_EQ(reply.header("Allow"), c.allow) << c.request;
    }
    // Each broken request is closed promptly: with an error reply where the request line could be read,
    // without one where not even that (0), and at the latest when the request time runs out.
    struct Broken {
        std::string request;
        int status;
    };
    // A status of 0 means no reply could be read at all. Both the 20000-byte and the 3001-byte
    // targets give 414, and a 5-byte body on a GET gives 413.
    const Broken broken[] = {
        {"GARBAGE\r\n\r\n", 0},
        {"GET /vekta4list.php?s=1 HTTP/9.9\r\n\r\n", 505},
        {"GET /" + std::string(20000, 'a') + " HTTP/1.0\r\n\r\n", 414},
        {"GET /" + std::string(3000, 'a') + " HTTP/1.0\r\n\r\n", 414},
        {"GET / HTTP/1.0\r\n" + std::string(10000, 'x') + "\r\n\r\n", 400},
        {"GET /vekta4list.php?s=0 HTTP/1.0\r\nContent-Length: 5\r\n\r\nabcde", 413},
        {std::string("\0\x01\x02\xff\r\n\r\n", 8), 0},
    };
    for (const auto &c : broken) {
        const Reply reply = httpExchange(m_port, c.request);
        EXPECT_TRUE(reply.closed) << c.request.substr(0, 40);
        EXPECT_EQ(reply.status, c.status) << c.request.substr(0, 40);
    }
    std::string manyHeaders = "GET /vekta4list.php?s=0 HTTP/1.0\r\n";
    // Two hundred small headers stay well under a size limit but still get 431, so the number of
    // header lines is capped.
    for (int i = 0; i < 200; ++i)
        manyHeaders += "X-Filler-" + std::to_string(i) + ": 1\r\n";
    EXPECT_EQ(httpExchange(m_port, manyHeaders + "\r\n").status, 431);
    // A client that connects and says nothing is dropped when its request time runs out.
    EXPECT_TRUE(httpExchange(m_port, "", "127.0.0.1", 15s).closed);
    // After every broken request the service still answers a signed list normally.
    EXPECT_EQ(signedGet("/vekta4list.php").body, "1.2.3.4:10481\r\nEND OF LIST\r\n");
}

TEST_F(MasterTest, AddValidatesAndRefusesDuplicatesAndLocalAddresses)
{
    // --no-check leaves out the status query, so only the address rules decide here.
    start({"--no-check"});
    struct Case {
        std::string server;
        bool added;
    };
    // Ports 1 and 65535 are the accepted edges, while 0 and 65536 are refused. An address already
    // listed, one in a non-public block, a leading-zero octet or a trailing dot is refused too.
    const Case cases[] = {
        {"2.3.4.5:10481", true},
        {"2.3.4.5:10481", false}, // already listed
        {"6.7.8.9:1", true},
        {"6.7.8.9:65535", true},
        {"203.0.113.7:10481", false}, // documentation
        {"10.1.1.1:10481", false},    // private: only with --allow-private
        {"127.0.0.1:10481", false},
        {"127.9.9.9:10481", false},
        {"0.0.0.0:10481", false},
        {"224.0.0.1:10481", false},
        {"255.255.255.255:10481", false},
        {"6.7.8.9:0", false},
        {"6.7.8.9:65536", false},
        {"6.7.8.9:-1", false},
        {"6.7.8.9:", false},
        {"6.7.8.9", false},
        {"1.2.3:10481", false},
        {"1.2.3.4.5:10481", false},
        {"1..2.3:10481", false},
        {"256.1.1.1:10481", false},
        {"01.2.3.4:10481", false},
        {"1.2.3.4.:10481", false},
        {"a.b.c.d:10481", false},
        {"%201.2.3.4:10481", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.server);
        const Reply reply = get("/vekta4/vekta4add.php?server=" + c.server, "PLX");
        EXPECT_EQ(reply.status == 200 && reply.body == "0;added", c.added) << reply.body;
        if (!c.added) {
            // Every refusal starts with "1;", which distinguishes it from the "0;added" answer.
            EXPECT_EQ(reply.body.substr(0, 2), "1;");
        }
    }
    EXPECT_EQ(get("/vekta4/vekta4add.php", "PLX").body.substr(0, 2), "1;");
    // Only the three accepted servers are stored, in the order they were added.
    EXPECT_EQ(listed(), "2.3.4.5:10481\n6.7.8.9:1\n6.7.8.9:65535\n");
    // The new servers are in the next list at once.
    EXPECT_EQ(signedGet("/vekta4/vekta4list.php").body,
              "2.3.4.5:10481\r\n6.7.8.9:1\r\n6.7.8.9:65535\r\nEND OF LIST\r\n");
}

TEST_F(MasterTest, AddListsOnlyServersThatAnswerAStatusQueryAndFailsInOneFixedTime)
{
    // Far longer than an answer on loopback takes, whatever the build: an answer that ends the wait is told apart
    // from one that waited for the deadline.
    constexpr auto kTimeout = 3000ms;
    start({"--allow-loopback", "--status-timeout", "3000"});
    // timedAdd measures one add request with the steady clock.
    const auto timedAdd = [this](const std::string &server, std::chrono::milliseconds &took) {
        const auto begin = std::chrono::steady_clock::now();
        const Reply reply = get("/vekta4/vekta4add.php?server=" + server, "PLX");
        took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
        return reply;
    };
    // The responder answers at once, so its add must finish well under kTimeout.
    const test::UdpServers responder(1, answerStatus());
    const std::string answering = responder.address(0);
    std::chrono::milliseconds took{};
    EXPECT_EQ(timedAdd(answering, took).body, "0;added");
    EXPECT_LT(took, kTimeout) << "an answer ends the wait";

    // A port where nobody listens (the system says so at once), and a socket that reads the query but never
    // answers, asked side by side: the same reply at the same moment, the deadline, so the reply tells nothing
    // about the port.
    const std::string closedPort = "127.0.0.1:" + std::to_string(test::freeUdpPort());
    const test::UdpPeer silent;
    const std::string servers[] = {closedPort, silent.address()};
    Reply replies[2];
    std::chrono::milliseconds tookEach[2]{};
    // The two adds run at the same time on two threads, so both waits overlap and each can be
    // compared with the same deadline.
    std::thread second([&] { replies[1] = timedAdd(servers[1], tookEach[1]); });
    replies[0] = timedAdd(servers[0], tookEach[0]);
    second.join();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(servers[i]);
        EXPECT_EQ(replies[i].body, "1;the server did not answer a status query");
        // Each refusal comes no sooner than the 3000 ms deadline and less than 3000 ms after it,
        // whether the port is closed or merely silent.
        EXPECT_GE(tookEach[i], kTimeout);
        EXPECT_LT(tookEach[i], kTimeout + 3000ms);
    }
    EXPECT_EQ(listed(), answering + "\n");
}

class MasterDeleteTest : public MasterTest
{
  protected:
    void SetUp() override
    {
        MasterTest::SetUp();
        // When the base set-up skipped the test, the commands below are not run.
        if (IsSkipped())
            return;
        admin({"add", "1.2.3.4:10481"});
        admin({"add", "5.6.7.8:10481"});
        // Every character the browser encodes, and quotes; given on standard input.
        admin({"set-password"}, nullptr, "a&b c%d+e#f'\"\n");
        // These tests check what a password check decides, not the service-wide pace of checks.
        start({"--password-checks", "1000"});
    }

    // This is the percent-encoded form of the password given on standard input: & becomes %26, a
    // space %20, % becomes %25, + becomes %2B and # becomes %23, while both quotes stay as they
    // are.
    static constexpr const char *kEncodedPassword = "a%26b%20c%25d%2Be%23f'\"";

    // The password goes in exactly as given; callers encode it themselves.
    Reply remove(const std::string &password, const std::string &server, int number = 31337)
    {
        return get("/vekta4/vekta4delete.php?pwd=" + password + "&server=" + server + "&" + signedQuery(number),
                   SignatureFor(number));
    }
};

TEST_F(MasterDeleteTest, RightPasswordDeletesWithAnEmptyReply)
{
    // A successful delete is an empty body with Content-Length 0, and the server disappears from
    // both the list and the database.
    const Reply reply = remove(kEncodedPassword, "1.2.3.4:10481");
    EXPECT_TRUE(reply.closed);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Length"), "0");
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(signedGet("/vekta4list.php").body, "5.6.7.8:10481\r\nEND OF LIST\r\n");
    EXPECT_EQ(listed(), "5.6.7.8:10481\n");
}

TEST_F(MasterDeleteTest, ServerThatIsNotListedIsGoneAsAskedWithTheEmptyReply)
{
    // The administrator asked for the server to be off the list, and it is: the browser must not take the answer
    // for a refused password (that counts towards its lock).
    const std::string notListed[] = {"1.2.3.4:10481", "9.9.9.9:10481", "not-an-address", ""};
    // The first call deletes the server. All four calls in the loop then meet a server that is not
    // listed, including a malformed address and an empty one.
    EXPECT_EQ(remove(kEncodedPassword, "1.2.3.4:10481").body, "");
    for (const auto &server : notListed) {
        SCOPED_TRACE(server);
        const Reply reply = remove(kEncodedPassword, server);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "");
    }
    // The log says what happened: one deletion, then "not listed" for each of the others.
    const auto logged = [this](const std::string &note) {
        const std::string log = m_service.stderrText();
        std::size_t count = 0;
        for (auto at = log.find(note); at != std::string::npos; at = log.find(note, at + 1))
            ++count;
        return count;
    };
    // The four "not listed" notes are waited for, since the log is read from the running process.
    EXPECT_TRUE(test::waitUntil([&] { return logged("note=\"not listed\"") == std::size(notListed); }))
        << m_service.stderrText();
    EXPECT_EQ(logged("note=\"deleted\""), 1u);
    EXPECT_EQ(listed(), "5.6.7.8:10481\n");
    // A wrong password is still a refusal, listed or not.
    EXPECT_EQ(remove("wrong", "9.9.9.9:10481").body, "1;wrong password");
}

TEST_F(MasterDeleteTest, AnythingButTheRightPasswordAndSignatureIsRefused)
{
    struct Case {
        const char *what;
        std::string query;
        std::string userAgent;
    };
    const std::string server = "&server=1.2.3.4:10481";
    // In "password not decoded", the raw & ends pwd after "a", so the service compares only "a".
    // In "bad signature", the number 7 is signed as 8.
    const Case cases[] = {
        {"wrong password", "pwd=secret" + server + "&s=7", SignatureFor(7)},
        {"password not decoded", "pwd=a&b c%d+e#f" + server + "&s=7", SignatureFor(7)},
        {"empty password", "pwd=" + server + "&s=7", SignatureFor(7)},
        {"bad signature", std::string("pwd=") + kEncodedPassword + server + "&s=7", SignatureFor(8)},
        {"no signature", std::string("pwd=") + kEncodedPassword + server, "PELORIX"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Reply reply = get("/vekta4/vekta4delete.php?" + c.query, c.userAgent);
        EXPECT_TRUE(reply.closed);
        EXPECT_FALSE(reply.body.empty());
    }
    // No refused request removed anything.
    EXPECT_EQ(listed(), "1.2.3.4:10481\n5.6.7.8:10481\n");
}

TEST_F(MasterDeleteTest, RefusalsAreRateLimitedPerClient)
{
    // Each wrong password counts as one refusal for this client.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(remove("wrong" + std::to_string(i), "1.2.3.4:10481").body.empty());
    // From now on even the right password is refused without being checked.
    const Reply reply = remove(kEncodedPassword, "1.2.3.4:10481");
    EXPECT_EQ(reply.status, 429);
    EXPECT_FALSE(reply.body.empty());
    EXPECT_EQ(listed(), "1.2.3.4:10481\n5.6.7.8:10481\n");
}

TEST_F(MasterDeleteTest, SqlInEveryParameterIsOnlyText)
{
    const std::string injections[] = {
        "1.2.3.4:5'); DROP TABLE servers;--",
        "1.2.3.4:10481' OR '1'='1",
        "' OR 1=1; DELETE FROM servers; --",
        "\"; DROP TABLE settings; --",
    };
    // Only the space and # are encoded: a raw space would end the request target, and # would
    // begin a fragment.
    auto encode = [](const std::string &text) {
        std::string out;
        for (const char c : text)
            out += c == ' ' ? std::string("%20") : c == '#' ? std::string("%23") : std::string(1, c);
        return out;
    };
    for (const auto &text : injections) {
        SCOPED_TRACE(text);
        EXPECT_EQ(get("/vekta4/vekta4add.php?server=" + encode(text), "PLX").body.substr(0, 2), "1;");
        EXPECT_FALSE(remove(encode(text), "1.2.3.4:10481", 1).body.empty());
        // The right password: nothing by that name is listed, so nothing goes, and the reply says it is off.
        EXPECT_EQ(remove(kEncodedPassword, encode(text), 2).body, "");
        EXPECT_EQ(get("/vekta4list.php?s=" + encode(text), SignatureFor(0)).body, "denied");
    }
    EXPECT_EQ(listed(), "1.2.3.4:10481\n5.6.7.8:10481\n");
    // The right password still deletes a real server afterwards, so the stored data is unchanged.
    EXPECT_EQ(remove(kEncodedPassword, "5.6.7.8:10481").body, "");
}

TEST_F(MasterTest, ListSurvivesAKilledService)
{
    start({"--no-check"});
    EXPECT_EQ(get("/vekta4/vekta4add.php?server=2.3.4.9:10481", "PLX").body, "0;added");
    // SIGKILL gives the service no chance to save anything on exit, so the list must already be on
    // disk from the add.
    m_service.process->kill(SIGKILL);
    m_service.process->wait();
    start({"--no-check"});
    EXPECT_EQ(signedGet("/vekta4list.php").body, "2.3.4.9:10481\r\nEND OF LIST\r\n");
}

TEST_F(MasterTest, AdministrationCommandsImportAndEdit)
{
    std::ofstream(m_dir.file("list.txt"), std::ios::binary)
        << "1.2.3.4:10481\r\n5.6.7.8:10481\n9.9.9.9:1\r  10.0.0.1:27015 \n\nnot an address\n1.2.3.4:10481\nEND OF LIST";
    std::string out;
    admin({"import", m_dir.file("list.txt")}, &out);
    EXPECT_EQ(out, "4 added, 1 already listed, 2 lines skipped\n");
    EXPECT_EQ(listed(), "1.2.3.4:10481\n5.6.7.8:10481\n9.9.9.9:1\n10.0.0.1:27015\n");
    admin({"remove", "5.6.7.8:10481"});
    // Exit code 1 reports a conflict with the list (absent or already there); 64 reports a
    // malformed address, an extra argument or a NUL byte in the password.
    EXPECT_EQ(command({"remove", "5.6.7.8:10481"}), 1);
    EXPECT_EQ(command({"add", "1.2.3.4:10481"}), 1);
    EXPECT_EQ(command({"add", "1.2.3.4"}), 64);
    EXPECT_EQ(command({"set-password", "what?"}), 64);
    EXPECT_EQ(command({"set-password"}, nullptr, nullptr, std::string("ab\0cd\n", 6)), 64)
        << "a NUL byte in the password";
    EXPECT_EQ(listed(), "1.2.3.4:10481\n9.9.9.9:1\n10.0.0.1:27015\n");

    // The password is never kept as it was given.
    admin({"set-password", "plain-secret"});
    std::ifstream file(m_db, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The database's write-ahead file is read as well, since a new write may still sit there.
    std::ifstream wal(m_db + "-wal", std::ios::binary);
    const std::string walBytes((std::istreambuf_iterator<char>(wal)), std::istreambuf_iterator<char>());
    EXPECT_EQ((bytes + walBytes).find("plain-secret"), std::string::npos);
    EXPECT_NE((bytes + walBytes).find("pbkdf2-sha256$"), std::string::npos);
}

TEST_F(MasterTest, CurlGetsTheReplies)
{
    if (std::string(PELORIX_CURL_BIN).empty())
        GTEST_SKIP() << "curl is not installed";
    admin({"add", "1.2.3.4:10481"});
    admin({"add", "5.6.7.8:10481"});
    start();
    const std::string base = "http://127.0.0.1:" + std::to_string(m_port);
    std::string out;
    EXPECT_EQ(test::runProcess(PELORIX_CURL_BIN, {"-s", "-A", SignatureFor(99), base + "/vekta4list.php?s=99"}, &out),
              0);
    EXPECT_EQ(out, kTwoServers);
    // -0 makes curl use HTTP/1.0. The address in the version reply follows the host and port curl
    // asked for.
    EXPECT_EQ(test::runProcess(PELORIX_CURL_BIN, {"-s", "-0", base + "/info/ver.php?id=2&all=yes"}, &out), 0);
    EXPECT_EQ(out, "v1.79\r\n\r\n" + base + "/info/motd.txt\r\n");
    // -w %{http_code} prints only the status, with the body sent to /dev/null.
    EXPECT_EQ(test::runProcess(PELORIX_CURL_BIN, {"-s", "-o", "/dev/null", "-w", "%{http_code}", base + "/x"}, &out),
              0);
    EXPECT_EQ(out, "404");
}

TEST_F(MasterTest, ApacheBenchGetsTheList)
{
    if (std::string(PELORIX_AB_BIN).empty())
        GTEST_SKIP() << "ApacheBench is not installed";
    admin({"add", "1.2.3.4:10481"});
    admin({"add", "5.6.7.8:10481"});
    start();
    std::string out;
    const std::string address = "http://127.0.0.1:" + std::to_string(m_port) + "/vekta4list.php?s=42";
    // The 50 requests are run five at a time, both without keep-alive and with -k (keep-alive).
    // Each run must get 50 successes of 43 bytes.
    for (const std::string keepAlive : {"", "-k"}) {
        std::vector<std::string> args{"-q", "-n", "50", "-c", "5", "-H", "User-Agent: " + SignatureFor(42), address};
        if (!keepAlive.empty())
            args.insert(args.begin(), keepAlive);
        EXPECT_EQ(test::runProcess(PELORIX_AB_BIN, args, &out), 0);
        EXPECT_NE(out.find("Complete requests:      50"), std::string::npos) << out;
        EXPECT_NE(out.find("Failed requests:        0"), std::string::npos) << out;
        EXPECT_EQ(out.find("Non-2xx responses"), std::string::npos) << out;
        EXPECT_NE(out.find("Document Length:        " + std::to_string(std::string(kTwoServers).size()) + " bytes"),
                  std::string::npos)
            << out;
    }
}

} // namespace
