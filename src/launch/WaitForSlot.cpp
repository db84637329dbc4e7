#include "launch/WaitForSlot.h"

#include "core/ServerTable.h"
#include "core/Text.h"

namespace pelorix
{

SlotState SlotStateOf(std::string_view players)
{
    const auto slash = players.find('/');
    if (slash == std::string_view::npos)
        return SlotState::Unknown;
    int n = 0;
    int m = 0;
    if (!parseInt32(players.substr(0, slash), n) || !parseInt32(players.substr(slash + 1, 255), m))
        return SlotState::Unknown;
    return n >= m ? SlotState::Full : SlotState::Free;
}

WaitDecision WaitForSlotStep(std::string playersBefore, const std::function<bool()> &askAgain)
{
    if (!askAgain())
        return WaitDecision::Gone;
    switch (SlotStateOf(playersBefore)) {
    case SlotState::Unknown:
        return WaitDecision::Unknown;
    case SlotState::Full:
        return WaitDecision::Full;
    case SlotState::Free:
        break;
    }
    return WaitDecision::Join;
}

void Timer_joinTick(ServerTable &table, const WaitForSlotActions &actions)
{
    for (int row = 0; row < table.rowCount(Listbox10_check); ++row) {
        if (!table.isChecked(row))
            continue;
        table.selectRow(row);
        // A row that never answered has no address: nothing to ask and nothing to find again.
        if (row >= table.rowCount(ListBox6_ipaddress) || row >= table.rowCount(ListBox2_players))
            return;
        const std::string address = table.cell(ListBox6_ipaddress, row);
        // The update lets other handlers run: the row is found again by its address.
        const WaitDecision decision = WaitForSlotStep(table.cell(ListBox2_players, row), [&] {
            actions.update();
            row = table.findAddressRow(address, row);
            return row >= 0 && table.isChecked(row);
        });
        if (decision == WaitDecision::Full)
            continue;
        if (decision != WaitDecision::Join)
            return;
        // One shot: the boxes go before the join, so a refused join ends the wait.
        table.clearChecks();
        actions.beep();
        table.selectRow(row);
        actions.join();
    }
}

} // namespace pelorix
