/*
 * Converts text between the program's Windows-1252 bytes and the system's UTF-8, and changes or
 * compares the case of ASCII letters. Encoding maps each byte to one code point through
 * windows1252CodePoint and writes it as one to three UTF-8 bytes. Decoding checks each UTF-8
 * sequence first, then maps its code point back through windows1252ByteOf, so malformed input and
 * unmappable characters both end up as '?'.
 */
#include "platform/SystemText.h"

#include <algorithm>

namespace pelorix
{

std::string windowsTextToSystem(std::string_view cp1252)
{
    std::string out;
    out.reserve(cp1252.size());
    for (const char c : cp1252) {
        // The cast keeps bytes 0x80..0xFF from turning negative before they index the table.
        const char32_t cp = windows1252CodePoint(static_cast<unsigned char>(c));
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

char windows1252ByteOf(char32_t codePoint)
{
    // Below 0x80 and in 0xA0..0xFF the byte is the code point; the five C1 codes kept in the table
    // are found by the search below.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<char>(codePoint);
    for (int i = 0; i < 32; ++i) {
        if (kWindows1252High[i] == codePoint)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

std::string systemTextToWindows(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    size_t p = 0;
    while (p < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[p]);
        // The length of the sequence a lead byte opens, and the smallest code point it may stand for.
        const size_t length = lead < 0x80                   ? 1
                              : lead >= 0xC2 && lead < 0xE0 ? 2
                              : lead >= 0xE0 && lead < 0xF0 ? 3
                              : lead >= 0xF0 && lead < 0xF5 ? 4
                                                            : 0;
        // Indexed by length; a code point below its entry is an overlong form, such as E0 80 80
        // for zero.
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        char32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        size_t k = 1;
        // Stops early at a byte that is not a continuation or at the end of the text, leaving k
        // below length.
        for (; length > 1 && k < length && p + k < utf8.size(); ++k) {
            const auto next = static_cast<unsigned char>(utf8[p + k]);
            if ((next & 0xC0) != 0x80)
                break;
            cp = cp << 6 | (next & 0x3F);
        }
        // "C3 28" gives one '?' for C3 and continues at 0x28; a cut-off "E2 82" at the end gives
        // one '?' for both bytes; surrogates D800..DFFF are rejected.
        if (length == 0 || k < length || cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
            // Not well formed: one '?' for the bytes looked at, and on after them.
            out += '?';
            p += std::max<size_t>(k, 1);
            continue;
        }
        // C3 A9 decodes to 0xE9, which is its own Windows-1252 byte.
        out += windows1252ByteOf(cp);
        p += length;
    }
    return out;
}

namespace
{

char lowerCased(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upperCased(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerCased);
    return out;
}

std::string asciiUpper(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), upperCased);
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    // The four-iterator form of std::equal returns false when the lengths differ.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lowerCased(x) == lowerCased(y); });
}

} // namespace pelorix
