#pragma once

#include "platform/ShellOpen.h"

#include <string>

namespace pelorix
{

// The game's processes as the program deals with them: whether one runs, ending them, starting the game. The
// program passes SystemGameProcesses; tests pass a scripted one.
class GameProcesses
{
  public:
    virtual ~GameProcesses() = default;

    // Whether a process of the executable file name runs (the join's running-game check).
    virtual bool isRunning(const std::string &name) = 0;
    // Ends every process of the executable file name; false when one could not be ended.
    virtual bool kill(const std::string &name) = 0;
    // Starts the game: executable and folder in the file system's bytes, the Windows-1252 command line.
    virtual GameStart start(const std::string &executable, const std::string &commandLine,
                            const std::string &folder) = 0;
};

// The system's processes: IsProcessRunning, KillProcessesByName, planGameStart and startGame.
class SystemGameProcesses final : public GameProcesses
{
  public:
    bool isRunning(const std::string &name) override;
    bool kill(const std::string &name) override;
    GameStart start(const std::string &executable, const std::string &commandLine, const std::string &folder) override;
};

} // namespace pelorix
