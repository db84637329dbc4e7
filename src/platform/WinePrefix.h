#pragma once

#include <string>

namespace pelorix
{

// Drive C: of the Wine prefix, where Windows games installed through Wine live: drive_c of WINEPREFIX when that is
// set, else of ~/.wine. Empty when that folder does not exist, or when WINEPREFIX is not an absolute path (Wine
// itself refuses such a prefix). Arguments and result are the file system's bytes; an empty winePrefix stands for
// an unset variable.
std::string wineDriveC(const std::string &winePrefix, const std::string &home);

// wineDriveC for the process's own WINEPREFIX and home folder.
std::string currentWineDriveC();

} // namespace pelorix
