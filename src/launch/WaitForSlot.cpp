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

void Timer_joinTick(ServerTable &table, const WaitForSlotActions &actions)
{
    for (int row = 0; row < table.rowCount(Listbox10_check); ++row) {
        if (!table.isChecked(row))
            continue;
        table.selectRow(row);
        // A row that never answered has no address: nothing to ask and nothing to find again.
        if (row >= table.rowCount(ListBox6_ipaddress) || row >= table.rowCount(ListBox2_players))
            return;
        // The count shown before this tick's update decides; the update's own count decides the next tick.
        const std::string players = table.cell(ListBox2_players, row);
        const std::string address = table.cell(ListBox6_ipaddress, row);
        actions.update();
        row = table.findAddressRow(address, row);
        if (row < 0 || !table.isChecked(row))
            return;
        switch (SlotStateOf(players)) {
        case SlotState::Unknown:
            return;
        case SlotState::Full:
            continue;
        case SlotState::Free:
            break;
        }
        // One shot: the boxes go before the join, so a refused join ends the wait.
        table.clearChecks();
        actions.beep();
        table.selectRow(row);
        actions.join();
    }
}

} // namespace pelorix
