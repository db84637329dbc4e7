#pragma once

// What the master-list service's benchmarks share: starting programs with their output in files, the service on a
// port it picks itself, raw HTTP exchanges over loopback and the figures read from /proc.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace pelorix::bench
{

using Clock = std::chrono::steady_clock;

// The program's path on PATH; empty when there is none.
std::string findProgram(const std::string &name);
// Starts a program with no input and its standard output and error sent to files; its process id, or -1.
pid_t start(const std::vector<std::string> &args, const std::string &outPath, const std::string &errPath);
// Waits for the end; the exit status, or -1 when it did not exit normally.
int finish(pid_t pid);
std::string readText(const std::string &path);

// A scratch folder (ending in '/') removed with everything in it when the object goes.
class ScratchFolder
{
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    const std::string &path() const { return m_path; }

  private:
    std::string m_path;
};

// The benchmark's numeric argument at index, or the fallback when there is none.
int argument(int argc, char **argv, int index, int fallback);

// A database at folder + "master.db" listing `servers` addresses FIRST.x.y.z:10481 (import), with the administrator
// password "right"; its path, or empty after printing why it failed.
std::string makeDatabase(const std::string &master, const std::string &folder, int servers, int first = 1);

// "pelorix-master serve --db DB --port 0 OPTIONS..." with its log in LOG; the port it listens on once it says so
// (within 20 s), 0 when it did not come up.
struct Service {
    pid_t pid = -1;
    int port = 0;
};
Service startService(const std::string &master, const std::string &db, const std::vector<std::string> &options,
                     const std::string &logPath);
// SIGTERM, then the exit status.
int stopService(const Service &service);

// A TCP connection to 127.0.0.1:port from the loopback source address; -1 when it cannot be made.
int connectFrom(int port, const std::string &source = "127.0.0.1");
// Sends the request and reads the reply to its end; its body, with ok false when no HTTP reply came.
std::string exchange(int port, const std::string &request, bool &ok, const std::string &source = "127.0.0.1");
// Sends the request and reads to the end; the number of body bytes, -1 on failure.
long exchangeBytes(int port, const std::string &request, const std::string &source = "127.0.0.1");
// A signed list request, with extra header lines (each ending in CR LF).
std::string listRequest(int number, const std::string &extra = {});

// ApacheBench's output: the line that starts with the prefix ("(missing)" when none does), and the time of one line
// of its table "Percentage of the requests served within a certain time" ("?" when missing).
std::string lineStarting(const std::string &text, const std::string &prefix);
std::string percentile(const std::string &text, const std::string &label);

long peakRssKiB(pid_t pid);
// The processor time the process has used so far (user and system), in seconds.
double cpuSeconds(pid_t pid);

} // namespace pelorix::bench
