// The main window's joins: the selected row's, the wait for a free slot's and the direct-connect panel's.
#include "shell/widgets/MainWindow.h"

#include "core/RecentServers.h"
#include "core/Text.h"
#include "launch/GameLaunch.h"
#include "launch/WaitForSlot.h"
#include "launch/WatchNotifications.h"
#include "platform/Desktop.h"
#include "platform/GameProcesses.h"
#include "platform/widgets/MoveGesture.h"
#include "shell/widgets/FormControls.h"

#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>

namespace pelorix
{

// Bundles the callbacks the launch code uses; the lambdas capture this window or the process
// service pointer, so the result must not outlive either.
JoinFrontEnd TForm1::joinFrontEnd()
{
    JoinFrontEnd frontEnd;
    frontEnd.showOptionsMenu = [this] { m_ui.PopupMenu2->popup(QCursor::pos()); };
    frontEnd.clearJoinBoxes = [this] { m_table.clearChecks(); };
    frontEnd.minimize = [this] { showMinimized(); };
    // A server counts as listed when its address has a row in the table.
    frontEnd.isListed = [this](const std::string &address) { return m_table.findAddressRow(address) >= 0; };
    frontEnd.recordStarted = recentServersRecorder(m_services.programFolder);
    GameProcesses *processes = m_services.processes;
    frontEnd.isProcessRunning = [processes](const std::string &name) { return processes->isRunning(name); };
    frontEnd.start = [processes](const std::string &executable, const std::string &line, const std::string &folder) {
        return processes->start(executable, line, folder);
    };
    return frontEnd;
}

void TForm1::joinSelectedServer()
{
    // The Join button, the popup item, Enter and the double click all start the join here.
    Join_imageClick();
}

void TForm1::Join_imageClick()
{
    // The joinRequested signal goes out before the join itself starts.
    emit joinRequested();
    std::optional<std::string> checkedAddress;
    // Every row is scanned: when several join boxes are checked, the last checked row's address
    // wins, and with none checked checkedAddress stays empty.
    for (int row = 0; row < m_table.rowCount(Column::Listbox10_check); ++row) {
        if (m_table.isChecked(row))
            checkedAddress = m_table.server(row).address;
    }
    m_launch->joinRow(m_table.selectedServer(), checkedAddress, fromQString(m_ui.Name_edit->text()));
}

void TForm1::Timer_joinTimer()
{
    WaitForSlotActions actions;
    actions.update = [this] { Updatesingle1Click(); };
    actions.beep = [this] { m_services.desktop->beep(); };
    // The notification names the server selected when the wait ends, then the same join path as
    // the Join button runs.
    actions.join = [this] {
        if (const std::optional<Server> server = m_table.selectedServer())
            notify(joinNotification(server->name, server->address));
        Join_imageClick();
    };
    Timer_joinTick(m_table, actions);
}

void TForm1::Image5Click()
{
    CenterPanel(m_ui.directIP_panel);
    // Toggles the panel: hidden opens, shown hides; it is centred either way.
    m_ui.directIP_panel->setVisible(m_ui.directIP_panel->isHidden());
}

void TForm1::Image2Click()
{
    m_ui.directIP_panel->hide();
}

void TForm1::directIP_panelMouseDown(QMouseEvent *event)
{
    // Unlike Panel1MouseDown, any mouse button starts the drag here.
    startMoveGesture(m_ui.directIP_panel, event->globalPosition().toPoint());
}

void TForm1::directIP_panelClick()
{
    m_ui.directIP_panel->raise();
}

void TForm1::Image6Click()
{
    std::string address = fromQString(m_ui.Edit1->text());
    std::erase(address, ' ');
    m_ui.Edit1->setText(toQString(address));
    // The game goes as ComboBox3's index and the password exactly as typed.
    m_launch->directConnect(address, m_ui.ComboBox3->currentIndex(), fromQString(m_ui.Edit2->text()));
}

} // namespace pelorix
