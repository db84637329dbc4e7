// How long pelorix-master backup takes for a list of 100,000 servers: on a quiet database, and while the service
// takes additions without pause (and how long an addition waits meanwhile).
// Target: a nightly backup of a 100,000-server list within a few seconds, additions going on meanwhile.
//   master_backup_bench [servers=100000] [rounds=5]
#include "master_bench_support.h"

#include <sys/stat.h>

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

// Durations in ms. median sorts in place and takes the upper middle for even counts (4 values give
// the third smallest); both return 0 when empty.
struct Timing {
    std::vector<double> ms;
    double median()
    {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// Runs the backup command `rounds` times; false when one failed.
bool backups(const std::string &master, const std::string &db, const std::string &folder, int rounds, Timing &timing)
{
    for (int i = 0; i < rounds; ++i) {
        const auto begin = Clock::now();
        // Each round runs the master program as a separate process and overwrites the previous
        // round's copy.db; only stderr is kept, for the failure message.
        const int status =
            finish(start({master, "backup", folder + "copy.db", "--db", db}, "/dev/null", folder + "backup.err"));
        // The time is recorded before the status check, so a failed round still adds its duration.
        timing.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        if (status != 0) {
            std::fprintf(stderr, "backup failed: %s\n", readText(folder + "backup.err").c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string master = PELORIX_MASTER_BIN;
    const int servers = argument(argc, argv, 1, 100000);
    const int rounds = argument(argc, argv, 2, 5);
    const ScratchFolder scratch;
    const std::string folder = scratch.path();
    if (folder.empty())
        return 1;
    // An empty path means the import or set-password step failed.
    const std::string db = makeDatabase(master, folder, servers);
    if (db.empty())
        return 1;

    Timing quiet;
    if (!backups(master, db, folder, rounds, quiet))
        return 1;
    struct stat copy {
    };
    ::stat((folder + "copy.db").c_str(), &copy);
    std::printf("pelorix-master backup, %d servers, a %.1f MB copy\n", servers,
                static_cast<double>(copy.st_size) / 1e6);
    std::printf("  quiet database: median %.0f ms, slowest %.0f ms of %d\n", quiet.median(), quiet.max(), rounds);

    // The service uses the same database, so the busy backups read a database that is being
    // written.
    const Service service = startService(master, db, {"--no-check", "--no-access-log"}, folder + "serve.log");
    if (service.port <= 0) {
        std::fprintf(stderr, "the service did not start: %s\n", readText(folder + "serve.log").c_str());
        return 1;
    }
    std::atomic<bool> writing{true};
    std::atomic<int> added{0};
    Timing adds;
    std::thread writer([&] {
        for (int i = 0; writing; ++i) {
            const std::string server = "2." + std::to_string(i >> 16 & 0xFF) + "." + std::to_string(i >> 8 & 0xFF) +
                                       "." + std::to_string(i & 0xFF) + ":1";
            const auto begin = Clock::now();
            bool ok = false;
            const std::string body =
                exchange(service.port,
                         "GET /vekta4/vekta4add.php?server=" + server + " HTTP/1.0\r\nUser-Agent: PLX\r\n\r\n", ok);
            // Only the writer thread fills adds.ms; it is read only after join.
            adds.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
            added += body == "0;added" ? 1 : 0;
        }
    });
    Timing busy;
    const bool done = backups(master, db, folder, rounds, busy);
    // Set even when a backup failed, so the writer always stops.
    writing = false;
    writer.join();
    std::printf("  while the service takes additions: median %.0f ms, slowest %.0f ms of %d\n", busy.median(),
                busy.max(), rounds);
    std::printf("  additions meanwhile: %d, each median %.2f ms, slowest %.0f ms\n", added.load(), adds.median(),
                adds.max());
    const int status = stopService(service);
    // Success requires every backup to have succeeded and the service to have exited with status
    // 0.
    return done && status == 0 ? 0 : 1;
}
