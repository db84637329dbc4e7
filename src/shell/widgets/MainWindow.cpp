#include "shell/widgets/MainWindow.h"

#include "core/Dialogs.h"
#include "core/EventPump.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "discovery/MasterList.h"
#include "launch/GameLaunch.h"
#include "launch/Installations.h"
#include "platform/AdminRights.h"
#include "platform/ProcessList.h"
#include "platform/widgets/CursorFile.h"
#include "platform/widgets/MoveGesture.h"
#include "shell/VersionCheck.h"
#include "shell/widgets/AddServerWindow.h"
#include "shell/widgets/FilterPanel.h"
#include "shell/widgets/FormControls.h"
#include "shell/widgets/MessageWindow.h"
#include "shell/widgets/QuitWindow.h"
#include "shell/widgets/Skin.h"
#include "view/widgets/SyncColumnsHook.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

// The main window's wiring, start-up, quit and the refresh's view. Its handlers live by feature: the table in
// MainWindowTable.cpp, the join in MainWindowJoin.cpp, the filter panel in MainWindowFilter.cpp, the two menus in
// MainWindowMenus.cpp, the Options menu's windows in MainWindowOptions.cpp, favourites and join links in
// MainWindowFavourites.cpp, and the joins by address (recent servers, join links) in MainWindowRecent.cpp.

