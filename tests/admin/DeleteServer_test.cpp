// The delete against the reference master-list service on loopback, and against scripted services for the lock and
// the replies the reference service never gives.
#include "admin/DeleteServer.h"

#include "core/SettingsStore.h"
#include "discovery/WebClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/MasterProcess.h"
#include "support/RecordingPump.h"
#include "support/RecordingScript.h"
#include "support/ScriptedDialogs.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace pelorix;
using namespace pelorix::test;
using namespace std::chrono_literals;

namespace
{

// The one password of the file: given to set-password on standard input to arm the service, and
// typed into the prompt as the right answer.
constexpr char kPassword[] = "s3cr&t pw=1";

// Each test gets its own directory, database path, settings file, pump, dialogs, web client and
// delete, so refusal counts and lock state never carry from one test to the next.
class DeleteServerTest : public ::testing::Test
{
  protected:
    // The reference service with two servers listed and the administrator password set.
    void startMaster()
    {
        // Listing and the password go straight into the database through the master program before
        // the service starts, so the service starts with both in place.
        ASSERT_EQ(master({"add", "1.2.3.4:10481"}), 0);
        ASSERT_EQ(master({"add", "5.6.7.8:10481"}), 0);
        ASSERT_EQ(master({"set-password"}, nullptr, kPassword), 0);
        m_service = test::startMaster(PELORIX_MASTER_BIN, m_db, {"--password-checks", "1000", "--no-access-log"});
        ASSERT_TRUE(m_service) << m_service.stderrText();
        // From here the delete's web client reaches this service, because PELORIX_MASTER_HOST
        // points at it.
        useService(m_service.hostPort());
    }
    // Every command gets "--db" with the fixture's database appended; input is handed to the
    // process as its last argument, which is how set-password receives kPassword.
    int master(std::vector<std::string> args, std::string *out = nullptr, const std::string &input = {})
    {
        args.push_back("--db");
        args.push_back(m_db);
        return runProcess(PELORIX_MASTER_BIN, args, out, nullptr, {}, 60s, input);
    }
    // The service's listing as the master program prints it: one address per line, each ending in
    // "\n", and an empty string when nothing is listed.
    std::string listed()
    {
        std::string out;
        EXPECT_EQ(master({"list"}, &out), 0);
        return out;
    }
    // The last argument 1 overwrites any earlier value, so a test can move the delete from one
    // service to another.
    static void useService(const std::string &hostPort) { ::setenv("PELORIX_MASTER_HOST", hostPort.c_str(), 1); }

