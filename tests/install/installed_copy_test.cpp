// An installed copy as a player gets one: this build put into a staging folder by `cmake --install` (DESTDIR),
// its programs run from there with nothing of the build tree on their paths, and the Debian package of the
// same build.
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "discovery/RequestSignature.h"
#include "platform/AtomicFile.h"
#include "shell/ProgramIcon.h"
#include "shell/widgets/Artwork.h"
#include "support/MasterProcess.h"
#include "support/TestProcess.h"
#include "support/WaitUntil.h"

#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

// Declared here so that stagedEnvironment can walk the test's own environment one "NAME=value"
// entry at a time.
extern char **environ;

namespace pelorix
{
namespace
{

using namespace std::chrono_literals;
using test::ChildProcess;
using test::TempDir;

// These are the four programs put into bin/. expectedFiles, the layout test and the manual-page
// test each walk this list, so a new program is only checked once it is added here.
const char *const kPrograms[] = {"pelorix", "pelorix-cli", "pelorix-master", "pelorix-gamesim"};

std::string readText(const std::string &path)
{
    // The result of readWholeFile is not looked at. Callers judge the returned text themselves,
    // for example by asserting that it is not empty.
    std::string text;
    readWholeFile(path, text);
    return text;
}

// A program on the system's PATH, or the empty text.
std::string systemProgram(const std::string &name)
{
    // Only these fixed folders are searched, not the PATH variable. A tool installed anywhere else
    // counts as missing, and the tests that need it skip or leave out that step. X_OK asks whether
    // this process may execute the file.
    for (const char *folder : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        const std::string path = std::string(folder) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// Paths are made relative to root, so root/bin/pelorix becomes "bin/pelorix" and compares directly
// with expectedFiles(). Only regular files are collected, so empty folders are never seen.
std::set<std::string> regularFilesBelow(const std::string &root)
{
    std::set<std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files.insert(std::filesystem::relative(entry.path(), root).string());
    }
    return files;
}

// The lines of a program's --help under a heading ("Commands:") up to the next blank-line-and-heading.
std::vector<std::string> helpSection(const std::string &help, const std::string &heading)
{
    std::vector<std::string> lines;
    bool inside = false;
    // Any non-empty line that does not start with a blank is a heading. It opens the section when
    // it equals the heading asked for and closes it otherwise. Blank lines inside a section are
    // kept. For example, "Commands:", "  refresh ...", "", "Options:" yields the refresh line and
    // the blank line.
    for (const std::string &line : splitLines(help)) {
        if (!line.empty() && line[0] != ' ') {
            inside = line == heading;
            continue;
        }
        if (inside)
            lines.push_back(line);
    }
    return lines;
}

// The tags of a help section: the first word of every entry (a line indented by exactly two blanks).
std::set<std::string> helpTags(const std::string &help, const std::string &heading)
{
    std::set<std::string> tags;
    for (const std::string &line : helpSection(help, heading)) {
        // Only lines with exactly two blanks and then a non-blank count as entries. Deeper lines
        // such as "    --json" are left out. For "  refresh, r  text" the tag is "refresh",
        // because the entry is cut at the first blank or comma; an entry with neither is taken
        // whole.
        if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ') {
            const std::string entry = line.substr(2);
            tags.insert(entry.substr(0, entry.find_first_of(" ,")));
        }
    }
    return tags;
}

// Every long option the help names: "--" after a blank, '[', '(' or ',', then lower-case letters and inner '-'.
std::set<std::string> helpOptions(const std::string &help)
{
    std::set<std::string> options;
    // Each search restarts two characters on, past the current "--". A "--" at the very start of
    // the text needs no character before it and is accepted.
    for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
        // Rejects a "--" glued to a word or an '=', as in "a--b" or "x=--y". Only a blank,
        // newline, '[', '(' or ',' may precede it.
        if (at > 0 && std::string_view(" \n[(,").find(help[at - 1]) == std::string_view::npos)
            continue;
        std::size_t end = at + 2;
        // Digits, capitals, '=' and punctuation end the name, so "(--sort=name)" gives "--sort".
        while (end < help.size() && ((help[end] >= 'a' && help[end] <= 'z') || help[end] == '-'))
            ++end;
        // Trailing dashes are trimmed, and a bare "--" or "---" leaves nothing after the prefix,
        // so it is not recorded.
        while (end > at + 2 && help[end - 1] == '-')
            --end;
        if (end > at + 2)
            options.insert(help.substr(at, end - at));
    }
    return options;
}

// The build put into a staging folder once for all tests; the programs run from there.
class InstalledCopy : public ::testing::Test
{
  protected:
    // The install runs in the constructor, and its outcome is kept in status rather than asserted.
    // Each test's SetUp then reports a failed install with cmake's output.
    struct Stage {
        Stage()
        {
            // dir.path() ends in a separator; other code such as state.path() + word.substr(3)
            // relies on that. Dropping it lets root plus the install prefix, which starts with
            // '/', join without a doubled slash.
            root = dir.path().substr(0, dir.path().size() - 1);
            prefix = root + PELORIX_INSTALL_PREFIX;
            // cmake --install reads DESTDIR from the environment and puts every file below root +
            // prefix. The run may take up to 300 seconds.
            status = test::runProcess(PELORIX_CMAKE_COMMAND, {"--install", PELORIX_BINARY_DIR}, &out, &err,
                                      {{"DESTDIR", root}}, 300s);
        }
        TempDir dir;
        std::string root;   // DESTDIR
        std::string prefix; // DESTDIR + the install prefix
        // This stays at -1 unless runProcess returns a status.
        int status = -1;
        std::string out;
        std::string err;
    };

