/*
 * Tests VersionCheck through a Harness that replaces its web, download, program-start, kill and
 * panel services with lambdas. These lambdas answer from a table and log each call, so each test
 * can compare the exact order of calls. Every test runs CheckVersion first and then reads what it
 * found or drives the deferred steps that act on it. The cases cover the parsing of the version
 * reply and the offline rule, accepted, declined and refused updates, and a message of the day
 * that is remembered by its digest in the settings. They also cover falling through a list of
 * masters.
 */
#include "shell/VersionCheck.h"

#include "core/MasterHost.h"
#include "core/SettingsStore.h"
#include "platform/AtomicFile.h"
#include "shell/Installer.h"
#include "support/RecordingScript.h"
#include "support/ScriptedDialogs.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

using namespace pelorix;
using pelorix::test::ScriptedDialogs;
using pelorix::test::TempDir;

namespace
{

// WebGet only looks this address up in the replies table, so no real request is ever made.
const std::string kMotdAddress = "http://127.0.0.1:9/motd.txt";

// A web service that answers from a table and a log of everything the version check did.
struct Harness {
    TempDir dir;
    // The settings file lives in the temporary folder, so each Harness starts empty. Because
    // settings outlives check, makeCheck can build a new VersionCheck over the same stored values
    // to model a later run.
    SettingsStore settings{dir.file("config/PELORIX/PELORIX.reg")};
    ScriptedDialogs dialogs;
    std::map<std::string, std::string> replies; // address -> reply; other addresses give ""
    std::vector<std::string> log;
    bool downloadSucceeds = true;
    // This is the default download content that the installer check accepts; the refusal test
    // below replaces it with a shell script.
    std::string downloadContent = "MZ";
    std::unique_ptr<VersionCheck> check;

    // The check is built at once, so tests can call it right away; makeCheck is called again to
    // replace it.
    Harness() { makeCheck(); }

    void makeCheck()
    {
        VersionCheck::Services services;
        // Each lambda captures this and reads the Harness fields when it is called, so later
        // changes to replies, downloadSucceeds or downloadContent take effect without rebuilding
        // the check.
        services.WebGet = [this](const std::string &address, const std::string &agent) {
            log.push_back("get " + address + " " + agent);
            const auto it = replies.find(address);
            return it == replies.end() ? std::string() : it->second;
        };
        services.DownloadToFile = [this](const std::string &address, const std::string &path) {
            // The " (exists)" suffix records whether a file was already at the target before the
            // download; the expected logs never contain it, so the old installer must be gone by
            // then.
            log.push_back("download " + address + " " + path + (::access(path.c_str(), F_OK) == 0 ? " (exists)" : ""));
            if (downloadSucceeds)
                writeFileAtomically(path, downloadContent);
            return downloadSucceeds;
        };
        services.StartWindowsProgram = [this](const std::string &file) {
            log.push_back("open " + file);
            // Starting succeeds only when the file is present, so a failed download or a deleted
            // installer makes it fail.
            return ::access(file.c_str(), F_OK) == 0;
        };
        services.KillProcessesByName = [this](const std::string &name) {
            log.push_back("kill " + name);
            return true;
        };
        services.ShowUpdatePanel = [this] { log.push_back("panel"); };
        services.StopDeferredTimer = [this] { log.push_back("stop Timer2"); };
        services.programFolder = dir.path();
        services.executableName = "pelorix";
        // Replacing check destroys the previous VersionCheck, while settings, dialogs and the log
        // are kept.
        check = std::make_unique<VersionCheck>(settings, dialogs, services);
    }

    // The address is built from MasterHost(), so the expected version address follows the same
    // host setting the check uses.
    static std::string versionAddress() { return "http://" + MasterHost() + "/info/ver.php?id=2&all=yes"; }
};

} // namespace