    // Declaration order is initialisation order: m_db needs m_dir before it, and m_web and
    // m_delete need the settings, pump and dialogs declared above them.
    TempDir m_dir;
    std::string m_db = m_dir.file("master.db");
    test::RunningMaster m_service;
    SettingsStore m_settings{m_dir.file("PELORIX.reg")};
    RecordingPump m_pump;
    ScriptedDialogs m_dialogs;
    WebClient m_web{m_settings, m_pump, m_dialogs};
    DeleteServer m_delete{m_web, m_dialogs};
};

TEST_F(DeleteServerTest, ReferenceServiceJudgesThePassword)
{
    startMaster();
    struct Case {
        const char *what;
        std::optional<std::string> answer; // none: Cancel
        DeleteOutcome outcome;
        DialogKind kind;
        std::string message;
        int refusals;
        std::string listedAfter;
    };
    // The cases share one delete and run in order, so the refusal count builds up: wrong gives 1,
    // empty gives 2, and the two successful deletions leave it at 2.
    const Case cases[] = {
        {"wrong password", std::string("wrong"), DeleteOutcome::Refused, DialogKind::Error, "Wrong password.", 1,
         "1.2.3.4:10481\n5.6.7.8:10481\n"},
        {"empty password", std::string(), DeleteOutcome::Refused, DialogKind::Error, "Wrong password.", 2,
         "1.2.3.4:10481\n5.6.7.8:10481\n"},
        // The "&", "=" and blank reach the service inside the one value.
        {"right password", std::string(kPassword), DeleteOutcome::Deleted, DialogKind::Information,
         "Server was deleted.", 2, "5.6.7.8:10481\n"},
        // Off the list already, which is what the administrator asked for: no step towards the lock.
        {"right password, no longer listed", std::string(kPassword), DeleteOutcome::Deleted, DialogKind::Information,
         "Server was deleted.", 2, "5.6.7.8:10481\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        m_dialogs.setNextPromptText(c.answer);
        EXPECT_EQ(m_delete.Run("1.2.3.4:10481"), c.outcome);
        ASSERT_FALSE(m_dialogs.shown().empty());
        EXPECT_EQ(m_dialogs.shown().back().kind, c.kind);
        EXPECT_EQ(m_dialogs.shown().back().text, c.message);
        EXPECT_EQ(m_delete.refusals(), c.refusals);
        EXPECT_EQ(listed(), c.listedAfter);
    }
    // One prompt per case; the Cancel run below comes after this check.
    ASSERT_EQ(m_dialogs.prompts().size(), 4u);
    for (const auto &prompt : m_dialogs.prompts()) {
        EXPECT_EQ(prompt.caption, "Master server admin login");
        EXPECT_EQ(prompt.label, "Password");
        EXPECT_EQ(prompt.initial, "");
        EXPECT_FALSE(prompt.password) << "the answer is shown as typed";
    }
    // Cancel sends the request too, with an empty password.
    m_dialogs.setNextPromptText(std::nullopt);
    // With the empty password of Cancel, the service refuses: the list is unchanged and the count
    // reaches 3.
    EXPECT_EQ(m_delete.Run("5.6.7.8:10481"), DeleteOutcome::Refused);
    EXPECT_EQ(listed(), "5.6.7.8:10481\n");
    EXPECT_EQ(m_delete.refusals(), 3);
}

// A scripted service that needs no password of its own: the body of each reply alone decides the
// outcome.
TEST_F(DeleteServerTest, LocksAfterThreeRefusalsWithoutSendingAnything)
{
    LoopbackHttpServer service;
    service.setDefaultReply(LoopbackHttpServer::lengthReply("1;wrong password"));
    useService(service.hostPort());
    // Two refusals, a deletion that leaves the counter where it is, one more refusal, then the lock.
    const std::pair<LoopbackHttpServer::Reply, DeleteOutcome> steps[] = {
        {LoopbackHttpServer::lengthReply("1;wrong password"), DeleteOutcome::Refused},
        {LoopbackHttpServer::lengthReply("<html>error page</html>"), DeleteOutcome::Refused},
        {LoopbackHttpServer::lengthReply(""), DeleteOutcome::Deleted},
        {LoopbackHttpServer::lengthReply("x"), DeleteOutcome::Refused},
    };
    // Each step queues exactly one reply, so the four runs get the four bodies in order. A
    // wrong-password body, an HTML page and "x" all come out as refusals; only the empty body is a
    // deletion.
    for (const auto &[reply, outcome] : steps) {
        service.addReply(reply);
        m_dialogs.setNextPromptText(std::string("pw"));
        EXPECT_EQ(m_delete.Run("1.2.3.4:10481"), outcome);
    }
    EXPECT_EQ(m_delete.refusals(), 3);
    // All four requests must have been served before the lock is tried, so none of them can be
    // mistaken for a request sent while locked.
    ASSERT_TRUE(service.waitForServed(4));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_delete.Run("1.2.3.4:10481"), DeleteOutcome::Locked);
        EXPECT_EQ(m_dialogs.shown().back().kind, DialogKind::Warning);
        EXPECT_EQ(m_dialogs.shown().back().text, "Locked!");
    }
    EXPECT_EQ(m_dialogs.prompts().size(), 4u) << "no password is asked once locked";
    // The service takes its connections one after the other in the order they came: once a request made now has
    // arrived, whatever the locked deletions might have sent has arrived before it.
    m_web.WebGet(service.url("/after-the-lock"), "x");
    ASSERT_TRUE(service.waitForServed(5));
    const std::vector<std::string> requests = service.requests();
    ASSERT_EQ(requests.size(), 5u) << "nothing is sent once locked";
    EXPECT_EQ(requests[4].rfind("GET /after-the-lock ", 0), 0u) << requests[4];
    // The request the service got: the password, the address and the signature's number, in that order.
    const std::string first = requests.front();
    // The address is sent as typed, colon included, and the query string starts with the password.
    EXPECT_EQ(first.rfind("GET /vekta4/vekta4delete.php?pwd=pw&server=1.2.3.4:10481&s=", 0), 0u) << first;
}

