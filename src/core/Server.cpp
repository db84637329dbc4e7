/*
 * Splits server address text at its first colon. The query port is read from the text after the
 * colon, and the join port is one below it.
 */
#include "core/Server.h"

#include "core/Text.h"

namespace pelorix
{

AddressParts splitAddressCell(std::string_view address)
{
    const size_t colon = address.find(':');
    if (colon == std::string_view::npos)
        return {std::string(), std::string(address.substr(0, 255))};
    return {std::string(address.substr(0, colon)), std::string(address.substr(colon + 1, 255))};
}

std::optional<int> queryPortOf(std::string_view address)
{
    int port = 0;
    if (!parseInt32(splitAddressCell(address).portText, port))
        return std::nullopt;
    return port;
}

std::optional<std::int64_t> joinPortOf(std::string_view address)
{
    const auto port = queryPortOf(address);
    if (!port)
        return std::nullopt;
    return static_cast<std::int64_t>(*port) - 1;
}

} // namespace pelorix
