/*
 * Starts the game for a chosen server, either from a table row or from an address typed into the
 * direct-connect panel. Both paths clear the Join boxes and refuse while a game process runs. They
 * then pick an install root from the settings, asking for the executable through GameInstallations
 * when none is stored, find the executable and hand it to the front end's start callback. Dialogs
 * report each refusal, and the JoinResult says where the join stopped. GameInstallations holds the
 * root as shared state: each join sets it and then reads it back.
 */
#include "launch/GameLaunch.h"

#include "core/Dialogs.h"
#include "core/HostPort.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "launch/Installations.h"
#include "platform/PathLookup.h"

#include <cstring>

namespace pelorix
{

namespace
{

constexpr const char *kGameRunning = "Please exit the game before joining other server!";

// A game of the root lookup: a variant and version that have their own root key and executable selection.
struct KnownGame {
    const char *variant;
    const char *version;
    const char *rootKey;
    GameExecutable selection;
};

// Only these three pairs have their own root key. isMod treats any other variant as a mod, and a
// known variant with another version finds no entry here.
constexpr KnownGame kKnownGames[] = {
    {"VEKTA 4", "1.0", "VEKTA4 1.0", GameExecutable::Vekta410},
    {"VEKTA 4", "1.1", "VEKTA4 1.1", GameExecutable::Vekta411},
    {"VEKTA 4X", "1.0", "VEKTA4X 1.0", GameExecutable::Vekta4Dvh},
};

const KnownGame *knownGame(const std::string &variant, const std::string &version)
{
    for (const KnownGame &game : kKnownGames) {
        if (variant == game.variant && version == game.version)
            return &game;
    }
    return nullptr;
}

bool isMod(const std::string &variant)
{
    // Any variant other than the two base names counts as a mod, including the "MOD" entry of the
    // direct connect.
    return variant != "VEKTA 4" && variant != "VEKTA 4X";
}

// A whole number of the players text; 0 when it is none.
int playersNumber(std::string_view text, bool &ok)
{
    // ok reports whether the text parsed; looksFull uses it to skip reading the second number.
    int value = 0;
    ok = parseInt32(text, value);
    return ok ? value : 0;
}

// The players text counts as full when its two numbers are equal; a number that does not parse is 0.
bool looksFull(const std::string &players)
{
    // Without a '/' the row counts as full. "3/8" gives 3 and 8, so it is not full, and "8/8" is
    // full. If the first number fails to parse, the second is not read and both stay 0, so "x/8"
    // counts as full. At most 20 characters after the slash are read.
    const auto slash = players.find('/');
    if (slash == std::string::npos)
        return true;
    bool ok = false;
    const int n = playersNumber(std::string_view(players).substr(0, slash), ok);
    int m = 0;
    if (ok)
        m = playersNumber(std::string_view(players).substr(slash + 1, 20), ok);
    return n == m;
}

std::string shownPath(const std::string &path)
{
    // Converted to Windows-1252 to match the rest of the message text, and quoted so that a path
    // with blanks reads as one.
    return "\"" + utf8ToCp1252(path) + "\"";
}

} // namespace

std::optional<std::string> tableJoinCommandLine(const std::string &address, const std::string &nick,
                                                const std::string &password)
{
    // A port that joinPortOf rejects is the only way this returns empty. A caller that checked the
    // address with one password can therefore dereference the result for another.
    const auto port = joinPortOf(address);
    if (!port)
        return std::nullopt;
    // The host keeps its colon; an address without one has no host.
    const std::string host =
        address.find(':') == std::string::npos ? std::string() : splitAddressCell(address).host + ":";
    // The result starts with a blank and names no executable; the nick and password go in
    // unescaped.
    std::string line = " " + host + std::to_string(*port) + "?Name=" + nick;
    if (!password.empty())
        line += "?Password=" + password;
    return line;
}

std::string gameStartMessage(const GameStart &start)
{
    // StartFailed leaves the switch and gets the system's error text for errorNumber below.
    switch (start.error) {
    case GameStartError::None:
        return {};
    case GameStartError::MissingFile:
        return "The game file " + shownPath(start.subject) + " does not exist.";
    case GameStartError::UnreadableFile:
        return "The game file " + shownPath(start.subject) + " cannot be read.";
    case GameStartError::MissingFolder:
        return "The game's folder " + shownPath(start.subject) + " does not exist.";
    case GameStartError::NoWine:
        return "The game is a Windows program, and the Wine launcher " + shownPath(start.subject) +
               " cannot be found.\r\nInstall Wine, or set PELORIX_WINE to the command that runs Windows programs.";
    case GameStartError::NotExecutable:
        return "The game file " + shownPath(start.subject) + " is neither a Windows program nor an executable file.";
    case GameStartError::StartFailed:
        break;
    }
    return "The game could not be started: " + shownPath(start.subject) + ": " +
           utf8ToCp1252(std::strerror(start.errorNumber));
}

GameLaunch::GameLaunch(GameInstallations &installations, SettingsStore &settings, Dialogs &dialogs,
                       JoinFrontEnd frontEnd)
    : m_installations(installations)
    , m_settings(settings)
    , m_dialogs(dialogs)
    , m_frontEnd(std::move(frontEnd))
{
}

bool GameLaunch::gameRunning()
{
    // Either executable name blocks the join. The warning is shown here, so each caller only has
    // to return GameRunning.
    if (m_frontEnd.isProcessRunning("vekta4.exe") || m_frontEnd.isProcessRunning("vekta4x.exe")) {
        m_dialogs.message(DialogKind::Warning, kGameRunning);
        return true;
    }
    return false;
}

// Without an isListed callback, every row counts as still there.
bool GameLaunch::rowGone(const Server &row) const
{
    // A row without an address (a server that never answered) cannot be looked for; it counts as there.
    return m_frontEnd.isListed && !row.address.empty() && !m_frontEnd.isListed(row.address);
}

std::string GameLaunch::modRoot() const
{
    const std::string executable = m_settings.ReadString("MOD_EXE", "");
    if (executable.empty())
        return {};
    // folderPartOf keeps the trailing separator, so "/mods/x/Mod.exe" gives "/mods/x/"; a bare
    // file name has no folder part and is returned as it stands.
    const std::string folder = folderPartOf(executable);
    return folder.empty() ? executable : folder;
}

JoinResult GameLaunch::launch(const std::string &executable, const std::string &commandLine, const std::string &folder,
                              bool minimize)
{
    JoinResult result;
    result.commandLine = commandLine;
    // start is stored even when it fails, so the caller can read the error; the browser is
    // minimized only after a successful start.
    result.start = m_frontEnd.start(executable, commandLine, folder);
    if (result.start->error != GameStartError::None) {
        // Saying nothing would leave the player waiting for a game that never comes.
        m_dialogs.message(DialogKind::Error, gameStartMessage(*result.start));
        result.end = JoinEnd::StartFailed;
        return result;
    }
    result.end = JoinEnd::Started;
    if (minimize)
        m_frontEnd.minimize();
    return result;
}

JoinResult GameLaunch::recorded(JoinResult result, const std::string &address, const std::string &name)
{
    // Only a Started result is recorded, and only when the callback exists and the address is
    // known, so an empty server address from the direct connect records nothing.
    if (result.end == JoinEnd::Started && m_frontEnd.recordStarted && !address.empty())
        m_frontEnd.recordStarted(address, name);
    return result;
}

JoinResult GameLaunch::launchMod(const std::string &commandLine, bool minimize)
{
    const std::string executable = m_settings.ReadString("MOD_EXE", "");
    // gameFileExists is false for an empty value, so an unset MOD_EXE ends here as
    // ExecutableMissing, with the command line kept.
    if (!gameFileExists(executable)) {
        m_dialogs.message(DialogKind::Error, "VEKTA4 Mod is not installed!");
        JoinResult ended;
        ended.commandLine = commandLine;
        ended.end = JoinEnd::ExecutableMissing;
        return ended;
    }
    // The mod's content folder is its working folder; without one, the executable's own.
    std::string folder = folderPartOf(m_settings.ReadString("MOD_CONTENT", ""));
    if (folder.empty())
        folder = folderPartOf(executable);
    return launch(executable, commandLine, folder, minimize);
}

JoinResult GameLaunch::joinRow(const std::optional<Server> &selected, const std::optional<std::string> &checkedAddress,
                               const std::string &nick)
{
    JoinResult ended;
    // Every early return goes through end, so the reason is returned together with commandLine,
    // which stays empty until the password is known.
    const auto end = [&ended](JoinEnd how) {
        ended.end = how;
        return ended;
    };

    // Only the three base-game keys are checked; a stored mod executable alone still counts as no
    // executable set.
    const auto &paths = m_installations.ExecutablePaths();
    if (paths[0].empty() && paths[1].empty() && paths[2].empty()) {
        m_dialogs.message(DialogKind::Confirmation, "Please set the game executable in options !");
        m_frontEnd.showOptionsMenu();
        return end(JoinEnd::NoExecutableSet);
    }
    if (!selected || selected->name == "N/A")
        return end(JoinEnd::NoRow);
    const Server &row = *selected;

    bool full = false;
    if (looksFull(row.players)) {
        if (m_dialogs.message(DialogKind::Information, "Server is full, do you want to use max join password?",
                              DialogButtons::YesNo) != DialogAnswer::Yes)
            return end(JoinEnd::FullDeclined);
        full = true;
    }

    const std::string address = checkedAddress ? *checkedAddress : row.address;
    // This command line is built without a password only to check the port before any password is
    // asked for, and the text is discarded.
    if (!tableJoinCommandLine(address, nick, {})) {
        m_dialogs.message(DialogKind::Error,
                          "'" + splitAddressCell(address).portText + "' is not a valid integer value");
        return end(JoinEnd::BadPort);
    }

    std::string password;
    // A full server needs the max join password even when the row is not locked; an empty answer
    // ends the join like a cancel.
    if (row.locked() || full) {
        const auto typed = m_dialogs.prompt("Server join password", "Password:", "", false);
        if (!typed || typed->empty())
            return end(JoinEnd::NoPassword);
        password = *typed;
    }
    // The question and the prompt above let the window run, so the row may have left the table in
    // the meantime.
    if (rowGone(row))
        return end(JoinEnd::RowGone);

    m_frontEnd.clearJoinBoxes();
    if (gameRunning())
        return end(JoinEnd::GameRunning);
    // Dereferencing is safe here because the same address passed the check above, and the password
    // does not affect validity.
    ended.commandLine = *tableJoinCommandLine(address, nick, password);

    // Clearing the root reads the section's unnamed value.
    const std::string &variant = row.variant;
    const std::string &version = row.version;
    m_installations.setInstallRoot(m_settings.ReadString("", ""));
    // A known pair replaces the root from its own key and a mod uses modRoot(). A known variant
    // with an unknown version keeps the unnamed value read just above.
    const KnownGame *game = knownGame(variant, version);
    if (game)
        m_installations.setInstallRoot(m_settings.ReadString(game->rootKey, ""));
    else if (isMod(variant) && !modRoot().empty())
        m_installations.setInstallRoot(modRoot());
    // Only a known game gets the file dialog, and choosing a file sets the root from its path. The
    // dialog also lets the window run, which is why the row is checked again.
    if (m_installations.InstallRoot().empty() && game) {
        m_installations.selectExecutable(game->selection);
        if (rowGone(row))
            return end(JoinEnd::RowGone);
    }
    if (m_installations.InstallRoot().empty()) {
        m_dialogs.message(DialogKind::Warning,
                          "You don't have " + variant + " " + version + " installed.\r\nUnable to join.");
        return end(JoinEnd::NotInstalled);
    }

    // A checked row's address joins with the selected row's cells: the name is the server's only when they agree.
    const std::string name = address == row.address ? row.name : std::string();
    if (isMod(variant)) {
        // Mods start without minimizing the browser; base games below minimize it.
        return recorded(launchMod(ended.commandLine, false), address, name);
    }
    const bool expansion = variant == "VEKTA 4X";
    // The expansion always uses key "x", whatever its version. A base-game version other than
    // "1.0" or "1.1" gets no key and an empty path, and so ends as ExecutableMissing.
    const char *key = expansion ? "x" : version == "1.0" ? "10" : version == "1.1" ? "11" : nullptr;
    const std::string executable = key ? m_settings.ReadString(key, "") : std::string();
    if (!gameFileExists(executable)) {
        m_dialogs.message(DialogKind::Error,
                          expansion ? "VEKTA4 Dravenholt is not installed!" : "VEKTA4 is not installed!");
        return end(JoinEnd::ExecutableMissing);
    }
    return recorded(launch(executable, ended.commandLine, folderPartOf(executable), true), address, name);
}

JoinResult GameLaunch::directConnect(std::string &address, int game, const std::string &password)
{
    JoinResult ended;
    const auto end = [&ended](JoinEnd how) {
        ended.end = how;
        return ended;
    };

    // The blanks are removed from the caller's own string, which is why address is taken by
    // reference.
    std::erase(address, ' ');
    // Unlike the table join, no nick and no leading blank are added; the typed address itself is
    // the command line.
    ended.commandLine = password.empty() ? address : address + "?Password=" + password;
    m_frontEnd.clearJoinBoxes();
    if (gameRunning())
        return end(JoinEnd::GameRunning);

    // The root is looked up without clearing it first.
    struct Choice {
        const char *variant;
        const char *version;
    };
    constexpr Choice kChoices[] = {{"VEKTA 4", "1.0"}, {"VEKTA 4", "1.1"}, {"VEKTA 4X", "1.0"}, {"MOD", ""}};
    // An index outside 0..3 falls back to the first choice. The "MOD" entry matches no known game
    // and so takes modRoot().
    const Choice choice = kChoices[game >= 0 && game < 4 ? game : 0];
    const std::string variant = choice.variant;
    const KnownGame *known = knownGame(variant, choice.version);
    if (known)
        m_installations.setInstallRoot(m_settings.ReadString(known->rootKey, ""));
    else
        m_installations.setInstallRoot(modRoot());
    // Without a stored root, a known game asks for its executable. There is no row here, so no
    // check follows the dialog.
    if (m_installations.InstallRoot().empty() && known)
        m_installations.selectExecutable(known->selection);
    const std::string root = m_installations.InstallRoot();
    if (root.empty()) {
        m_dialogs.message(DialogKind::Warning,
                          "You don't have " + variant + " " + choice.version + " installed.\r\nUnable to join.");
        return end(JoinEnd::NotInstalled);
    }

    // The typed address names the join port; the list keeps the server's address, and nothing for a text that is
    // no address at all.
    const std::string server = serverAddressOfJoinAddress(address).value_or("");
    if (!known) {
        // Here the mod is started with the browser minimized.
        return recorded(launchMod(ended.commandLine, true), server, {});
    }
    const bool expansion = variant == "VEKTA 4X";
    // The executable is looked up under the root at a fixed content path, ignoring case, instead
    // of being read from the settings as joinRow does.
    const std::string executable = findPathIgnoringCase(
        root + (expansion ? "/ContentExpansion/system/vekta4x.exe" : "/Content/system/vekta4.exe"));
    if (!gameFileExists(executable)) {
        m_dialogs.message(DialogKind::Error,
                          expansion ? "VEKTA4 Dravenholt is not installed!" : "VEKTA4 is not installed!");
        return end(JoinEnd::ExecutableMissing);
    }
    return recorded(launch(executable, ended.commandLine, folderPartOf(executable), true), server, {});
}

} // namespace pelorix
