// The cost of a /metrics scrape next to the list requests it watches: the service with 10,000 listed servers on
// loopback, first scraped alone (latency, size and the service's processor time per scrape), then ApacheBench
// fetching the list without a scraper, with one scrape a second (a busy Prometheus) and with a hundred a second
// (far beyond any), in turns so that drift of the machine falls on all three alike.
// Target: one scrape a second changes list throughput, and the processor time a list request costs, by less than
// the runs differ among themselves.
//   master_metrics_bench [requests=20000] [concurrency=50] [servers=10000] [scrapes=2000] [rounds=3]
#include "master_bench_support.h"

#include "discovery/RequestSignature.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace pelorix::bench;

namespace
{

const std::string kScrape = "GET /metrics HTTP/1.0\r\nUser-Agent: Prometheus/2.45\r\n\r\n";

double requestsPerSecond(const std::string &abOutput)
{
    const std::string line = lineStarting(abOutput, "Requests per second:");
    return line == "(missing)" ? 0 : std::atof(line.c_str() + std::string("Requests per second:").size());
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    const int scrapes = argument(argc, argv, 4, 2000);
    const int rounds = argument(argc, argv, 5, 3);

    const ScratchFolder scratch;
    const std::string folder = scratch.path();
    if (folder.empty())
        return 1;
    const std::string db = makeDatabase(master, folder, servers, 10);
    if (db.empty())
        return 1;
    const Service service =
        startService(master, db, {"--max-client-connections", std::to_string(concurrency + 16)}, folder + "serve.log");
    if (service.port <= 0) {
        std::fprintf(stderr, "the service did not start: %s\n", readText(folder + "serve.log").c_str());
        return 1;
    }
    const int port = service.port;
    // Every route and status the scrape writes out has seen traffic, so the text is as long as it gets.
    for (int i = 0; i < 200; ++i) {
        exchangeBytes(port, listRequest(i));
        exchangeBytes(port, "GET /healthz HTTP/1.0\r\n\r\n");
        exchangeBytes(port, "GET /info/ver.php?id=2&all=yes HTTP/1.0\r\n\r\n");
        exchangeBytes(port, "GET /nothing HTTP/1.0\r\n\r\n");
    }

    std::vector<double> ms;
    long bytes = 0;
    const double cpuBefore = cpuSeconds(service.pid);
    for (int i = 0; i < scrapes; ++i) {
        const auto begin = Clock::now();
        bytes = exchangeBytes(port, kScrape);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    const double cpuPerScrape = (cpuSeconds(service.pid) - cpuBefore) / scrapes;
    std::sort(ms.begin(), ms.end());
    std::printf("pelorix-master /metrics: %d servers listed, %d scrapes one after the other\n", servers, scrapes);
    std::printf("  %ld bytes a scrape; latency p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", bytes, ms[ms.size() / 2],
                ms[ms.size() * 99 / 100], ms.back());
    std::printf("  service processor time: %.1f us a scrape, so one scrape a second costs %.4f%% of one core\n",
                cpuPerScrape * 1e6, cpuPerScrape * 100.0);

    const int number = 4242;
    const std::string address =
        "http://127.0.0.1:" + std::to_string(port) + "/vekta4list.php?s=" + std::to_string(number);
    struct Mode {
        const char *what;
        int scrapeEveryMs; // 0: no scraper
        std::vector<double> rates;
        std::vector<double> cpuPerRequest; // the service's processor time a list request, scrapes included
    };
    Mode modes[] = {
        {"no scraper", 0, {}, {}}, {"one scrape a second", 1000, {}, {}}, {"100 scrapes a second", 10, {}, {}}};
    int status = 0;
    for (int round = 0; round < rounds; ++round) {
        for (auto &mode : modes) {
            std::atomic<bool> scraping{mode.scrapeEveryMs > 0};
            std::atomic<int> scraped{0};
            std::thread scraper([&] {
                auto next = Clock::now();
                while (scraping) {
                    scraped += exchangeBytes(port, kScrape) > 0 ? 1 : 0;
                    next += std::chrono::milliseconds(mode.scrapeEveryMs);
                    while (scraping && Clock::now() < next)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            const double cpuAtStart = cpuSeconds(service.pid);
            const pid_t run = start({ab, "-q", "-n", std::to_string(requests), "-c", std::to_string(concurrency), "-H",
                                     "User-Agent: " + pelorix::SignatureFor(number), address},
                                    folder + "ab.out", folder + "ab.err");
            status |= finish(run);
            scraping = false;
            scraper.join();
            mode.cpuPerRequest.push_back((cpuSeconds(service.pid) - cpuAtStart) / requests);
            const std::string out = readText(folder + "ab.out");
            if (lineStarting(out, "Failed requests:").find(" 0") == std::string::npos)
                status |= 1;
            mode.rates.push_back(requestsPerSecond(out));
        }
    }
    std::printf("list throughput, ab -n %d -c %d, %d rounds in turns (median, then every round):\n", requests,
                concurrency, rounds);
    const double base = median(modes[0].rates);
    for (const auto &mode : modes) {
        std::printf("  %-22s %8.0f requests/s (%+.1f%%), %.1f us of service processor time a request:", mode.what,
                    median(mode.rates), base > 0 ? (median(mode.rates) / base - 1) * 100 : 0.0,
                    median(mode.cpuPerRequest) * 1e6);
        for (const double rate : mode.rates)
            std::printf(" %.0f", rate);
        std::printf("\n");
    }
    const auto [low, high] = std::minmax_element(modes[0].rates.begin(), modes[0].rates.end());
    std::printf("  spread of the runs without a scraper: %.1f%%\n", base > 0 ? (*high - *low) / base * 100 : 0.0);
    status |= stopService(service);
    return status;
}
