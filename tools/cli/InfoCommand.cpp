// pelorix-cli info: every key and value a server gives of itself, and the country of its address.
#include "Commands.h"
#include "Json.h"
#include "Output.h"

#include "core/EventPump.h"
#include "core/JoinLink.h"
#include "core/Text.h"
#include "platform/location/LibLocCountryLookup.h"
#include "view/ServerInfo.h"

#include <cstdio>

namespace pelorix::cli
{

namespace
{

// The exit status when the server did not answer. Whatever was gathered is still printed.
constexpr int kNoAnswer = 1;

const char *const kUsage = "info ADDRESS|LINK [--json]";

// Builds the whole object in one string and writes it with a single fputs. For example:
// {"answered":true,"keys":[["k","v"]],"country":null}.
void printJson(const ServerInfo &info, const std::optional<Country> &country)
{
    std::string out = "{\"answered\":";
    out += info.answered ? "true" : "false";
    out += ",\"keys\":[";
    for (size_t k = 0; k < info.pairs.size(); ++k) {
        // Puts a comma before every pair except the first.
        out += k ? ",[" : "[";
        appendJsonString(out, info.pairs[k].first);
        out += ',';
        appendJsonString(out, info.pairs[k].second);
        out += ']';
    }
    out += "],\"country\":";
    // When no country was found, it is written as JSON null.
    if (country) {
        out += "{\"code\":";
        appendJsonString(out, country->code);
        out += ",\"name\":";
        appendJsonString(out, country->name);
        out += '}';
    } else {
        out += "null";
    }
    out += "}\n";
    std::fputs(out.c_str(), stdout);
}

int runInfo(const std::vector<std::string> &args)
{
    // On failure this returns kUsageError without printing anything further here.
    auto parsed = ParseAddressArguments("info", kUsage, args);
    if (!parsed)
        return kUsageError;
    // A link names the join port; the server is asked on the query port, one more.
    if (looksLikeJoinLink(parsed->address)) {
        const JoinLinkParse link = parseJoinLink(parsed->address);
        if (!link.link) {
            // The link's error text is CP1252 and is converted to UTF-8 for the terminal.
            return UsageError("info", kUsage, cp1252ToUtf8(link.error));
        }
        // From here on, both the query and the country lookup use the address derived from the
        // link.
        parsed->address = link.link->serverAddress();
    }
    SleepingEventPump pump;
    std::string portError;
    // This returns no value only when portError has been filled in, which is then reported as a
    // usage error.
    const auto info = QueryServerInfo(parsed->address, pump, &portError);
    if (!info) {
        std::fprintf(stderr, "error: %s\n", cp1252ToUtf8(portError).c_str());
        return kUsageError;
    }
    const std::optional<Country> country = LibLocCountryLookup().countryOf(parsed->address);
    if (parsed->json) {
        printJson(*info, country);
    } else {
        // In plain output, standard output holds only the key and value lines; the country goes to
        // standard error.
        for (const auto &[key, value] : info->pairs)
            std::printf("%s\t%s\n", TerminalText(key).c_str(), TerminalText(value).c_str());
        if (country)
            std::fprintf(stderr, "country: %s (%s)\n", TerminalText(country->name).c_str(),
                         TerminalText(country->code).c_str());
    }
    // A server that did not answer still gets its output above, and the exit status is 1.
    if (!info->answered)
        std::fprintf(stderr, "pelorix-cli info: %s did not answer\n", TerminalText(parsed->address).c_str());
    // Standard output is flushed before returning, so its lines are written out before the command
    // ends.
    std::fflush(stdout);
    return info->answered ? 0 : kNoAnswer;
}

const bool registered = registerCommand(
    "info", runInfo,
    std::string(kUsage) + "\n"
                          "                  Ask one server (host:port with the query port, or a join link\n"
                          "                  vekta4://HOST[:PORT], whose query port is PORT + 1) for its\n"
                          "                  status as Update single does\n"
                          "                  and print every key and value of its reply in the server's\n"
                          "                  order, key<TAB>value a line, colour codes removed and control\n"
                          "                  characters as blanks; the country of its address (from the IP\n"
                          "                  location database, a local file) goes to standard error. Exit\n"
                          "                  status 1 when the server did not answer.\n"
                          "  --json          {\"answered\":...,\"keys\":[[KEY,VALUE],...],\"country\":\n"
                          "                  {\"code\":\"SE\",\"name\":\"Sweden\"} or null}");

} // namespace

} // namespace pelorix::cli
