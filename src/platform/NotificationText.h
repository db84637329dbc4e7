#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelorix
{

// Summaries are kept short: notification bubbles show a line or two.
inline constexpr std::size_t kMaxNotificationSummaryChars = 120;
inline constexpr std::size_t kMaxNotificationBodyChars = 500;

// A notification's summary as sent on the bus: the Windows-1252 text as UTF-8, every control character (C0, DEL and
// the C1 controls) dropped, cut to maxChars characters (an ellipsis ending a cut text). Notification services show
// the summary as it is, so nothing is escaped.
std::string notificationSummaryText(std::string_view cp1252, std::size_t maxChars = kMaxNotificationSummaryChars);

// A notification's body as sent on the bus: like the summary, with line breaks (any form) kept as LF, and then
// '&', '<' and '>' written as entities, because services that support markup read it in the body. The cut counts the
// characters before escaping, so no entity is ever cut.
std::string notificationBodyText(std::string_view cp1252, std::size_t maxChars = kMaxNotificationBodyChars);

} // namespace pelorix
