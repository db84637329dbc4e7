/*
 * Builds the main window over test doubles in two steps. The constructor only fills
 * preparedServices, which a fixture may edit; create then moves them into Forms. WindowTest
 * creates the window, stops Timer2 and shows it, and fill puts rows straight into the server
 * table.
 */
#include "support/WindowTestSupport.h"

#include <QTimer>

namespace pelorix::test
{

// An empty programFolder falls back to the scratch folder.
WindowUnderTest::WindowUnderTest(QStringList arguments, std::string programFolder)
{
    settings = std::make_unique<SettingsStore>(folder.file("settings.reg"));
    TForm1Services services;
    services.dialogs = &dialogs;
    services.pump = &pump;
    services.settings = settings.get();
    services.processes = &processes;
    services.desktop = &desktop;
    services.programFolder = programFolder.empty() ? folder.path() : programFolder;
    services.executableFileName = "pelorix";
    services.arguments = std::move(arguments);
    services.cursorFile = QString::fromStdString(folder.file("cr.data"));
    preparedServices = std::move(services);
}

bool WindowUnderTest::create()
{
    // preparedServices is moved out here, so create is meant to run once.
    forms = std::make_unique<Forms>(std::move(preparedServices));
    return forms->started();
}

void WindowTest::SetUp()
{
    ASSERT_TRUE(w.create());
    // Stopped after creation and before the window is shown.
    ui().Timer2->stop();
    form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form()));
}

void WindowTest::fill(int rows, const std::function<FilledRow(int)> &row)
{
    std::vector<std::string> addresses;
    for (int i = 0; i < rows; ++i) {
        const FilledRow cells = row(i);
        const std::string n = std::to_string(i);
        table().AppendPlaceholderRow();
        // Row i is appended as a placeholder and then written at index i, so the rows keep the
        // order of i.
        table().PutRowValues(i, cells.lock, "Server " + n, "3/16", cells.ping, "CTF", "map" + n, "VEKTA 4",
                             cells.version);
        addresses.push_back(cells.address);
    }
    // The address column is set as one list once all the rows exist, so it holds exactly `rows`
    // entries.
    table().setColumnItems(ListBox6_ipaddress, addresses);
    // Lets the view take in the changes before the test looks at it.
    QCoreApplication::processEvents();
}

} // namespace pelorix::test
