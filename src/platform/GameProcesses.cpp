/*
 * Each method passes its arguments straight to the matching system function and returns its
 * result.
 */
#include "platform/GameProcesses.h"

#include "platform/ProcessList.h"

namespace pelorix
{

bool SystemGameProcesses::isRunning(const std::string &name)
{
    return IsProcessRunning(name);
}

bool SystemGameProcesses::kill(const std::string &name)
{
    return KillProcessesByName(name);
}

GameStart SystemGameProcesses::start(const std::string &executable, const std::string &commandLine,
                                     const std::string &folder)
{
    // The start is planned from the executable, command line and folder, and the plan is then run.
    return startGame(planGameStart(executable, commandLine, folder));
}

} // namespace pelorix
