#pragma once

// Shared by the window tests: a main window built with test doubles, and a wait that keeps the windows alive.

#include "core/SettingsStore.h"
#include "shell/widgets/Forms.h"
#include "shell/widgets/MainWindow.h"
#include "shell/widgets/QtEventPump.h"
#include "support/GuiTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/ScriptedServices.h"
#include "support/TestProcess.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelorix::test
{

// The main window and its small windows over a scratch program folder and settings file.
struct WindowUnderTest {
    TempDir folder;
    ScriptedDialogs dialogs;
    QtEventPump pump;
    std::unique_ptr<SettingsStore> settings;
    ScriptedGameProcesses processes;
    ScriptedDesktop desktop;
    std::unique_ptr<Forms> forms;

    explicit WindowUnderTest(QStringList arguments = {}, std::string programFolder = {});

    // Runs the windows' creation (the main window's FormCreate included).
    bool create();

    TForm1 &form1() { return *forms->Form1(); }

    TForm1Services preparedServices;
};

// The fixture of the main window's tests. SetUp creates the window over w's services (a fixture sets its own in
// w.preparedServices first, then calls this SetUp), holds the first refresh back (the tests fill the table or
// refresh themselves) and shows the window.
class WindowTest : public ::testing::Test
{
  protected:
    void SetUp() override;

    TForm1 &form() { return w.form1(); }
    const MainWindowUi &ui() { return w.form1().ui(); }
    ServerTable &table() { return form().table(); }

    // The cells of a row that differ from test to test; the others are "Server i", "3/16", "CTF", "map i" and
    // "VEKTA 4".
    struct FilledRow {
        std::string lock = " ";
        std::string ping = "20";
        std::string version = "1.0";
        std::string address;
    };
    // Puts `rows` rows into the table as a refresh leaves them, row i with the cells `row(i)` gives.
    void fill(int rows, const std::function<FilledRow(int)> &row);

    WindowUnderTest w;
};

} // namespace pelorix::test
