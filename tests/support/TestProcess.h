#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pelorix::test
{

// A scratch folder removed with everything in it when the object goes.
class TempDir
{
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    // Ends with '/'.
    const std::string &path() const { return m_path; }
    std::string file(const std::string &name) const { return m_path + name; }

  private:
    std::string m_path;
};

// A loopback port that was free a moment ago (bound to port 0, then released). Only for a program that cannot pick
// its own port and tell it back; another test may take the port meanwhile.
int freeTcpPort();
// Likewise for UDP, where a port nobody has bound is the only way to have a query refused.
int freeUdpPort();

// A loopback TCP port that refuses every connection: this process holds it bound, never listening, for its whole
// life, so no other program can take it. For "a service nobody runs".
int closedTcpPort();

// Polls until something accepts TCP connections on 127.0.0.1:port, or the time runs out.
bool waitForTcpPort(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Waits until the file at `path` can be read (its writer puts it down whole, by a rename) and puts its text in
// `text`; false when it did not appear in time.
bool waitForFile(const std::string &path, std::string &text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A companion program started by a test and killed (SIGKILL, then reaped) when the object goes.
// Standard output and standard error go to files that the test may read; standard input is `stdinText`.
class ChildProcess
{
  public:
    ChildProcess(const std::string &program, const std::vector<std::string> &args,
                 const std::map<std::string, std::string> &extraEnv = {}, const std::string &workDir = {},
                 const std::string &stdinText = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    int pid() const { return m_pid; }
    bool running();
    // Waits for the exit; returns the exit status (128 + the signal when a signal ended it), or -1 on time-out
    // (the process is then killed).
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void kill(int signal = 9);
    std::string stdoutText() const;
    std::string stderrText() const;

  private:
    TempDir m_dir; // first: the paths below are made from it
    int m_pid = -1;
    int m_status = -1;
    bool m_reaped = false;
    std::string m_outPath;
    std::string m_errPath;
};

// Runs a program to its end and returns its exit status; output captured in out / err.
int runProcess(const std::string &program, const std::vector<std::string> &args, std::string *out = nullptr,
               std::string *err = nullptr, const std::map<std::string, std::string> &extraEnv = {},
               std::chrono::milliseconds timeout = std::chrono::seconds(60), const std::string &stdinText = {});

// The simulator (PELORIX_GAMESIM_BIN) serving a world on ports the system picks.
struct RunningSimulator {
    std::unique_ptr<TempDir> files; // where it writes its addresses
    std::unique_ptr<ChildProcess> process;
    // The servers' "host:port" in the world's order; empty when the simulator did not come up (its standard
    // error says why).
    std::vector<std::string> addresses;

    explicit operator bool() const { return !addresses.empty(); }
    // Those servers as a master list ("host:port" CR LF each, then "END" CR LF), the file `pelorix-master import`
    // and cache.dat take.
    std::string masterListFile() const { return files->file("list.txt"); }
    std::string masterListText() const;
    std::string stderrText() const { return process->stderrText(); }
};

// Starts `program` with `args` (a world file or "--generate N", and any other options; "--base-port 0" unless
// they name a base port) and waits up to 60 s until it says READY: every socket bound and its files written.
RunningSimulator startSimulator(const std::string &program, std::vector<std::string> args,
                                const std::map<std::string, std::string> &extraEnv = {});

// The same for a world file alone: *addresses gets the servers' "host:port" in the world's order, or stays empty
// when the simulator did not come up.
std::unique_ptr<ChildProcess> startSimulator(const std::string &program, const std::string &worldFile,
                                             std::vector<std::string> *addresses);

// A simulated world's "players" list of `count` players named p0, p1, ..., each with score 1 and ping 10.
std::string simulatedPlayersJson(int count);

} // namespace pelorix::test
