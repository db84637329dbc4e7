#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pelorix
{

class ServerTable;

// Interval of the wait for a free slot: the checked server is asked again this often.
inline constexpr int kWaitForSlotIntervalMs = 5555;

// What a players text ("n/m") says about the server's slots.
enum class SlotState {
    Unknown, // n or m is not a whole number ("?/?", the "---" of an update in progress, no "/"): end the tick
    Full,    // n >= m, more players than slots included
    Free,    // n < m
};

// n is the whole number before the first "/", m the one formed by at most 255 characters after it.
SlotState SlotStateOf(std::string_view players);

// What one step of the wait for a free slot decides.
enum class WaitDecision {
    Gone,    // the server is no longer waited for: its row went, its box was cleared, it could not be asked
    Unknown, // the count before was no number: nothing is decided this time
    Full,    // no free slot yet: wait on
    Join,    // a slot was free: join now
};

// One step of the wait for one server, for the window and the command line alike: takes the count the server
// showed, asks it again (askAgain: true while the server is still waited for afterwards), then the count shown
// before the update decides; the update's own count decides the next step. The window's update lets other handlers
// run and the command line's answer may say anything, so nothing asked now can turn this step into a join.
WaitDecision WaitForSlotStep(std::string playersBefore, const std::function<bool()> &askAgain);

// What a tick of the wait runs besides reading and selecting rows. The update and the join act on the selected row
// and may run the window's other handlers while they wait or prompt.
struct WaitForSlotActions {
    std::function<void()> update; // the single-server update (Updatesingle1Click)
    std::function<void()> beep;
    std::function<void()> join; // the join of the selected row (Join_imageClick)
};

// One tick of Timer_join. Each checked row is selected and asked again; the count it showed before decides. The
// update lets other handlers run (a sort, a refresh, a deletion, a click), so afterwards the tick finds its row again
// by its address: gone or no longer checked, the tick ends; full, the scan goes on after it; free, every box is
// cleared, the beep sounds and that row is selected and joined. A count that is no number ends the tick.
void Timer_joinTick(ServerTable &table, const WaitForSlotActions &actions);

} // namespace pelorix
