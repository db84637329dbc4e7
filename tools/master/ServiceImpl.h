#pragma once

// The inside of the master service, shared by its parts: the connection and snapshot records, the service's state
// and the steps each part implements (Connections, Routes, ReadHandlers, ChangeHandlers, Snapshot, MasterService).

#include "ClientAddress.h"
#include "MasterService.h"
#include "Metrics.h"
#include "RateLimiter.h"
#include "RequestTarget.h"
#include "ServerAddress.h"
#include "StatusProbe.h"
#include "WorkerPool.h"

#include <microhttpd.h>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace pelorix::master
{

using Clock = std::chrono::steady_clock;

inline constexpr const char *kMotdPath = "/info/motd.txt";
inline constexpr const char *kHealthPath = "/healthz";
inline constexpr const char *kListPath = "/vekta4list.php";
inline constexpr const char *kAdminListPath = "/vekta4/vekta4list.php";
inline constexpr const char *kVersionPath = "/info/ver.php";
inline constexpr const char *kInstallerPath = "/download/vekta4/PELORIX_install.exe";
inline constexpr const char *kAddPath = "/vekta4/vekta4add.php";
inline constexpr const char *kDeletePath = "/vekta4/vekta4delete.php";
inline constexpr const char *kMetricsPath = "/metrics";
inline constexpr std::size_t kMaxTargetLength = 2048;
inline constexpr unsigned kMaxHeaderCount = 64;
inline constexpr unsigned kListenBacklog = 1024;
inline constexpr std::size_t kMaxQueuedJobs = 256;

// Every list ends with this line. The browser drops the last line of the list, so it must not be an
// address; it also keeps an empty list at 10 characters or more, which the browser still takes for a
// list rather than for a failed request.
inline constexpr const char *kListEndLine = "END OF LIST";

// A refused list request gets this word, and a list the database cannot give the next one. Both under 10
// characters, so the browser takes them for a failed request and falls back to its offline copy instead of
// querying the words of an error as addresses.
inline constexpr const char *kRefusal = "denied";
inline constexpr const char *kListUnavailable = "db error";

struct Reply {
    int status = MHD_HTTP_OK;
    std::string body;
    std::string contentType = "text/plain";
    std::string allow;          // the Allow header of a 405
    const char *note = nullptr; // why, for the access log; never request text
};

Reply textReply(std::string text, const char *note = nullptr, int status = MHD_HTTP_OK);
// An HTML page for an HTTP error status.
Reply statusPage(int status, const char *note = nullptr);
// The value of a request header, empty when there is none.
std::string requestHeader(MHD_Connection *connection, const char *name);
// Now, in UTC with milliseconds, for the log.
std::string utcTimestamp();
// Whether a server at this address may be asked for its status: what an add would accept.
bool probeAllowed(const ServerAddress &server, const ServiceOptions &options);

// What the read-only requests answer, rebuilt from the store only when something changed.
struct Snapshot {
    Snapshot() = default;
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;
    ~Snapshot()
    {
        if (listResponse)
            MHD_destroy_response(listResponse);
    }

    std::unordered_set<std::string> addresses;
    std::size_t listSize = 0;
    MHD_Response *listResponse = nullptr;
    std::string version;
    std::string versionDate;
    std::string motd;
};

// One client connection, from its accept to its close. The service answers one request per connection.
struct Connection {
    enum class Phase { New, Waiting, Ready, Answered };

    std::uint64_t id = 0;
    std::string limitKey;  // for the connection limit
    std::string clientKey; // prefix, for the request limits
    std::string clientText;
    sockaddr_storage client{}; // the peer, or the client a trusted proxy named
    bool trustedPeer = false;  // a reverse proxy that names its clients in X-Forwarded-For
    std::string proxyText;     // the proxy's address, when it named the client
    int fd = -1;               // the library's descriptor: looked at, shut down at a deadline, never closed here
    ino_t inode = 0;
    Clock::time_point accepted;
    std::atomic<bool> requestSeen{false}; // the whole head arrived: the request deadline no longer applies
    bool cutAtDeadline = false;           // under the connection mutex
    bool counted = false;                 // holds a share of its address's connections; under the mutex
    bool refusedAtStart = false;          // over a connection cap: ended at once

    bool haveTarget = false;
    std::string rawTarget;
    std::string method;
    Clock::time_point requestStart;
    Route route = Route::Other;
    std::atomic<Phase> phase{Phase::New};
    Reply pending; // written by slow work before the connection is resumed
    int status = 0;
    std::string bytes = "-";
    const char *note = nullptr;
    bool logged = false;
};

struct MasterService::Impl {
    Impl(MasterStore &store, ServiceOptions options)
        : store(store)
        , options(std::move(options))
        , refusals(this->options.refusalLimit, this->options.refusalWindow)
        , passwordChecks(this->options.passwordChecksPerSecond, std::max(1.0, this->options.passwordChecksPerSecond))
    {
    }

    // Library callbacks.
    bool admit(const sockaddr *address);
    void connectionStarted(MHD_Connection *connection, void **context);
    void connectionClosed(MHD_Connection *connection, void **context);
    void *requestStarted(const char *uri, MHD_Connection *connection);
    MHD_Result onRequest(MHD_Connection *connection, const char *method, void **context);
    void requestCompleted(MHD_Connection *connection, void **context, MHD_RequestTerminationCode reason);

    MHD_Result answer(MHD_Connection *connection, Connection &conn);
    MHD_Result queue(MHD_Connection *connection, Connection &conn, const Reply &reply);
    MHD_Result answerList(MHD_Connection *connection, Connection &conn, const RequestTarget &target);
    MHD_Result answerInstaller(MHD_Connection *connection, Connection &conn);
    Reply answerVersion(MHD_Connection *connection);
    Reply answerHealth();
    Reply answerMetrics(const Connection &conn);
    // The client behind a trusted proxy takes the peer's place; false when its connection share is used up (the
    // refusal is queued then).
    bool identifyClient(MHD_Connection *connection, Connection &conn);
    MHD_Result startAdd(MHD_Connection *connection, Connection &conn, const RequestTarget &target);
    MHD_Result startDelete(MHD_Connection *connection, Connection &conn, const RequestTarget &target);
    // Slow work: the connection waits, suspended, until finish() hands it its reply.
    void suspend(MHD_Connection *connection, Connection &conn);
    void finish(MHD_Connection *connection, Connection &conn, Reply reply);
    void postAdd(MHD_Connection *connection, Connection &conn, const std::string &address);
    Reply deleteNow(const Connection &conn, const std::string &password, const std::string &server);

    bool signatureValid(MHD_Connection *connection, const RequestTarget &target) const;
    std::string publicHost(MHD_Connection *connection) const;
    void writeLog(const Connection &conn, const char *end);

    std::shared_ptr<const Snapshot> snapshot();
    bool refreshSnapshot(bool force);
    // The store's health for /healthz: a failed read is cleared by the next good read, a failed change by the
    // next change that went through.
    void readDone(const std::string &error);
    void writeDone(const std::string &error);
    void housekeeping();
    void cutLateRequests(Clock::time_point now);
    void releaseShare(Connection &conn);
    void countEnd(const Connection &conn, const char *end);
    void shutDown();
    // The expiry checks, on a thread of their own while an expiry time is set.
    void expiryLoop();
    void checkDone(const std::string &server, StatusProber::Result result);

    MasterStore &store;
    ServiceOptions options;
    MHD_Daemon *daemon = nullptr;
    int boundPort = 0;
    RateLimiter refusals;
    TokenBucket passwordChecks;
    std::unique_ptr<StatusProber> prober;
    std::unique_ptr<WorkerPool> workers;
    Metrics metrics;
    std::atomic<bool> stopping{false};
    std::atomic<int> waiting{0}; // connections suspended or resumed but not answered yet

    std::mutex snapshotMutex;
    std::shared_ptr<const Snapshot> current;
    std::string readError;  // under snapshotMutex; empty while the store works
    std::string writeError; // under snapshotMutex
    std::mutex rebuildMutex;
    long long dataVersion = -1;                // under rebuildMutex
    std::atomic<std::uint64_t> listVersion{0}; // counts the snapshots made

    std::mutex connectionMutex;
    std::uint64_t nextConnectionId = 1;
    std::unordered_map<std::uint64_t, Connection *> live;
    std::unordered_map<std::string, int> perAddress;
    std::deque<std::pair<Clock::time_point, std::uint64_t>> requestDeadlines; // in accept order

    std::mutex stopMutex;
    std::condition_variable stopSignal;
    bool stopRequested = false;
    std::thread keeper;

    std::unique_ptr<StatusProber> checkProber;
    std::thread expiryThread;
    std::mutex expiryMutex;
    std::condition_variable expiryWake;
    std::deque<std::pair<std::string, StatusProber::Result>> checkResults; // under expiryMutex
};

} // namespace pelorix::master
