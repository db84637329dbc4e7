#include "discovery/WebRequests.h"

#include "core/MasterHost.h"

namespace pelorix
{

namespace
{

constexpr char kServiceAgent[] = "PELORIX";
constexpr char kAddServerAgent[] = "PLX";

std::string serviceAddress(const std::string &host, std::string_view pathAndQuery)
{
    std::string address = "http://" + host;
    address += pathAndQuery;
    return address;
}

bool needsEscape(unsigned char c)
{
    // Control bytes, 0x7F and above, and the characters that would end a field or start another in
    // a query are escaped.
    return c < 0x20 || c >= 0x7F || c == '&' || c == '#' || c == '%' || c == '+' || c == ' ';
}

} // namespace

// Each escaped byte becomes '%' and two upper-case hex digits, high nibble first: a blank (0x20)
// gives "%20" and '&' (0x26) gives "%26", so "a b&c" becomes "a%20b%26c".
std::string queryValue(std::string_view value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (needsEscape(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

WebRequest masterListRequest(const Signature &signature)
{
    return masterListRequest(MasterHost(), signature);
}

WebRequest masterListRequest(const std::string &host, const Signature &signature)
{
    return {serviceAddress(host, "/vekta4list.php?s=" + std::to_string(signature.number)), signature.signature};
}

WebRequest versionRequest()
{
    return versionRequest(MasterHost());
}

WebRequest versionRequest(const std::string &host)
{
    return {serviceAddress(host, "/info/ver.php?id=2&all=yes"), kServiceAgent};
}

WebRequest motdRequest(const std::string &address)
{
    return {address, kServiceAgent};
}

std::string installerAddress()
{
    return installerAddress(MasterHost());
}

std::string installerAddress(const std::string &host)
{
    return serviceAddress(host, "/download/vekta4/PELORIX_install.exe");
}

WebRequest listingCheckRequest(const Signature &signature)
{
    return listingCheckRequest(MasterHost(), signature);
}

WebRequest listingCheckRequest(const std::string &host, const Signature &signature)
{
    return {serviceAddress(host, "/vekta4/vekta4list.php?s=" + std::to_string(signature.number)), signature.signature};
}

WebRequest addServerRequest(std::string_view address, std::string_view port)
{
    return addServerRequest(MasterHost(), address, port);
}

WebRequest addServerRequest(const std::string &host, std::string_view address, std::string_view port)
{
    // Address and port are escaped separately and joined by a literal ':', which stays unescaped.
    return {serviceAddress(host, "/vekta4/vekta4add.php?server=" + queryValue(address) + ":" + queryValue(port)),
            kAddServerAgent};
}

WebRequest deleteServerRequest(std::string_view password, std::string_view server, const Signature &signature)
{
    return deleteServerRequest(MasterHost(), password, server, signature);
}

WebRequest deleteServerRequest(const std::string &host, std::string_view password, std::string_view server,
                               const Signature &signature)
{
    // The password and server are escaped, but the '&' separators are added after escaping, so
    // they stay literal.
    return {serviceAddress(host, "/vekta4/vekta4delete.php?pwd=" + queryValue(password) +
                                     "&server=" + queryValue(server) + "&s=" + std::to_string(signature.number)),
            signature.signature};
}

} // namespace pelorix
