/*
 * Helpers shared by the master benchmarks: child processes are launched with posix_spawn, their
 * output goes to files, and they are reaped for their exit status. makeDatabase builds a database
 * by writing a server list and running the import and set-password commands. startService launches
 * the service on port 0 and learns its real port by polling its log, and exchange then talks
 * HTTP/1.0 to that port over loopback TCP. stopService must come last, since it signals the
 * service and reaps it. The remaining helpers read figures out of text and /proc.
 */
#include "master_bench_support.h"

#include "discovery/RequestSignature.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace pelorix::bench
{

namespace
{

sockaddr_in address(const std::string &host, int port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.c_str(), &result.sin_addr);
    result.sin_port = htons(static_cast<uint16_t>(port));
    return result;
}

} // namespace

// Tries each PATH folder in order and returns the first executable match, or an empty string; an
// empty PATH entry yields "/name".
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

// stdin reads /dev/null, and stdout and stderr truncate their files. posix_spawn does not search
// PATH, so args[0] must be a full path. The arguments are copied so their writable char pointers
// stay valid through the spawn. Returns -1 on failure.
pid_t start(const std::vector<std::string> &args, const std::string &outPath, const std::string &errPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> store = args;
    std::vector<char *> argv;
    for (auto &arg : store)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Returns -1 for a bad pid, a failed wait or a death by signal, so those are never mistaken for
// exit codes 0 to 255.
int finish(pid_t pid)
{
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readText(const std::string &path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// mkdtemp creates a unique folder; on failure the path stays empty, which callers check.
ScratchFolder::ScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pelorix-master-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()))
        m_path = pattern + "/";
}

// The error_code overload keeps the destructor from throwing.
ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

int argument(int argc, char **argv, int index, int fallback)
{
    return argc > index ? std::atoi(argv[index]) : fallback;
}

// Server i becomes first.b.c.d from the low three bytes of i: 70,000 gives first.1.17.112:10481.
// Above 16,777,216 servers the addresses repeat. The inner block closes the list before import
// reads it. set-password runs only when import succeeded, so setup.err holds the output of the
// step that failed.
std::string makeDatabase(const std::string &master, const std::string &folder, int servers, int first)
{
    const std::string db = folder + "master.db";
    {
        std::ofstream list(folder + "servers.txt");
        for (int i = 0; i < servers; ++i)
            list << first << '.' << (i >> 16 & 0xFF) << '.' << (i >> 8 & 0xFF) << '.' << (i & 0xFF) << ":10481\r\n";
    }
    if (finish(start({master, "import", folder + "servers.txt", "--db", db}, "/dev/null", folder + "setup.err")) != 0 ||
        finish(start({master, "set-password", "right", "--db", db}, "/dev/null", folder + "setup.err")) != 0) {
        std::fprintf(stderr, "setting up the database failed: %s\n", readText(folder + "setup.err").c_str());
        return {};
    }
    return db;
}

Service startService(const std::string &master, const std::string &db, const std::vector<std::string> &options,
                     const std::string &logPath)
{
    std::vector<std::string> args{master, "serve", "--db", db, "--port", "0"};
    args.insert(args.end(), options.begin(), options.end());
    Service service;
    service.pid = start(args, "/dev/null", logPath);
    // The port follows this mark in the log. Parsing waits for the "/\n" that ends the line, so a
    // half-written line is never read. Polls every 10 ms for up to 20 s; if the process exits
    // first, pid becomes -1 and port is left unset.
    static const std::string kMark = "listening on http://127.0.0.1:";
    const auto giveUp = Clock::now() + std::chrono::seconds(20);
    while (service.pid > 0 && Clock::now() < giveUp) {
        const std::string log = readText(logPath);
        const auto at = log.find(kMark);
        if (at != std::string::npos && log.find("/\n", at) != std::string::npos) {
            service.port = std::atoi(log.c_str() + at + kMark.size());
            break;
        }
        int status = 0;
        if (::waitpid(service.pid, &status, WNOHANG) == service.pid) {
            service.pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return service;
}

int stopService(const Service &service)
{
    if (service.pid <= 0)
        return -1;
    ::kill(service.pid, SIGTERM);
    // Sends SIGTERM, then reaps; gives the exit code, or -1 after a death by signal.
    return finish(service.pid);
}

// Binding to `source` with port 0 before connecting picks the loopback address the service sees as
// the client; returns -1 if any step fails.
int connectFrom(int port, const std::string &source)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in from = address(source, 0);
    const sockaddr_in to = address("127.0.0.1", port);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the request in one call; MSG_NOSIGNAL avoids SIGPIPE. Reads until the peer closes or 30 s
// pass without data. ok is set only when the reply starts with "HTTP/1." and has a blank line; the
// body after that line is returned.
std::string exchange(int port, const std::string &request, bool &ok, const std::string &source)
{
    ok = false;
    const int fd = connectFrom(port, source);
    if (fd < 0)
        return {};
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string data;
    char buffer[65536];
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 30000) <= 0)
            break;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    const auto split = data.find("\r\n\r\n");
    if (data.compare(0, 7, "HTTP/1.") != 0 || split == std::string::npos)
        return {};
    ok = true;
    return data.substr(split + 4);
}

// Body length, or -1 when the exchange failed.
long exchangeBytes(int port, const std::string &request, const std::string &source)
{
    bool ok = false;
    const std::string body = exchange(port, request, ok, source);
    return ok ? static_cast<long>(body.size()) : -1;
}

// `extra` must carry its own CRLF-ended header lines; the final "\r\n" closes the header block.
std::string listRequest(int number, const std::string &extra)
{
    return "GET /vekta4list.php?s=" + std::to_string(number) + " HTTP/1.0\r\nUser-Agent: " + SignatureFor(number) +
           "\r\n" + extra + "\r\n";
}

// From the prefix to the end of its line; on a last line with no newline, npos makes substr run to
// the end.
std::string lineStarting(const std::string &text, const std::string &prefix)
{
    const auto at = text.find(prefix);
    if (at == std::string::npos)
        return "(missing)";
    const auto end = text.find('\n', at);
    return text.substr(at, end - at);
}

// Finds the label with a blank on each side and returns the first word after it, within 32
// characters: label "p99" in "p99 12.5 ms" gives "12.5".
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

// VmHWM is the peak resident set in kB; atol skips the blanks after the colon. Returns -1 if the
// line is absent.
long peakRssKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

double cpuSeconds(pid_t pid)
{
    // Fields 14 and 15 of /proc/PID/stat, after the command name in parentheses (which may hold blanks).
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stoull(field);
        else if (i == 15)
            system = std::stoull(field);
    }
    // Returns -1 instead of 0 when the stat file could not be read.
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

} // namespace pelorix::bench
