/*
 * Turns text that came from servers or files into UTF-8 fit for a terminal, and reports command
 * lines that are not understood. TerminalText replaces control bytes with blanks while the text is
 * still Windows-1252, one byte per character, and converts it only afterwards. UsageError writes a
 * message and the usage to standard error and returns kUsageError. ParseAddressArguments uses it
 * for a stray argument while collecting a single address and an optional --json.
 */
#include "Output.h"

#include "core/Text.h"

#include <cstdio>

namespace pelorix::cli
{

std::string TerminalText(std::string_view cp1252, bool keepLineBreaks)
{
    std::string shown;
    // The blanked text never has more bytes than the input, because a CR LF pair shrinks to one
    // LF.
    shown.reserve(cp1252.size());
    for (size_t i = 0; i < cp1252.size(); ++i) {
        const char c = cp1252[i];
        const auto byte = static_cast<unsigned char>(c);
        // With keepLineBreaks, "a\r\nb\rc" gives "a\nb\nc"; without it, CR and LF are control
        // bytes, so the same text gives "a  b c".
        if (keepLineBreaks && (c == '\n' || c == '\r')) {
            // CR LF, CR and LF each become one LF.
            if (c == '\r' && i + 1 < cp1252.size() && cp1252[i + 1] == '\n')
                ++i;
            shown += '\n';
            continue;
        }
        // C0, DEL and the C1 bytes that Windows-1252 leaves undefined (they stay control characters in UTF-8).
        const bool control =
            byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F && windows1252CodePoint(byte) == byte);
        shown += control ? ' ' : c;
    }
    return cp1252ToUtf8(shown);
}

int UsageError(const char *command, const std::string &usage, const std::string &message)
{
    std::fprintf(stderr, "pelorix-cli %s: %s\nusage: pelorix-cli %s\n", command, message.c_str(), usage.c_str());
    return kUsageError;
}

// The first non-empty argument that does not start with '-' becomes the address, converted from
// UTF-8 to Windows-1252. A second address, an empty argument or any other dash option is an error.
// --json may be repeated.
std::optional<AddressArguments> ParseAddressArguments(const char *name, const char *usage,
                                                      const std::vector<std::string> &args)
{
    AddressArguments parsed;
    for (const auto &arg : args) {
        if (arg == "--json") {
            parsed.json = true;
        } else if (parsed.address.empty() && !arg.empty() && arg[0] != '-') {
            parsed.address = utf8ToCp1252(arg);
        } else {
            // UsageError's return value is dropped; the caller gets nullopt and returns
            // kUsageError itself.
            UsageError(name, usage, "unexpected argument '" + arg + "'");
            return std::nullopt;
        }
    }
    // Without an address only the usage line is printed, with no "pelorix-cli NAME:" message line.
    if (parsed.address.empty()) {
        std::fprintf(stderr, "usage: pelorix-cli %s\n", usage);
        return std::nullopt;
    }
    return parsed;
}

} // namespace pelorix::cli
