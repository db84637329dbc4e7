/*
 * Tests how the master servers are chosen. chooseMasterHosts splits a setting on blanks and tabs,
 * keeps well-formed host[:port] entries in order and once each, and records the rest as skipped.
 * It falls back to the given default when nothing is kept. A non-empty environment value is taken
 * as it is in place of the setting. MasterHosts reads the setting from a SettingsStore and the
 * PELORIX_MASTER_HOST variable, so its test sets or unsets that variable around each call.
 */
#include "core/MasterHosts.h"

#include "core/MasterHost.h"
#include "core/SettingsStore.h"
#include "support/RecordingScript.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

namespace pelorix
{
namespace
{

using Hosts = std::vector<std::string>;

TEST(MasterHosts, TheSettingNamesTheMastersInOrderAndTheEnvironmentWins)
{
    struct Case {
        const char *what;
        std::string setting;
        std::string environment;
        Hosts hosts;
        Hosts skipped;
        bool fromEnvironment;
    };
    // Duplicates are matched without letter case but with their port, so a.example and
    // a.example:80 both stay. A URL scheme, an underscore, a port of 0 or above 65535, or a dotted
    // address with three parts makes an entry skipped.
    const Case cases[] = {
        {"empty: the build's default", "", "", {"default:8480"}, {}, false},
        {"blanks only", " \t ", "", {"default:8480"}, {}, false},
        {"in order", "b.example:8080 a.example", "", {"b.example:8080", "a.example"}, {}, false},
        {"any blanks between", "\ta.example  \t 10.0.0.1:81 ", "", {"a.example", "10.0.0.1:81"}, {}, false},
        {"each once", "a.example A.EXAMPLE a.example:80", "", {"a.example", "a.example:80"}, {}, false},
        {"malformed entries skipped",
         "http://a.example b_c.example a.example x.example:0 y.example:65536 1.2.3 :80",
         "",
         {"a.example"},
         {"http://a.example", "b_c.example", "x.example:0", "y.example:65536", "1.2.3"},
         false},
        {"nothing good: the default", "a.example: -b", "", {"default:8480"}, {"a.example:", "-b"}, false},
        {"the environment wins as it is", "a.example b_c", "env.example:9", {"env.example:9"}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const MasterHostChoice choice = chooseMasterHosts(c.setting, c.environment, "default:8480");
        EXPECT_EQ(choice.hosts, c.hosts);
        EXPECT_EQ(choice.skipped, c.skipped);
        EXPECT_EQ(choice.fromEnvironment, c.fromEnvironment);
    }
}

TEST(MasterHosts, SkippedEntriesAreNamedAndCounted)
{
    EXPECT_EQ(skippedMastersMessage(chooseMasterHosts("a.example", "", "d")), "");
    EXPECT_EQ(skippedMastersMessage(chooseMasterHosts("a.example bad_one c:0", "", "d")),
              "Master servers skipped (each is host[:port], and at most 16 are asked): \"bad_one\", \"c:0\".");

    // Twenty good entries: sixteen are asked; of a million bad ones a few are named.
    std::string twenty;
    // With twenty entries, m0 to m19, the first kMaxMasterHosts (sixteen) are asked, so the last
    // one kept is m15 and the four after it count as skipped.
    for (int i = 0; i < 20; ++i)
        twenty += "m" + std::to_string(i) + ".example ";
    const MasterHostChoice many = chooseMasterHosts(twenty, "", "d");
    EXPECT_EQ(many.hosts.size(), kMaxMasterHosts);
    EXPECT_EQ(many.hosts.back(), "m15.example");
    EXPECT_EQ(many.skippedCount, 4u);
    std::string million;
    for (int i = 0; i < 1000000; ++i)
        million += "_ ";
    // A million underscores and one 1000-letter host with a port make 1000001 bad entries. Only
    // kNamedSkippedMasters of them are kept by name, and the message names the first five and
    // counts the remaining 999996.
    const MasterHostChoice bad = chooseMasterHosts(million + std::string(1000, 'x') + ":1", "", "d");
    EXPECT_EQ(bad.skippedCount, 1000001u);
    EXPECT_EQ(bad.skipped.size(), kNamedSkippedMasters);
    const std::string message = skippedMastersMessage(bad);
    EXPECT_NE(message.find("\"_\", \"_\", \"_\", \"_\", \"_\" and 999996 more."), std::string::npos) << message;
}

TEST(MasterHosts, ReadsTheStoredSettingUnlessTheEnvironmentIsSet)
{
    test::TempDir dir;
    SettingsStore settings(dir.file("PELORIX.reg"));
    settings.WriteString(kMasterHostsKey, "a.example:1 b.example:2");
    {
        // Inside this block the variable is unset, so the stored setting is used, and an empty
        // setting gives DefaultMasterHost().
        test::ScopedEnvironment unset("PELORIX_MASTER_HOST", std::nullopt);
        EXPECT_EQ(MasterHosts(settings).hosts, (Hosts{"a.example:1", "b.example:2"}));
        settings.WriteString(kMasterHostsKey, "");
        EXPECT_EQ(MasterHosts(settings).hosts, Hosts{DefaultMasterHost()});
        settings.WriteString(kMasterHostsKey, "a.example:1 b.example:2");
    }
    test::ScopedEnvironment set("PELORIX_MASTER_HOST", std::string("env.example:3"));
    EXPECT_EQ(MasterHosts(settings).hosts, Hosts{"env.example:3"});
    // masterHostPort adds port 80 to an entry that has none and leaves a given port as it is.
    EXPECT_EQ(masterHostPort("a.example"), "a.example:80");
    EXPECT_EQ(masterHostPort("a.example:1"), "a.example:1");
}

} // namespace
} // namespace pelorix
