#pragma once

#include "platform/CountryLookup.h"

#include <string>

struct loc_ctx;
struct loc_database;

namespace pelorix
{

// Where Debian's libloc-database puts the IP location database.
inline constexpr const char *kLocationDatabasePath = "/var/lib/location/database.db";

// Countries from libloc's IP location database: a lookup in a local file, never on the network. The database is
// opened once; a missing, unreadable or damaged file means no countries, and nothing is shown or printed.
// Networks the database marks as anycast, anonymous proxies or satellite links have no one country, so they give
// none. Not thread-safe: one thread asks.
class LibLocCountryLookup final : public CountryLookup
{
  public:
    explicit LibLocCountryLookup(const std::string &databasePath = kLocationDatabasePath);
    ~LibLocCountryLookup() override;
    LibLocCountryLookup(const LibLocCountryLookup &) = delete;
    LibLocCountryLookup &operator=(const LibLocCountryLookup &) = delete;

    // The database was opened.
    bool available() const { return m_database != nullptr; }
    std::optional<Country> countryOf(std::string_view address) const override;

  private:
    loc_ctx *m_context = nullptr;
    loc_database *m_database = nullptr;
};

} // namespace pelorix
