/*
 * Tests ASCII-only case changes and comparison, and conversion between Windows-1252 bytes and the
 * system's UTF-8 in both directions.
 */
#include "platform/SystemText.h"

#include <gtest/gtest.h>

#include <string>

using namespace pelorix;

TEST(SystemText, AsciiCaseChangesOnlyTheLettersAToZ)
{
    std::string all;
    // All 256 byte values are run through, so a case change that also touched bytes above 127
    // would be caught.
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string lower = asciiLower(all);
    const std::string upper = asciiUpper(all);
    ASSERT_EQ(lower.size(), all.size());
    ASSERT_EQ(upper.size(), all.size());
    for (int b = 0; b < 256; ++b) {
        const bool capital = b >= 'A' && b <= 'Z';
        const bool small = b >= 'a' && b <= 'z';
        // Only A to Z and a to z may move, and only by 32. Every other byte, including those above
        // 0x7F, must come back the same.
        EXPECT_EQ(static_cast<unsigned char>(lower[b]), capital ? b + 32 : b) << b;
        EXPECT_EQ(static_cast<unsigned char>(upper[b]), small ? b - 32 : b) << b;
    }
}

TEST(SystemText, EqualsIgnoringAsciiCase)
{
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},
        {"Content-Length", "content-LENGTH", true},
        {"HTTP://", "http://", true},
        {"abc", "abcd", false},
        {"abcd", "abc", false},
        {"a-b", "a_b", false},
        {"@", "`", false},       // one apart like a letter pair, but not letters
        {"\xC9", "\xE9", false}, // É and é: not ASCII, so not the same
        {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        // Each pair is also checked in reverse order, since the comparison must be symmetric,
        // including for the inputs of unequal length.
        EXPECT_EQ(equalsIgnoringAsciiCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST(SystemText, Windows1252BytesAndTheirUtf8)
{
    EXPECT_EQ(windows1252CodePoint('A'), U'A');
    EXPECT_EQ(windows1252CodePoint(0x80), U'\u20AC');
    EXPECT_EQ(windows1252CodePoint(0x81), U'\u0081'); // undefined in Windows-1252: keeps its C1 code
    EXPECT_EQ(windows1252CodePoint(0x9F), U'\u0178');
    EXPECT_EQ(windows1252CodePoint(0xA0), U'\u00A0');
    EXPECT_EQ(windows1252CodePoint(0xFF), U'\u00FF');
    // Bytes from both the 0x80 to 0x9F range and the Latin-1 range have to become their multi-byte
    // UTF-8 forms, while ASCII and spaces stay single bytes.
    EXPECT_EQ(windowsTextToSystem("caf\xE9 \x80 \x9F"), "caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8");
}

TEST(SystemText, Utf8FromALibraryBecomesWindows1252)
{
    struct Case {
        std::string_view utf8;
        std::string_view cp1252;
    };
    const Case cases[] = {
        {"Sweden", "Sweden"},
        {"C\xC3\xB4te d'Ivoire", "C\xF4te d'Ivoire"},
        {"\xE2\x82\xAC \xC5\xB8", "\x80 \x9F"},
        // What Windows-1252 cannot hold: one '?' a character.
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80z", "??z"},
        // Not well-formed: a lone continuation byte, an overlong form, a surrogate, a cut sequence, a bad lead byte.
        {"a\x80z", "a?z"},
        {"\xC0\xAF", "??"},
        {"\xED\xA0\x80", "?"},
        {"ab\xE2\x82", "ab?"},
        {"\xE2\x82z", "?z"},
        {"\xF8\x88\x80\x80\x80", "?????"},
    };
    // The counts of '?' show how much input each one replaces: a cut sequence and a surrogate give
    // one '?' each, while every byte of the overlong form and of the bad five-byte lead gives its
    // own '?'.
    for (const Case &c : cases)
        EXPECT_EQ(systemTextToWindows(c.utf8), c.cp1252) << c.utf8;
}
