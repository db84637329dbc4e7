/*
 * Tracks where each game is installed and lets the player choose a game executable through a file
 * dialog. selectExecutable derives the install root from the chosen path and writes the root and
 * the path under the game's two settings keys. It then reloads the cached paths of the three base
 * games. installRootOf, folderPartOf and gameFileExists are the path helpers the launch code uses
 * as well.
 */
#include "launch/Installations.h"

#include "core/Dialogs.h"
#include "core/SettingsStore.h"
#include "platform/SystemText.h"

#include <filesystem>

namespace pelorix
{

namespace
{

struct SelectionValues {
    const char *filterName;
    const char *filterPattern;
    const char *proposedName;
    // The two keys in the order they are written, and which of them takes the root.
    const char *firstKey;
    const char *secondKey;
    bool rootFirst;
};

SelectionValues valuesOf(GameExecutable game)
{
    // The 1.0 and 1.1 games and the mod write the root to firstKey and the path to secondKey. The
    // expansion writes its path to "x" first and its root to "VEKTA4X 1.0".
    switch (game) {
    case GameExecutable::Vekta410:
        return {"VEKTA4 1.0 Game executable", "vekta4.exe", "vekta4.exe", "VEKTA4 1.0", "10", true};
    case GameExecutable::Vekta411:
        return {"VEKTA4 1.1 Game executable", "vekta4.exe", "vekta4.exe", "VEKTA4 1.1", "11", true};
    case GameExecutable::Vekta4Dvh:
        return {"VEKTA4 DVH Game executable", "vekta4x.exe", "vekta4x.exe", "x", "VEKTA4X 1.0", false};
    case GameExecutable::Mod:
        break;
    }
    return {"VEKTA4 MOD Game executable", "*.exe", "KRM Mod.exe", "MOD_CONTENT", "MOD_EXE", true};
}

} // namespace

std::string installRootOf(std::string_view path)
{
    // The search ignores case and takes the first "content" anywhere in the path.
    // "/games/V4/Content/system/vekta4.exe" finds it at 10 and gives "/games/V4", dropping the
    // separator just before it.
    const auto at = asciiLower(path).find("content");
    // At the first or second character there is no separator before it.
    if (at == std::string::npos || at < 2)
        return {};
    return std::string(path.substr(0, at - 1));
}

std::string folderPartOf(std::string_view path)
{
    // The separator is kept: "/a/b/c.exe" gives "/a/b/", and a path with no '/' or '\\' gives an
    // empty string.
    const auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

bool gameFileExists(const std::string &path)
{
    // The error_code form turns a failed check into false instead of throwing.
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

GameInstallations::GameInstallations(SettingsStore &settings, Dialogs &dialogs,
                                     std::function<std::string()> likelyGameFolder)
    : m_settings(settings)
    , m_dialogs(dialogs)
    , m_likelyGameFolder(std::move(likelyGameFolder))
{
}

void GameInstallations::loadExecutablePaths()
{
    // Index 0 is the 1.0 game, 1 is 1.1 and 2 is the expansion; the mod keys are not cached here.
    m_executablePaths = {m_settings.ReadString("10", ""), m_settings.ReadString("11", ""),
                         m_settings.ReadString("x", "")};
}

bool GameInstallations::selectExecutable(GameExecutable game)
{
    const SelectionValues values = valuesOf(game);
    FileDialogRequest request;
    request.title = "Main game executable";
    request.defaultFileName = values.proposedName;
    request.filterName = values.filterName;
    request.filterPattern = values.filterPattern;
    request.systemPath = true;
    request.startFolder = m_likelyGameFolder ? m_likelyGameFolder() : std::string();
    request.showHidden = true;
    const std::optional<std::string> chosen = m_dialogs.openFileName(request);
    // A cancelled dialog returns false and leaves both the root and the settings unchanged.
    if (!chosen)
        return false;
    const std::string &path = *chosen;
    // A path with no "content" in it leaves the root empty, which the launch code then reports as
    // not installed.
    m_installRoot = installRootOf(path);
    m_settings.WriteString(values.firstKey, values.rootFirst ? installRootOf(path) : path);
    m_settings.WriteString(values.secondKey, values.rootFirst ? path : installRootOf(path));
    loadExecutablePaths();
    return true;
}

} // namespace pelorix
