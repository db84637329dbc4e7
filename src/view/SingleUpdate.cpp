/*
 * Runs the UDP detail exchange with one server and turns its reply into the cells of its table
 * row. RunDetailExchange sends once, then joins a first receive and follow-up receives made by
 * receivePumping, which handles the window's events between short receive slices.
 * SingleUpdateCellsFromReply reads the joined reply, or kDefaultStatusReply when it was not
 * answered. Updatesingle runs everything in order: marker, query, write into the row found again
 * by address, pause, item enabled again. The follow-up counter belongs to the caller and is only
 * ever increased here.
 */
#include "view/SingleUpdate.h"

#include "core/Dialogs.h"
#include "core/EventPump.h"
#include "core/Text.h"
#include "discovery/ReplyItems.h"
#include "discovery/StatusExchange.h"

#include <algorithm>
#include <chrono>

namespace pelorix
{

namespace
{

using Clock = std::chrono::steady_clock;

// The longest the window goes without handling its events while a receive waits.
constexpr int kReceiveSliceMs = 5;
// The loop stops once the caller's counter exceeds 8, and such a reply counts as unanswered.
// Starting from 0, a ninth follow-up ends the exchange unanswered; a counter already at 9 allows
// one follow-up.
constexpr int kMaxFollowUps = 8;

// One receive of at most ms, in slices between which the window's events are handled. The first datagram ends it,
// an empty one too (with empty text).
std::string receivePumping(UdpQuery &query, int ms, EventPump &pump, bool &fault)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Rounding up keeps a remainder of 0.3 ms as 1 ms, so the last slice is still tried; an
        // elapsed window returns empty text.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return {};
        std::optional<std::string> datagram =
            query.receiveDatagramWithin(static_cast<int>(std::min<long long>(left, kReceiveSliceMs)), fault);
        if (fault)
            return {};
        if (datagram) {
            if (datagram->size() > kDetailDatagramBytes)
                datagram->resize(kDetailDatagramBytes);
            return std::move(*datagram);
        }
        pump.processPendingEvents();
    }
}

// A single blank counts as no reply, the same as empty text.
bool usableReply(const std::string &reply)
{
    return !reply.empty() && reply != " ";
}

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Codes are given in upper case and the text is upper-cased only for the comparison. On a match, p
// jumps past the code and the character there is kept without being checked, e.g. "[b][b]x" with
// skip 3 becomes "[b]x".
std::string colourPass(std::string_view text, std::string_view code, size_t skip)
{
    std::string kept;
    kept.reserve(text.size());
    for (size_t p = 0; p < text.size(); ++p) {
        if (p + code.size() <= text.size()) {
            bool match = true;
            for (size_t k = 0; k < code.size() && match; ++k)
                match = upperAscii(text[p + k]) == code[k];
            if (match)
                p += skip;
        }
        if (p < text.size())
            kept += text[p];
    }
    return kept;
}

std::vector<std::string> replyItems(std::string_view reply)
{
    std::vector<std::string> items = SplitReplyItems(reply);
    restoreBlanks(items);
    return items;
}

} // namespace

std::string conversionErrorText(std::string_view text)
{
    return "'" + std::string(text) + "' is not a valid integer value";
}

DetailExchange RunDetailExchange(const std::string &address, EventPump &pump, const DetailExchangeTimings &timings,
                                 int &followUps)
{
    DetailExchange result;
    const AddressParts parts = splitAddressCell(address);
    UdpQuery query;
    const auto sentAt = Clock::now();
    // An empty host or a failed open is a fault: nothing is sent or received, and the exchange
    // ends failed.
    bool fault = parts.host.empty() || !query.open(parts.host + ":" + parts.portText);
    if (!fault) {
        query.acceptOnlyFromServer();
        fault = !query.sendRequest();
    }
    std::string reply;
    if (!fault) {
        PumpWait(pump, 5);
        reply = receivePumping(query, timings.firstMs, pump, fault);
        // A first receive that failed (the port reported unreachable) measured no round trip.
        if (!fault)
            result.roundTripMs =
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sentAt).count());
    }
    // Even an empty first receive costs one follow-up window and one count before the usability
    // check ends the loop.
    while (!fault) {
        ++followUps;
        // Datagrams are appended in arrival order, and the marker is searched in the joined text,
        // so a marker split across two datagrams is still found.
        reply += receivePumping(query, timings.followUpMs, pump, fault);
        if (fault)
            break;
        PumpWait(pump, 1);
        if (reply.find(timings.finalMarker) != std::string::npos || followUps > kMaxFollowUps || !usableReply(reply))
            break;
    }
    result.failed = fault;
    // A fault after part of a reply arrived discards that part; reply stays empty whenever
    // answered is false.
    result.answered = !fault && followUps <= kMaxFollowUps && usableReply(reply);
    if (result.answered)
        result.reply = std::move(reply);
    return result;
}

std::string RemoveNameColourCodes(std::string_view name)
{
    // Each pass works on the previous pass's output, so "[B][U]x" keeps "[U]x" after the second
    // pass and becomes "x" after the third.
    std::string text = colourPass(name, "[C=", 10);
    text = colourPass(text, "[B]", 3);
    return colourPass(text, "[U]", 3);
}

