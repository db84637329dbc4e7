#include "platform/CountryLookup.h"

#include "platform/AtomicFile.h"
#include "platform/location/LibLocCountryLookup.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>

using namespace pelorix;

namespace
{

constexpr std::uint32_t ipv4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

} // namespace

TEST(CountryLookup, OnlyADottedAddressWithAnOptionalPortIsLookedUp)
{
    struct Case {
        std::string_view address;
        std::optional<std::uint32_t> host;
    };
    const Case cases[] = {
        {"130.237.28.40", ipv4(130, 237, 28, 40)},
        {"130.237.28.40:10481", ipv4(130, 237, 28, 40)},
        {"0.0.0.0:1", 0},
        {"255.255.255.255:65535", ipv4(255, 255, 255, 255)},
        // A host name is never resolved: no traffic.
        {"vekta.example.org:10481", std::nullopt},
        {"localhost", std::nullopt},
        // Not four decimal parts of 0..255.
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3.256", std::nullopt},
        {"1.2..4", std::nullopt},
        {"01.2.3.4", std::nullopt}, // a leading zero reads as octal elsewhere
        {"1.2.3.4 ", std::nullopt},
        {"-1.2.3.4", std::nullopt},
        {"0x7f.0.0.1", std::nullopt},
        {"", std::nullopt},
        // A port, when there is one, is a number of 1..65535.
        {"1.2.3.4:", std::nullopt},
        {"1.2.3.4:0", std::nullopt},
        {"1.2.3.4:65536", std::nullopt},
        {"1.2.3.4:10481x", std::nullopt},
        {"1.2.3.4:1:2", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dottedIPv4Of(c.address), c.host) << c.address;
}

TEST(CountryLookup, EveryNetworkWithoutACountryEndsWhereItShould)
{
    // The first and last address of each network that lies in no country, and the addresses just outside it.
    struct Case {
        std::uint32_t address;
        bool global;
    };
    const Case cases[] = {
        {ipv4(0, 0, 0, 0), false},         {ipv4(0, 255, 255, 255), false},   {ipv4(1, 0, 0, 0), true},
        {ipv4(9, 255, 255, 255), true},    {ipv4(10, 0, 0, 0), false},        {ipv4(10, 255, 255, 255), false},
        {ipv4(11, 0, 0, 0), true},         {ipv4(100, 63, 255, 255), true},   {ipv4(100, 64, 0, 0), false},
        {ipv4(100, 127, 255, 255), false}, {ipv4(100, 128, 0, 0), true},      {ipv4(126, 255, 255, 255), true},
        {ipv4(127, 0, 0, 1), false},       {ipv4(127, 255, 255, 255), false}, {ipv4(128, 0, 0, 0), true},
        {ipv4(169, 253, 255, 255), true},  {ipv4(169, 254, 0, 0), false},     {ipv4(169, 254, 255, 255), false},
        {ipv4(169, 255, 0, 0), true},      {ipv4(172, 15, 255, 255), true},   {ipv4(172, 16, 0, 0), false},
        {ipv4(172, 31, 255, 255), false},  {ipv4(172, 32, 0, 0), true},       {ipv4(191, 255, 255, 255), true},
        {ipv4(192, 0, 0, 0), false},       {ipv4(192, 0, 2, 255), false},     {ipv4(192, 0, 3, 0), true},
        {ipv4(192, 167, 255, 255), true},  {ipv4(192, 168, 0, 0), false},     {ipv4(192, 168, 255, 255), false},
        {ipv4(192, 169, 0, 0), true},      {ipv4(198, 17, 255, 255), true},   {ipv4(198, 18, 0, 0), false},
        {ipv4(198, 19, 255, 255), false},  {ipv4(198, 20, 0, 0), true},       {ipv4(198, 51, 100, 1), false},
        {ipv4(203, 0, 113, 1), false},     {ipv4(203, 0, 114, 0), true},      {ipv4(223, 255, 255, 255), true},
        {ipv4(224, 0, 0, 0), false},       {ipv4(239, 255, 255, 255), false}, {ipv4(240, 0, 0, 0), false},
        {ipv4(255, 255, 255, 255), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isGlobalIPv4(c.address), c.global) << std::hex << c.address;
}

// Addresses of networks whose country cannot move: national research networks, universities and the Internet
// registries, each in its own country. Looked up in the local database file only: nothing is sent to them.
TEST(CountryLookup, InstalledDatabaseGivesTheCountryAndItsName)
{
    const LibLocCountryLookup lookup;
    ASSERT_TRUE(lookup.available()) << kLocationDatabasePath << " is missing (scripts/setup installs libloc-database)";
    struct Case {
        std::string_view address;
        Country country;
    };
    const Case cases[] = {
        {"130.237.28.40:10481", {"SE", "Sweden"}},    // KTH Royal Institute of Technology, Stockholm
        {"193.0.6.139:10481", {"NL", "Netherlands"}}, // RIPE NCC, Amsterdam
        {"129.132.19.216", {"CH", "Switzerland"}},    // ETH Zurich
        {"133.11.0.1:27901", {"JP", "Japan"}},        // the University of Tokyo
        {"200.160.2.3:10481", {"BR", "Brazil"}},      // NIC.br, Sao Paulo
        {"202.12.29.20:10481", {"AU", "Australia"}},  // APNIC, Brisbane
        {"81.91.170.12:10481", {"DE", "Germany"}},    // DENIC, Frankfurt
        {"128.232.132.8:10481", {"GB", "United Kingdom of Great Britain and Northern Ireland"}}, // Cambridge
    };
    for (const Case &c : cases)
        EXPECT_EQ(lookup.countryOf(c.address), std::optional<Country>(c.country)) << c.address;
}

TEST(CountryLookup, AddressesWithoutOneCountryGiveNone)
{
    const LibLocCountryLookup lookup;
    ASSERT_TRUE(lookup.available());
    for (const std::string_view address : {
             "127.0.0.1:10481",  // loopback
             "10.1.2.3:10481",   // private networks
             "172.16.0.1:10481", //
             "192.168.1.20:10481",
             "100.64.0.1:10481",   // shared address space
             "169.254.1.1:10481",  // link-local
             "198.51.100.7:10481", // documentation
             "224.0.0.1:10481",    // multicast
             "1.1.1.1:10481",      // anycast: served from many countries
             "vekta.example.org:10481",
             "",
         })
        EXPECT_EQ(lookup.countryOf(address), std::nullopt) << address;
}

TEST(CountryLookup, ADatabaseThatCannotBeUsedGivesNoCountriesAndNoError)
{
    test::TempDir dir;
    ASSERT_TRUE(writeFileAtomically(dir.file("empty.db"), ""));
    ASSERT_TRUE(writeFileAtomically(dir.file("damaged.db"), std::string(4096, '\x5A')));
    std::string cut;
    ASSERT_TRUE(readWholeFile(kLocationDatabasePath, cut, SIZE_MAX));
    cut.resize(cut.size() / 3);
    ASSERT_TRUE(writeFileAtomically(dir.file("cut.db"), cut));
    ASSERT_EQ(::mkfifo(dir.file("fifo.db").c_str(), 0600), 0);
    for (const std::string name : {"missing.db", "", "empty.db", "damaged.db", "fifo.db"}) {
        const LibLocCountryLookup lookup(dir.file(name));
        EXPECT_FALSE(lookup.available()) << name;
        EXPECT_EQ(lookup.countryOf("130.237.28.40:10481"), std::nullopt) << name;
    }
    // A database cut short may open; what it gives is then no error either.
    const LibLocCountryLookup shortened(dir.file("cut.db"));
    const auto country = shortened.countryOf("130.237.28.40:10481");
    EXPECT_TRUE(!country || country->code == "SE");
}
