// Throughput of pelorix-master's list request: the service with 10,000 listed servers on a free loopback
// port, ApacheBench (HTTP/1.0, like the browser) fetching the signed list.
// Targets: at least 7,000 requests/s at 50 clients, 99% of the requests answered within 50 ms.
//   master_list_bench [requests=20000] [concurrency=50] [servers=10000] [threads=0: the service's default]
#include "master_bench_support.h"

#include "discovery/RequestSignature.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace pelorix::bench;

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

    const ScratchFolder scratch;
    const std::string folder = scratch.path();
    if (folder.empty())
        return 1;
    const std::string db = makeDatabase(master, folder, servers, 10);
    if (db.empty())
        return 1;

    // ApacheBench's clients all come from one address, where real players come from many: lift the
    // per-address connection share above the concurrency so that none is turned away.
    std::vector<std::string> options{"--max-client-connections", std::to_string(concurrency + 16)};
    if (threads > 0)
        options.insert(options.end(), {"--threads", std::to_string(threads)});
    const Service service = startService(master, db, options, folder + "serve.log");
    if (service.port <= 0) {
        std::fprintf(stderr, "the service did not start: %s\n", readText(folder + "serve.log").c_str());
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
        std::vector<std::string> args{ab};
        if (!keepAlive.empty())
            args.push_back(keepAlive);
        args.insert(args.end(), {"-q", "-n", std::to_string(requests), "-c", std::to_string(concurrency), "-H",
                                 "User-Agent: " + pelorix::SignatureFor(number), address});
        const pid_t run = start(args, folder + "ab.out", folder + "ab.err");
        status |= finish(run);
        const std::string out = readText(folder + "ab.out");
        std::printf("%s\n  %s\n  %s\n  %s\n  %s\n  p50 %s ms, p99 %s ms, max %s ms\n",
                    keepAlive.empty() ? "HTTP/1.0, new connection per request"
                                      : "HTTP/1.0 with -k (keep-alive asked, refused)",
                    lineStarting(out, "Document Length:").c_str(), lineStarting(out, "Failed requests:").c_str(),
                    lineStarting(out, "Requests per second:").c_str(), lineStarting(out, "Time per request:").c_str(),
                    percentile(out, "50%").c_str(), percentile(out, "99%").c_str(), percentile(out, "100%").c_str());
    }
    stopService(service);
    return status;
}