SingleUpdateCells SingleUpdateCellsFromReply(std::string_view reply, bool answered, int roundTripMs)
{
    // When not answered, the default reply fills the cells: name "N/A", players "?/?", lock a
    // blank.
    const std::vector<std::string> items = replyItems(answered ? reply : kDefaultStatusReply);
    SingleUpdateCells cells;
    cells.answered = answered;
    std::string playerCount;
    std::string slotCount;
    // Every item is looked at, values too; a key that is the last item has no value and changes nothing.
    for (size_t k = 0; k + 1 < items.size(); ++k) {
        const std::string &key = items[k];
        const std::string &value = items[k + 1];
        if (key == "hostname")
            cells.name = RemoveNameColourCodes(value);
        else if (key == "gametype")
            cells.gametype = value;
        else if (key == "mapname")
            cells.map = value;
        else if (key == "gamever")
            cells.version = value;
        else if (key == "password")
            cells.lock = value == "0" ? std::string(" ") : std::string(kLockMark);
        else if (key == "gamevariant")
            cells.variant = value;
        else if (key == "numplayers")
            playerCount = value;
        else if (key == "maxplayers")
            slotCount = value;
    }
    // A missing count leaves its side empty, e.g. only numplayers 3 gives "3/".
    cells.players = playerCount + "/" + slotCount;
    cells.ping = std::to_string(roundTripMs);
    return cells;
}

Server ServerAfterUpdate(const SingleUpdateCells &cells, std::string address)
{
    Server server;
    // Absent cells fall back to the texts WriteUpdateMarker writes, as an update leaves them.
    server.lock = cells.lock.value_or("-");
    server.name = cells.name.value_or("----= UPDATING =----");
    server.players = cells.players;
    server.ping = cells.ping;
    server.gametype = cells.gametype.value_or("---");
    server.map = cells.map.value_or("---");
    server.address = std::move(address);
    server.variant = cells.variant.value_or("---");
    server.version = cells.version.value_or("---");
    return server;
}

void WriteUpdateMarker(ServerTable &table, int row)
{
    table.setCell(ListBox0_index, row, "-");
    table.setCell(ListBox1_servername, row, "----= UPDATING =----");
    table.setCell(ListBox2_players, row, "---");
    table.setCell(ListBox3_ping, row, "---");
    table.setCell(ListBox4_gametype, row, "---");
    table.setCell(ListBox5_mapname, row, "---");
    table.setCell(ListBox7_mod, row, "---");
    table.setCell(ListBox8_version, row, "---");
    table.setCell(ListBox3_ping, row, "?");
}

int WriteUpdateCells(ServerTable &table, int preferredRow, const std::string &address, const SingleUpdateCells &cells)
{
    const int row = table.findAddressRow(address, preferredRow);
    if (row < 0)
        return -1;
    // Only present values are written, so cells for missing keys keep the update marker.
    const auto put = [&](Column c, const std::optional<std::string> &value) {
        if (value)
            table.setCell(c, row, *value);
    };
    put(ListBox1_servername, cells.name);
    put(ListBox4_gametype, cells.gametype);
    put(ListBox5_mapname, cells.map);
    put(ListBox8_version, cells.version);
    put(ListBox0_index, cells.lock);
    put(ListBox7_mod, cells.variant);
    table.setCell(ListBox2_players, row, cells.players);
    table.setCell(ListBox3_ping, row, cells.ping);
    return row;
}

std::optional<SingleUpdateCells> QuerySingleServer(const std::string &address, EventPump &pump, std::string *portError,
                                                   const DetailExchangeTimings &timings)
{
    const AddressParts parts = splitAddressCell(address);
    int port = 0;
    if (!parseInt32(parts.portText, port)) {
        if (portError)
            *portError = conversionErrorText(parts.portText);
        return std::nullopt;
    }
    int followUps = 0;
    const DetailExchange exchange = RunDetailExchange(address, pump, timings, followUps);
    // A failed exchange is not reported here: its cells are those of a server that did not answer.
    return SingleUpdateCellsFromReply(exchange.reply, exchange.answered, exchange.roundTripMs);
}

void Updatesingle(ServerTable &table, EventPump &pump, Dialogs &dialogs, const std::function<bool()> &itemEnabled,
                  const std::function<void(bool)> &setItemEnabled, const SingleUpdateOptions &options)
{
    if (!itemEnabled())
        return;
    const int row = table.selectedIndex(ListBox1_servername);
    // A row of a server that never answered has no address: there is nothing to ask.
    if (row < 0 || row >= table.rowCount(ListBox6_ipaddress))
        return;
    // While the item is disabled, a new trigger during the pumped waits returns at the top instead
    // of starting a second exchange.
    setItemEnabled(false);
    WriteUpdateMarker(table, row);
    // The marker leaves the address column alone, so the address can still be read after it is
    // written.
    const std::string address = table.cell(ListBox6_ipaddress, row);

    std::string portError;
    const auto cells = QuerySingleServer(address, pump, &portError, options.timings);
    if (!cells) {
        // The row keeps the marker and the item stays disabled until the next selection change.
        dialogs.message(DialogKind::Error, portError);
        return;
    }
    // A sort or a refresh may have moved the server meanwhile: its row is found again by its address.
    WriteUpdateCells(table, row, address, *cells);
    PumpWait(pump, options.closingPauseMs);
    // The item is only enabled again after the closing pause, so the written row stays on screen
    // before another update can start.
    setItemEnabled(true);
}

} // namespace pelorix
