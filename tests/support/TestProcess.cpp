/*
 * Process and port helpers for tests: scratch folders, loopback ports, polling waits, and
 * companion processes started with fork and execve, each writing its output to files in its own
 * TempDir. ChildProcess keeps a reaped flag, so its destructor, running(), wait() and kill() never
 * wait for or signal a child that was already collected. runProcess and startSimulator build on
 * ChildProcess. startSimulator gives the simulator paths for its ports and master list files,
 * waits for READY on its standard output, then reads the ports file.
 */
#include "support/TestProcess.h"

#include "core/Text.h"
#include "platform/AtomicFile.h"
#include "platform/Loopback.h"
#include "platform/UniqueFd.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace pelorix::test
{

TempDir::TempDir()
{
    // mkdtemp replaces the XXXXXX in the buffer and creates a folder only the owner can use;
    // without a folder no test can go on, hence the abort.
    std::string pattern = (std::filesystem::temp_directory_path() / "pelorix-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        std::abort();
    m_path = pattern + "/";
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Owner permissions are put back first, in case a test took them away, so that remove_all can
    // enter the folder; the error_code overloads make every failure silent instead of thrown.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

namespace
{

int freePort(int type)
{
    const UniqueFd socket = bindLoopback(type | SOCK_CLOEXEC);
    // Gives 0 when binding fails; the socket closes on return, which frees the port.
    return socket ? localPort(socket.get()) : 0;
}

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string> &extra)
{
    std::vector<std::string> env;
    // An inherited entry whose name is also in `extra` is dropped, so the extra value replaces it
    // instead of appearing twice; an entry without '=' is kept.
    for (char **e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos && extra.count(entry.substr(0, eq)))
            continue;
        env.push_back(entry);
    }
    for (const auto &[key, value] : extra)
        env.push_back(key + "=" + value);
    return env;
}

int spawn(const std::string &program, const std::vector<std::string> &args,
          const std::map<std::string, std::string> &extraEnv, const std::string &workDir, const std::string &outPath,
          const std::string &errPath, int stdinFd)
{
    // argv[0] is the program path itself.
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Both arrays are built before fork, so after fork the child only makes system calls up to
    // execve.
    auto envStore = mergedEnvironment(extraEnv);
    std::vector<char *> envp;
    for (auto &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A test that dies (an abort, a timeout's kill) takes its companion processes with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the death signal would never arrive; a
        // different parent id shows this, and the child exits with 125.
        if (::getppid() != parent)
            ::_exit(125);
        if (stdinFd >= 0) {
            ::dup2(stdinFd, 0);
        } else {
            // Without stdin text the child reads /dev/null, so it never blocks on the test's own
            // standard input.
            const int nullFd = ::open("/dev/null", O_RDONLY);
            ::dup2(nullFd, 0);
        }
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // Exit codes 125, 126 and 127 tell apart a parent that was gone, a chdir that failed and
        // an execve that failed; wait() returns them as ordinary exit statuses.
        if (!workDir.empty() && ::chdir(workDir.c_str()) != 0)
            ::_exit(126);
        ::setpgid(0, 0);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // A failed fork returns -1, and every ChildProcess member treats a pid of 0 or less as no
    // process.
    return pid;
}

std::string readFile(const std::string &path)
{
    std::string text;
    // A file that cannot be read yields an empty string.
    readWholeFile(path, text);
    return text;
}

} // namespace

int freeTcpPort()
{
    return freePort(SOCK_STREAM);
}
int freeUdpPort()
{
    return freePort(SOCK_DGRAM);
}

int closedTcpPort()
{
    // Never closed: the port stays this process's until it ends.
    static const UniqueFd *const socket = new UniqueFd(bindLoopback(SOCK_STREAM | SOCK_CLOEXEC));
    // The socket is bound only once, so every call returns the same port.
    return *socket ? localPort(socket->get()) : 0;
}

bool waitForTcpPort(int port, std::chrono::milliseconds timeout)
{
    return waitUntil(
        [port] {
            // A new socket for each attempt, since a socket whose connect failed is not retried.
            const UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            const sockaddr_in address = loopbackAddress(port);
            return socket && ::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        },
        timeout);
}

bool waitForFile(const std::string &path, std::string &text, std::chrono::milliseconds timeout)
{
    // Succeeds at the first poll in which the whole file can be read.
    return waitUntil([&] { return readWholeFile(path, text); }, timeout);
}

ChildProcess::ChildProcess(const std::string &program, const std::vector<std::string> &args,
                           const std::map<std::string, std::string> &extraEnv, const std::string &workDir,
                           const std::string &stdinText)
    : m_outPath(m_dir.file("stdout"))
    , m_errPath(m_dir.file("stderr"))
{
    int stdinFd = -1;
    if (!stdinText.empty()) {
        writeFileAtomically(m_dir.file("stdin"), stdinText);
        // O_CLOEXEC keeps this descriptor out of the program; the child's copy on fd 0 made by
        // dup2 has no such flag and survives execve.
        stdinFd = ::open(m_dir.file("stdin").c_str(), O_RDONLY | O_CLOEXEC);
    }
    m_pid = spawn(program, args, extraEnv, workDir, m_outPath, m_errPath, stdinFd);
    // The parent's copy is no longer needed once the child holds its own.
    if (stdinFd >= 0)
        ::close(stdinFd);
}

ChildProcess::~ChildProcess()
{
    // SIGKILL, then a blocking waitpid, so no zombie is left behind.
    if (!m_reaped && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
    }
}

bool ChildProcess::running()
{
    if (m_reaped || m_pid <= 0)
        return false;
    // Any other result, including 0 while the child still lives, is reported as running.
    const pid_t r = ::waitpid(m_pid, &m_status, WNOHANG);
    if (r == m_pid) {
        m_reaped = true;
        return false;
    }
    return true;
}

int ChildProcess::wait(std::chrono::milliseconds timeout)
{
    // On time-out the child is killed and reaped here, and -1 is returned.
    if (!waitUntil([this] { return !running(); }, timeout)) {
        kill(SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
        m_reaped = true;
        return -1;
    }
    // A fork that failed also gives -1.
    if (m_pid <= 0)
        return -1;
    if (WIFEXITED(m_status))
        return WEXITSTATUS(m_status);
    // For example, a child ended by SIGTERM (15) gives 143.
    return 128 + (WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0);
}

void ChildProcess::kill(int signal)
{
    if (!m_reaped && m_pid > 0)
        ::kill(m_pid, signal);
}

std::string ChildProcess::stdoutText() const
{
    return readFile(m_outPath);
}
std::string ChildProcess::stderrText() const
{
    return readFile(m_errPath);
}

int runProcess(const std::string &program, const std::vector<std::string> &args, std::string *out, std::string *err,
               const std::map<std::string, std::string> &extraEnv, std::chrono::milliseconds timeout,
               const std::string &stdinText)
{
    // An empty working folder leaves the child in the test's current folder.
    ChildProcess process(program, args, extraEnv, {}, stdinText);
    const int status = process.wait(timeout);
    if (out)
        *out = process.stdoutText();
    if (err)
        *err = process.stderrText();
    return status;
}

std::string RunningSimulator::masterListText() const
{
    std::string text;
    readWholeFile(masterListFile(), text);
    return text;
}

RunningSimulator startSimulator(const std::string &program, std::vector<std::string> args,
                                const std::map<std::string, std::string> &extraEnv)
{
    RunningSimulator simulator;
    simulator.files = std::make_unique<TempDir>();
    const std::string portFile = simulator.files->file("ports.txt");
    // A caller's own --base-port is kept; otherwise 0 is added.
    if (std::find(args.begin(), args.end(), "--base-port") == args.end())
        args.insert(args.end(), {"--base-port", "0"});
    args.insert(args.end(), {"--port-file", portFile, "--master-list-file", simulator.masterListFile()});
    simulator.process = std::make_unique<ChildProcess>(program, args, extraEnv);
    ChildProcess &process = *simulator.process;
    const auto ready = [&process] { return process.stdoutText().find("READY") != std::string::npos; };
    // The wait also ends early when the simulator exits.
    waitUntil([&] { return ready() || !process.running(); }, std::chrono::seconds(60));
    std::string ports;
    // Addresses are filled only when READY was seen and the ports file could be read; otherwise
    // they stay empty and the result tests false.
    if (ready() && readWholeFile(portFile, ports))
        simulator.addresses = splitLines(ports);
    return simulator;
}

std::unique_ptr<ChildProcess> startSimulator(const std::string &program, const std::string &worldFile,
                                             std::vector<std::string> *addresses)
{
    // The world file is the only argument.
    RunningSimulator simulator = startSimulator(program, std::vector<std::string>{worldFile});
    *addresses = std::move(simulator.addresses);
    // Only the process is handed back; the TempDir holding the simulator's files is destroyed when
    // `simulator` goes out of scope.
    return std::move(simulator.process);
}

std::string simulatedPlayersJson(int count)
{
    std::string list;
    for (int i = 0; i < count; ++i)
        list += std::string(i ? "," : "") + R"({"name": "p)" + std::to_string(i) + R"(", "score": 1, "ping": 10})";
    return "[" + list + "]";
}

} // namespace pelorix::test
