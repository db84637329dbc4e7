#include "platform/NotificationText.h"

#include <gtest/gtest.h>

#include <string>

using namespace pelorix;

TEST(NotificationText, OutsideTextStaysPlainText)
{
    struct Case {
        std::string text;
        std::string summary;
        std::string body;
    };
    const Case cases[] = {
        {"Bob is online", "Bob is online", "Bob is online"},
        // Markup in a name: the body, which services may read as markup, gets entities; the summary is never read so.
        {"<b>Bob</b> & <a href=\"http://x\">co</a>", "<b>Bob</b> & <a href=\"http://x\">co</a>",
         "&lt;b&gt;Bob&lt;/b&gt; &amp; &lt;a href=\"http://x\"&gt;co&lt;/a&gt;"},
        {"&amp;", "&amp;", "&amp;amp;"},
        // Control characters go: C0, DEL and the C1 controls Windows-1252 leaves undefined.
        {std::string("a\0b\x01\x1b[31mc\x7F\x81\x9D", 13), "ab[31mc", "ab[31mc"},
        // Line breaks: none in the summary, one LF each in the body.
        {"one\r\ntwo\rthree\nfour\t", "onetwothreefour", "one\ntwo\nthree\nfour"},
        // Windows-1252 goes out as UTF-8.
        {"caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(notificationSummaryText(c.text), c.summary) << c.text;
        EXPECT_EQ(notificationBodyText(c.text), c.body) << c.text;
    }
}

TEST(NotificationText, LongTextIsCutToItsCharactersWithAnEllipsis)
{
    const std::string ellipsis = "\xE2\x80\xA6";
    EXPECT_EQ(notificationSummaryText("abcdef", 6), "abcdef");
    EXPECT_EQ(notificationSummaryText("abcdefg", 6), "abcde" + ellipsis);
    // Characters are counted, not bytes, and dropped control characters do not count.
    EXPECT_EQ(notificationSummaryText("\xE9\xE9\x01\xE9", 3), "\xC3\xA9\xC3\xA9\xC3\xA9");
    // An entity is never cut: the cut counts the characters before escaping.
    EXPECT_EQ(notificationBodyText("ab&<d", 4), "ab&amp;" + ellipsis);
    EXPECT_EQ(notificationBodyText("<<<<", 4), "&lt;&lt;&lt;&lt;");

    const std::string huge(1 << 20, '<');
    const std::string body = notificationBodyText(huge);
    EXPECT_EQ(body.size(), (kMaxNotificationBodyChars - 1) * 4 + ellipsis.size());
    EXPECT_EQ(notificationSummaryText(huge).size(), kMaxNotificationSummaryChars - 1 + ellipsis.size());
}
