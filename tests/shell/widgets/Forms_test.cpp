#include "shell/widgets/Forms.h"

#include "discovery/RefreshEngine.h"
#include "shell/Installer.h"
#include "shell/VersionCheck.h"
#include "shell/widgets/AboutBox.h"
#include "shell/widgets/FormControls.h"
#include "shell/widgets/MessageWindow.h"
#include "shell/widgets/ProxyWindow.h"
#include "shell/widgets/QuitWindow.h"
#include "support/LoopbackHttpServer.h"
#include "support/MasterProcess.h"
#include "support/RecordingScript.h"
#include "support/WindowTestSupport.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace pelorix
{
namespace
{

using test::ChildProcess;
using test::RecordingScript;
using test::runProcess;
using test::ScopedEnvironment;
using test::TempDir;
using test::waitUntil;
using test::WindowUnderTest;

// The environment is process-wide and overwritten (third argument 1), so the host must be set
// before a window is created and holds for every later test until changed.
void setMasterHost(const std::string &host)
{
    ::setenv("PELORIX_MASTER_HOST", host.c_str(), 1);
}

// The reference master-list service on loopback, with simulated game servers listed in it.
class ReferenceWorld
{
  public:
    // `installer` is what the service hands out as the installer download.
    ReferenceWorld(const std::string &version, const std::string &motd, int servers,
                   const std::string &installer = "MZ installer")
    {
        // The simulator generates the given number of game servers and writes a master list file,
        // which the master tool imports into a fresh database.
        m_gamesim = test::startSimulator(PELORIX_GAMESIM_BIN, {"--generate", std::to_string(servers)});
        EXPECT_TRUE(m_gamesim) << m_gamesim.stderrText();
        const std::string db = m_dir.file("master.db");
        EXPECT_EQ(runProcess(PELORIX_MASTER_BIN, {"import", m_gamesim.masterListFile(), "--db", db}), 0);
        // The stored version decides the start-up path: a version equal to the program's gives the
        // message of the day, a different one gives the update offer.
        EXPECT_EQ(runProcess(PELORIX_MASTER_BIN, {"set-version", version, "--db", db}), 0);
        EXPECT_EQ(runProcess(PELORIX_MASTER_BIN, {"set-motd", motd, "--db", db}), 0);
        // The installer file holds exactly the given text, so tests can tell which content the
        // program accepted or refused.
        std::ofstream(m_dir.file("installer.exe")) << installer;
        m_master =
            test::startMaster(PELORIX_MASTER_BIN, db, {"--no-check", "--installer", m_dir.file("installer.exe")});
        EXPECT_TRUE(m_master) << m_master.stderrText();
        // The program under test now reaches this master; the destructor switches back to the
        // offline address so later tests never see the stopped service.
        setMasterHost(m_master.hostPort());
    }
    ~ReferenceWorld() { setMasterHost("127.0.0.1:9"); }

  private:
    // Members are destroyed in reverse order, so the temporary folder with the database and
    // installer outlives both the master and the simulator that use it.
    TempDir m_dir;
    test::RunningSimulator m_gamesim;
    test::RunningMaster m_master;
};

// True once at least one refresh has completed and none is still running; the count alone could be
// read in the middle of a second refresh.
bool refreshed(TForm1 &form)
{
    return form.refreshEngine()->counters().refreshesCompleted > 0 && !form.refreshEngine()->refreshInProgress();
}

// The version stored in the master equals the program's, so start-up shows the message of the day
// and goes on to the first refresh.
TEST(FormsTest, EqualVersionShowsTheMessageOnceAndTheFirstRefreshFillsTheTable)
{
    ReferenceWorld world("v1.79", "Hello pilots", 12);
    TempDir shared;
    {
        WindowUnderTest w;
        auto settings = std::make_unique<SettingsStore>(shared.file("settings.reg"));
        w.preparedServices.settings = settings.get();
        ASSERT_TRUE(w.create());
        TForm1 &form = w.form1();
        EXPECT_EQ(form.ui().Label29->text(), QStringLiteral("Version: v1.79"));
        // The memo still holds its designer text right after create(); the message arrives in a
        // later step.
        EXPECT_EQ(w.forms->Form5()->Memo1->toPlainText(), QStringLiteral("Memo1")) << "before the deferred step";
        ASSERT_TRUE(waitUntil([&] { return refreshed(form); }, std::chrono::seconds(30)));
        EXPECT_TRUE(w.forms->Form5()->isVisible());
        EXPECT_EQ(w.forms->Form5()->Memo1->toPlainText(), QStringLiteral("Hello pilots"));
        // The store keeps a 32-character value under "motd" rather than the 12-character text, and
        // the second run uses it to skip showing the same message.
        EXPECT_EQ(settings->ReadString("motd", "").size(), 32u);
        ASSERT_EQ(form.table().rowCount(ListBox1_servername), 12);
        for (int row = 0; row < 12; ++row)
            EXPECT_NE(form.table().cell(ListBox1_servername, row), "?") << row;
        EXPECT_EQ(form.table().rowCount(ListBox6_ipaddress), 12);
        EXPECT_EQ(form.ui().Label_serverall->text(), QStringLiteral("Total server count: 12"));
        EXPECT_EQ(form.table().selectedIndex(ListBox1_servername), 0);
        EXPECT_TRUE(form.ui().Joinserver1->isEnabled());
        EXPECT_TRUE(w.dialogs.shown().empty()) << w.dialogs.texts().front();
        // `settings` is declared after w and is destroyed before it, so the forms and the window's
        // settings are released here to keep them from outliving the store they were given.
        w.forms.reset();
        w.settings.reset();
    }
    {
        // A second run with the same message does not show it again, and refreshes as before.
        WindowUnderTest w;
        auto settings = std::make_unique<SettingsStore>(shared.file("settings.reg"));
        w.preparedServices.settings = settings.get();
        ASSERT_TRUE(w.create());
        ASSERT_TRUE(waitUntil([&] { return refreshed(w.form1()); }, std::chrono::seconds(30)));
        EXPECT_FALSE(w.forms->Form5()->isVisible());
        EXPECT_EQ(w.forms->Form5()->Memo1->toPlainText(), QStringLiteral("Hello pilots"));
        w.forms.reset();
    }
}

// A newer version on the master makes start-up ask Yes/No; with No, nothing starts a refresh and
// no process is killed.
TEST(FormsTest, DifferentVersionOffersTheUpdateAndNoStartsNoRefresh)
{
    ReferenceWorld world("v1.80", "news", 3);
    WindowUnderTest w;
    w.dialogs.setNextAnswer(DialogAnswer::No);
    ASSERT_TRUE(w.create());
    ASSERT_TRUE(waitUntil([&] { return !w.dialogs.shown().empty(); }));
    EXPECT_EQ(w.dialogs.shown().front().text, updateOfferText("v1.80"));
    EXPECT_EQ(w.dialogs.shown().front().buttons, DialogButtons::YesNo);
    EXPECT_FALSE(w.form1().ui().Timer2->isActive()) << "nothing is left to start the first refresh";
    EXPECT_EQ(w.form1().refreshEngine()->counters().refreshesCompleted, 0);
    EXPECT_FALSE(w.form1().refreshEngine()->refreshInProgress());
    EXPECT_EQ(w.form1().ui().Label_serverall->text(), QStringLiteral("Total server count: N/A"));
    EXPECT_TRUE(w.processes.killed.empty());
}

// Yes downloads the installer to install.exe. The first content is run through the fake launcher
// named by PELORIX_WINE and the program then kills "pelorix". The second is deleted and reported
// as an error, yet the program still ends.
TEST(FormsTest, AnAcceptedUpdateStartsOnlyAWindowsInstallerAndEndsTheProgram)
{
    struct Case {
        std::string installer;
        bool started; // a Windows program is started; anything else is deleted and reported
    };
    for (const Case &c : {Case{"MZ installer", true}, Case{"#!/bin/sh\necho started\n", false}}) {
        SCOPED_TRACE(c.installer);
        ReferenceWorld world("v1.80", "news", 3, c.installer);
        TempDir tools;
        const RecordingScript wine(tools.path(), "fake-wine");
        ScopedEnvironment launcher("PELORIX_WINE", wine.path());
        WindowUnderTest w;
        w.dialogs.setNextAnswer(DialogAnswer::Yes);
        ASSERT_TRUE(w.create());
        ASSERT_TRUE(waitUntil([&] { return !w.processes.killed.empty(); }));

        const std::string installer = w.folder.file("install.exe");
        EXPECT_EQ(w.processes.killed, std::vector<std::string>{"pelorix"});
        EXPECT_EQ(w.form1().refreshEngine()->counters().refreshesCompleted, 0);
        EXPECT_TRUE(w.desktop.opened.empty());
        if (c.started) {
            // The fake launcher's record must contain the installer path as a bracketed line of
            // its own.
            EXPECT_NE(wine.waitForRecord().find("\n[" + installer + "]\n"), std::string::npos);
            std::string written;
            // The first line read back equals the whole content because "MZ installer" has no
            // newline.
            std::getline(std::ifstream(installer), written);
            EXPECT_EQ(written, c.installer);
            EXPECT_EQ(w.dialogs.shown().size(), 1u) << "the offer alone";
        } else {
            // Waiting only 300 ms for a launcher that is expected never to run; the fake returns
            // "(never run)" when it has no record.
            EXPECT_EQ(wine.waitForRecord(std::chrono::milliseconds(300)), "(never run)");
            EXPECT_FALSE(std::ifstream(installer).good());
            ASSERT_EQ(w.dialogs.shown().size(), 2u);
            EXPECT_EQ(w.dialogs.shown()[1].kind, DialogKind::Error);
            EXPECT_EQ(w.dialogs.shown()[1].text, refusedInstallerText(installer));
        }
    }
}

// With no master reachable, the footer says offline, the missing cache is reported as an error,
// and the message window still opens empty.
TEST(FormsTest, OfflineStartShowsTheEmptyMessageOnceAndRefreshesFromTheMissingCache)
{
    setMasterHost("127.0.0.1:9");
    WindowUnderTest w;
    ASSERT_TRUE(w.create());
    EXPECT_EQ(w.form1().ui().Label29->text(), QStringLiteral("Version: v1.79 (offline)"));
    ASSERT_TRUE(waitUntil([&] { return !w.dialogs.shown().empty(); }));
    EXPECT_EQ(w.dialogs.shown().front().kind, DialogKind::Error);
    EXPECT_EQ(w.dialogs.shown().front().text,
              "Cache file is missing, unable to use PELORIX offline.\r\nfile: " + w.folder.file("cache.dat"));
    EXPECT_TRUE(w.forms->Form5()->isVisible());
    EXPECT_EQ(w.forms->Form5()->Memo1->toPlainText(), QString());
}

// The SAFE argument turns on ignoreping. The nick defaults to Player123 and is stored, and the
// statistics labels stay N/A until a refresh fills them.
TEST(FormsTest, StartUpStepsTheSafeArgumentTheNickAndTheStatistics)
{
    setMasterHost("127.0.0.1:9");
    WindowUnderTest w({QStringLiteral("SAFE")});
    ASSERT_TRUE(w.create());
    TForm1 &form = w.form1();
    form.ui().Timer2->stop();
    EXPECT_TRUE(w.settings->ReadBool("ignoreping", false));
    EXPECT_EQ(form.ui().Name_edit->text(), QStringLiteral("Player123"));
    EXPECT_EQ(w.settings->ReadString("nick", ""), "Player123");
    EXPECT_EQ(form.ui().Label_players->text(), QStringLiteral("Players online:\tN/A"));
    EXPECT_EQ(form.ui().label_servers->text(), QStringLiteral("Servers online:\tN/A"));
    EXPECT_EQ(form.ui().Label_serverall->text(), QStringLiteral("Total server count: N/A"));
    // Label3 is the white-list notice; without white_list.txt it stays hidden.
    EXPECT_TRUE(form.ui().Label3->isHidden());
    EXPECT_TRUE(form.ui().Thread_killer->isActive());

    form.ui().Name_edit->clear();
    std::vector<std::string> stored;
    // Each keystroke stores the nick at once: the store reads "A", "An", then "Ann" after the
    // three clicks.
    for (const char *letter : {"A", "n", "n"}) {
        QTest::keyClicks(form.ui().Name_edit, QString::fromLatin1(letter));
        stored.push_back(w.settings->ReadString("nick", "?"));
    }
    EXPECT_EQ(stored, (std::vector<std::string>{"A", "An", "Ann"}));
}

// The notice tells that white_list.txt is there; a file that cannot be read (a folder of that name) still shows it,
// and filters nothing.
TEST(FormsTest, WhiteListFileShowsTheNotice)
{
    setMasterHost("127.0.0.1:9");
    struct Case {
        const char *what;
        bool readable;
        std::vector<std::string> entries;
    };
    // A directory named white_list.txt cannot be read as a file: the notice still shows, but the
    // engine's white list stays empty.
    const Case cases[] = {
        {"a readable file", true, {"1.2.3.4:10481"}},
        {"a folder of that name", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WindowUnderTest w;
        const std::string file = w.folder.file("white_list.txt");
        if (c.readable)
            std::ofstream(file) << "1.2.3.4:10481\r\n";
        else
            ASSERT_TRUE(std::filesystem::create_directory(file));
        ASSERT_TRUE(w.create());
        w.form1().ui().Timer2->stop();
        EXPECT_FALSE(w.form1().ui().Label3->isHidden());
        EXPECT_EQ(w.form1().refreshEngine()->WhiteList(), c.entries);
        // Clicking the notice shows one information dialog that names the file's location.
        QTest::mouseClick(w.form1().ui().Label3, Qt::LeftButton);
        ASSERT_EQ(w.dialogs.shown().size(), 1u);
        EXPECT_EQ(w.dialogs.shown().front().kind, DialogKind::Information);
        EXPECT_NE(w.dialogs.shown().front().text.find("Location: " + file), std::string::npos);
    }
}

TEST(FormsTest, WithoutRightsOnTheProgramFolderTheProgramEndsAfterTheError)
{
    // Below a regular file nothing can be created, not even by root.
    TempDir dir;
    std::ofstream(dir.file("file")) << "x";
    setMasterHost("127.0.0.1:9");
    WindowUnderTest w({}, dir.file("file") + "/home/");
    EXPECT_FALSE(w.create());
    ASSERT_EQ(w.dialogs.shown().size(), 1u);
    EXPECT_EQ(w.dialogs.shown().front().kind, DialogKind::Error);
    EXPECT_EQ(w.dialogs.shown().front().text,
              "Please run the application as administrator!\r\nUnable to start without admin rights.");
    EXPECT_FALSE(w.form1().ui().Timer2->isActive());
    // Label29 keeps its initial "0" because the failure comes before the version text is set.
    EXPECT_EQ(w.form1().ui().Label29->text(), QStringLiteral("0")) << "no version check";
}

TEST(FormsTest, CloseRequestsShowTheQuitWindowNoClosesItYesEndsTheProgram)
{
    setMasterHost("127.0.0.1:9");
    WindowUnderTest w;
    ASSERT_TRUE(w.create());
    TForm1 &form = w.form1();
    form.ui().Timer2->stop();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // A close request is ignored (not accepted) and opens the modal quit window instead.
    QCloseEvent altF4;
    QCoreApplication::sendEvent(&form, &altF4);
    EXPECT_FALSE(altF4.isAccepted());
    EXPECT_TRUE(form.isVisible());
    TForm4 *quit = w.forms->Form4();
    ASSERT_TRUE(quit->isVisible());
    EXPECT_EQ(quit->Label1->text(), QStringLiteral("Quit application ?"));
    EXPECT_TRUE(quit->isModal() || quit->windowModality() == Qt::ApplicationModal);

    // SpeedButton2 (No) hides the quit window and ends nothing; sSpeedButton6 opens it again, and
    // SpeedButton1 (Yes) kills "pelorix".
    QTest::mouseClick(quit->SpeedButton2, Qt::LeftButton);
    EXPECT_FALSE(quit->isVisible());
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(w.processes.killed.empty());

    QTest::mouseClick(form.ui().sSpeedButton6, Qt::LeftButton);
    ASSERT_TRUE(quit->isVisible());
    QTest::mouseClick(quit->SpeedButton1, Qt::LeftButton);
    EXPECT_EQ(w.processes.killed, std::vector<std::string>{"pelorix"});
}

TEST(FormsTest, AboutBoxVersionTextFollowsTheMenuNotTheFooter)
{
    setMasterHost("127.0.0.1:9");
    WindowUnderTest w;
    ASSERT_TRUE(w.create());
    TForm1 &form = w.form1();
    form.ui().Timer2->stop();
    TForm2 *about = w.forms->Form2();
    struct Step {
        bool fromMenu;
        QString version;
    };
    // The footer click shows "v1.x" until the menu has opened the box once; from then on both
    // paths show "v1.79".
    for (const Step &step : {Step{false, QStringLiteral("v1.x")}, Step{true, QStringLiteral("v1.79")},
                             Step{false, QStringLiteral("v1.79")}}) {
        if (step.fromMenu)
            form.ui().About1->trigger();
        else
            form.bottom_labelClick();
        EXPECT_TRUE(about->isVisible());
        EXPECT_EQ(about->Label1->text(), step.version);
        about->close();
    }
    // Label3 opens the home page through the desktop fake, which records the link instead of
    // opening it.
    about->Label3Click();
    EXPECT_EQ(w.desktop.opened, std::vector<std::string>{TForm2::kHomePage});
}

// Double-clicking the about box image downloads and checks the installer like the update offer
// does, but the program keeps running. Only the first of the three contents is launched; the other
// two are deleted and reported.
TEST(FormsTest, AboutBoxStartsOnlyAWindowsInstaller)
{
    struct Case {
        std::string installer;
        bool started;
    };
    for (const Case &c : {Case{"MZ installer", true}, Case{"#!/bin/sh\necho started\n", false},
                          Case{std::string("\177ELF\2\1\1\0", 8), false}}) {
        SCOPED_TRACE(c.installer);
        ReferenceWorld world("v1.79", "news", 1, c.installer);
        TempDir tools;
        const RecordingScript wine(tools.path(), "fake-wine");
        ScopedEnvironment launcher("PELORIX_WINE", wine.path());
        WindowUnderTest w;
        ASSERT_TRUE(w.create());
        w.form1().ui().Timer2->stop();
        TForm2 *about = w.forms->Form2();
        w.form1().ui().About1->trigger();

        about->Image1DblClick();

        const std::string installer = w.folder.file("install.exe");
        EXPECT_FALSE(about->isVisible());
        EXPECT_FALSE(w.form1().ui().update_panel->isVisible());
        EXPECT_TRUE(w.processes.killed.empty()) << "the program keeps running";
        EXPECT_TRUE(w.desktop.opened.empty());
        if (c.started) {
            EXPECT_NE(wine.waitForRecord().find("\n[" + installer + "]\n"), std::string::npos);
            EXPECT_TRUE(std::ifstream(installer).good());
            EXPECT_TRUE(w.dialogs.shown().empty());
        } else {
            EXPECT_EQ(wine.waitForRecord(std::chrono::milliseconds(300)), "(never run)");
            EXPECT_FALSE(std::ifstream(installer).good());
            ASSERT_EQ(w.dialogs.shown().size(), 1u);
            EXPECT_EQ(w.dialogs.shown()[0].text, refusedInstallerText(installer));
        }
    }
}

// The proxy window reloads from the store each time it is shown. Its cross (sSpeedButton2) writes
// nothing, and OK (sSpeedButton1) writes the five proxy keys as typed, spaces included.
TEST(FormsTest, ProxyWindowLoadsOnShowSavesTheFiveKeysAndTheCrossWritesNothing)
{
    setMasterHost("127.0.0.1:9");
    WindowUnderTest w;
    ASSERT_TRUE(w.create());
    w.form1().ui().Timer2->stop();
    w.settings->WriteString("proxyserver", "10.0.0.1");
    TForm6 *proxy = w.forms->Form6();
    w.form1().ui().Proxysetup1->trigger();
    ASSERT_TRUE(proxy->isVisible());
    EXPECT_EQ(proxy->Edit3->text(), QStringLiteral("10.0.0.1"));
    EXPECT_FALSE(proxy->sCheckBox1->isChecked());

    proxy->Edit3->setText(QStringLiteral("changed"));
    QTest::mouseClick(proxy->sSpeedButton2, Qt::LeftButton);
    EXPECT_FALSE(proxy->isVisible());
    // The edited server text was discarded because the window closed through the cross.
    EXPECT_EQ(w.settings->ReadString("proxyserver", ""), "10.0.0.1");

    w.form1().ui().Proxysetup1->trigger();
    EXPECT_EQ(proxy->Edit3->text(), QStringLiteral("10.0.0.1")) << "reloaded on every showing";
    proxy->sCheckBox1->setChecked(true);
    proxy->Edit1->setText(QStringLiteral("user"));
    proxy->Edit2->setText(QStringLiteral(" secret "));
    proxy->Edit4->setText(QStringLiteral("3128"));
    QTest::mouseClick(proxy->sSpeedButton1, Qt::LeftButton);
    EXPECT_FALSE(proxy->isVisible());
    EXPECT_TRUE(w.settings->ReadBool("proxy", false));
    EXPECT_EQ(w.settings->ReadString("proxyuser", ""), "user");
    EXPECT_EQ(w.settings->ReadString("proxypassword", ""), " secret ");
    EXPECT_EQ(w.settings->ReadString("proxyserver", ""), "10.0.0.1");
    EXPECT_EQ(w.settings->ReadString("proxyport", ""), "3128");
}

// The proxy box is seen whether ticked or not: its indicator has pixels that stand out from the black window.
TEST(FormsTest, TheProxyBoxIsSeenTickedAndUnticked)
{
    setMasterHost("127.0.0.1:9");
    WindowUnderTest w;
    ASSERT_TRUE(w.create());
    w.form1().ui().Timer2->stop();
    TForm6 *proxy = w.forms->Form6();
    w.form1().ui().Proxysetup1->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(proxy));
    QCheckBox *box = proxy->sCheckBox1;
    QStyleOptionButton option;
    option.initFrom(box);
    // The indicator rectangle comes from the widget's own style, so the scan covers only the tick
    // box and not its label.
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    ASSERT_FALSE(indicator.isEmpty());
    // Scans the indicator's pixels for the highest gray level, from 0 (black) to 255 (white).
    const auto brightest = [&] {
        const QImage image = box->grab().toImage();
        int brightest = 0;
        for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
            for (int x = indicator.left(); x <= indicator.right(); ++x)
                brightest = std::max(brightest, qGray(image.pixel(x, y)));
        }
        return brightest;
    };
    for (const bool ticked : {false, true}) {
        SCOPED_TRACE(ticked);
        box->setChecked(ticked);
        // A gray level of at least 96 in both states means the indicator stands out from the black
        // window whether ticked or not.
        EXPECT_GE(brightest(), 96);
    }
}

// The About box's authorship line shows whole: its text fits the label's width in the label's own font.
TEST(FormsTest, TheAboutBoxShowsItsWholeAuthorshipLine)
{
    setMasterHost("127.0.0.1:9");
    WindowUnderTest w;
    ASSERT_TRUE(w.create());
    w.form1().ui().Timer2->stop();
    w.form1().ui().About1->trigger();
    const QLabel *line = w.forms->Form2()->Label2;
    ASSERT_TRUE(line->isVisible());
    EXPECT_TRUE(line->text().contains(QStringLiteral("2017")));
    // The text's advance in the label's font must fit the contents width, and the label must not
    // extend past its parent's contents.
    EXPECT_LE(QFontMetrics(line->font()).horizontalAdvance(line->text()), line->contentsRect().width());
    EXPECT_LE(line->geometry().right(), line->parentWidget()->contentsRect().right());
}

TEST(FormsTest, EveryLabelOfTheWindowsShowsPlainText)
{
    setMasterHost("127.0.0.1:9");
    WindowUnderTest w;
    ASSERT_TRUE(w.create());
    w.form1().ui().Timer2->stop();
    // The main form plus the about, quit, message and proxy windows; their labels are all found
    // recursively.
    const QWidget *windows[] = {&w.form1(), w.forms->Form2(), w.forms->Form4(), w.forms->Form5(), w.forms->Form6()};
    int labels = 0;
    for (const QWidget *window : windows) {
        for (const QLabel *label : window->findChildren<QLabel *>()) {
            ++labels;
            EXPECT_EQ(label->textFormat(), Qt::PlainText)
                << window->objectName().toStdString() << ": " << label->text().toStdString();
        }
    }
    // At least 20 labels must be checked so the loop cannot pass by finding none.
    EXPECT_GE(labels, 20);
}

TEST(FormsTest, MessageOfTheDayShowsItsMarkupAsCharacters)
{
    test::LoopbackHttpServer service;
    const std::string motd = "<b>x</b><img src=a>\r\n<i>second</i> line";
    // The first reply is the version, a blank line and the message URL, the second is the message
    // itself. The program's own version means no update offer is made.
    service.addReply(
        test::LoopbackHttpServer::lengthReply(std::string(ProgramVersion) + "\r\n\r\n" + service.url("/motd.txt")));
    service.addReply(test::LoopbackHttpServer::lengthReply(motd));
    setMasterHost(service.hostPort());
    WindowUnderTest w;
    ASSERT_TRUE(w.create());
    TForm5 *message = w.forms->Form5();
    ASSERT_TRUE(waitUntil([&] { return message->isVisible(); }));
    // The offline address is set back right after the message arrives, so the loopback server gets
    // no further requests.
    setMasterHost("127.0.0.1:9");
    // The markup appears as literal characters, and CRLF becomes a single line break, giving two
    // text blocks.
    EXPECT_EQ(message->Memo1->toPlainText(), QStringLiteral("<b>x</b><img src=a>\n<i>second</i> line"));
    EXPECT_EQ(message->Memo1->document()->blockCount(), 2);
}

TEST(FormsTest, SecondRunOfTheSameExecutableExitsAtOnceWithCodeZero)
{
    TempDir home;
    TempDir runtime;
    // The web service answers every request with the program's own version (no update offer); as a master
    // list that text names no server that answers.
    test::LoopbackHttpServer master;
    // Every request gets the same reply: the program's own version followed by a blank line.
    master.setDefaultReply(test::LoopbackHttpServer::lengthReply(std::string(ProgramVersion) + "\r\n\r\n"));
    // A separate home, runtime and config folder keeps both runs off the user's real settings; the
    // offscreen platform needs no display.
    const std::map<std::string, std::string> env = {{"PELORIX_HOME", home.path()},
                                                    {"XDG_RUNTIME_DIR", runtime.path()},
                                                    {"XDG_CONFIG_HOME", home.file("config")},
                                                    {"QT_QPA_PLATFORM", "offscreen"},
                                                    {"PELORIX_MASTER_HOST", master.hostPort()}};
    // Counts requests whose first line begins "GET <path>", so each endpoint's calls can be
    // checked on their own.
    const auto count = [&master](const std::string &path) {
        const auto requests = master.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [&](const std::string &r) { return r.find("GET " + path) == 0; });
    };
    ChildProcess first(PELORIX_GUI_BIN, {}, env);
    // The first run is through its start-up once it asked for the version and then for the list.
    ASSERT_TRUE(waitUntil([&] { return count("/info/ver.php") == 1 && count("/vekta4list.php") == 1; },
                          std::chrono::seconds(30)))
        << first.stderrText();
    std::string out;
    std::string err;
    // The second run must end on its own with code 0 within 30 seconds while the first keeps
    // running.
    EXPECT_EQ(runProcess(PELORIX_GUI_BIN, {"second"}, &out, &err, env, std::chrono::seconds(30)), 0) << err;
    EXPECT_TRUE(first.running());
    // The second run handed over its arguments and ended without a version request of its own.
    EXPECT_EQ(count("/info/ver.php"), 1);
}

} // namespace
} // namespace pelorix