TEST(VersionCheck, ReadsTheVersionReplyAndAppliesTheOfflineRule)
{
    struct Case {
        std::string reply;
        std::string latest;
        bool offline;
        bool motdRequested;
        bool offered;
    };
    // Reply lines are the version, an unused line and the message address, split on CRLF or LF;
    // the message is fetched only when a third line exists. An empty reply, an HTML title and an
    // HTTP status line count as offline and keep v1.79 as latest, although the title case still
    // fetches the message. A bare "404 not found" is taken as a version and offered.
    const Case cases[] = {
        {"v1.79\r\nunused\r\n" + kMotdAddress + "\r\n", "v1.79", false, true, false},
        {"v1.80\r\nunused\r\n" + kMotdAddress, "v1.80", false, true, true},
        {"V1.79\r\nunused\r\n" + kMotdAddress, "V1.79", false, true, true}, // exact comparison
        {"v1.79\nunused\n" + kMotdAddress + "\nfurther\nlines\n", "v1.79", false, true, false},
        {"v1.79", "v1.79", false, false, false},
        {"v1.79\r\nunused", "v1.79", false, false, false},
        {"", "v1.79", true, false, false},
        {"<title>404 Not Found</title>\r\nx\r\n" + kMotdAddress, "v1.79", true, true, false},
        {"HTTP/1.0 404 Not Found", "v1.79", true, false, false},
        {"404 not found", "404 not found", false, false, true},
        {"1;404", "1;404", false, false, true}, // the client's own fault text is not recognised
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        Harness h;
        h.replies[Harness::versionAddress()] = c.reply;
        h.replies[kMotdAddress] = "Welcome\r\nto VEKTA 4";
        h.check->CheckVersion();

        EXPECT_EQ(h.check->LatestVersion(), c.latest);
        EXPECT_EQ(h.check->offline(), c.offline);
        // The label always shows the installed v1.79 and adds " (offline)" only when offline.
        EXPECT_EQ(h.check->Label29Text(), c.offline ? "Version: v1.79 (offline)" : "Version: v1.79");
        std::vector<std::string> requests{"get " + Harness::versionAddress() + " PELORIX"};
        if (c.motdRequested)
            requests.push_back("get " + kMotdAddress + " PELORIX");
        EXPECT_EQ(h.log, requests);
        EXPECT_EQ(h.check->MotdText(), c.motdRequested ? "Welcome\r\nto VEKTA 4" : "");

        h.log.clear();
        // A true result means the program goes on. When an update is offered, Timer2 is stopped
        // before the dialog and nothing else runs on a No.
        EXPECT_TRUE(h.check->OfferUpdate()); // the scripted dialog answers No
        EXPECT_EQ(h.dialogs.shown().size(), c.offered ? 1u : 0u);
        EXPECT_EQ(h.log, c.offered ? std::vector<std::string>{"stop Timer2"} : std::vector<std::string>{});
    }
}

TEST(VersionCheck, AcceptedUpdateReplacesTheInstallerStartsItAndEndsTheProgram)
{
    // The accepted path is run once with a working download and once with a failing one.
    for (const bool downloadSucceeds : {true, false}) {
        SCOPED_TRACE(downloadSucceeds);
        Harness h;
        h.downloadSucceeds = downloadSucceeds;
        h.replies[Harness::versionAddress()] = "v1.80\r\n\r\n";
        h.check->CheckVersion();
        // A stale installer is planted, so the log and the final access check can show it is
        // removed before the download.
        ASSERT_TRUE(writeFileAtomically(h.dir.file("install.exe"), "old installer"));
        h.log.clear();
        h.dialogs.setNextAnswer(DialogAnswer::Yes);

        // A false result means the program is to end, which here happens both after a download and
        // after a failed one.
        EXPECT_FALSE(h.check->OfferUpdate());

        ASSERT_EQ(h.dialogs.shown().size(), 1u);
        EXPECT_EQ(h.dialogs.shown()[0].kind, DialogKind::Information);
        EXPECT_EQ(h.dialogs.shown()[0].buttons, DialogButtons::YesNo);
        EXPECT_EQ(h.dialogs.shown()[0].text, "New version of Pelorix was found.\r\n\r\nYou have: v1.79\r\n"
                                             "Available: v1.80\r\n\r\nDownload & install now?");
        const std::string installer = h.dir.file("install.exe");
        // Order matters: stop the timer, show the panel, download into an empty install.exe, start
        // it, then kill processes named after the executable.
        std::vector<std::string> expected{
            "stop Timer2",
            "panel",
            "download http://" + MasterHost() + "/download/vekta4/PELORIX_install.exe " + installer, // old one gone
            "open " + installer,
            "kill pelorix",
        };
        // Without a download there is nothing to start, and nothing is said about it.
        if (!downloadSucceeds)
            expected.erase(expected.begin() + 3);
        EXPECT_EQ(h.log, expected);
        // After a failed download no installer is left, not even the old one.
        EXPECT_EQ(::access(installer.c_str(), F_OK) == 0, downloadSucceeds);
        EXPECT_EQ(h.dialogs.shown().size(), 1u);
    }
}

