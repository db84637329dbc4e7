// pelorix-cli watch: refreshes again and again and tells of buddies coming online and of favourite servers with a
// slot come free, a line an event, and on the desktop with --notify.
#include "CliEventPump.h"
#include "Commands.h"
#include "Json.h"
#include "Output.h"
#include "TerminalDialogs.h"

#include "core/BuddyList.h"
#include "core/Favourites.h"
#include "core/ServerTable.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "discovery/MasterList.h"
#include "discovery/RefreshEngine.h"
#include "discovery/SilentRefreshView.h"
#include "discovery/WebClient.h"
#include "launch/WatchEvents.h"
#include "launch/WatchLoop.h"
#include "launch/WatchNotifications.h"
#include "platform/ProgramFolder.h"
#include "platform/QuitSignals.h"
#include "platform/dbus/DbusNotifier.h"

#include <poll.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

namespace pelorix::cli
{

namespace
{

// Used when --every is not given; help text and parsing both rely on this value.
constexpr int kDefaultEverySeconds = 120;
// The lowest value --every accepts; --interval-ms is the only way below it.
constexpr int kMinEverySeconds = 5;

const char *const kUsage = "watch [--every SECONDS] [--count N] [--notify] [--json]";

int usageError(const std::string &message)
{
    return UsageError("watch", kUsage, message);
}

// Defaults are what an empty command line gets; count 0 is left only when --count is absent, since
// --count accepts 1 or more.
struct WatchArguments {
    std::chrono::milliseconds interval{std::chrono::seconds(kDefaultEverySeconds)};
    int count = 0;
    bool notify = false;
    bool json = false;
};

// The whole number after an option, within [minimum, 2^31).
std::optional<int> numberAfter(const std::vector<std::string> &args, size_t &i, int minimum)
{
    // i moves past the number only on success, so the caller's ++i then lands on the next option.
    // For {"--every","30"} at i=0 the result is 30 with i=1, and the loop goes on at 2.
    int value = 0;
    if (i + 1 >= args.size() || !parseInt32(args[i + 1], value) || value < minimum)
        return std::nullopt;
    ++i;
    return value;
}

std::optional<WatchArguments> parseArguments(const std::vector<std::string> &args, int &status)
{
    WatchArguments parsed;
    // Held apart and applied after the loop, so --interval-ms wins over --every whatever their
    // order; a repeated option otherwise keeps its last value.
    std::optional<std::chrono::milliseconds> intervalMs;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--every") {
            const auto seconds = numberAfter(args, i, kMinEverySeconds);
            if (!seconds) {
                status =
                    usageError("--every takes a whole number of seconds, at least " + std::to_string(kMinEverySeconds));
                return std::nullopt;
            }
            parsed.interval = std::chrono::seconds(*seconds);
        } else if (args[i] == "--interval-ms") {
            // A testing aid, not in --help: any interval, so a test of several refreshes takes seconds.
            const auto ms = numberAfter(args, i, 1);
            if (!ms) {
                status = usageError("--interval-ms takes a whole number of milliseconds, at least 1");
                return std::nullopt;
            }
            intervalMs = std::chrono::milliseconds(*ms);
        } else if (args[i] == "--count") {
            const auto count = numberAfter(args, i, 1);
            if (!count) {
                status = usageError("--count takes a whole number, at least 1");
                return std::nullopt;
            }
            parsed.count = *count;
        } else if (args[i] == "--notify") {
            parsed.notify = true;
        } else if (args[i] == "--json") {
            parsed.json = true;
        } else {
            status = usageError("unexpected argument '" + args[i] + "'");
            return std::nullopt;
        }
    }
    if (intervalMs)
        parsed.interval = *intervalMs;
    return parsed;
}

// Whether a signal is waiting in the quit pipe; waits up to timeoutMs for one.
bool signalled(const QuitSignals &quitSignals, int timeoutMs)
{
    // A timeout of 0 only looks and does not wait; a poll error returns -1 and so counts as no
    // signal.
    pollfd fd{quitSignals.fd(), POLLIN, 0};
    return ::poll(&fd, 1, timeoutMs) > 0;
}

// The steady clock, with waits that a quit signal ends.
class SignalClock final : public WatchClock
{
  public:
    SignalClock(const QuitSignals &quitSignals, bool &stop)
        : m_signals(quitSignals)
        , m_stop(stop)
    {
    }
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    // True when the time has come; false once m_stop is set. m_stop is shared with the refresh
    // tick, so a signal seen during a refresh ends the next wait at once.
    bool waitUntil(TimePoint when) override
    {
        while (!m_stop) {
            // Rounding up keeps a remainder under a millisecond from counting as 0 and ending the
            // wait early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now()).count();
            if (left <= 0)
                return true;
            // poll takes an int: a long wait goes in steps.
            if (signalled(m_signals, static_cast<int>(std::min<long long>(left, 60000))))
                m_stop = true;
        }
        return false;
    }

  private:
    const QuitSignals &m_signals;
    bool &m_stop;
};

// Local time as 2026-12-13T18:04:05+01:00.
std::string localTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[40];
    // strftime returns 0 when the text does not fit, and an empty time is printed then.
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0)
        return {};
    std::string result = text;
    // strftime's offset is +0100.
    if (result.size() >= 5)
        result.insert(result.size() - 2, ":");
    return result;
}

