/*
 * Turns a server's reply into player names paired with scores, and shows them as a message.
 * PlayersFromReply splits and restores the reply's items and pairs the k-th player name with the
 * k-th score. QueryPlayerList checks the address's port, runs a detail exchange and parses the
 * reply. Showplayers does all this for the selected row and reports the outcome through dialogs.
 */
#include "view/PlayerList.h"

#include "core/Dialogs.h"
#include "core/ServerTable.h"
#include "core/Text.h"
#include "discovery/ReplyItems.h"
#include "view/SingleUpdate.h"

namespace pelorix
{

std::vector<PlayerEntry> PlayersFromReply(std::string_view reply)
{
    std::vector<std::string> items = SplitReplyItems(reply);
    restoreBlanks(items);
    std::vector<std::string> names = playerNamesOf(items);
    std::vector<std::string> scores;
    // An item that holds the text and is the last item has no value and adds nothing.
    for (size_t k = 0; k + 1 < items.size(); ++k) {
        // Any item containing the text counts, and the item after it is its value. Scores are kept
        // in the order they are found.
        if (items[k].find("score_") != std::string::npos)
            scores.push_back(items[k + 1]);
    }
    std::vector<PlayerEntry> players;
    players.reserve(names.size());
    for (size_t k = 0; k < names.size(); ++k)
        players.push_back({std::move(names[k]), k < scores.size() ? std::optional(scores[k]) : std::nullopt});
    return players;
}

std::string PlayerListText(const std::vector<PlayerEntry> &players)
{
    std::string text = "Player list:\r\n\r\n";
    for (const auto &player : players)
        text += player.name + " | Score: " + player.score.value_or("?") + "\r\n";
    return text;
}

std::optional<PlayerListResult> QueryPlayerList(const std::string &address, EventPump &pump, int &followUps,
                                                std::string *portError, const DetailExchangeTimings &timings)
{
    // followUps is reset first, so it reads 0 when the port check fails and no exchange runs.
    followUps = 0;
    const AddressParts parts = splitAddressCell(address);
    int port = 0;
    // The port text must parse as a 32-bit integer. Otherwise no exchange runs, and the error text
    // is written only when portError is given.
    if (!parseInt32(parts.portText, port)) {
        if (portError)
            *portError = conversionErrorText(parts.portText);
        return std::nullopt;
    }
    const DetailExchange exchange = RunDetailExchange(address, pump, timings, followUps);
    PlayerListResult result;
    result.failed = exchange.failed;
    result.answered = exchange.answered;
    // An unanswered exchange is parsed from the default status reply instead of whatever the
    // exchange holds.
    result.players = PlayersFromReply(exchange.answered ? std::string_view(exchange.reply) : kDefaultStatusReply);
    return result;
}

void Showplayers(const ServerTable &table, EventPump &pump, Dialogs &dialogs, int &followUps)
{
    const int row = table.selectedIndex(ListBox1_servername);
    // The row must exist in the address column too, which can be shorter than the name column.
    if (row < 0 || row >= table.rowCount(ListBox6_ipaddress))
        return;
    const std::string address = table.cell(ListBox6_ipaddress, row);
    std::string portError;
    const auto result = QueryPlayerList(address, pump, followUps, &portError);
    if (!result) {
        dialogs.message(DialogKind::Error, portError);
        return;
    }
    // The exchange let the window run: the players of a server that no row holds any more are not shown.
    if (table.findAddressRow(address, row) < 0)
        return;
    // After a failure the error message is shown, and then the player list is still shown.
    if (result->failed)
        dialogs.message(DialogKind::Error, "Error getting info.");
    dialogs.message(DialogKind::Information, PlayerListText(result->players));
}

} // namespace pelorix