TEST(VersionCheck, AnInstallerThatIsNoWindowsProgramIsDeletedAndNotStarted)
{
    Harness h;
    // With this shell script in place of the default content, the check refuses the downloaded
    // file.
    h.downloadContent = "#!/bin/sh\necho started\n";
    h.replies[Harness::versionAddress()] = "v1.80";
    h.check->CheckVersion();
    h.log.clear();
    h.dialogs.setNextAnswer(DialogAnswer::Yes);

    EXPECT_FALSE(h.check->OfferUpdate());

    const std::string installer = h.dir.file("install.exe");
    const std::vector<std::string> expected{
        "stop Timer2", "panel", "download http://" + MasterHost() + "/download/vekta4/PELORIX_install.exe " + installer,
        "kill pelorix", // the program ends as after a failed download, once the message has been read
    };
    EXPECT_EQ(h.log, expected);
    // The refused file is deleted.
    EXPECT_NE(::access(installer.c_str(), F_OK), 0);
    ASSERT_EQ(h.dialogs.shown().size(), 2u);
    EXPECT_EQ(h.dialogs.shown()[1].kind, DialogKind::Error);
    // The second dialog is an error whose text comes from refusedInstallerText for that same path.
    EXPECT_EQ(h.dialogs.shown()[1].text, refusedInstallerText(installer));
}

TEST(VersionCheck, DeclinedUpdateTouchesNothing)
{
    Harness h;
    h.replies[Harness::versionAddress()] = "v1.80";
    h.check->CheckVersion();
    ASSERT_TRUE(writeFileAtomically(h.dir.file("install.exe"), "old installer"));
    h.dialogs.setNextAnswer(DialogAnswer::No);
    // Declining returns true and leaves the planted installer unchanged.
    EXPECT_TRUE(h.check->OfferUpdate());
    std::string kept;
    EXPECT_TRUE(readWholeFile(h.dir.file("install.exe"), kept));
    EXPECT_EQ(kept, "old installer");
    // The offer comes again each time the deferred step runs.
    EXPECT_TRUE(h.check->OfferUpdate());
    EXPECT_EQ(h.dialogs.shown().size(), 2u);
}

TEST(VersionCheck, EachMessageOfTheDayIsShownOnce)
{
    Harness h;
    h.replies[Harness::versionAddress()] = "v1.79\r\n\r\n" + kMotdAddress;
    h.replies[kMotdAddress] = "hello";
    h.check->CheckVersion();
    EXPECT_TRUE(h.check->ShowNewMessage());
    EXPECT_EQ(h.settings.ReadString("motd", ""), "5D41402ABC4B2A76B9719D911017C592"); // MD5 of "hello"
    EXPECT_FALSE(h.check->ShowNewMessage());                                          // the deferred step run again

    // The next run: the same message stays hidden, a changed one is shown once.
    h.makeCheck();
    h.check->CheckVersion();
    EXPECT_FALSE(h.check->ShowNewMessage());
    h.replies[kMotdAddress] = "hello again";
    h.makeCheck();
    h.check->CheckVersion();
    EXPECT_TRUE(h.check->ShowNewMessage());
    EXPECT_FALSE(h.check->ShowNewMessage());

    // Offline: the empty message has a digest of its own and is shown once as well.
    h.replies.clear();
    h.makeCheck();
    h.check->CheckVersion();
    EXPECT_EQ(h.check->MotdText(), "");
    EXPECT_TRUE(h.check->ShowNewMessage());
    EXPECT_EQ(h.settings.ReadString("motd", ""), "D41D8CD98F00B204E9800998ECF8427E");
    h.makeCheck();
    h.check->CheckVersion();
    EXPECT_FALSE(h.check->ShowNewMessage());
}

