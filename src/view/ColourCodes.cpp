/*
 * Strips a reply's bracketed pairs first, then the name colour codes.
 */
#include "view/ColourCodes.h"

#include "discovery/StatusExchange.h"
#include "view/SingleUpdate.h"

namespace pelorix
{

std::string withoutColourCodes(std::string_view text)
{
    return RemoveNameColourCodes(StripColourCodes(text));
}

} // namespace pelorix
