#pragma once

#include <string>
#include <string_view>

namespace pelorix
{

// A reply's text (a player's name, a key, a value) as it is shown and compared: the bracketed codes removed as the
// refresh removes them from a whole reply ([...] pairs), then the three colour passes of a server name ([C=, [B],
// [U]). A refresh's stored reply has lost its [...] pairs already; removing them again changes nothing.
std::string withoutColourCodes(std::string_view text);

} // namespace pelorix