    // One stage is shared by every test of the suite. Deleting it at the end removes the TempDir
    // and with it the staged tree.
    static void SetUpTestSuite() { s_stage = new Stage; }
    static void TearDownTestSuite()
    {
        delete s_stage;
        s_stage = nullptr;
    }
    // If the install failed, each test stops here with cmake's stdout and stderr, instead of
    // failing later on files that are absent.
    void SetUp() override { ASSERT_EQ(s_stage->status, 0) << s_stage->out << s_stage->err; }

    // The prefix has no trailing slash, so a '/' is added here. For example, installed("bin/x")
    // gives prefix + "/bin/x".
    static std::string installed(const std::string &relative) { return s_stage->prefix + "/" + relative; }
    // program("") yields the staged bin/ folder followed by a slash, which stagedEnvironment puts
    // on PATH.
    static std::string program(const std::string &name) { return installed("bin/" + name); }

    // The environment of a run from the staging folder: its bin/ and the system's on PATH, a fresh home,
    // and every variable that names the build tree emptied.
    static std::map<std::string, std::string> stagedEnvironment(const std::string &home, const std::string &runtime)
    {
        std::map<std::string, std::string> env;
        // Any variable whose value, searched from its '=' onwards, contains the build folder is
        // emptied. A staged program therefore cannot reach build-tree files through an inherited
        // setting.
        for (char **e = environ; *e; ++e) {
            const std::string entry(*e);
            const auto eq = entry.find('=');
            if (eq != std::string::npos && entry.find(PELORIX_BINARY_DIR, eq) != std::string::npos)
                env[entry.substr(0, eq)] = "";
        }
        // The staged bin/ comes first, so a bare program name resolves to the staged copy.
        // /usr/bin and /bin supply system tools such as gzip.
        env["PATH"] = program("") + ":/usr/bin:/bin";
        env["LD_LIBRARY_PATH"] = "";
        env["HOME"] = home;
        env["XDG_CONFIG_HOME"] = "";
        env["XDG_DATA_HOME"] = "";
        // Each test passes its own fresh runtime folder, so runs do not share that folder.
        env["XDG_RUNTIME_DIR"] = runtime;
        env["PELORIX_HOME"] = "";
        return env;
    }

    static std::string help(const std::string &name)
    {
        std::string out;
        // This is EXPECT rather than ASSERT because the helper returns a value. On failure the
        // text may be empty, and callers assert on that.
        EXPECT_EQ(test::runProcess(program(name), {"--help"}, &out), 0) << name;
        return out;
    }

