#include "MasterService.h"

#include "ServiceImpl.h"

#include "MasterStore.h"
#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>

namespace pelorix::master
{

void MasterService::Impl::housekeeping()
{
    const auto poll = std::max(options.storePoll, std::chrono::milliseconds(1));
    auto nextRefresh = Clock::now() + poll;
    std::unique_lock lock(stopMutex);
    while (!stopRequested) {
        stopSignal.wait_for(lock, std::min<Clock::duration>(std::chrono::milliseconds(100), poll));
        lock.unlock();
        const auto now = Clock::now();
        cutLateRequests(now);
        // The administration commands change the file from another process: look for that now and then.
        if (now >= nextRefresh) {
            refreshSnapshot(false);
            nextRefresh = now + poll;
        }
        lock.lock();
    }
}

void MasterService::Impl::shutDown()
{
    stopping = true;
    {
        const std::lock_guard lock(expiryMutex);
    }
    expiryWake.notify_all();
    if (expiryThread.joinable())
        expiryThread.join();
    if (checkProber)
        checkProber->stop();
    // No new connections; then every connection that waits for slow work gets its answer, so that none is
    // left suspended when the library closes them all.
    // The quiesced listening socket is ours: it closes here, before the connections are wound down.
    UniqueFd listener(MHD_quiesce_daemon(daemon));
    listener.reset();
    prober->stop();
    workers->stop();
    if (keeper.joinable())
        keeper.join();
    // Give the answers just handed over a moment to go out before every connection is closed.
    const auto giveUp = Clock::now() + std::chrono::seconds(1);
    while (waiting > 0 && Clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    MHD_stop_daemon(daemon);
    daemon = nullptr;
}

MasterService::MasterService(MasterStore &store, ServiceOptions options)
    : m_impl(std::make_unique<Impl>(store, std::move(options)))
{
}

MasterService::~MasterService()
{
    if (m_impl->daemon) {
        stop();
        m_impl->shutDown();
    }
}

bool MasterService::bind(std::string &error)
{
    Impl &impl = *m_impl;
    const ServiceOptions &options = impl.options;
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr *address = nullptr;
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    if (inet_pton(AF_INET, options.listenHost.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(options.port));
        address = reinterpret_cast<const sockaddr *>(&v4);
    } else if (inet_pton(AF_INET6, options.listenHost.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(options.port));
        address = reinterpret_cast<const sockaddr *>(&v6);
        flags |= MHD_USE_IPv6;
    } else {
        error = "not an IPv4 or IPv6 address: " + options.listenHost;
        return false;
    }
    if (!impl.refreshSnapshot(true)) {
        // Served all the same: list requests answer 503 and /healthz says why until the store recovers.
        std::fprintf(stderr, "pelorix-master: the database cannot be read: %s\n", impl.store.lastError().c_str());
    }

    StatusProber::Limits limits;
    limits.timeoutMs = options.statusTimeoutMs;
    limits.maxProbes = options.maxProbes;
    limits.probesPerClient = options.probesPerClient;
    limits.clientProbesPerMinute = options.clientProbesPerMinute;
    limits.destinationProbesPerMinute = options.destinationProbesPerMinute;
    impl.prober = std::make_unique<StatusProber>(limits);
    impl.workers = std::make_unique<WorkerPool>(options.workers, kMaxQueuedJobs);

    const unsigned threads = options.threads > 0 ? static_cast<unsigned>(options.threads)
                                                 : std::max(2u, std::thread::hardware_concurrency());
    MHD_AcceptPolicyCallback admit = [](void *cls, const sockaddr *peer, socklen_t) {
        return static_cast<Impl *>(cls)->admit(peer) ? MHD_YES : MHD_NO;
    };
    MHD_AccessHandlerCallback handler = [](void *cls, MHD_Connection *connection, const char *, const char *method,
                                           const char *, const char *, size_t *uploadSize, void **context) {
        auto *self = static_cast<Impl *>(cls);
        const MHD_Result result = self->onRequest(connection, method, context);
        *uploadSize = 0; // a body is never read: the reply was queued before it
        return result;
    };
    MHD_NotifyConnectionCallback notify = [](void *cls, MHD_Connection *connection, void **context,
                                             MHD_ConnectionNotificationCode code) {
        auto *self = static_cast<Impl *>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED)
            self->connectionStarted(connection, context);
        else
            self->connectionClosed(connection, context);
    };
    MHD_RequestCompletedCallback completed = [](void *cls, MHD_Connection *connection, void **context,
                                                MHD_RequestTerminationCode reason) {
        static_cast<Impl *>(cls)->requestCompleted(connection, context, reason);
    };
    using UriLogger = void *(*)(void *, const char *, MHD_Connection *);
    UriLogger uriLogger = [](void *cls, const char *uri, MHD_Connection *connection) {
        return static_cast<Impl *>(cls)->requestStarted(uri, connection);
    };
    // The library shares its limit out among the pool's threads; the service's own cap of all connections together
    // (counted where it can be seen in the metrics) bites first, the library's a little above it stays a backstop.
    const auto connectionLimit = static_cast<unsigned>(std::max(1, options.maxConnections)) + 2 * threads + 16;
    impl.daemon = MHD_start_daemon(
        flags, static_cast<std::uint16_t>(options.port), admit, &impl, handler, &impl, MHD_OPTION_SOCK_ADDR, address,
        MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_LIMIT, connectionLimit,
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(std::max(1, options.idleTimeoutSeconds)),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, options.connectionMemory, MHD_OPTION_CONNECTION_MEMORY_INCREMENT,
        static_cast<std::size_t>(1024), MHD_OPTION_LISTEN_BACKLOG_SIZE, kListenBacklog, MHD_OPTION_NOTIFY_CONNECTION,
        notify, &impl, MHD_OPTION_NOTIFY_COMPLETED, completed, &impl, MHD_OPTION_URI_LOG_CALLBACK, uriLogger, &impl,
        MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1, MHD_OPTION_END);
    if (!impl.daemon) {
        impl.prober->stop();
        impl.workers->stop();
        error = "cannot listen on " + options.listenHost + ':' + std::to_string(options.port);
        return false;
    }
    const MHD_DaemonInfo *info = MHD_get_daemon_info(impl.daemon, MHD_DAEMON_INFO_BIND_PORT);
    impl.boundPort = info ? info->port : options.port;
    impl.keeper = std::thread([&impl] { impl.housekeeping(); });
    if (options.expireAfter.count() > 0) {
        // The checks' own prober: no per-client or per-host pace (the plan paces them all), and room for every
        // check the pace can have running within one status time-out.
        StatusProber::Limits checks;
        checks.timeoutMs = options.statusTimeoutMs;
        checks.maxProbes = static_cast<int>(options.checksPerSecond * options.statusTimeoutMs / 1000.0) * 2 + 16;
        checks.probesPerClient = checks.maxProbes;
        checks.clientProbesPerMinute = 0;
        checks.destinationProbesPerMinute = 0;
        impl.checkProber = std::make_unique<StatusProber>(checks);
        impl.expiryThread = std::thread([&impl] { impl.expiryLoop(); });
    }
    return true;
}

int MasterService::port() const
{
    return m_impl->boundPort;
}

bool MasterService::run()
{
    Impl &impl = *m_impl;
    if (!impl.daemon)
        return false;
    {
        std::unique_lock lock(impl.stopMutex);
        impl.stopSignal.wait(lock, [&impl] { return impl.stopRequested; });
    }
    impl.shutDown();
    return true;
}

void MasterService::stop()
{
    {
        const std::lock_guard lock(m_impl->stopMutex);
        m_impl->stopRequested = true;
    }
    m_impl->stopSignal.notify_all();
}

} // namespace pelorix::master
