#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorix::cli
{

// A Windows-1252 text as the terminal gets it (UTF-8), with every control character a blank, so that what a server
// sent can neither break the output's form nor steer the terminal. keepLineBreaks: line breaks (any kind) become
// the terminal's LF instead.
std::string TerminalText(std::string_view cp1252, bool keepLineBreaks = false);

// The exit status of a command line that is not understood (sysexits' EX_USAGE).
inline constexpr int kUsageError = 64;

// Prints "pelorix-cli COMMAND: MESSAGE" and the command's usage on standard error; returns kUsageError.
int UsageError(const char *command, const std::string &usage, const std::string &message);

// The command line of a command of the form "NAME ADDRESS [--json]": the address (Windows-1252), or nothing after
// the usage was printed on standard error.
struct AddressArguments {
    std::string address;
    bool json = false;
};
std::optional<AddressArguments> ParseAddressArguments(const char *name, const char *usage,
                                                      const std::vector<std::string> &args);

} // namespace pelorix::cli
