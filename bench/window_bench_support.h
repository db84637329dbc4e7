#pragma once
// What the window benchmarks give the main window: a fresh settings folder, dialogs answered at once, no game that
// runs and no desktop that opens anything.

#include "core/Dialogs.h"
#include "core/SettingsStore.h"
#include "shell/widgets/MainWindow.h"
#include "shell/widgets/QtEventPump.h"
#include "support/ScriptedServices.h"

#include <filesystem>
#include <optional>
#include <string>

namespace pelorix::bench
{

// Answers every dialog at once: OK, or No to a question.
class SilentDialogs final : public Dialogs
{
  public:
    DialogAnswer message(DialogKind, const std::string &, DialogButtons buttons) override
    {
        return buttons == DialogButtons::YesNo ? DialogAnswer::No : DialogAnswer::Ok;
    }
    std::optional<std::string> saveFileName(const FileDialogRequest &) override { return std::nullopt; }
    std::optional<std::string> openFileName(const FileDialogRequest &) override { return std::nullopt; }
    std::optional<std::string> prompt(const std::string &, const std::string &, const std::string &, bool) override
    {
        return std::nullopt;
    }
};

// The main window's services, in `folder` (emptied first); they must outlive the window.
class BenchWindowServices
{
  public:
    BenchWindowServices(const std::filesystem::path &folder, std::string executableFileName)
        : m_folder(emptied(folder))
        , m_executableFileName(std::move(executableFileName))
        , m_settings((folder / "settings.reg").string())
    {
        m_processes.killSucceeds = false;
        m_desktop.openSucceeds = false;
    }

    TForm1Services services()
    {
        TForm1Services services;
        services.dialogs = &m_dialogs;
        services.pump = &m_pump;
        services.settings = &m_settings;
        services.processes = &m_processes;
        services.desktop = &m_desktop;
        services.programFolder = m_folder + "/";
        services.executableFileName = m_executableFileName;
        return services;
    }

  private:
    static std::string emptied(const std::filesystem::path &folder)
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        return folder.string();
    }

    std::string m_folder;
    std::string m_executableFileName;
    SilentDialogs m_dialogs;
    QtEventPump m_pump;
    SettingsStore m_settings;
    test::ScriptedGameProcesses m_processes;
    test::ScriptedDesktop m_desktop;
};

} // namespace pelorix::bench
