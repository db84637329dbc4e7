// Throughput of pelorix-master's list request: the service with 10,000 listed servers on a free loopback
// port, ApacheBench (HTTP/1.0, like the browser) fetching the signed list.
// Targets: at least 7,000 requests/s at 50 clients, 99% of the requests answered within 50 ms.
//   master_list_bench [requests=20000] [concurrency=50] [servers=10000] [threads=0: the service's default]
#include "discovery/RequestSignature.h"
#include "support/MasterProcess.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::string findProgram(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::string lineStarting(const std::string &text, const std::string &prefix)
{
    const auto at = text.find(prefix);
    if (at == std::string::npos)
        return "(missing)";
    const auto end = text.find('\n', at);
    return text.substr(at, end - at);
}

// The time of one line of ApacheBench's table "Percentage of the requests served within a certain time".
std::string percentile(const std::string &text, const std::string &label)
{
    const auto at = text.find(" " + label + " ");
    if (at == std::string::npos)
        return "?";
    std::istringstream line(text.substr(at + label.size() + 1, 32));
    std::string value;
    line >> value;
    return value;
}

int argument(int argc, char **argv, int index, int fallback)
{
    return argc > index ? std::atoi(argv[index]) : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string master = PELORIX_MASTER_BIN;
    const std::string ab = findProgram("ab");
    if (master.empty() || ab.empty()) {
        std::fprintf(stderr, "needs pelorix-master and ApacheBench (ab)\n");
        return 1;
    }
    const int requests = argument(argc, argv, 1, 20000);
    const int concurrency = argument(argc, argv, 2, 50);
    const int servers = argument(argc, argv, 3, 10000);
    const int threads = argument(argc, argv, 4, 0);

    std::string folder = (std::filesystem::temp_directory_path() / "pelorix-master-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        return 1;
    folder += '/';
    const std::string db = folder + "master.db";
    {
        std::ofstream list(folder + "servers.txt");
        for (int i = 0; i < servers; ++i)
            list << "10." << (i >> 16 & 0xFF) << '.' << (i >> 8 & 0xFF) << '.' << (i & 0xFF) << ":10481\r\n";
    }
    std::string importErrors;
    if (pelorix::test::runProcess(master, {"import", folder + "servers.txt", "--db", db}, nullptr, &importErrors) !=
        0) {
        std::fprintf(stderr, "import failed: %s\n", importErrors.c_str());
        return 1;
    }

    // ApacheBench's clients all come from one address, where real players come from many: lift the
    // per-address connection share above the concurrency so that none is turned away.
    std::vector<std::string> options{"--max-client-connections", std::to_string(concurrency + 16)};
    if (threads > 0)
        options.insert(options.end(), {"--threads", std::to_string(threads)});
    pelorix::test::RunningMaster service = pelorix::test::startMaster(master, db, options);
    if (!service) {
        std::fprintf(stderr, "the service did not start: %s\n", service.stderrText().c_str());
        return 1;
    }
    const int port = service.port;

    const int number = 4242;
    const std::string address =
        "http://127.0.0.1:" + std::to_string(port) + "/vekta4list.php?s=" + std::to_string(number);
    std::printf("pelorix-master list: %d servers, ab -n %d -c %d, %s service threads, access log on\n", servers,
                requests, concurrency, threads > 0 ? std::to_string(threads).c_str() : "default");
    int status = 0;
    for (const std::string keepAlive : {"", "-k"}) {
        std::vector<std::string> args;
        if (!keepAlive.empty())
            args.push_back(keepAlive);
        args.insert(args.end(), {"-q", "-n", std::to_string(requests), "-c", std::to_string(concurrency), "-H",
                                 "User-Agent: " + pelorix::SignatureFor(number), address});
        std::string out;
        status |= pelorix::test::runProcess(ab, args, &out, nullptr, {}, std::chrono::hours(1)) == 0 ? 0 : 1;
        std::printf("%s\n  %s\n  %s\n  %s\n  %s\n  p50 %s ms, p99 %s ms, max %s ms\n",
                    keepAlive.empty() ? "HTTP/1.0, new connection per request"
                                      : "HTTP/1.0 with -k (keep-alive asked, refused)",
                    lineStarting(out, "Document Length:").c_str(), lineStarting(out, "Failed requests:").c_str(),
                    lineStarting(out, "Requests per second:").c_str(), lineStarting(out, "Time per request:").c_str(),
                    percentile(out, "50%").c_str(), percentile(out, "99%").c_str(), percentile(out, "100%").c_str());
    }
    service.process->kill(SIGTERM);
    service.process->wait();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