    static Stage *s_stage;
};

// The stage pointer is null outside SetUpTestSuite and TearDownTestSuite.
InstalledCopy::Stage *InstalledCopy::s_stage = nullptr;

// Everything the install puts down, relative to the prefix.
std::set<std::string> expectedFiles()
{
    // The expectation is built from the sources. Adding a map line or a docs page changes it
    // without editing this test.
    std::set<std::string> files;
    const std::string id = PELORIX_APP_ID;
    for (const char *name : kPrograms) {
        files.insert(std::string("bin/") + name);
        files.insert(std::string("share/man/man1/") + name + ".1.gz");
    }
    files.insert("share/pelorix/demo-world.json");
    files.insert("share/pelorix/maps/none.jpg");
    for (std::string line : splitLines(readText(PELORIX_SOURCE_DIR "/data/demo-maps.txt"))) {
        // Trailing blanks and tabs are trimmed; blank lines and lines starting with '#' are
        // skipped. "example \t" becomes share/pelorix/maps/example.jpg.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (!line.empty() && line[0] != '#')
            files.insert("share/pelorix/maps/" + line + ".jpg");
    }
    // There is one PNG per icon size. Size 48 gives share/icons/hicolor/48x48/apps/pelorix.png.
    for (const int size : kProgramIconSizes)
        files.insert("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/pelorix.png");
    files.insert("share/applications/" + id + ".desktop");
    files.insert("share/metainfo/" + id + ".metainfo.xml");
    files.insert("share/bash-completion/completions/pelorix-cli");
    for (const char *doc : {"pelorix-master.service", "pelorix-master.default", "README.md", "copyright"})
        files.insert(std::string("share/doc/pelorix/") + doc);
    // The README's reference pages, in a folder of their own so that its links hold.
    for (const auto &entry : std::filesystem::directory_iterator(PELORIX_SOURCE_DIR "/docs")) {
        // Only the top-level .md files of docs/ are listed, and subfolders are not walked,
        // matching the flat docs/ folder the README links into.
        if (entry.is_regular_file() && entry.path().extension() == ".md")
            files.insert("share/doc/pelorix/docs/" + entry.path().filename().string());
    }
    return files;
}

TEST_F(InstalledCopy, TheLayoutHoldsEveryFileAndNothingElse)
{
    const std::set<std::string> expected = expectedFiles();
    // Exact set equality: a missing file and an extra file under the prefix both fail.
    EXPECT_EQ(regularFilesBelow(s_stage->prefix), expected);
    // Comparing counts below DESTDIR catches files installed to an absolute destination outside
    // the prefix, which the set above cannot see.
    EXPECT_EQ(regularFilesBelow(s_stage->root).size(), expected.size()) << "files outside the prefix";
    for (const char *name : kPrograms) {
        struct stat info = {};
        ASSERT_EQ(::stat(program(name).c_str(), &info), 0) << name;
        // S_IXOTH is execute permission for others, so an account other than the installer's can
        // start the program.
        EXPECT_TRUE(info.st_mode & S_IXOTH) << name << " is not executable by everyone";
    }
}

TEST_F(InstalledCopy, NothingInstalledPointsIntoTheBuildTree)
{
    const std::string readelf = systemProgram("readelf");
    for (const std::string &file : regularFilesBelow(s_stage->prefix)) {
        const std::string path = installed(file);
        // rfind(x, 0) == 0 is a starts-with test; the same idiom recurs below.
        if (file.rfind("bin/", 0) == 0) {
            // Without readelf only the programs' link check is left out. The text checks on the
            // other files still run.
            if (readelf.empty())
                continue;
            std::string dynamic;
            ASSERT_EQ(test::runProcess(readelf, {"-d", path}, &dynamic), 0) << file;
            // Any RPATH or RUNPATH entry fails, since such a search path could lead the program
            // back into build-tree library folders.
            EXPECT_EQ(dynamic.find("RPATH"), std::string::npos) << file << "\n" << dynamic;
            EXPECT_EQ(dynamic.find("RUNPATH"), std::string::npos) << file << "\n" << dynamic;
            continue;
        }
        std::string text = readText(path);
        // Manual pages are gzip-compressed, so a path inside them would not show in the raw bytes.
        // The decompressed output replaces the text.
        if (file.size() > 3 && file.compare(file.size() - 3, 3, ".gz") == 0) {
            ASSERT_EQ(test::runProcess("/bin/gzip", {"-dc", path}, &text), 0) << file;
        }
        EXPECT_EQ(text.find(PELORIX_BINARY_DIR), std::string::npos) << file;
        // The trailing '/' makes only paths inside the source tree match. With sources in
        // /src/pelorix, the text /src/pelorix-other does not count.
        EXPECT_EQ(text.find(PELORIX_SOURCE_DIR "/"), std::string::npos) << file;
    }
}

TEST_F(InstalledCopy, DesktopEntryAndAppStreamFileValidate)
{
    const std::string id = PELORIX_APP_ID;
    const std::string desktop = installed("share/applications/" + id + ".desktop");
    const std::string metainfo = installed("share/metainfo/" + id + ".metainfo.xml");
    // What the menu needs: the installed program, the installed icon, no terminal; a vekta4:// link a browser or a
    // chat opens reaches the program as its argument.
    const std::string entry = readText(desktop);
    // Each key is bracketed by newlines, so it must be a whole line. "Exec=pelorix %u --x" would
    // not match. %u hands a single URL to the program.
    EXPECT_NE(entry.find("\nExec=pelorix %u\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/vekta4;\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=pelorix\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nTerminal=false\n"), std::string::npos) << entry;
    EXPECT_NE(readText(metainfo).find("<launchable type=\"desktop-id\">" + id + ".desktop</launchable>"),
              std::string::npos);

    const std::string validateDesktop = systemProgram("desktop-file-validate");
    const std::string appstream = systemProgram("appstreamcli");
    // The content checks above have already run when the tools are missing; only the external
    // validation is skipped.
    if (validateDesktop.empty() || appstream.empty())
        GTEST_SKIP() << "desktop-file-validate or appstreamcli is missing (scripts/setup installs them)";
    std::string out;
    std::string err;
    EXPECT_EQ(test::runProcess(validateDesktop, {desktop}, &out, &err), 0) << out << err;
    EXPECT_EQ(test::runProcess(appstream, {"validate", "--no-net", metainfo}, &out, &err), 0) << out << err;
}

TEST_F(InstalledCopy, TheIconThemeHoldsTheWindowsIconInEverySize)
{
    for (const int size : kProgramIconSizes) {
        SCOPED_TRACE(size);
        const QImage file(QString::fromStdString(installed("share/icons/hicolor/" + std::to_string(size) + "x" +
                                                           std::to_string(size) + "/apps/pelorix.png")));
        // A null image means the file was missing or could not be decoded.
        ASSERT_FALSE(file.isNull());
        EXPECT_EQ(file.size(), QSize(size, size));
        EXPECT_TRUE(file.hasAlphaChannel());
        // The very drawing, byte for byte, and what the window shows of it (a pixmap keeps premultiplied colours).
        const RgbaImage drawn = drawProgramIcon(size);
        // RGBA8888 rows are width*4 bytes, always a multiple of 4, so Qt adds no row padding. One
        // flat std::equal over drawn.pixels then covers the whole image.
        const QImage straight = file.convertToFormat(QImage::Format_RGBA8888);
        EXPECT_TRUE(std::equal(drawn.pixels.begin(), drawn.pixels.end(), straight.constBits()));
        // Both sides are converted to premultiplied ARGB, the form the pixmap keeps, so pixels
        // whose colour premultiplication discards still compare equal.
        EXPECT_EQ(straight.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  programIconPixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

TEST_F(InstalledCopy, ManualPagesSayWhatTheProgramsHelpSays)
{
    for (const char *name : kPrograms) {
        SCOPED_TRACE(name);
        std::string page;
        ASSERT_EQ(
            test::runProcess("/bin/gzip", {"-dc", installed(std::string("share/man/man1/") + name + ".1.gz")}, &page),
            0);
        // The .TH header names the program in capitals in section 1. For pelorix-cli the test
        // looks for ".TH PELORIX-CLI \"1\"".
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        EXPECT_NE(page.find(".TH " + upper + " \"1\""), std::string::npos) << page.substr(0, 300);
        EXPECT_NE(page.find("1.79"), std::string::npos);
        // roff writes a minus as \-.
        const auto roff = [](std::string text) {
            for (std::size_t at = text.find('-'); at != std::string::npos; at = text.find('-', at + 2))
                text.replace(at, 1, "\\-");
            return text;
        };
        const std::string text = help(name);
        ASSERT_FALSE(text.empty());
        // Every long option the help names must appear in the page in roff form, and so must every
        // tag of the listed sections.
        for (const std::string &option : helpOptions(text))
            EXPECT_NE(page.find(roff(option)), std::string::npos) << option;
        // "Environment:" is checked here but not in the reference pages below.
        for (const char *heading : {"Commands:", "Behaviours:", "JSON:", "Exit status:", "Environment:"}) {
            for (const std::string &tag : helpTags(text, heading))
                EXPECT_NE(page.find(roff(tag)), std::string::npos) << heading << " " << tag;
        }
    }
}

TEST_F(InstalledCopy, EveryCompanionProgramHasAReferencePageThatCoversItsHelp)
{
    const std::string readme = readText(installed("share/doc/pelorix/README.md"));
    ASSERT_FALSE(readme.empty());
    const struct {
        const char *program;
        const char *page;
    } pages[] = {{"pelorix-cli", "cli.md"}, {"pelorix-master", "master.md"}, {"pelorix-gamesim", "gamesim.md"}};
    for (const auto &[name, page] : pages) {
        SCOPED_TRACE(name);
        // The README must link each page as docs/<page> in Markdown form, for example
        // "](docs/cli.md)".
        EXPECT_NE(readme.find(std::string("](docs/") + page + ")"), std::string::npos)
            << "the README links no " << page;
        const std::string text = readText(installed(std::string("share/doc/pelorix/docs/") + page));
        // The page must start with a heading that names the program in backticks.
        ASSERT_TRUE(text.starts_with(std::string("# `") + name + "`")) << page << " is not the page of " << name;
        const std::string usage = help(name);
        // Markdown keeps dashes as they are, so options are searched without the roff conversion.
        for (const std::string &option : helpOptions(usage))
            EXPECT_NE(text.find(option), std::string::npos) << option;
        for (const char *heading : {"Commands:", "Behaviours:", "JSON:", "Exit status:"}) {
            for (const std::string &tag : helpTags(usage, heading))
                EXPECT_NE(text.find(tag), std::string::npos) << heading << " " << tag;
        }
    }
    const std::string settings = readText(installed("share/doc/pelorix/docs/settings.md"));
    EXPECT_NE(settings.find("\n## Settings file"), std::string::npos);
    EXPECT_NE(readme.find("](docs/settings.md)"), std::string::npos);
    EXPECT_NE(readme.find("\n## Installing from the package"), std::string::npos);
}

TEST_F(InstalledCopy, TheStagedProgramsRefreshASimulatedWorld)
{
    TempDir world;
    TempDir home;
    TempDir runtime;
    const auto env = stagedEnvironment(home.path(), runtime.path());

    // --generate 3 starts three simulated servers. Their addresses go into a set, so the count of
    // 3 also proves they are distinct.
    const test::RunningSimulator gamesim = test::startSimulator(program("pelorix-gamesim"), {"--generate", "3"}, env);
    const std::set<std::string> addresses(gamesim.addresses.begin(), gamesim.addresses.end());
    ASSERT_EQ(addresses.size(), 3u) << gamesim.stderrText();

    const std::string db = world.file("master.db");
    // The simulator's master list is imported into a fresh database before the master starts
    // serving it.
    ASSERT_EQ(test::runProcess(program("pelorix-master"), {"import", gamesim.masterListFile(), "--db", db}, nullptr,
                               nullptr, env),
              0);
    test::RunningMaster master =
        test::startMaster(program("pelorix-master"), db, {"--no-check", "--no-access-log"}, env);
    ASSERT_TRUE(master) << master.stderrText();

    auto cliEnv = env;
    // Only the CLI's environment points at the running master's host and port.
    cliEnv["PELORIX_MASTER_HOST"] = master.hostPort();
    const auto refresh = [&](QJsonObject &json) {
        // The CLI runs with the scratch home as its working folder, so anything written beside the
        // working folder would land in home, not in bin/.
        ChildProcess cli(program("pelorix-cli"), {"refresh", "--json"}, cliEnv, home.path());
        const int status = cli.wait(120s);
        // Output is parsed even on failure; text that is not a JSON object gives an empty object.
        // The empty returned string means success, so ASSERT_EQ prints stderr otherwise.
        json = QJsonDocument::fromJson(QByteArray::fromStdString(cli.stdoutText())).object();
        return status == 0 ? std::string() : "status " + std::to_string(status) + ": " + cli.stderrText();
    };
    QJsonObject json;
    ASSERT_EQ(refresh(json), "");
    std::set<std::string> answered;
    for (const auto &row : json.value(QStringLiteral("rows")).toArray())
        answered.insert(row.toObject().value(QStringLiteral("address")).toString().toStdString());
    EXPECT_EQ(answered, addresses);
    EXPECT_FALSE(json.value(QStringLiteral("offline_cache")).toBool());

    // An installed copy keeps its list in the user's data folder, made at its first start, and uses it
    // once the service is gone.
    const std::string dataFolder = home.file(".local/share/pelorix/");
    EXPECT_TRUE(std::filesystem::is_regular_file(dataFolder + "cache.dat"));
    // The master is dropped here, so the second refresh can only be answered from cache.dat.
    master.process.reset();
    ASSERT_EQ(refresh(json), "");
    EXPECT_TRUE(json.value(QStringLiteral("offline_cache")).toBool());
    EXPECT_EQ(json.value(QStringLiteral("rows")).toArray().size(), 3);
    // program("cache.dat") is bin/cache.dat in the staged copy.
    EXPECT_FALSE(std::filesystem::exists(program("cache.dat"))) << "nothing is written beside the programs";
}

TEST_F(InstalledCopy, TheExampleServiceUnitStartsTheService)
{
    const std::string unit = readText(installed("share/doc/pelorix/pelorix-master.service"));
    const std::string defaults = readText(installed("share/doc/pelorix/pelorix-master.default"));
    const auto value = [&unit](const std::string &key) {
        // This finds "\nKey=" and returns the rest of that line. For "\nUser=pelorix\n" it skips
        // key.size()+2 characters, the newline and '=', and returns "pelorix". A key on the unit's
        // very first line is not found.
        const std::size_t at = unit.find("\n" + key + "=");
        return at == std::string::npos
                   ? std::string()
                   : unit.substr(at + key.size() + 2, unit.find('\n', at + 1) - at - key.size() - 2);
    };
    // Its own user, a state folder for the database, the settings from an environment file.
    EXPECT_FALSE(value("User").empty());
    EXPECT_NE(value("User"), "root");
    EXPECT_EQ(value("StateDirectory"), "pelorix-master");
    // The leading '-' makes systemd accept a missing environment file.
    EXPECT_EQ(value("EnvironmentFile"), "-/etc/default/pelorix-master");
    const std::string command = value("ExecStart");
    // ExecStart must begin with the installed path and the serve command; later steps split this
    // very text.
    ASSERT_EQ(command.rfind(PELORIX_INSTALL_PREFIX "/bin/pelorix-master serve ", 0), 0u) << command;
    for (const char *variable : {"PELORIX_MASTER_LISTEN", "PELORIX_MASTER_PORT"}) {
        EXPECT_NE(command.find(std::string("${") + variable + "}"), std::string::npos) << variable;
        EXPECT_NE(defaults.find(std::string("\n") + variable + "="), std::string::npos) << variable;
    }

    // systemd reads it as written (with the staged program in place of the installed one).
    if (const std::string analyze = systemProgram("systemd-analyze"); !analyze.empty()) {
        TempDir units;
        std::string staged = unit;
        // The search finds prefix + "/bin/", but only strlen(prefix) characters are replaced.
        // "/usr/bin/pelorix-master" therefore becomes the stage prefix + "/bin/pelorix-master".
        staged.replace(staged.find(PELORIX_INSTALL_PREFIX "/bin/"), std::strlen(PELORIX_INSTALL_PREFIX),
                       s_stage->prefix);
        ASSERT_TRUE(writeFileAtomically(units.file("pelorix-master.service"), staged));
        std::string out;
        std::string err;
        // --man=no keeps systemd-analyze from checking the unit's Documentation= man pages.
        EXPECT_EQ(test::runProcess(analyze, {"verify", "--man=no", units.file("pelorix-master.service")}, &out, &err),
                  0)
            << out << err;
    }

    // The command line as systemd builds it, on a port the service picks, with the state folder in a scratch folder.
    TempDir state;
    TempDir home;
    TempDir runtime;
    std::filesystem::create_directories(state.file("pelorix-master"));
    std::vector<std::string> words;
    // Cutting the prefix leaves "/bin/pelorix-master ..." so the stage prefix can be put in front.
    // Words are split on whitespace only, without quoting.
    std::istringstream split(command.substr(std::strlen(PELORIX_INSTALL_PREFIX)));
    for (std::string word; split >> word;) {
        if (word == "${PELORIX_MASTER_LISTEN}") {
            word = "127.0.0.1";
        } else if (word == "${PELORIX_MASTER_PORT}") {
            // Port 0 lets the system choose a free port; the real one is read from the service's
            // stderr.
            word = "0";
        } else if (word == "$PELORIX_MASTER_OPTIONS") {
            // This variable is written without braces; its unset value is expanded to nothing, so
            // no argument is passed.
            continue; // empty: no word at all
        } else if (word.rfind("%S/", 0) == 0) {
            // %S stands for systemd's state root. "%S/pelorix-master/master.db" becomes
            // state.path() + "pelorix-master/master.db", since state.path() ends in a separator.
            word = state.path() + word.substr(3);
        }
        words.push_back(word);
    }
    ASSERT_EQ(words.front(), "/bin/pelorix-master");
    const auto env = stagedEnvironment(home.path(), runtime.path());
    // The service runs in the state folder that StateDirectory would create.
    ChildProcess service(s_stage->prefix + words.front(), {words.begin() + 1, words.end()}, env,
                         state.file("pelorix-master"));
    int port = 0;
    // The lambda assigns port on each poll, so the last value seen is kept for the request below.
    ASSERT_TRUE(test::waitUntil([&] { return (port = test::listeningPort(service.stderrText())) > 0; }))
        << service.stderrText();
    std::string health;
    EXPECT_EQ(test::runProcess(program("pelorix-cli"),
                               {"webget", "http://127.0.0.1:" + std::to_string(port) + "/healthz"}, &health, nullptr,
                               env),
              0);
    // The body must start with "ok" and CRLF.
    EXPECT_EQ(health.rfind("ok\r\n", 0), 0u) << health;
    EXPECT_TRUE(std::filesystem::is_regular_file(state.file("pelorix-master/master.db")));
    // SIGTERM must end the service with status 0, as systemd stops it that way.
    service.kill(SIGTERM);
    EXPECT_EQ(service.wait(30s), 0) << service.stderrText();
}

TEST_F(InstalledCopy, BashCompletionOffersWhatTheHelpLists)
{
    const std::string bash = systemProgram("bash");
    // Bash is required, not optional: its absence fails the test.
    ASSERT_FALSE(bash.empty());
    TempDir home;
    TempDir runtime;
    const auto env = stagedEnvironment(home.path(), runtime.path());
    ASSERT_EQ(
        test::runProcess(program("pelorix-cli"), {"settings", "set", "VEKTA4 1.0", "C:\\Games"}, nullptr, nullptr, env),
        0);
    const std::string script = installed("share/bash-completion/completions/pelorix-cli");
    const auto complete = [&](const std::vector<std::string> &words) {
        // Each word is single-quoted so that blanks and dashes reach COMP_WORDS unchanged.
        std::string line = "source '" + script + "' && COMP_WORDS=(";
        for (const std::string &word : words)
            line += "'" + word + "' ";
        // COMP_CWORD is the index of the last word. {"pelorix-cli", ""} gives COMP_CWORD=1, which
        // completes the first argument.
        line += ") && COMP_CWORD=" + std::to_string(words.size() - 1) +
                " && _pelorix_cli && printf '%s\\n' \"${COMPREPLY[@]}\"";
        std::string out;
        std::string err;
        EXPECT_EQ(test::runProcess(bash, {"--norc", "-c", line}, &out, &err, env), 0) << err;
        std::set<std::string> replies;
        // Empty lines are dropped and duplicates collapse in the set, so each case compares as an
        // unordered set.
        for (const std::string &reply : splitLines(out)) {
            if (!reply.empty())
                replies.insert(reply);
        }
        return replies;
    };

    // The commands and the refresh options are those the help names.
    const std::string text = help("pelorix-cli");
    std::set<std::string> commands = helpTags(text, "Commands:");
    // The Commands: section lists "-h, --help" and "--version" as entries, giving the tags "-h"
    // and "--version". They are not commands, so --help and --version are checked separately.
    commands.erase("-h");
    commands.erase("--version");
    std::set<std::string> firstWords = complete({"pelorix-cli", ""});
    for (const std::string &command : commands)
        EXPECT_TRUE(firstWords.count(command)) << command;
    EXPECT_TRUE(firstWords.count("--help") && firstWords.count("--version"));
    // Each command's options are the "    --" lines below its own line.
    std::map<std::string, std::set<std::string>> options;
    std::string command;
    // A two-blank line names a command up to its first blank, and a following "    --x" line adds
    // --x to it. "  refresh ..." then "    --json ..." gives options["refresh"] = {"--json"}.
    for (const std::string &line : helpSection(text, "Commands:")) {
        if (line.size() > 2 && line.rfind("  ", 0) == 0 && line[2] != ' ')
            command = line.substr(2, line.find(' ', 2) - 2);
        else if (line.rfind("    --", 0) == 0)
            options[command].insert(line.substr(4, line.find(' ', 4) - 4));
    }
    // Equality, not inclusion: completion must offer exactly the options the help lists for that
    // command.
    EXPECT_EQ(complete({"pelorix-cli", "refresh", "--"}), options["refresh"]);
    EXPECT_EQ(complete({"pelorix-cli", "join", "127.0.0.1:10481", "--"}), options["join"]);
    EXPECT_EQ(complete({"pelorix-cli", "watch", "--"}), options["watch"]);

    const struct {
        std::vector<std::string> words;
        std::set<std::string> replies;
    } cases[] = {
        {{"pelorix-cli", "re"}, {"recent", "refresh"}},
        {{"pelorix-cli", "d"}, {"delete"}},
        {{"pelorix-cli", "delete", "1.2.3.4:10481", "--"}, {"--password-stdin"}},
        {{"pelorix-cli", "add", "--"}, {}},
        {{"pelorix-cli", "refresh", "--find", ""}, {}},
        {{"pelorix-cli", "refresh", "--sort", "pi"}, {"ping", "ping:desc"}},
        {{"pelorix-cli", "update", "--"}, {"--json"}},
        {{"pelorix-cli", "players", "127.0.0.1:10481", "--j"}, {"--json"}},
        {{"pelorix-cli", "info", "127.0.0.1:10481", "--"}, {"--json"}},
        {{"pelorix-cli", "buddies", ""}, {"add", "remove"}},
        {{"pelorix-cli", "buddies", "add", ""}, {}},
        {{"pelorix-cli", "watch", "--every", ""}, {}},
        {{"pelorix-cli", "settings", ""}, {"list", "get", "set"}},
        {{"pelorix-cli", "settings", "get", "ni"}, {"nick"}},
        {{"pelorix-cli", "settings", "get", "VEK"}, {"VEKTA4\\ 1.0"}},
        {{"pelorix-cli", "settings", "get", "--"}, {"--type", "--default"}},
        {{"pelorix-cli", "settings", "set", "--"}, {"--type"}},
        {{"pelorix-cli", "settings", "get", "--type", ""}, {"text", "flag", "integer"}},
        {{"pelorix-cli", "settings", "set", "--type", "flag", "pro"},
         {"proxy", "proxyserver", "proxyport", "proxyuser", "proxypassword"}},
        {{"pelorix-cli", "settings", "set", "nick", ""}, {}},
        {{"pelorix-cli", "webget", "--"}, {"--agent"}},
        {{"pelorix-cli", "webget", "--agent", ""}, {}},
        {{"pelorix-cli", "jo"}, {"join"}},
        {{"pelorix-cli", "join", "a:1", "--password", ""}, {}},
        {{"pelorix-cli", "favourites", ""}, {"add", "remove"}},
        {{"pelorix-cli", "favourites", "add", ""}, {}},
        {{"pelorix-cli", "recent", ""}, {}},
        {{"pelorix-cli", "recent", "--"}, {"--json"}},
        {{"pelorix-cli", "settings", "set", "mas"}, {"master_hosts"}},
    };
    // An empty reply set means completion must offer nothing, for free text such as a nick or a
    // password.
    for (const auto &c : cases) {
        std::string shown;
        // Words are shown in brackets so an empty word appears as "[]" in a failure message.
        for (const std::string &word : c.words)
            shown += "[" + word + "]";
        EXPECT_EQ(complete(c.words), c.replies) << shown;
    }
}

TEST_F(InstalledCopy, TheFirstStartMakesItsFilesGoesOfflineAndEndsInOrderOnASignal)
{
    TempDir home;
    TempDir runtime;
    ::chmod(runtime.path().c_str(), 0700);
    auto env = stagedEnvironment(home.path(), runtime.path());
    // The offscreen platform lets the window program run without a display.
    env["QT_QPA_PLATFORM"] = "offscreen";
    // A port nobody listens on: the master-list service is missing.
    env["PELORIX_MASTER_HOST"] = "127.0.0.1:" + std::to_string(test::closedTcpPort());
    ChildProcess window(program("pelorix"), {}, env, home.path());

    // The settings file in the usual place, the data folder, and the message of the day of an offline start
    // (the empty message, shown once) mean the start-up and the deferred step have run.
    const std::string settingsFile = home.file(".config/PELORIX/PELORIX.reg");
    // The expected message of the day is the Md5Hex of the empty text, the same function applied
    // to the same input.
    const std::string emptyMessage = Md5Hex("", true);
    SettingsStore settings(settingsFile);
    const auto started = [&] {
        return settings.ReadString("motd", "") == emptyMessage && settings.ReadString("nick", "") == "Player123" &&
               std::filesystem::is_directory(home.file(".local/share/pelorix"));
    };
    // The wait also ends if the window exits early, so a crash fails quickly with its stderr.
    test::waitUntil([&] { return started() || !window.running(); }, 60s);
    ASSERT_TRUE(started()) << window.stderrText();
    // The refresh that follows finds no list and no cache.dat: it says so and the window stays. Nothing outside the
    // window shows that refresh ending (it writes no file and sends nothing), so the window is given a while.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(window.running()) << window.stderrText();
    // Without a list, no cache.dat is written.
    EXPECT_FALSE(std::filesystem::exists(home.file(".local/share/pelorix/cache.dat")));

    window.kill(SIGTERM);
    EXPECT_EQ(window.wait(60s), 0) << window.stderrText();
    // A sanitizer report printed on exit would fail the run even when the status is 0.
    EXPECT_EQ(window.stderrText().find("Sanitizer"), std::string::npos) << window.stderrText();
}

TEST_F(InstalledCopy, ThePackageHoldsTheInstalledFilesWithComputedDependencies)
{
    // Both tools come from dpkg-dev; packaging needs them, and without them the test is skipped.
    if (systemProgram("dpkg-shlibdeps").empty() || systemProgram("dpkg-deb").empty())
        GTEST_SKIP() << "dpkg-dev is missing (scripts/setup installs it)";
    TempDir out;
    std::string log;
    std::string err;
    // gzip rather than the package's xz: the same contents, made quicker.
    ASSERT_EQ(test::runProcess(PELORIX_CPACK_COMMAND,
                               {"--config", PELORIX_BINARY_DIR "/CPackConfig.cmake", "-G", "DEB", "-B", out.path(),
                                "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=gzip"},
                               &log, &err, {}, 600s),
              0)
        << log << err;
    std::string deb;
    // If several .deb files appear, the last one iterated is used.
    for (const auto &entry : std::filesystem::directory_iterator(out.path())) {
        if (entry.path().extension() == ".deb")
            deb = entry.path().string();
    }
    ASSERT_FALSE(deb.empty()) << log;

    std::string contents;
    ASSERT_EQ(test::runProcess("/usr/bin/dpkg-deb", {"--contents", deb}, &contents), 0);
    std::set<std::string> files;
    const std::string prefix = std::string(".") + PELORIX_INSTALL_PREFIX + "/";
    for (const std::string &line : splitLines(contents)) {
        // Only lines for regular files are taken: in the listing they start with '-', while
        // folders start with 'd' and links with 'l'.
        if (line.empty() || line[0] != '-')
            continue;
        // The path starts at "./" after the last listing column. It is checked to lie under
        // ./prefix/ and is stored relative to it.
        const std::size_t at = line.find(" ./");
        ASSERT_NE(at, std::string::npos) << line;
        const std::string path = line.substr(at + 1);
        ASSERT_EQ(path.rfind(prefix, 0), 0u) << path;
        files.insert(path.substr(prefix.size()));
    }
    // The package must hold the same files as the DESTDIR install, file for file.
    EXPECT_EQ(files, expectedFiles());

    std::string fields;
    // dpkg-deb prints each requested field as a "Name: value" line.
    ASSERT_EQ(test::runProcess("/usr/bin/dpkg-deb", {"--field", deb, "Package", "Version", "Depends"}, &fields), 0);
    EXPECT_NE(fields.find("Package: pelorix\n"), std::string::npos) << fields;
    EXPECT_NE(fields.find("Version: 1.79\n"), std::string::npos) << fields;
    // Computed from the programs by dpkg-shlibdeps: nothing in the build names these packages.
    for (const char *library : {"libc6", "libqt6core6", "libqt6widgets6", "libqt6network6", "libjpeg62-turbo",
                                "libsqlite3-0", "libmicrohttpd12", "libssl3"})
        EXPECT_NE(fields.find(library), std::string::npos) << library << "\n" << fields;
}

} // namespace
} // namespace pelorix
