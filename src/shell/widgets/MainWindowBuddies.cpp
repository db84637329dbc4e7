// The main window's buddies: the label under the statistics, the Buddies window, the notifications of buddies
// found and of the wait's join, and the Server info window.
#include "shell/widgets/MainWindow.h"

#include "core/BuddyList.h"
#include "core/Text.h"
#include "launch/WatchNotifications.h"
#include "platform/CountryLookup.h"
#include "platform/widgets/SingleInstance.h"
#include "shell/widgets/BuddiesWindow.h"
#include "shell/widgets/FormControls.h"
#include "shell/widgets/PlainText.h"
#include "shell/widgets/ServerInfoWindow.h"
#include "view/ServerInfo.h"
#include "view/widgets/ColumnListView.h"

#include <QLabel>

#include <array>

namespace pelorix
{

namespace
{

// The tool tip names at most this many sightings; a line says how many more there are.
constexpr std::size_t kMaxBuddyToolTipLines = 20;

QString buddiesToolTip(const std::vector<BuddySighting> &sightings)
{
    QStringList lines;
    for (const BuddySighting &sighting : sightings) {
        if (static_cast<std::size_t>(lines.size()) == kMaxBuddyToolTipLines) {
            lines << QStringLiteral("... and %1 more").arg(sightings.size() - kMaxBuddyToolTipLines);
            break;
        }
        lines << toQString(sighting.name + " on " + sighting.server);
    }
    return plainToolTip(lines.join(QLatin1Char('\n')));
}

} // namespace

void TForm1::connectBuddies()
{
    connect(m_ui.Label_buddies, &EventLabel::clicked, this, &TForm1::Label_buddiesClick);
    // The watch's timer, and the check mark as the settings have it.
    updateWatch();
    if (m_services.notifier)
        m_services.notifier->setActionHandler([this](const std::string &address) { notificationActivated(address); });
}

void TForm1::showBuddies()
{
    if (!m_engine.refresh || m_engine.refresh->refreshInProgress() ||
        m_engine.refresh->lastEnd() != RefreshEnd::Completed)
        return;
    const std::vector<AnsweredServer> &servers = m_engine.refresh->answeredServers();
    const std::vector<std::string> buddies = LoadBuddies(m_services.programFolder).names;
    m_buddiesOnline = findBuddies(servers, buddies);
    placeStatistics(!buddies.empty());
    m_ui.Label_buddies->setText(QStringLiteral("Buddies online: %1").arg(m_buddiesOnline.size()));
    m_ui.Label_buddies->setToolTip(m_buddiesOnline.empty() ? QString() : buddiesToolTip(m_buddiesOnline));
    for (const Notification &notification : notificationsOf(m_buddyTracker.update(servers, buddies)))
        notify(notification);
}

void TForm1::placeStatistics(bool withBuddies)
{
    // There is no room under the three lines above the column titles: with a buddies line, the four lines are 17
    // pixels apart from under the QUIT button; without one, the window looks as it always has.
    const std::array<int, 3> places = withBuddies ? std::array<int, 3>{38, 55, 72} : std::array<int, 3>{53, 71, 90};
    m_ui.Label_players->move(969, places[0]);
    m_ui.label_servers->move(969, places[1]);
    m_ui.Label_serverall->move(969, places[2]);
    m_ui.Label_buddies->setVisible(withBuddies);
}

void TForm1::notify(const Notification &notification)
{
    if (m_services.notifier)
        m_services.notifier->notify(notification);
}

void TForm1::Label_buddiesClick()
{
    for (const BuddySighting &sighting : m_buddiesOnline) {
        if (selectServerRow(sighting.address))
            return;
    }
}

bool TForm1::selectServerRow(const std::string &address)
{
    const int row = m_table.findAddressRow(address);
    if (address.empty() || row < 0)
        return false;
    for (int c = 0; c < ColumnCount; ++c)
        m_table.setSelectedIndex(static_cast<Column>(c), row);
    showRow(row);
    ListBox1_servernameClick();
    return true;
}

void TForm1::notificationActivated(const std::string &address)
{
    bringToFront(this);
    selectServerRow(address);
}

void TForm1::Buddies1Click()
{
    if (!m_buddiesWindow)
        m_buddiesWindow = new BuddiesWindow(m_services.programFolder, this);
    showModal(m_buddiesWindow);
}

void TForm1::Serverinfo1Click()
{
    const std::optional<Server> server = m_table.selectedServer();
    // One question at a time: the query lets other handlers run, this item's key among them.
    if (!server || server->address.empty() || m_serverInfoRunning)
        return;
    m_serverInfoRunning = true;
    if (!m_serverInfoWindow)
        m_serverInfoWindow = new ServerInfoWindow(this);
    m_serverInfoWindow->showAsking(server->name, server->address);
    m_serverInfoWindow->show();
    m_serverInfoWindow->raise();
    std::string portError;
    const std::optional<ServerInfo> info = QueryServerInfo(server->address, *m_services.pump, &portError);
    const NoCountryLookup none;
    const CountryLookup &countries = m_services.countries ? *m_services.countries : none;
    m_serverInfoWindow->showInfo(info, portError, countries.countryOf(server->address));
    m_serverInfoRunning = false;
}

} // namespace pelorix
