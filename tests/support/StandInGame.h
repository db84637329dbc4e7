#pragma once

#include "core/SettingsStore.h"
#include "platform/AtomicFile.h"

#include <filesystem>
#include <string>

namespace pelorix::test
{

// A game the join can start, for the command-line tests: the first bytes of a Windows program at `game` (inside a
// Wine prefix's drive_c), and settings that name it: the nick "Ann", `prefix`'s VEKTA 4 folder as the 1.0
// installation, and `game` as its executable. `configFolder` is the folder of the settings file.
inline void installStandInGame(const std::string &prefix, const std::string &game, const std::string &configFolder,
                               SettingsStore &settings)
{
    std::filesystem::create_directories(std::filesystem::path(game).parent_path());
    writeFileAtomically(game, std::string("MZ\x90\0", 4));
    std::filesystem::create_directories(configFolder);
    settings.WriteString("nick", "Ann");
    settings.WriteString("VEKTA4 1.0", prefix + "/drive_c/VEKTA 4");
    settings.WriteString("10", game);
}

} // namespace pelorix::test
