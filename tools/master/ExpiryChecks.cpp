/*
 * Runs the expiry checks: a dedicated thread asks listed servers for their status at the plan's
 * pace, records the answers in batches, and removes servers whose silence the plan judges final.
 * Prober callbacks on other threads hand results to `checkDone`, which queues them in
 * `checkResults` under `expiryMutex` and wakes the loop. Each pass of `expiryLoop` re-reads the
 * list when `listVersion` moves, then starts the due checks and drains the queued results into the
 * plan and the store. It then flushes pending answers and sleeps until the next due check, flush
 * or result.
 */
#include "ServiceImpl.h"

#include "Expiry.h"
#include "MasterStore.h"

#include <cstdio>
#include <limits>
#include <unordered_set>

namespace pelorix::master
{

namespace
{

// Wall-clock milliseconds since 1970, the unit the store keeps last-answered moments in, so plan
// times and database times compare directly.
ExpiryPlan::Millis wallClockMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Answers are written to the database together, at most this often.
constexpr auto kAnswerFlush = std::chrono::seconds(1);
// Pending answers at which a flush happens before the second is up.
constexpr std::size_t kAnswerBatch = 512;

} // namespace

// The lock pairs with the loop's swap and with its wait predicate, so a result queued between the
// predicate check and the wait still wakes the loop.
void MasterService::Impl::checkDone(const std::string &server, StatusProber::Result result)
{
    {
        const std::lock_guard lock(expiryMutex);
        checkResults.emplace_back(server, result);
    }
    expiryWake.notify_all();
}

void MasterService::Impl::expiryLoop()
{
    ExpiryPlan::Settings settings;
    settings.expireAfter = options.expireAfter.count();
    settings.checkEvery = options.checkEvery.count();
    settings.checksPerSecond = options.checksPerSecond;
    ExpiryPlan plan(settings);
    constexpr auto kResync = std::numeric_limits<std::uint64_t>::max();
    // The maximum value makes the first pass read the list; setting it again forces a re-read on a
    // later pass.
    std::uint64_t syncedVersion = kResync;
    // Addresses with a check in flight, so a server still being asked is not asked a second time.
    std::unordered_set<std::string> asking;
    // Answers (address, moment) not yet written by `markAnswered`.
    std::vector<std::pair<std::string, long long>> answers;
    auto nextFlush = Clock::now() + kAnswerFlush;
    const auto log = [this](const std::string &line) {
        if (!options.accessLog)
            return;
        const std::string text = "time=" + utcTimestamp() + " " + line + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
    };

    while (!stopping) {
        if (const auto version = listVersion.load(); version != syncedVersion) {
            std::vector<std::pair<std::string, long long>> times;
            // On a failed read `syncedVersion` keeps its old value, so the list is read again on
            // the next pass.
            if (store.serverTimes(times)) {
                syncedVersion = version;
                // Only what an add would accept is ever asked; the rest is left alone, never taken for dead.
                std::vector<std::pair<std::string, ExpiryPlan::Millis>> watched;
                for (auto &[address, moment] : times) {
                    const auto server = parseServerAddress(address);
                    // Only an address that parses and prints back identically and passes
                    // `probeAllowed` is watched; any other form stays listed but is never checked
                    // or expired.
                    if (server && server->text() == address && probeAllowed(*server, options))
                        watched.emplace_back(std::move(address), moment);
                }
                plan.sync(watched, wallClockMillis());
            } else {
                metrics.databaseError();
            }
        }

        for (const auto &address : plan.due(wallClockMillis())) {
            if (asking.count(address))
                continue;
            const auto server = parseServerAddress(address);
            if (!server)
                continue;
            // The checks share no limit with the adds': their pace is the plan's.
            const auto admission = checkProber->start(
                *server, "expiry", [this, address](StatusProber::Result result) { checkDone(address, result); });
            // Only a started check is marked in flight; one the prober refuses is simply not asked
            // on this pass.
            if (admission == StatusProber::Admission::Started)
                asking.insert(address);
        }

        std::deque<std::pair<std::string, StatusProber::Result>> results;
        {
            const std::lock_guard lock(expiryMutex);
            // Swapping under the lock keeps the callbacks blocked only for the swap, never for the
            // store writes below.
            results.swap(checkResults);
        }
        for (const auto &[address, result] : results) {
            // Cleared before judging, so the address can be asked again at its next due time.
            asking.erase(address);
            const auto now = wallClockMillis();
            if (result == StatusProber::Result::Answered) {
                metrics.probe(ProbeKind::Check, ProbeResult::Answered);
                plan.answered(address, now);
                answers.emplace_back(address, now);
                continue;
            }
            // A cancelled check counts neither as an answer nor as silence; the plan is left
            // untouched.
            if (result == StatusProber::Result::Cancelled) {
                metrics.probe(ProbeKind::Check, ProbeResult::Cancelled);
                continue;
            }
            metrics.probe(ProbeKind::Check, ProbeResult::NoAnswer);
            if (plan.unanswered(address, now) == ExpiryPlan::Verdict::Kept)
                continue;
            switch (store.removeServer(address)) {
            case MasterStore::RemoveResult::Removed:
                writeDone({});
                metrics.expired();
                log("event=expired server=" + address +
                    " silent-for-more-than=" + std::to_string(options.expireAfter.count() / 1000) + "s");
                refreshSnapshot(true);
                break;
            case MasterStore::RemoveResult::NotListed:
                writeDone({});
                break;
            case MasterStore::RemoveResult::Failed:
                writeDone(store.lastError());
                // The removal is retried once the list is read and the plan synced again.
                syncedVersion = kResync; // asked again, and judged again, later
                break;
            }
        }

        // Flushes when at least one answer waits and either a second has passed since the last
        // flush or 512 are pending.
        if (!answers.empty() && (Clock::now() >= nextFlush || answers.size() >= kAnswerBatch)) {
            if (store.markAnswered(answers)) {
                answers.clear();
            } else {
                writeDone(store.lastError());
                // On failure the answers are kept for the next try; past 8192 (16 × 512) only the
                // newest 512 remain, e.g. 9000 pending become 512.
                if (answers.size() > 16 * kAnswerBatch)
                    answers.erase(answers.begin(), answers.end() - static_cast<long>(kAnswerBatch));
            }
            // Reset on failure too, so a failing database is tried at most about once a second.
            nextFlush = Clock::now() + kAnswerFlush;
        }

        const auto now = wallClockMillis();
        // Sleeps until the next due check but at least 1 ms: due in 250 ms gives 250 ms, already
        // due gives 1 ms; the one-second cap below keeps list changes noticed within a second.
        const auto untilDue = std::chrono::milliseconds(std::max<ExpiryPlan::Millis>(1, plan.nextDue(now) - now));
        auto wake = Clock::now() + std::min<Clock::duration>(untilDue, std::chrono::seconds(1));
        if (!answers.empty())
            wake = std::min(wake, nextFlush);
        std::unique_lock lock(expiryMutex);
        // Returns early when `checkDone` queues a result or `stopping` is set.
        expiryWake.wait_until(lock, wake, [this] { return stopping || !checkResults.empty(); });
    }
    // A last flush on the way out; its result is not checked.
    if (!answers.empty())
        store.markAnswered(answers);
}

} // namespace pelorix::master
