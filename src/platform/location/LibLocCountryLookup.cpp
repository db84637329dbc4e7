#include "platform/location/LibLocCountryLookup.h"

#include "platform/AtomicFile.h"
#include "platform/SystemText.h"

// Only libloc.h of libloc's headers declares its functions for C++.
extern "C" {
#include <libloc/country.h>
#include <libloc/database.h>
#include <libloc/libloc.h>
#include <libloc/network.h>
}

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace pelorix
{

namespace
{

// libloc writes its complaints to standard error; a database that cannot be used is no error of the program.
void quiet(loc_ctx *, int, const char *, int, const char *, const char *, va_list) {}

struct NetworkUnref {
    void operator()(loc_network *network) const { loc_network_unref(network); }
};
struct CountryUnref {
    void operator()(loc_country *country) const { loc_country_unref(country); }
};

// A country's name as the database holds it (UTF-8), in the program's text and cut at a sane length; the code itself
// when it has none.
std::string nameOf(loc_database *database, const char *code)
{
    loc_country *raw = nullptr;
    if (loc_database_get_country(database, &raw, code) != 0 || !raw)
        return code;
    const std::unique_ptr<loc_country, CountryUnref> country(raw);
    const char *name = loc_country_get_name(country.get());
    if (!name || !*name)
        return code;
    return systemTextToWindows(std::string_view(name, strnlen(name, 100)));
}

} // namespace

LibLocCountryLookup::LibLocCountryLookup(const std::string &databasePath)
{
    // Only a regular file: a FIFO or a device in its place is never waited on.
    UniqueFd fd = openRegularFile(databasePath);
    if (!fd || loc_new(&m_context) != 0) {
        m_context = nullptr;
        return;
    }
    loc_set_log_fn(m_context, quiet);
    std::FILE *file = ::fdopen(fd.get(), "r");
    if (!file)
        return;
    (void)fd.release();
    if (loc_database_new(m_context, &m_database, file) != 0)
        m_database = nullptr;
    std::fclose(file);
}

LibLocCountryLookup::~LibLocCountryLookup()
{
    if (m_database)
        loc_database_unref(m_database);
    if (m_context)
        loc_unref(m_context);
}

std::optional<Country> LibLocCountryLookup::countryOf(std::string_view address) const
{
    const std::optional<std::uint32_t> host = dottedIPv4Of(address);
    if (!m_database || !host || !isGlobalIPv4(*host))
        return std::nullopt;
    // The database keys IPv4 networks as IPv4-mapped IPv6 addresses.
    in6_addr mapped{};
    mapped.s6_addr[10] = 0xFF;
    mapped.s6_addr[11] = 0xFF;
    const std::uint32_t network = htonl(*host);
    std::memcpy(&mapped.s6_addr[12], &network, sizeof network);
    loc_network *raw = nullptr;
    if (loc_database_lookup(m_database, &mapped, &raw) != 0 || !raw)
        return std::nullopt;
    const std::unique_ptr<loc_network, NetworkUnref> found(raw);
    if (loc_network_has_flag(found.get(), LOC_NETWORK_FLAG_ANYCAST) ||
        loc_network_has_flag(found.get(), LOC_NETWORK_FLAG_ANONYMOUS_PROXY) ||
        loc_network_has_flag(found.get(), LOC_NETWORK_FLAG_SATELLITE_PROVIDER))
        return std::nullopt;
    const char *code = loc_network_get_country_code(found.get());
    if (!code || !loc_country_code_is_valid(code))
        return std::nullopt;
    return Country{code, nameOf(m_database, code)};
}

} // namespace pelorix
