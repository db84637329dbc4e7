/*
 * Handles the master service's add and delete requests. startAdd and startDelete make the cheap
 * checks on the connection's own thread and answer at once through a reply that marks the
 * connection Answered. Otherwise they suspend the connection and hand the rest to the status
 * prober and to the worker queue, whose callbacks end each request with finish. Store writes
 * report through writeDone, and a change refreshes the address snapshot that later adds check for
 * duplicates. Replies start with "0;" for success and "1;" for refusal, except that a delete
 * succeeds with an empty text.
 */
#include "ServiceImpl.h"

#include "MasterStore.h"
#include "Password.h"
#include "ServerAddress.h"

namespace pelorix::master
{

// Public addresses always pass; private and loopback ones only when their option allows, and any
// other kind is refused.
bool probeAllowed(const ServerAddress &server, const ServiceOptions &options)
{
    const AddressKind kind = addressKind(server.ip);
    return kind == AddressKind::Public || (kind == AddressKind::Private && options.allowPrivate) ||
           (kind == AddressKind::Loopback && options.allowLoopback);
}

MHD_Result MasterService::Impl::startAdd(MHD_Connection *connection, Connection &conn, const RequestTarget &target)
{
    // Used only for answers given before suspension; suspended requests end through finish
    // instead.
    const auto reply = [&](const Reply &r) {
        conn.phase = Connection::Phase::Answered;
        return queue(connection, conn, r);
    };
    const auto server = parseServerAddress(target.value("server"));
    if (!server)
        return reply(textReply("1;invalid address, expected a.b.c.d:port", "invalid address"));
    if (!probeAllowed(*server, options))
        return reply(textReply("1;local or reserved address", "special-purpose address"));
    // With no snapshot the store is unreadable, and the add is refused as a database error with
    // 503.
    const auto shot = snapshot();
    if (!shot)
        return reply(textReply("1;database error, try again later", "store", MHD_HTTP_SERVICE_UNAVAILABLE));
    const std::string address = server->text();
    // An early answer from the snapshot; the store can still report Duplicate later, since another
    // add may land before this one is written.
    if (shot->addresses.count(address))
        return reply(textReply("1;already listed", "already listed"));
    // Checked before suspending, so no new request is suspended once the service is stopping.
    if (stopping)
        return reply(textReply("1;busy, try again later", "stopping", MHD_HTTP_SERVICE_UNAVAILABLE));

    // From here on every path must end in finish, since the connection no longer gets an immediate
    // reply.
    suspend(connection, conn);
    if (!options.checkStatus) {
        postAdd(connection, conn, address);
        return MHD_YES;
    }
    // The callback captures conn by reference, so the connection record must stay alive until the
    // callback runs finish.
    const auto admission =
        prober->start(*server, conn.clientKey, [this, connection, &conn, address](StatusProber::Result result) {
            if (result == StatusProber::Result::Answered) {
                metrics.probe(ProbeKind::Add, ProbeResult::Answered);
                postAdd(connection, conn, address);
            } else if (result == StatusProber::Result::NoAnswer) {
                metrics.probe(ProbeKind::Add, ProbeResult::NoAnswer);
                finish(connection, conn, textReply("1;the server did not answer a status query", "no answer"));
            } else {
                metrics.probe(ProbeKind::Add, ProbeResult::Cancelled);
                finish(connection, conn,
                       textReply("1;busy, try again later", "stopping", MHD_HTTP_SERVICE_UNAVAILABLE));
            }
        });
    // Only Started leaves finishing to the callback; each refusal finishes the suspended request
    // itself with 429 or 503.
    switch (admission) {
    case StatusProber::Admission::Started:
        break;
    case StatusProber::Admission::ClientBusy:
    case StatusProber::Admission::ClientRate:
        metrics.refused(Refusal::ProbeClient);
        finish(connection, conn,
               textReply("1;too many adds, try again later", "client probe limit", MHD_HTTP_TOO_MANY_REQUESTS));
        break;
    case StatusProber::Admission::DestinationRate:
        metrics.refused(Refusal::ProbeDestination);
        finish(connection, conn,
               textReply("1;too many adds, try again later", "destination probe limit", MHD_HTTP_TOO_MANY_REQUESTS));
        break;
    case StatusProber::Admission::Full:
    case StatusProber::Admission::Stopping:
        metrics.refused(Refusal::ProbeSlots);
        finish(connection, conn, textReply("1;busy, try again later", "probe slots", MHD_HTTP_SERVICE_UNAVAILABLE));
        break;
    }
    return MHD_YES;
}

void MasterService::Impl::postAdd(MHD_Connection *connection, Connection &conn, const std::string &address)
{
    const bool posted = workers->post([this, connection, &conn, address](bool cancelled) {
        // A cancelled job gets the stopping reply, so the suspended connection is still finished.
        if (cancelled) {
            finish(connection, conn, textReply("1;busy, try again later", "stopping", MHD_HTTP_SERVICE_UNAVAILABLE));
            return;
        }
        switch (store.addServer(address)) {
        case MasterStore::AddResult::Added:
            writeDone({});
            // The snapshot is refreshed after an add, so later requests for the same address are
            // refused early.
            refreshSnapshot(true);
            finish(connection, conn, textReply("0;added", "added"));
            return;
        case MasterStore::AddResult::Duplicate:
            writeDone({});
            finish(connection, conn, textReply("1;already listed", "already listed"));
            return;
        case MasterStore::AddResult::Failed:
            writeDone(store.lastError());
            finish(connection, conn,
                   textReply("1;database error, try again later", "store", MHD_HTTP_SERVICE_UNAVAILABLE));
            return;
        }
    });
    // A job the queue refuses is counted under ProbeSlots and finished here, since no callback
    // will run.
    if (!posted) {
        metrics.refused(Refusal::ProbeSlots);
        finish(connection, conn, textReply("1;busy, try again later", "work queue", MHD_HTTP_SERVICE_UNAVAILABLE));
    }
}

MHD_Result MasterService::Impl::startDelete(MHD_Connection *connection, Connection &conn, const RequestTarget &target)
{
    // The browser reads an empty reply as "deleted" and anything else as a refusal.
    const auto reply = [&](const Reply &r) {
        conn.phase = Connection::Phase::Answered;
        return queue(connection, conn, r);
    };
    const auto refuse = [&](const char *text, const char *note) {
        refusals.record(conn.clientKey);
        return reply(textReply(text, note, MHD_HTTP_FORBIDDEN));
    };
    // A blocked client is turned away before signature and password checks cost anything.
    if (refusals.blocked(conn.clientKey)) {
        metrics.refused(Refusal::DeleteRefusals);
        return reply(
            textReply("1;too many refused attempts, try again later", "refusal limit", MHD_HTTP_TOO_MANY_REQUESTS));
    }
    if (!signatureValid(connection, target))
        return refuse("1;bad signature", "signature");
    const std::string password = target.value("pwd");
    // A password holding a NUL byte is refused as wrong and recorded as a refusal.
    if (password.find('\0') != std::string::npos)
        return refuse("1;wrong password", "password");
    // Checks are expensive by design; all clients together get a few a second, so a guessing run from many
    // addresses costs the service a small, fixed share of one processor.
    if (!passwordChecks.take()) {
        metrics.refused(Refusal::PasswordChecks);
        return reply(
            textReply("1;too many attempts, try again later", "password check limit", MHD_HTTP_TOO_MANY_REQUESTS));
    }
    if (stopping)
        return reply(textReply("1;busy, try again later", "stopping", MHD_HTTP_SERVICE_UNAVAILABLE));
    suspend(connection, conn);
    // Passed on raw; it is parsed only in deleteNow.
    const std::string server = target.value("server");
    const bool posted = workers->post([this, connection, &conn, password, server](bool cancelled) {
        if (cancelled)
            finish(connection, conn, textReply("1;busy, try again later", "stopping", MHD_HTTP_SERVICE_UNAVAILABLE));
        else
            finish(connection, conn, deleteNow(conn, password, server));
    });
    if (!posted)
        finish(connection, conn, textReply("1;busy, try again later", "work queue", MHD_HTTP_SERVICE_UNAVAILABLE));
    return MHD_YES;
}

// Runs on a worker. A missing stored password refuses every delete; a wrong one is recorded
// against the client for the refusal limit.
Reply MasterService::Impl::deleteNow(const Connection &conn, const std::string &password, const std::string &server)
{
    const auto storeError = [this] {
        writeDone(store.lastError());
        return textReply("1;database error, try again later", "store", MHD_HTTP_SERVICE_UNAVAILABLE);
    };
    std::optional<std::string> stored;
    if (!store.setting(kKeyPassword, stored))
        return storeError();
    if (!stored || !verifyPassword(password, *stored)) {
        refusals.record(conn.clientKey);
        return textReply("1;wrong password", "password", MHD_HTTP_FORBIDDEN);
    }
    // An entry that is not a valid address (from an old database) is still removed by its exact text.
    const auto address = parseServerAddress(server);
    // A parsed address is removed by its text() form, the same form startAdd writes through
    // server->text().
    switch (store.removeServer(address ? address->text() : server)) {
    case MasterStore::RemoveResult::Removed:
        writeDone({});
        refreshSnapshot(true);
        // The empty text is the only reply the browser reads as a deletion.
        return textReply("", "deleted");
    case MasterStore::RemoveResult::NotListed:
        // The administrator wants the server off the list, and off the list it is: the empty reply, which the
        // browser takes for a deletion. Anything else would count there as a refused password.
        writeDone({});
        return textReply("", "not listed");
    case MasterStore::RemoveResult::Failed:
        break;
    }
    // Reached only when the remove failed, reporting the store error with 503.
    return storeError();
}

} // namespace pelorix::master
