// The main window's Options menu and the small windows it opens: the executables, the proxy, the white list,
// the message of the day and the about box.
#include "shell/widgets/MainWindow.h"

#include "core/Dialogs.h"
#include "discovery/MasterList.h"
#include "launch/Installations.h"
#include "shell/VersionCheck.h"
#include "shell/widgets/AboutBox.h"
#include "shell/widgets/MasterServersWindow.h"
#include "shell/widgets/MessageWindow.h"
#include "shell/widgets/ProxyWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace pelorix
{

// Each of the four executable items hands one GameExecutable value to m_installations, which does
// the choosing; S1, whose menu item setupMenus hides, asks for the Mod one.
void TForm1::SelectVEKTA410executable1Click()
{
    m_installations->selectExecutable(GameExecutable::Vekta410);
}

void TForm1::SelectVEKTA411executable1Click()
{
    m_installations->selectExecutable(GameExecutable::Vekta411);
}

void TForm1::SelectVEKTA4DVHexecutable1Click()
{
    m_installations->selectExecutable(GameExecutable::Vekta4Dvh);
}

void TForm1::S1Click()
{
    m_installations->selectExecutable(GameExecutable::Mod);
}

void TForm1::G1Click()
{
    pelorix::G1Click(m_table, *m_services.dialogs);
}

void TForm1::Label3Click()
{
    pelorix::Label3Click(m_services.programFolder, *m_services.dialogs);
}

void TForm1::Proxysetup1Click()
{
    showModal(m_form6);
    centreOnScreen(m_form6);
}

void TForm1::Masterservers1Click()
{
    // The master servers window is built on the first click only and kept in m_masterServers,
    // parented to this window, so every later click shows that same window.
    if (!m_masterServers)
        m_masterServers = new MasterServersWindow(*m_services.settings, *m_services.dialogs, this);
    showModal(m_masterServers);
    centreOnScreen(m_masterServers);
}

void TForm1::Messageoftheday1Click()
{
    showMessageWindow();
}

void TForm1::showMessageWindow()
{
    // With no m_form5 nothing is shown; raise brings the window above the others after it has been
    // placed.
    if (!m_form5)
        return;
    m_form5->show();
    centreOnScreen(m_form5);
    m_form5->raise();
}

void TForm1::centreOnScreen(QWidget *window)
{
    if (!window)
        return;
    // The window's own screen is used, else the primary one, else the window stays where it is; a
    // 400 by 300 window on an area centred at (960, 540) moves to (760, 390).
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen)
        window->move(screen->availableGeometry().center() - QPoint(window->width() / 2, window->height() / 2));
}

void TForm1::About1Click()
{
    if (!m_form2)
        return;
    // The version text is written again on each About click, before the window shows.
    m_form2->Label1->setText(QString::fromLatin1(ProgramVersion));
    showModal(m_form2);
}

void TForm1::bottom_labelClick()
{
    showModal(m_form2);
}

} // namespace pelorix
