#pragma once

// Scripted stand-ins for the game's processes and the desktop: they record what the program asked and answer as
// the test set them.

#include "platform/Desktop.h"
#include "platform/GameProcesses.h"

#include <set>
#include <string>
#include <vector>

namespace pelorix::test
{

class ScriptedGameProcesses final : public GameProcesses
{
  public:
    struct Start {
        std::string executable, commandLine, folder;
    };

    // The executable file names that run.
    std::set<std::string> running;
    // What kill was asked to end, in order; kill answers `killSucceeds`.
    std::vector<std::string> killed;
    bool killSucceeds = true;
    // Every start asked for, in order; each answers `startResult` (a started game by default).
    std::vector<Start> started;
    GameStart startResult;

    bool isRunning(const std::string &name) override { return running.count(name) > 0; }
    bool kill(const std::string &name) override
    {
        killed.push_back(name);
        return killSucceeds;
    }
    GameStart start(const std::string &executable, const std::string &commandLine, const std::string &folder) override
    {
        started.push_back({executable, commandLine, folder});
        return startResult;
    }
};

class ScriptedDesktop final : public Desktop
{
  public:
    // The files opened, in order; each open answers `openSucceeds`.
    std::vector<std::string> opened;
    bool openSucceeds = true;
    int beeps = 0;
    int endedInOrder = 0;

    bool shellOpen(const std::string &file, const std::string &, const std::string &) override
    {
        opened.push_back(file);
        return openSucceeds;
    }
    void beep() override { ++beeps; }
    void endInOrder() override { ++endedInOrder; }
};

} // namespace pelorix::test
