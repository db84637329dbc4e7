// The main window's joins of a server named by its address rather than by a row: the "Recent servers" submenu and
// the join links handed to the window (its own command line, or a later run's through the single-instance channel).
#include "shell/widgets/MainWindow.h"

#include "core/Dialogs.h"
#include "core/EventPump.h"
#include "core/JoinLink.h"
#include "core/RecentServers.h"
#include "core/ScopedFlag.h"
#include "core/Text.h"
#include "launch/GameLaunch.h"
#include "platform/widgets/SingleInstance.h"
#include "view/SingleUpdate.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

#include <utility>

namespace pelorix
{

namespace
{

// The submenu shows this many of the list's newest entries.
constexpr std::size_t kRecentServersShown = 10;
// Links that may wait at once; later runs can hand over any number, and more than this are dropped.
constexpr std::size_t kMaxPendingLinks = 8;

// A menu caption shows '&' as a mnemonic marker unless it is doubled.
QString menuCaption(const std::string &text)
{
    return toQString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

void TForm1::Recentservers1Popup()
{
    QMenu *menu = m_ui.Recentservers1;
    menu->clear();
    std::vector<RecentServer> recent = RecentServers(m_services.programFolder).list();
    if (recent.empty()) {
        menu->addAction(QStringLiteral("No recent servers"))->setEnabled(false);
        return;
    }
    if (recent.size() > kRecentServersShown)
        recent.resize(kRecentServersShown);
    for (const RecentServer &server : recent) {
        // A direct connect records no name: its address alone is the caption then.
        const std::string caption =
            server.name.empty() ? server.address : plainServerName(server.name) + " (" + server.address + ")";
        QAction *item = menu->addAction(menuCaption(caption));
        connect(item, &QAction::triggered, this,
                [this, address = server.address] { joinServerAt(address, std::nullopt); });
    }
}

void TForm1::joinServerAt(const std::string &address, const std::optional<std::string> &question)
{
    Dialogs &dialogs = *m_services.dialogs;
    std::string portError;
    const auto cells = QuerySingleServer(address, *m_services.pump, &portError);
    if (!cells) {
        dialogs.message(DialogKind::Error, portError);
        return;
    }
    // The default reply of a silent server names no game: joining it could only fail later and less clearly.
    if (!cells->answered) {
        dialogs.message(DialogKind::Warning, "The server at " + question.value_or(address) + " did not answer.");
        return;
    }
    const Server server = ServerAfterUpdate(*cells, address);
    // A link from a web page or a chat never starts a game without the player's yes.
    if (question &&
        dialogs.message(DialogKind::Confirmation, "Join " + plainServerName(server.name) + " at " + *question + "?",
                        DialogButtons::YesNo) != DialogAnswer::Yes)
        return;
    m_addressLaunch->joinRow(server, std::nullopt, fromQString(m_ui.Name_edit->text()));
}

void TForm1::handOver(const QStringList &arguments)
{
    bringToFront(this);
    for (const QString &argument : arguments.mid(1)) {
        const std::string text = argument.toUtf8().toStdString();
        if (looksLikeJoinLink(text))
            openJoinLink(text);
    }
}

void TForm1::openJoinLink(const std::string &text)
{
    queueLink(text);
    handleLinks();
}

void TForm1::queueLink(std::string text)
{
    if (m_pendingLinks.size() < kMaxPendingLinks)
        m_pendingLinks.push_back(std::move(text));
}

void TForm1::handleLinks()
{
    // A link that comes while another one asks its questions waits for it, so two joins never interleave.
    if (!m_startUpDone || m_handlingLinks)
        return;
    ScopedFlag handling(m_handlingLinks);
    while (!m_pendingLinks.empty()) {
        const JoinLinkParse parsed = parseJoinLink(m_pendingLinks.front());
        m_pendingLinks.pop_front();
        if (!parsed.link) {
            m_services.dialogs->message(DialogKind::Error, parsed.error);
            continue;
        }
        // The server is reached only by the host and port the link was checked for.
        joinServerAt(parsed.link->serverAddress(), parsed.link->host + ":" + std::to_string(parsed.link->joinPort));
    }
}

void TForm1::startUpDone()
{
    if (m_startUpDone)
        return;
    // The command line's link comes before those handed over during the start-up.
    std::deque<std::string> handedOver = std::exchange(m_pendingLinks, {});
    for (const QString &argument : m_services.arguments) {
        std::string text = argument.toUtf8().toStdString();
        if (looksLikeJoinLink(text))
            queueLink(std::move(text));
    }
    for (std::string &link : handedOver)
        queueLink(std::move(link));
    m_startUpDone = true;
    handleLinks();
}

} // namespace pelorix