namespace pelorix
{

TForm1::TForm1(TForm1Services services, ServerTable &table, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_services(std::move(services))
    , m_table(table)
{
    m_ui.setupUi(this);
    m_installations = std::make_unique<GameInstallations>(*m_services.settings, *m_services.dialogs);
    m_launch =
        std::make_unique<GameLaunch>(*m_installations, *m_services.settings, *m_services.dialogs, joinFrontEnd());
    JoinFrontEnd anyAddress = joinFrontEnd();
    anyAddress.isListed = nullptr;
    m_addressLaunch = std::make_unique<GameLaunch>(*m_installations, *m_services.settings, *m_services.dialogs,
                                                   std::move(anyAddress));
    connectHandlers();
    connectMenus();
    connectColumns();
    connectSorting();
    connectFilterPanel();
    setupFavourites();
    connectBuddies();
}

TForm1::~TForm1() = default;

const std::array<std::string, 3> &TForm1::ExecutablePaths() const
{
    return m_installations->ExecutablePaths();
}

void TForm1::connectHandlers()
{
    const MainWindowUi &ui = m_ui;
    connect(ui.Image1, &EventLabel::mousePressed, this, &TForm1::Image1MouseDown);
    connect(ui.Image1, &EventLabel::mouseMoved, this, &TForm1::Image1MouseMove);
    connect(ui.Label3, &EventLabel::clicked, this, &TForm1::Label3Click);
    connect(ui.bottom_label, &EventLabel::clicked, this, &TForm1::bottom_labelClick);
    ui.Name_edit->installEventFilter(this);
    connect(ui.Name_edit, &QLineEdit::textChanged, this, &TForm1::Name_editChange);

    connect(ui.sSpeedButton5, &PictureButton::mouseMoved, this, &TForm1::sSpeedButton5MouseMove);
    connect(ui.sSpeedButton7, &PictureButton::mouseMoved, this, &TForm1::SpeedButton1MouseMove);
    connect(ui.sSpeedButton6, &PictureButton::mouseMoved, this, &TForm1::sSpeedButton6MouseMove);
    connect(ui.sSpeedButton8, &PictureButton::mouseMoved, this, &TForm1::refresh_imageMouseMove);
    connect(ui.sSpeedButton9, &PictureButton::mouseMoved, this, &TForm1::Image5MouseMove);
    connect(ui.sSpeedButton10, &PictureButton::mouseMoved, this, &TForm1::Image4MouseMove);
    connect(ui.sSpeedButton11, &PictureButton::mouseMoved, this, &TForm1::Join_imageMouseMove);
    connect(ui.sSpeedButton5, &QAbstractButton::clicked, this, &TForm1::Image3click);
    connect(ui.sSpeedButton7, &QAbstractButton::clicked, this, &TForm1::sSpeedButton7Click);
    connect(ui.sSpeedButton6, &QAbstractButton::clicked, this, &TForm1::Image1_quitClick);
    connect(ui.sSpeedButton8, &QAbstractButton::clicked, this, &TForm1::refresh_imageClick);
    connect(ui.sSpeedButton9, &QAbstractButton::clicked, this, &TForm1::Image5Click);
    connect(ui.sSpeedButton1, &QAbstractButton::clicked, this, &TForm1::Image6Click);
    connect(ui.sSpeedButton2, &QAbstractButton::clicked, this, &TForm1::Image2Click);
    connect(ui.directIP_panel, &EventLabel::mousePressed, this, &TForm1::directIP_panelMouseDown);
    connect(ui.directIP_panel, &EventLabel::clicked, this, &TForm1::directIP_panelClick);
    connect(ui.sSpeedButton11, &QAbstractButton::clicked, this, &TForm1::Join_imageClick);
    connect(ui.cancel_ping_button, &QPushButton::clicked, this, &TForm1::cancel_ping_buttonClick);

    connect(ui.Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    connect(ui.Thread_killer, &QTimer::timeout, this, &TForm1::Thread_killerTimer);
    connect(ui.Timer_join, &QTimer::timeout, this, &TForm1::Timer_joinTimer);
}

void TForm1::setEngine(const TForm1Engine &engine)
{
    m_engine = engine;
    if (m_engine.refresh)
        m_engine.refresh->setJvgCheckBox2(m_ui.Panel1->JvgCheckBox2->isChecked());
}

void TForm1::FormDestroy()
{
    m_ui.Timer2->stop();
    m_ui.Thread_killer->stop();
    m_ui.Timer_join->stop();
    if (m_watchTimer)
        m_watchTimer->stop();
}

void TForm1::setForms(TForm2 *form2, TForm4 *form4, TForm5 *form5, TForm6 *form6)
{
    m_form2 = form2;
    m_form4 = form4;
    m_form5 = form5;
    m_form6 = form6;
}

bool TForm1::FormCreate()
{
    SettingsStore &settings = *m_services.settings;
    Dialogs &dialogs = *m_services.dialogs;
    const MainWindowUi &ui = m_ui;

    // The version is ProgramVersion; the white list, when its file exists, with its notice (also when the
    // file cannot be read and so filters nothing).
    WhiteListFile whiteList = LoadWhiteList(m_services.programFolder);
    ui.Label3->setVisible(whiteList.exists);

    // The refresh engine holds ThreadRegistry, ProcessorCount and the reply lists.
    m_engine.refresh->setProgramFolder(m_services.programFolder);
    m_engine.refresh->setWhiteList(std::move(whiteList.entries));
    m_table.ReshowColumns = false;

    CenterPanel(ui.update_panel);
    ui.Label_players->setText(QStringLiteral("Players online:\tN/A"));
    ui.label_servers->setText(QStringLiteral("Servers online:\tN/A"));
    ui.Label_serverall->setText(QStringLiteral("Total server count: N/A"));

    // Without the rights the program cannot keep its files: say so and end in order.
    if (!hasAdminRights(m_services.programFolder)) {
        ui.Timer2->stop();
        dialogs.message(DialogKind::Error,
                        "Please run the application as administrator!\r\nUnable to start without admin rights.");
        return false;
    }

    // The grey skin and the hook that keeps the columns together.
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance()))
        applySkin(*application);
    m_engine.syncHook->install();

    // CookieJar and MasterList live in the web client and the refresh engine; the store is open.
    m_installations->loadExecutablePaths();

    if (!m_services.arguments.isEmpty() && m_services.arguments.front().toLower() == QStringLiteral("safe"))
        settings.WriteBool("ignoreping", true);

    // Filling the box is a change as well and is written back.
    ui.Name_edit->setText(toQString(settings.ReadString("nick", "Player123")));

    m_engine.version->CheckVersion();
    ui.Label29->setText(toQString(m_engine.version->Label29Text()));

    // The cursor file, or one beep.
    if (const auto cursor = loadCursorFile(m_services.cursorFile))
        setCursor(*cursor);
    else
        QApplication::beep();

    ui.Thread_killer->start();
    ui.Timer2->start();
    // The wait for a free slot ticks from start-up on.
    ui.Timer_join->start();
    return true;
}

void TForm1::Timer2Timer()
{
    VersionCheck &version = *m_engine.version;
    if (m_form5)
        m_form5->Memo1->setPlainText(toQString(version.MotdText()));
    if (version.ShowNewMessage())
        showMessageWindow();
    CenterPanel(m_ui.sprogressbar2);
    if (!version.OfferUpdate())
        return;
    m_ui.Timer2->stop();
    m_services.pump->processPendingEvents();
    if (version.LatestVersion() == ProgramVersion)
        refresh_imageClick();
    startUpDone();
}

void TForm1::setUpdatePanelVisible(bool visible)
{
    m_ui.update_panel->setVisible(visible);
    if (!visible)
        return;
    m_ui.update_panel->raise();
    m_services.pump->processPendingEvents();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

bool TForm1::FormCloseQuery()
{
    // The system's close command and Alt+F4 show the quit window, as the Quit button does; only its YES ends.
    Image1_quitClick();
    return false;
}

void TForm1::Image1MouseDown(QMouseEvent *event)
{
    // Any button starts the move gesture.
    startMoveGesture(this, event->globalPosition().toPoint());
}

void TForm1::Image1MouseMove()
{
    setHover(QString());
}

void TForm1::sSpeedButton5MouseMove()
{
    setHover(QString::fromLatin1(hoverText::kAddServer));
}

void TForm1::SpeedButton1MouseMove()
{
    setHover(QString::fromLatin1(hoverText::kOptions));
}

void TForm1::sSpeedButton6MouseMove()
{
    setHover(QString::fromLatin1(hoverText::kQuit));
}

void TForm1::refresh_imageMouseMove()
{
    setHover(QString::fromLatin1(hoverText::kRefresh));
}

void TForm1::Image5MouseMove()
{
    setHover(QString::fromLatin1(hoverText::kDirectIp));
}

void TForm1::Image4MouseMove()
{
    setHover(QString::fromLatin1(hoverText::kFilters));
}

void TForm1::Join_imageMouseMove()
{
    setHover(QString::fromLatin1(hoverText::kJoin));
}

void TForm1::Name_editMouseMove()
{
    setHover(QString::fromLatin1(hoverText::kNick));
}

void TForm1::showModal(QWidget *window)
{
    if (!window)
        return;
    // Modal without a nested loop: the main window takes no input while it is open, and the caller returns.
    window->setWindowModality(Qt::ApplicationModal);
    const QRect frame = geometry();
    window->move(frame.center() - QPoint(window->width() / 2, window->height() / 2));
    window->show();
    window->raise();
    window->activateWindow();
}

void TForm1::Image1_quitClick()
{
    showModal(m_form4);
}

void TForm1::Name_editChange()
{
    m_services.settings->WriteString("nick", fromQString(m_ui.Name_edit->text()));
}

void TForm1::syncColumnsNow()
{
    m_engine.syncHook->run();
}

void TForm1::setHover(const QString &text)
{
    if (m_ui.Label1->text() != text)
        m_ui.Label1->setText(text);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui.Name_edit && (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter))
        Name_editMouseMove();
    return QWidget::eventFilter(watched, event);
}

void TForm1::Image3click()
{
    showModal(m_form3);
}

void TForm1::sSpeedButton7Click()
{
    m_ui.PopupMenu2->popup(QCursor::pos());
}

void TForm1::refresh_imageClick()
{
    m_noFavouritesNote->hide();
    m_engine.refresh->refresh_imageClick();
    showFavouritesState();
    showBuddies();
}

void TForm1::cancel_ping_buttonClick()
{
    m_engine.refresh->cancel_ping_buttonClick();
}

void TForm1::Thread_killerTimer()
{
    if (m_engine.refresh)
        m_engine.refresh->Thread_killerTimer();
}

void TForm1::setCacheLabelVisible(bool visible)
{
    m_ui.Label_Cache->setVisible(visible);
}

void TForm1::setTotalLabel(const std::string &text)
{
    m_ui.Label_serverall->setText(toQString(text));
}

void TForm1::setProgressPanelVisible(bool visible)
{
    m_ui.sprogressbar2->setVisible(visible);
    if (visible)
        m_ui.sprogressbar2->raise();
}

bool TForm1::isProgressPanelVisible() const
{
    return !m_ui.sprogressbar2->isHidden();
}

void TForm1::setProgressMaximum(int maximum)
{
    // A range of 0..0 would turn the bar into a busy indicator; the bar stays a plain one for every list size.
    m_ui.ProgressBar->setRange(0, std::max(1, maximum));
}

void TForm1::setProgressPosition(int position)
{
    m_ui.ProgressBar->setValue(position);
}

void TForm1::setCancelCaption(const std::string &caption)
{
    m_ui.cancel_ping_button->setText(toQString(caption));
}

void TForm1::setPlayersLabel(const std::string &text)
{
    m_ui.Label_players->setText(toQString(text));
}

void TForm1::setServersLabel(const std::string &text)
{
    m_ui.label_servers->setText(toQString(text));
}

void TForm1::clearMapPicture()
{
    m_ui.MAP_picture->clear();
}

} // namespace pelorix