void printEvent(const WatchEvent &event, const std::string &time, bool json)
{
    // Any kind other than Buddy is printed as a slot event.
    const bool buddy = event.kind == WatchEvent::Kind::Buddy;
    if (!json) {
        // For a slot the count stands where a buddy's name stands.
        std::printf("%s\t%s\t%s\t%s\t%s\n", time.c_str(), buddy ? "buddy" : "slot",
                    TerminalText(buddy ? event.name : event.players).c_str(), TerminalText(event.server).c_str(),
                    TerminalText(event.address).c_str());
        return;
    }
    // Key order differs by kind: a buddy line is name, server, address, time; a slot line is
    // server, address, players, time.
    std::string out = buddy ? "{\"event\":\"buddy\",\"name\":" : "{\"event\":\"slot\",\"server\":";
    appendJsonString(out, buddy ? event.name : event.server);
    if (buddy) {
        out += ",\"server\":";
        appendJsonString(out, event.server);
    }
    out += ",\"address\":";
    appendJsonString(out, event.address);
    if (!buddy) {
        out += ",\"players\":";
        appendJsonString(out, event.players);
    }
    out += ",\"time\":";
    appendJsonString(out, time);
    out += "}\n";
    std::fputs(out.c_str(), stdout);
}

int runWatch(const std::vector<std::string> &args)
{
    // parseArguments fills status only when it fails, with the usage-error code that is returned
    // at once.
    int status = 0;
    const auto parsed = parseArguments(args, status);
    if (!parsed)
        return status;

    // Declared before the engine, which refers to settings, dialogs, pump, view and table, so all
    // of them outlive it and are destroyed after it.
    QuitSignals quitSignals;
    bool stop = false;
    SettingsStore settings(SettingsStore::defaultPath());
    TerminalDialogs dialogs;
    CliEventPump pump;
    // The refresh shows nothing here: no progress bar between the event lines, no labels.
    SilentRefreshView view;
    WebClient web(settings, pump, dialogs);
    ServerTable table;
    RefreshEngine engine(
        table, settings, dialogs, pump, view,
        [&web](const std::string &address, const std::string &userAgent) { return web.WebGet(address, userAgent); });
    // Ctrl+C during a refresh cancels it, as the window's Cancel does.
    pump.setTick([&] {
        engine.Thread_killerTimer();
        if (!stop && signalled(quitSignals, 0)) {
            stop = true;
            engine.cancel_ping_buttonClick();
        }
    });

    const std::string folder = ProgramFolder();
    engine.setProgramFolder(folder);
    // The white list is loaded once for the whole watch, unlike favourites and buddies, which are
    // read again on each refresh.
    engine.setWhiteList(LoadWhiteList(folder).entries);

    std::unique_ptr<DbusNotifier> notifier;
    // No notifier exists without --notify, so the loop below sends nothing then.
    if (parsed->notify) {
        DbusNotifierOptions options;
        options.waitForAnswer = true;
        notifier = std::make_unique<DbusNotifier>(options);
    }

    WatchTracker tracker;
    const auto refreshOnce = [&] {
        engine.refresh_imageClick();
        // A cancelled or unfinished refresh leaves the tracker untouched, so the next completed
        // refresh is compared with the last completed one.
        if (stop || engine.lastEnd() != RefreshEnd::Completed)
            return;
        // Both lists are read afresh each time, so a change made meanwhile counts from this refresh on.
        const std::vector<std::string> favourites = Favourites(folder).list();
        const std::vector<WatchEvent> events =
            tracker.update(engine.answeredServers(), LoadBuddies(folder).names,
                           [&favourites](std::string_view address) { return isWhiteListed(address, favourites); });
        // One time stamp is taken for all events of a refresh, so their lines share it.
        const std::string time = localTimeText();
        for (const WatchEvent &event : events)
            printEvent(event, time, parsed->json);
        // Flushed on each refresh so the lines reach a pipe promptly and not only at exit.
        std::fflush(stdout);
        if (notifier) {
            for (const Notification &notification : notificationsOf(events))
                notifier->notify(notification);
        }
    };

    SignalClock clock(quitSignals, stop);
    // The loop takes the interval and count, runs refreshOnce, and asks the lambda whether stop is
    // set.
    RunWatchLoop(clock, WatchLoopOptions{parsed->interval, parsed->count}, refreshOnce, [&stop] { return stop; });
    // Always 0, whether the loop ended by count or by Ctrl+C.
    return 0;
}

const bool registered = registerCommand(
    "watch", runWatch,
    std::string(kUsage) + "\n"
                          "                  Refresh as refresh does, every SECONDS (default 120, at least\n"
                          "                  5; a refresh that takes longer is followed at once by the next,\n"
                          "                  never two at a time), until Ctrl+C or N refreshes, and print a\n"
                          "                  line for each event: a buddy (buddies.txt) found on a server\n"
                          "                  where the refresh before did not see them (at the first refresh\n"
                          "                  every buddy found), and a favourite server (favourites.txt, one\n"
                          "                  host:port a line) whose count went from full to free. A line\n"
                          "                  holds time, what (buddy or slot), the name (for a slot: the\n"
                          "                  count, 15/16), the server and its address, parted by tabs.\n"
                          "                  Exit status 0 after N refreshes or Ctrl+C.\n"
                          "  --every SECONDS the time from the start of one refresh to the next\n"
                          "  --count N       stop after N refreshes\n"
                          "  --notify        also show each event as a desktop notification\n"
                          "  --json          one object a line: {\"event\":\"buddy\",\"name\",\"server\",\n"
                          "                  \"address\",\"time\"} or {\"event\":\"slot\",\"server\",\"address\",\n"
                          "                  \"players\",\"time\"}");

} // namespace

} // namespace pelorix::cli
