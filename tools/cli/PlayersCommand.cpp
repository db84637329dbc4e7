// pelorix-cli players: the window's "Show players" for one server.
#include "Commands.h"
#include "Json.h"
#include "Output.h"

#include "core/EventPump.h"
#include "core/Text.h"
#include "view/PlayerList.h"

#include <cstdio>

namespace pelorix::cli
{

namespace
{

// Exit status when the server gave no answer; the (empty) list is still printed first.
constexpr int kNoAnswer = 1;

const char *const kUsage = "players ADDRESS [--json]";

int runPlayers(const std::vector<std::string> &args)
{
    const auto parsed = ParseAddressArguments("players", kUsage, args);
    if (!parsed)
        return kUsageError;
    const bool json = parsed->json;
    const std::string &address = parsed->address;

    SleepingEventPump pump;
    int followUps = 0;
    std::string portError;
    const auto result = QueryPlayerList(address, pump, followUps, &portError);
    // No result means the address itself was refused. portError is Windows-1252 text, so it is
    // converted before printing, and the exit status is the usage error.
    if (!result) {
        std::fprintf(stderr, "error: %s\n", cp1252ToUtf8(portError).c_str());
        return kUsageError;
    }
    // failed only adds this line on standard error. The list is still printed, and the exit status
    // depends on answered alone.
    if (result->failed)
        std::fprintf(stderr, "error: Error getting info.\n");
    if (json) {
        std::string out = "{\"players\":[";
        // One object per player with the keys name and score; a comma comes before every object
        // after the first.
        for (size_t k = 0; k < result->players.size(); ++k) {
            const PlayerEntry &player = result->players[k];
            out += k ? ",{\"name\":" : "{\"name\":";
            appendJsonString(out, player.name);
            out += ",\"score\":";
            // A player without a score gets JSON null rather than an empty string.
            if (player.score)
                appendJsonString(out, *player.score);
            else
                out += "null";
            out += '}';
        }
        out += "],\"answered\":";
        out += result->answered ? "true" : "false";
        out += "}\n";
        std::fputs(out.c_str(), stdout);
    } else {
        // The message box's text, its CR LF breaks as the terminal's LF.
        // Control characters in a name become blanks.
        std::fputs(TerminalText(PlayerListText(result->players), true).c_str(), stdout);
    }
    // stdout is flushed before the exit status is returned, so the list is out whatever status the
    // caller sees.
    std::fflush(stdout);
    return result->answered ? 0 : kNoAnswer;
}

const bool registered = registerCommand(
    "players", runPlayers,
    std::string(kUsage) + "\n"
                          "                  Ask one server (host:port) for its players as Show players does\n"
                          "                  and print the list the window shows: \"Player list:\", an empty\n"
                          "                  line, then NAME | Score: SCORE a line (\"?\" for a missing score).\n"
                          "                  A server that does not answer gives the empty list and exit\n"
                          "                  status 1.\n"
                          "  --json          {\"players\":[{\"name\":...,\"score\":...}],\"answered\":...}; a\n"
                          "                  missing score is null");

} // namespace

} // namespace pelorix::cli
