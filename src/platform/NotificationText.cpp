#include "platform/NotificationText.h"

#include "platform/SystemText.h"

namespace pelorix
{

namespace
{

// The horizontal ellipsis in Windows-1252.
constexpr char kEllipsis = '\x85';

// C0, DEL and the bytes Windows-1252 leaves undefined, which stand for C1 controls.
bool isControl(unsigned char byte)
{
    const char32_t cp = windows1252CodePoint(byte);
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// The characters kept, at most maxChars of them (the last one an ellipsis when there were more).
std::string keptCharacters(std::string_view cp1252, std::size_t maxChars, bool keepLineBreaks)
{
    std::string kept;
    for (size_t i = 0; i < cp1252.size(); ++i) {
        char c = cp1252[i];
        if (keepLineBreaks && (c == '\r' || c == '\n')) {
            // CR LF, CR and LF each become one LF.
            if (c == '\r' && i + 1 < cp1252.size() && cp1252[i + 1] == '\n')
                ++i;
            c = '\n';
        } else if (isControl(static_cast<unsigned char>(c))) {
            continue;
        }
        if (kept.size() == maxChars) {
            if (maxChars > 0)
                kept.back() = kEllipsis;
            break;
        }
        kept += c;
    }
    return kept;
}

} // namespace

std::string notificationSummaryText(std::string_view cp1252, std::size_t maxChars)
{
    return windowsTextToSystem(keptCharacters(cp1252, maxChars, false));
}

std::string notificationBodyText(std::string_view cp1252, std::size_t maxChars)
{
    std::string escaped;
    for (const char c : keptCharacters(cp1252, maxChars, true)) {
        if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else
            escaped += c;
    }
    return windowsTextToSystem(escaped);
}

} // namespace pelorix
