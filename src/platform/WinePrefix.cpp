/*
 * Finds drive_c of the Wine prefix taken from WINEPREFIX or, failing that, from .wine under the
 * home folder, returning its path only when it is a directory.
 */
#include "platform/WinePrefix.h"

#include "platform/ProgramFolder.h"

#include <cstdlib>
#include <filesystem>

namespace pelorix
{

std::string wineDriveC(const std::string &winePrefix, const std::string &home)
{
    std::filesystem::path prefix;
    if (!winePrefix.empty())
        prefix = winePrefix;
    else if (!home.empty())
        prefix = std::filesystem::path(home) / ".wine";
    if (prefix.empty() || !prefix.is_absolute())
        return {};
    const std::filesystem::path driveC = prefix / "drive_c";
    std::error_code ec;
    // The error_code overload makes a failed check read as no folder instead of throwing.
    return std::filesystem::is_directory(driveC, ec) ? driveC.string() : std::string();
}

std::string currentWineDriveC()
{
    const char *prefix = std::getenv("WINEPREFIX");
    return wineDriveC(prefix ? prefix : "", currentProgramEnvironment().home);
}

} // namespace pelorix
