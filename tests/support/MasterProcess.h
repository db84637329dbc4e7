#pragma once

#include "support/TestProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace pelorix::test
{

// A pelorix-master serving a test's database. It picks its own port (--port 0) and tells it back on standard
// error, so two tests never race for one port.
struct RunningMaster {
    std::unique_ptr<ChildProcess> process;
    // 0 when the service did not come up (its standard error says why).
    int port = 0;

    explicit operator bool() const { return port > 0; }
    // "127.0.0.1:PORT", as PELORIX_MASTER_HOST takes it.
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port); }
    std::string stderrText() const { return process ? process->stderrText() : std::string(); }
};

// Starts `program` (PELORIX_MASTER_BIN) as "serve --db DB --port 0 OPTIONS..." and waits up to 20 s until it
// listens.
RunningMaster startMaster(const std::string &program, const std::string &db,
                          const std::vector<std::string> &options = {},
                          const std::map<std::string, std::string> &extraEnv = {});

// The port of the service's "listening on http://HOST:PORT/" line in its standard error, or 0 before it.
int listeningPort(const std::string &stderrText);

} // namespace pelorix::test
