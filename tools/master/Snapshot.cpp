/*
 * Keeps the service's published view of the database. refreshSnapshot reads the server list and
 * the version, version date and message settings from the store, builds the whole list reply once,
 * and swaps a new Snapshot into place under snapshotMutex, while snapshot() hands readers the
 * current one. Rebuilds are serialized by rebuildMutex and skipped when the store's data version
 * has not moved, unless forced. readDone and writeDone record the last read and write error for
 * the health check and count each failure in the metrics.
 */
#include "ServiceImpl.h"

#include "MasterStore.h"

#include <cstdio>

namespace pelorix::master
{

namespace
{

// The list as one reply object shared by every list request: its bytes go out from one buffer, whatever the
// number of clients, and live until the last connection that sends them is done.
MHD_Response *sharedTextResponse(std::string text)
{
    // The text lives on the heap so the response owns it: the free callback deletes it when
    // libmicrohttpd destroys the response, so the buffer stays valid for as long as any connection
    // is still sending it.
    auto *body = new std::string(std::move(text));
    MHD_Response *response = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), [](void *owned) { delete static_cast<std::string *>(owned); }, body);
    // When the response could not be created, the callback will never run, so the string is freed
    // here instead.
    if (!response) {
        delete body;
        return nullptr;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    return response;
}

} // namespace

std::shared_ptr<const Snapshot> MasterService::Impl::snapshot()
{
    // The shared_ptr is copied under the lock, so a caller can keep using its snapshot after a
    // refresh has replaced it; the old snapshot is freed when its last holder lets go.
    const std::lock_guard lock(snapshotMutex);
    return current;
}

void MasterService::Impl::readDone(const std::string &error)
{
    // An empty error means the read worked and clears the stored one; only a non-empty error
    // counts in the metrics.
    if (!error.empty())
        metrics.databaseError();
    const std::lock_guard lock(snapshotMutex);
    readError = error;
}

void MasterService::Impl::writeDone(const std::string &error)
{
    if (!error.empty())
        metrics.databaseError();
    // writeError is kept apart from readError, so a good read does not hide a failed write, and
    // the reverse.
    const std::lock_guard lock(snapshotMutex);
    writeError = error;
}

bool MasterService::Impl::refreshSnapshot(bool force)
{
    // rebuildMutex serializes whole rebuilds, so two refreshes never interleave their reads or
    // publish out of order; snapshotMutex is held only for the short swap, which keeps snapshot()
    // cheap.
    const std::lock_guard rebuild(rebuildMutex);
    const long long version = store.dataVersion();
    // A negative version means the store could not be asked; the current snapshot stays and the
    // error is recorded.
    if (version < 0) {
        readDone(store.lastError());
        return false;
    }
    // Same version and a snapshot already exists: there is nothing to rebuild, but readDone({})
    // still clears an earlier read error because the store did answer. force skips this shortcut.
    if (!force && version == dataVersion && snapshot()) {
        readDone({});
        return true;
    }

    std::vector<std::string> servers;
    std::optional<std::string> versionText;
    std::optional<std::string> versionDate;
    std::optional<std::string> motd;
    if (!store.servers(servers) || !store.setting(kKeyVersion, versionText) ||
        !store.setting(kKeyVersionDate, versionDate) || !store.setting(kKeyMotd, motd)) {
        // The last good list stays in service; the failure shows in /healthz and the log.
        const std::string error = store.lastError();
        readDone(error);
        if (options.accessLog) {
            const std::string line =
                "time=" + utcTimestamp() + " event=store-error message=\"" + loggableTarget(error, 200) + "\"\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
        }
        return false;
    }
    auto next = std::make_shared<Snapshot>();
    std::string list;
    // Each address becomes one CRLF-ended line, e.g. servers a and b give "a\r\nb\r\n" followed by
    // the end line; an address is moved into the set only after it has been appended to the text.
    for (auto &address : servers) {
        list += address;
        list += "\r\n";
        next->addresses.insert(std::move(address));
    }
    list += kListEndLine;
    list += "\r\n";
    // The size is taken here, before the text is moved into the response.
    next->listSize = list.size();
    next->listResponse = sharedTextResponse(std::move(list));
    if (!next->listResponse) {
        readDone("out of memory");
        return false;
    }
    // A setting missing from the store falls back: the version to the built-in version text, the
    // date and the message to empty.
    next->version = versionText.value_or(PELORIX_VERSION_TEXT);
    next->versionDate = versionDate.value_or("");
    next->motd = motd.value_or("");
    // dataVersion changes only after a complete build, so a failed build leaves the old value and
    // the next refresh tries again.
    dataVersion = version;
    {
        const std::lock_guard lock(snapshotMutex);
        current = std::move(next);
        readError.clear();
    }
    // listVersion is raised only after the swap, so anything that sees the new count finds the new
    // snapshot already published.
    ++listVersion;
    return true;
}

} // namespace pelorix::master