TEST(VersionCheck, TheFirstMasterThatAnswersGivesTheVersionTheMessageAndTheInstaller)
{
    // PELORIX_MASTER_HOST is unset for this test, so the master_hosts setting decides which hosts
    // are asked.
    pelorix::test::ScopedEnvironment unset("PELORIX_MASTER_HOST", std::nullopt);
    const std::vector<std::string> masters = {"a.example:1", "b.example:2", "c.example:3"};
    const auto version = [](const std::string &master) { return "http://" + master + "/info/ver.php?id=2&all=yes"; };
    struct Case {
        const char *what;
        std::vector<std::string> replies; // of a, b and c
        std::size_t asked;                // how many masters were asked
        std::string latest;
        bool offline;
        std::string installerFrom;
    };
    // Masters are asked in order until one gives a usable reply. An empty reply, an error page and
    // the client fault "1;404" all move on, while a reply with the same version also stops the
    // search. If none answers, the first master's reply is judged alone, so "1;404" becomes the
    // latest version and the installer comes from a.
    const Case cases[] = {
        {"the first answers", {"v1.80\r\n\r\n" + kMotdAddress, "v1.81", "v1.82"}, 1, "v1.80", false, "a.example:1"},
        {"unreachable, then a fault of the client, then an answer",
         {"", "1;404", "v1.80\r\n\r\n" + kMotdAddress},
         3,
         "v1.80",
         false,
         "c.example:3"},
        {"an error page, then the same version", {"<h1>404 Not Found</h1>", "v1.79", "v1.82"}, 2, "v1.79", false, ""},
        {"none answers: offline", {"", "", "<h1>404 Not Found</h1>"}, 3, "v1.79", true, ""},
        // None answers, so the first master's reply is judged as a single master's always was.
        {"none answers: the first one's reply", {"1;404", "", ""}, 3, "1;404", false, "a.example:1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        // The setting holds the masters separated by spaces, in the order they are asked.
        h.settings.WriteString("master_hosts", masters[0] + " " + masters[1] + " " + masters[2]);
        for (std::size_t i = 0; i < masters.size(); ++i)
            h.replies[version(masters[i])] = c.replies[i];
        h.replies[kMotdAddress] = "hello";
        h.check->CheckVersion();

        std::vector<std::string> requests;
        for (std::size_t i = 0; i < c.asked; ++i)
            requests.push_back("get " + version(masters[i]) + " PELORIX");
        // The message is fetched only when the reply that was used carries its address, and in
        // these cases that is the last master asked.
        if (c.replies[c.asked - 1].find(kMotdAddress) != std::string::npos)
            requests.push_back("get " + kMotdAddress + " PELORIX");
        EXPECT_EQ(h.log, requests);
        EXPECT_EQ(h.check->LatestVersion(), c.latest);
        EXPECT_EQ(h.check->offline(), c.offline);
        // Cases with no update to offer stop after the version checks.
        if (c.installerFrom.empty())
            continue;
        h.log.clear();
        h.dialogs.setNextAnswer(DialogAnswer::Yes);
        EXPECT_FALSE(h.check->OfferUpdate());
        // log[2] is the download that follows "stop Timer2" and "panel"; the installer must come
        // from the master that gave the version.
        ASSERT_GE(h.log.size(), 3u);
        EXPECT_EQ(h.log[2], "download http://" + c.installerFrom + "/download/vekta4/PELORIX_install.exe " +
                                h.dir.file("install.exe"));
    }
}