// With several masters chosen, a deletion goes to the first one, its administrators' own.
TEST_F(DeleteServerTest, GoesToTheFirstMaster)
{
    LoopbackHttpServer first;
    LoopbackHttpServer second;
    m_settings.WriteString("master_hosts", first.hostPort() + " " + second.hostPort());
    // With the environment variable unset, the master_hosts setting decides where the deletion
    // goes.
    ScopedEnvironment unset("PELORIX_MASTER_HOST", std::nullopt);
    m_dialogs.setNextPromptText(std::string("pw"));
    // First sends no scripted reply, yet the run still ends as Deleted and reaches only the first
    // host.
    EXPECT_EQ(m_delete.Run("1.2.3.4:10481"), DeleteOutcome::Deleted);
    ASSERT_EQ(first.requests().size(), 1u);
    EXPECT_EQ(first.requests()[0].rfind("GET /vekta4/vekta4delete.php?pwd=pw&server=1.2.3.4:10481&s=", 0), 0u)
        << first.requests()[0];
    EXPECT_EQ(second.connectionCount(), 0u);
}

// Two kinds of unreachable: a port where nobody listens, and a service that closes without sending
// a byte. Neither one counts as a refusal.
TEST_F(DeleteServerTest, UnreachableServiceDeletesNothingAndCountsNothing)
{
    LoopbackHttpServer closing;
    closing.setDefaultReply(LoopbackHttpServer::rawReply(""));
    const std::string nobody = "127.0.0.1:" + std::to_string(closedTcpPort());
    for (const std::string &host : {nobody, closing.hostPort()}) {
        SCOPED_TRACE(host);
        useService(host);
        m_dialogs.setNextPromptText(std::string("pw"));
        EXPECT_EQ(m_delete.Run("1.2.3.4:10481"), DeleteOutcome::Unreachable);
        EXPECT_EQ(m_dialogs.shown().back().kind, DialogKind::Error);
        EXPECT_EQ(m_dialogs.shown().back().text, kDeleteUnreachableText);
        EXPECT_EQ(m_delete.refusals(), 0);
    }
}

// "more" arrives every 50 ms, well inside the 500 ms wait for data, so it is the 1,500 ms transfer
// limit that has to end the reply. The 10 s bound leaves ample room for that.
TEST_F(DeleteServerTest, AReplyThatNeverEndsIsARefusalWithinTheClientsLimits)
{
    WebLimits limits;
    limits.waitForDataMs = 500;
    limits.transferMs = 1500;
    m_web.setLimits(limits);
    LoopbackHttpServer service;
    service.addReply(LoopbackHttpServer::endlessReply("HTTP/1.0 200 OK\r\n\r\n", "more", 50ms));
    useService(service.hostPort());
    m_dialogs.setNextPromptText(std::string("pw"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_delete.Run("1.2.3.4:10481"), DeleteOutcome::Refused);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // The cut-off reply counts once, like any other refusal.
    EXPECT_EQ(m_delete.refusals(), 1);
}

// An empty address stands for no selected row.
TEST_F(DeleteServerTest, NoSelectedRowAsksAndSendsNothing)
{
    LoopbackHttpServer service;
    useService(service.hostPort());
    // The run stops before the prompt, before any dialog and before any connection to the service.
    EXPECT_EQ(m_delete.Run(""), DeleteOutcome::NoSelection);
    EXPECT_TRUE(m_dialogs.prompts().empty());
    EXPECT_TRUE(m_dialogs.shown().empty());
    EXPECT_EQ(service.connectionCount(), 0u);
}

} // namespace
