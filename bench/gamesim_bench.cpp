// Reply lateness and CPU cost of pelorix-gamesim: 10,000 servers with a 20 ms answer delay, 100 queries kept
// in flight by one client. Lateness = receive time - send time - configured delay.
// usage: gamesim_bench [SECONDS (default 10)] [SERVERS (default 10000)] [IN_FLIGHT (default 100)]
#include "support/TestProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
// Answer delay passed to the simulator with --delay; it is subtracted from every round trip so
// that only the excess is measured.
constexpr int kDelayMs = 20;

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// utime + stime of a process, in seconds.
double cpuSeconds(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may hold blanks or ')', so the last ')' ends it; the fields
    // begin two characters later, after ") ".
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // Fields after the name start at 3 (state); utime is 14, stime 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    // Ticks become seconds: 250 ticks at 100 ticks per second give 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Takes the value at index q*(n-1), truncated: with 11 values, q 0.9 picks index 9 and q 1.0 the
// maximum. nth_element reorders the vector in place, and each call only relies on its own position
// being right.
double percentile(std::vector<double> &values, double q)
{
    if (values.empty())
        return 0;
    const auto at = static_cast<size_t>(q * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

int measure(int seconds, int servers, int inFlight)
{
    const auto startedAt = Clock::now();
    pelorix::test::RunningSimulator simulator = pelorix::test::startSimulator(
        PELORIX_GAMESIM_BIN, {"--generate", std::to_string(servers), "--delay", std::to_string(kDelayMs), "--stats"});
    if (!simulator) {
        std::fprintf(stderr, "gamesim_bench: simulator did not get ready: %s\n", simulator.stderrText().c_str());
        return 1;
    }
    // Covers the launch and the wait until startSimulator returns a usable simulator.
    const double startupMs = std::chrono::duration<double, std::milli>(Clock::now() - startedAt).count();
    const pid_t pid = simulator.process->pid();
    std::vector<int> ports;
    // Each address is "host:port" and only the port is kept, because every query goes to the
    // loopback address in `self` with the port swapped in.
    for (const std::string &address : simulator.addresses)
        ports.push_back(std::stoi(address.substr(address.find(':') + 1)));

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    // A large receive buffer holds replies that arrive between polls.
    const int buffer = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // Port 0 lets the kernel choose the local port; `self` also serves as the template for every
    // destination.
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&self), sizeof self);

    // The fixed seed makes the sequence of chosen servers repeat from run to run.
    std::mt19937 rng(7);
    // Keyed by port, so at most one query per server is in flight and a reply's source port
    // identifies its query.
    std::unordered_map<int, Clock::time_point> pending; // server port -> send time
    auto sendOne = [&] {
        int port = 0;
        // Redraws until it finds a server with nothing pending, so there must be more servers than
        // queries in flight or this loop never ends.
        do {
            port = ports[std::uniform_int_distribution<size_t>(0, ports.size() - 1)(rng)];
        } while (pending.count(port));
        sockaddr_in to = self;
        to.sin_port = htons(static_cast<uint16_t>(port));
        pending[port] = Clock::now();
        ::sendto(fd, "\\status\\", 8, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    };

    std::vector<double> lateness;
    long lost = 0;
    // During the first second replies are matched and replaced but not recorded; the measured
    // window of `seconds` follows it.
    const auto warmUpEnd = Clock::now() + std::chrono::seconds(1);
    const auto end = warmUpEnd + std::chrono::seconds(seconds);
    double cpuAtStart = 0;
    bool measuring = false;
    Clock::time_point measureStart;
    for (int i = 0; i < inFlight; ++i)
        sendOne();
    // Larger than the biggest possible UDP payload, so no reply is truncated.
    std::vector<char> datagram(70000);
    while (Clock::now() < end) {
        // The CPU baseline and the wall-clock start are taken in the same pass, so both figures
        // cover the same window.
        if (!measuring && Clock::now() >= warmUpEnd) {
            measuring = true;
            measureStart = Clock::now();
            cpuAtStart = cpuSeconds(pid);
        }
        // The 5 ms timeout makes the loss check and the refill run even when no replies come.
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 5);
        // Drains every queued datagram; the non-blocking socket returns a negative count once the
        // queue is empty.
        for (;;) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n =
                ::recvfrom(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&from), &length);
            if (n < 0)
                break;
            const auto now = Clock::now();
            const auto it = pending.find(ntohs(from.sin_port));
            // Replies to queries already counted lost, or second replies from the same server,
            // match nothing pending and are dropped.
            if (it == pending.end())
                continue;
            if (measuring)
                lateness.push_back(std::chrono::duration<double, std::micro>(now - it->second).count() -
                                   kDelayMs * 1000.0);
            pending.erase(it);
            // Each answered query is replaced at once, keeping inFlight queries outstanding.
            sendOne();
        }
        // A query without an answer after a second is counted lost and replaced.
        const auto now = Clock::now();
        for (auto it = pending.begin(); it != pending.end();) {
            if (now - it->second > std::chrono::seconds(1)) {
                it = pending.erase(it);
                ++lost;
            } else {
                ++it;
            }
        }
        // Tops the count back up after lost queries were removed.
        while (static_cast<int>(pending.size()) < inFlight)
            sendOne();
    }
    const double wall = std::chrono::duration<double>(Clock::now() - measureStart).count();
    const double cpu = cpuSeconds(pid) - cpuAtStart;
    ::close(fd);

    // At its end the simulator reports its own send lateness.
    simulator.process->kill(SIGTERM);
    // Waits for the exit so that stderr holds the report the simulator writes as it ends.
    simulator.process->wait();
    const std::string simStats = simulator.stderrText();

    std::printf("gamesim_bench: %d servers, answer delay %d ms, %d queries in flight, %.1f s measured\n", servers,
                kDelayMs, inFlight, wall);
    std::printf("  start-up until READY: %.0f ms\n", startupMs);
    std::printf("  replies: %zu (%.0f/s), lost: %ld\n", lateness.size(), static_cast<double>(lateness.size()) / wall,
                lost);
    std::printf("  lateness (receive - send - delay), us: p50 %.0f  p90 %.0f  p99 %.0f  max %.0f\n",
                percentile(lateness, 0.5), percentile(lateness, 0.9), percentile(lateness, 0.99),
                percentile(lateness, 1.0));
    // CPU seconds per wall second equal cores used: 0.25 s over 10 s is 0.025, or 2.5 %.
    std::printf("  simulator CPU: %.3f s per second (%.1f%% of one core)\n", cpu / wall, 100.0 * cpu / wall);
    std::printf("  simulator's own send lateness: %s", simStats.empty() ? "(none)\n" : simStats.c_str());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // atoi turns a non-numeric argument into 0.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int servers = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int inFlight = argc > 3 ? std::atoi(argv[3]) : 100;
    return measure(seconds, servers, inFlight);
}
