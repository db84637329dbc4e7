#pragma once

// The master-list service's tests talk to it as raw HTTP over loopback: the bytes of a request exactly as written,
// read until the service closes the connection. Also the scratch database and the administration commands that
// every such test needs.

#include "platform/UniqueFd.h"
#include "support/MasterProcess.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pelorix::test
{

struct HttpReply {
    bool closed = false; // the service closed the connection before the deadline
    int status = 0;      // 0 when no status line came
    std::string head;    // the status line and the headers, without the empty line
    std::string body;

    // The value of the first header of that name (as written), empty when there is none.
    std::string header(const std::string &name) const;
};

// A TCP connection to 127.0.0.1:port from the given loopback source address (any 127.x.y.z is this machine); an
// invalid descriptor when it cannot be made.
UniqueFd connectFrom(int port, const std::string &source = "127.0.0.1");

// Reads until the peer closes, for at most the deadline.
HttpReply readHttpReply(int fd, std::chrono::milliseconds deadline);

// Sends the request's bytes as they are from the source address and reads the reply.
HttpReply httpExchange(int port, const std::string &request, const std::string &source = "127.0.0.1",
                       std::chrono::milliseconds deadline = std::chrono::seconds(10));

// An HTTP/1.0 request with a Host header, the user agent when not empty and the extra header lines (each ending in
// CR LF).
std::string httpRequest(const std::string &pathAndQuery, const std::string &userAgent = "PELORIX",
                        const std::string &method = "GET", const std::string &extraHeaders = {});

// The request exactly as the browser writes it, directly or through an HTTP proxy (absolute address).
std::string browserRequest(int port, const std::string &pathAndQuery, const std::string &userAgent,
                           bool throughProxy = false);

// The samples of a Prometheus text exposition, each under its name and labels as written
// ("pelorix_master_refused_total{reason=\"bad_request\"}"); comment lines are left out. A line that is not a sample
// fails the test.
std::map<std::string, double> parseMetrics(const std::string &text);

// A test of pelorix-master: a scratch database, the administration commands on it and the service serving it.
// The test's own fixture derives from it and names the program (PELORIX_MASTER_BIN).
class MasterServiceTest : public ::testing::Test
{
  protected:
    explicit MasterServiceTest(std::string program)
        : m_program(std::move(program))
    {
    }

    // Runs an administration command on this test's database; its exit status.
    int command(std::vector<std::string> args, std::string *out = nullptr, std::string *err = nullptr,
                const std::string &stdinText = {});
    // The servers `list` prints, one a line.
    std::string listed();
    // Starts the service on this test's database (see startMaster); fails the test when it does not come up.
    void start(const std::vector<std::string> &options = {});
    HttpReply exchange(const std::string &request, const std::string &source = "127.0.0.1");
    // GET /metrics from this machine, parsed.
    std::map<std::string, double> metrics();

    std::string m_program;
    TempDir m_dir;
    std::string m_db = m_dir.file("master.db");
    RunningMaster m_service;
    int m_port = 0;
};

} // namespace pelorix::test
