/*
 * Starts the service with --port 0 and learns its port from its standard error. startMaster keeps
 * parsing that text with listeningPort until a port appears or the process exits, for at most 20
 * s.
 */
#include "support/MasterProcess.h"

#include "support/WaitUntil.h"

#include <charconv>

namespace pelorix::test
{

int listeningPort(const std::string &stderrText)
{
    static const std::string kMark = "listening on http://";
    const auto mark = stderrText.find(kMark);
    if (mark == std::string::npos)
        return 0;
    const auto end = stderrText.find("/\n", mark + kMark.size());
    const auto colon = end == std::string::npos ? std::string::npos : stderrText.rfind(':', end);
    // A colon before the mark belongs to earlier output, so no port was written yet.
    if (colon == std::string::npos || colon < mark)
        return 0;
    int port = 0;
    const char *first = stderrText.data() + colon + 1;
    const char *last = stderrText.data() + end;
    const auto [ptr, ec] = std::from_chars(first, last, port);
    // The whole span must be digits and the port within 1 to 65535.
    return ec == std::errc() && ptr == last && port > 0 && port < 65536 ? port : 0;
}

RunningMaster startMaster(const std::string &program, const std::string &db, const std::vector<std::string> &options,
                          const std::map<std::string, std::string> &extraEnv)
{
    std::vector<std::string> args{"serve", "--db", db, "--port", "0"};
    args.insert(args.end(), options.begin(), options.end());
    RunningMaster master;
    master.process = std::make_unique<ChildProcess>(program, args, extraEnv);
    int port = 0;
    waitUntil(
        [&] {
            port = listeningPort(master.process->stderrText());
            // Stops early when the process has exited, leaving the port 0.
            return port > 0 || !master.process->running();
        },
        std::chrono::seconds(20));
    master.port = port;
    return master;
}

} // namespace pelorix::test
