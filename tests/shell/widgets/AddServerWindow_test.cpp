// The Add server window: its controls, the checks that refuse before anything is sent, quick add, the progress line,
// and "Delete server" in the main window against a scripted service on loopback; then a server added in the window
// and deleted from the table against the reference service, in a private network of the test's own.
#include "shell/widgets/AddServerWindow.h"

#include "admin/DeleteServer.h"
#include "shell/VersionCheck.h"
#include "shell/widgets/FormControls.h"
#include "shell/widgets/MainWindow.h"
#include "support/LoopbackHttpServer.h"
#include "support/MasterProcess.h"
#include "support/PrivateNetwork.h"
#include "support/UdpPeer.h"
#include "support/WindowTestSupport.h"
#include "view/widgets/ColumnListView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace pelorix
{

namespace
{

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::waitUntil;

class AddServerWindowTest : public test::WindowTest
{
  protected:
    // Returns the main window that the `test::WindowTest` harness builds, so the tests read
    // `form1()` beside `form3()`.
    TForm1 &form1() { return form(); }
    // The Add server window belongs to the harness's `w.forms` and outlives each open and close,
    // which is why its fields can keep their values between openings.
    TForm3 &form3() { return *w.forms->Form3(); }
};

// `Image3click` on the main window is how every test here opens the Add server window, just as a
// click on ADD SERVER would.
TEST_F(AddServerWindowTest, OpensModallyCentredWithItsControlsInPlace)
{
    form1().Image3click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form3()));
    TForm3 &f = form3();
    // Either kind of modality passes: `QDialog::isModal` or a window modality other than
    // `Qt::NonModal`.
    EXPECT_TRUE(f.isModal() || f.windowModality() != Qt::NonModal);
    EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(f.size(), QSize(565, 315));
    // Centred means the two windows' geometry centres coincide exactly, so a one-pixel offset
    // fails.
    EXPECT_EQ(f.geometry().center(), form1().geometry().center());

    struct Control {
        const char *name;
        QWidget *widget;
        QRect geometry; // an empty size: only the position counts
        QString text;
    };
    // Each entry holds the expected position and, where the size is non-empty, the exact size,
    // plus the text the widget shows; `{}` expects no text.
    const Control controls[] = {
        {"SpeedButton2", f.SpeedButton2, {6, 5, 82, 33}, QStringLiteral("Quick add")},
        {"Label1", f.Label1, {93, 74, 0, 0}, QStringLiteral("IP ADDRESS: ")},
        {"Edit1", f.Edit1, {194, 66, 249, 30}, QStringLiteral("0.0.0.0")},
        {"Label3", f.Label3, {38, 154, 0, 0}, QStringLiteral("            QUERY PORT:")},
        {"JvSpinEdit1", f.JvSpinEdit1, {197, 145, 121, 32}, QStringLiteral("10481")},
        {"SpeedButton1", f.SpeedButton1, {328, 144, 97, 33}, QStringLiteral("Default port")},
        {"Panel2", f.Panel2, {42, 44, 481, 166}, {}},
        {"Label2", f.Label2, {41, 222, 0, 0}, QStringLiteral("Adding server")},
        {"sSpeedButton4", f.sSpeedButton4, {148, 246, 54, 49}, {}},
        {"sSpeedButton3", f.sSpeedButton3, {350, 246, 54, 49}, {}},
    };
    // `SCOPED_TRACE` puts the control's name on any failure inside this loop.
    for (const auto &c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.widget->pos(), c.geometry.topLeft());
        if (!c.geometry.size().isEmpty()) {
            EXPECT_EQ(c.widget->size(), c.geometry.size());
        }
        QString text;
        // The text is read according to the widget's Qt type; a widget that is none of these four
        // leaves `text` empty, which the `{}` entries expect.
        if (auto *label = qobject_cast<QLabel *>(c.widget))
            text = label->text();
        else if (auto *button = qobject_cast<QPushButton *>(c.widget))
            text = button->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(c.widget))
            text = edit->text();
        else if (auto *spin = qobject_cast<QSpinBox *>(c.widget))
            text = spin->text();
        EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(f.SpeedButton2->toolTip(), QStringLiteral("Quick add (expert only)"));
    // The spin box's range of 1 to 1000000 is what the quick-add clamping test below relies on.
    EXPECT_EQ(f.JvSpinEdit1->minimum(), 1);
    EXPECT_EQ(f.JvSpinEdit1->maximum(), 1000000);
    EXPECT_EQ(f.Edit1->font().pixelSize(), 19);
    EXPECT_EQ(f.Memo1->font().pixelSize(), 11);
    EXPECT_TRUE(f.Memo1->isReadOnly());
    EXPECT_EQ(f.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The log panel and the progress line stay hidden until an add passes its checks; `Timer1` is
    // set to 100 ms but is idle.
    EXPECT_FALSE(f.Panel2->isVisible());
    EXPECT_FALSE(f.Label2->isVisible());
    EXPECT_EQ(f.Timer1->interval(), 100);
    EXPECT_FALSE(f.Timer1->isActive());

    // The fields keep their values when the window closes and opens again.
    f.Edit1->setText(QStringLiteral("10.1.1.1"));
    // These values are set, then the window is closed with `sSpeedButton3` and reopened, to show
    // that nothing resets them on the way.
    f.JvSpinEdit1->setValue(27000);
    f.sSpeedButton3->click();
    EXPECT_FALSE(f.isVisible());
    form1().Image3click();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.Edit1->text(), QStringLiteral("10.1.1.1"));
    EXPECT_EQ(f.JvSpinEdit1->value(), 27000);
    // "Default port" puts back 10481, whatever the box held, here 27000.
    f.SpeedButton1->click();
    EXPECT_EQ(f.JvSpinEdit1->value(), 10481);
}

// Dragging the frameless window by a blank spot of `Panel1` moves it by exactly the mouse's
// offset.
TEST_F(AddServerWindowTest, DraggedByItsBackground)
{
    form1().Image3click();
    TForm3 &f = form3();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    const QPoint start = f.pos();
    const QPoint grip(500, 20); // background, clear of every control
    QTest::mousePress(f.Panel1, Qt::LeftButton, {}, grip);
    // The move target is the grip shifted by (40, 25), taken through global coordinates into the
    // window's own, where the move and release are sent.
    QTest::mouseMove(&f, f.mapFromGlobal(f.mapToGlobal(grip) + QPoint(40, 25)));
    QTest::mouseRelease(&f, Qt::LeftButton, {}, grip);
    // With the press at `grip` and the move 40 right and 25 down, the window must end at its start
    // plus (40, 25).
    EXPECT_EQ(f.pos(), start + QPoint(40, 25));
}

TEST_F(AddServerWindowTest, AddressesThatFailTheChecksAreRefusedBeforeAnythingIsSent)
{
    // The loopback service is there only to be counted: the environment variable points the
    // program's master host at it, and no case may reach it.
    LoopbackHttpServer service;
    ::setenv("PELORIX_MASTER_HOST", service.hostPort().c_str(), 1);
    form1().Image3click();
    TForm3 &f = form3();
    struct Case {
        const char *what;
        QString address;
        std::function<void()> add;
        DialogKind kind;
        std::string message;
    };
    // Two ways to start an add: clicking `sSpeedButton4`, or pressing Return inside the focused
    // port box.
    const auto click = [&f] { f.sSpeedButton4->click(); };
    const auto enter = [&f] {
        f.JvSpinEdit1->setFocus();
        QTest::keyClick(f.JvSpinEdit1, Qt::Key_Return);
    };
    // Malformed addresses give an Error with "Not valid IP address!"; loopback and the 192 prefix
    // give a Warning with "Can't add local server!".
    const Case cases[] = {
        {"four parts and a fifth", QStringLiteral("1.2.3.4.5"), click, DialogKind::Error, "Not valid IP address!"},
        {"empty part, by Enter", QStringLiteral("1..2.3"), enter, DialogKind::Error, "Not valid IP address!"},
        {"a port in the address box", QStringLiteral("1.2.3.4:5"), click, DialogKind::Error, "Not valid IP address!"},
        {"loopback", QStringLiteral("127.0.0.1"), click, DialogKind::Warning, "Can't add local server!"},
        {"192 prefix, by Enter", QStringLiteral("192.0.2.10"), enter, DialogKind::Warning, "Can't add local server!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = w.dialogs.shown().size();
        f.Edit1->setText(c.address);
        c.add();
        // Exactly one message per attempt, and the window stays open for the next try.
        ASSERT_EQ(w.dialogs.shown().size(), before + 1);
        EXPECT_EQ(w.dialogs.shown().back().kind, c.kind);
        EXPECT_EQ(w.dialogs.shown().back().text, c.message);
        EXPECT_FALSE(f.Panel2->isVisible()) << "no log before the checks pass";
        EXPECT_TRUE(f.isVisible());
    }
    // Zero connections means every refusal happened before any request was made.
    EXPECT_EQ(service.connectionCount(), 0u);
}

TEST_F(AddServerWindowTest, QuickAddFillsTheFieldsAndRunsTheAdd)
{
    LoopbackHttpServer service;
    ::setenv("PELORIX_MASTER_HOST", service.hostPort().c_str(), 1);
    form1().Image3click();
    TForm3 &f = form3();
    // The message hook records whether the quick-add button was disabled at the moment a message
    // appeared.
    bool disabledWhileAsking = false;
    w.dialogs.setOnMessage([&](const auto &) { disabledWhileAsking = !f.SpeedButton2->isEnabled(); });
    struct Case {
        const char *what;
        std::optional<std::string> answer;
        QString address;
        int port;
        std::vector<std::string> messages;
    };
    // The exact message a malformed quick-add answer produces, compared character for character.
    const std::string format =
        "Please use IP&&PORT format like: 123.123.123.123:10480\r\nEmpty spaces will be removed automaticaly";
    const Case cases[] = {
        // The join port becomes the query port; the add then refuses the local address.
        {"blanks around the colon",
         std::string("192.0.2.1 : 10480"),
         QStringLiteral("192.0.2.1"),
         10481,
         {"Can't add local server!"}},
        {"no colon", std::string("1.2.3.4"), QString(), 10481, {format}},
        {"a port that is no number", std::string("10.9.8.7:abc"), QStringLiteral("10.9.8.7"), 10481, {format}},
        {"cancelled", std::nullopt, QStringLiteral("10.9.8.7"), 10481, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = w.dialogs.shown().size();
        w.dialogs.setNextPromptText(c.answer);
        // The button is enabled again before each click, so a case does not depend on how the one
        // before it left it.
        f.SpeedButton2->setEnabled(true);
        QTest::mouseClick(f.SpeedButton2, Qt::LeftButton);
        // Prompts add up across cases: the index `&c - cases` is 0 for the first case, which
        // expects 1 prompt, and 3 for the last, which expects 4.
        ASSERT_EQ(w.dialogs.prompts().size(), static_cast<std::size_t>(&c - cases + 1));
        EXPECT_EQ(w.dialogs.prompts().back().caption, "Quick add");
        EXPECT_EQ(w.dialogs.prompts().back().label, "IP&&Port (join port)");
        EXPECT_EQ(w.dialogs.prompts().back().initial, "");
        EXPECT_EQ(f.Edit1->text(), c.address);
        EXPECT_EQ(f.JvSpinEdit1->value(), c.port);
        // Only the messages shown during this case are collected, counting from the size recorded
        // before the click.
        std::vector<std::string> shown;
        for (std::size_t i = before; i < w.dialogs.shown().size(); ++i)
            shown.push_back(w.dialogs.shown()[i].text);
        EXPECT_EQ(shown, c.messages);
        // The hook fires only when a message appears, so its flag is checked only for cases that
        // expect messages.
        if (!c.messages.empty()) {
            EXPECT_TRUE(disabledWhileAsking);
        }
        // Whatever the outcome, the quick-add button is enabled again once the add ends.
        EXPECT_TRUE(f.SpeedButton2->isEnabled());
    }
    EXPECT_EQ(service.connectionCount(), 0u);
}

// The port box holds 1 to 1000000: a quick add whose query port lies outside is clamped, and the add asks about the
// port the box shows. The listing check finds exactly that spelling.
TEST_F(AddServerWindowTest, QuickAddAddsThePortTheBoxShows)
{
    // The default reply lists both spellings, so the add finds its server already listed and stops
    // there with a message.
    LoopbackHttpServer service;
    service.setDefaultReply(LoopbackHttpServer::lengthReply("10.9.8.7:1000000\r\n10.9.8.7:1\r\n"));
    ::setenv("PELORIX_MASTER_HOST", service.hostPort().c_str(), 1);
    struct Case {
        const char *answer;
        int port;
    };
    // Join port 10480 became query port 10481 above, so join port 1000000 lands past the box's
    // maximum and shows as 1000000, while -5 shows as the minimum, 1.
    const Case cases[] = {{"10.9.8.7:1000000", 1000000}, {"10.9.8.7:-5", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        form1().Image3click();
        TForm3 &f = form3();
        const std::size_t before = w.dialogs.shown().size();
        w.dialogs.setNextPromptText(std::string(c.answer));
        QTest::mouseClick(f.SpeedButton2, Qt::LeftButton);
        EXPECT_EQ(f.JvSpinEdit1->value(), c.port);
        ASSERT_EQ(w.dialogs.shown().size(), before + 1);
        EXPECT_EQ(w.dialogs.shown().back().text, "Server is already in list.");
        // After "Server is already in list." the add ends and the window closes, so each case
        // reopens it.
        EXPECT_FALSE(f.isVisible());
    }
}

TEST_F(AddServerWindowTest, ProgressLineShowsItsFramesAndStops)
{
    TForm3 &f = form3();
    form1().Image3click();
    // A cycle of seven frames: five with growing dots, then the five-dot frame again, then the
    // bare text.
    const QString frames[] = {
        QStringLiteral("Adding server ."),         QStringLiteral("Adding server . ."),
        QStringLiteral("Adding server . . ."),     QStringLiteral("Adding server . . . ."),
        QStringLiteral("Adding server . . . . ."), QStringLiteral("Adding server . . . . ."),
        QStringLiteral("Adding server "),
    };
    // Fourteen direct ticks cover two full cycles, so `i % 7` checks that the cycle wraps around
    // to its first frame.
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        f.Timer1Timer();
        EXPECT_TRUE(f.Label2->isVisible());
        EXPECT_EQ(f.Label2->text(), frames[i % 7]);
    }
    // Stopping hides the line even though the timer was never started here.
    f.stopProgress();
    EXPECT_FALSE(f.Label2->isVisible());
    // Running, the timer moves the line on by itself every 100 ms; stopped, it hides the line.
    f.startProgress();
    EXPECT_TRUE(f.Timer1->isActive());
    // At least three ticks within five seconds shows the running timer drives the line by itself.
    ASSERT_TRUE(waitUntil([&] { return f.progress().counter() >= 3; }, std::chrono::seconds(5)));
    EXPECT_TRUE(f.Label2->isVisible());
    f.stopProgress();
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_FALSE(f.Label2->isVisible());
}

// `rearmStartup` restarts the main window's deferred start-up timer as a single 100 ms shot.
TEST_F(AddServerWindowTest, AfterAnAdditionTheDeferredStartUpRunsAgainIn100Ms)
{
    // The timer is stopped first, so `isActive` afterwards can only come from `rearmStartup`.
    ui().Timer2->stop();
    form3().rearmStartup();
    EXPECT_TRUE(ui().Timer2->isActive());
    EXPECT_EQ(ui().Timer2->interval(), 100);
    EXPECT_TRUE(ui().Timer2->isSingleShot());
    // Stopped again so the deferred start-up step does not run later in this test.
    ui().Timer2->stop();
}

// Adds three known rows to the main table and a loopback service that answers the delete requests;
// `service` is a member, so it exists before `SetUp` reads its address.
class DeleteServerWindowTest : public AddServerWindowTest
{
  protected:
    void SetUp() override
    {
        AddServerWindowTest::SetUp();
        ServerTable &table = form1().table();
        std::vector<std::string> addresses;
        for (int i = 0; i < 3; ++i) {
            table.AppendPlaceholderRow();
            table.PutRowValues(i, " ", "Server " + std::to_string(i), "3/16", "20", "CTF", "m", "VEKTA 4", "1.1");
            addresses.push_back("10.0.0." + std::to_string(i) + ":10481");
        }
        table.setColumnItems(ListBox6_ipaddress, addresses);
        ::setenv("PELORIX_MASTER_HOST", service.hostPort().c_str(), 1);
    }
    // The table keeps a selection in each column, so all of them are set to `row` before the click
    // and the Delete key act on it.
    void pressDelete(int row)
    {
        for (int c = 0; c < ColumnCount; ++c)
            form1().table().setSelectedIndex(static_cast<Column>(c), row);
        form1().ListBox1_servernameClick();
        ui().ListBox1_servername->setFocus();
        QTest::keyClick(ui().ListBox1_servername, Qt::Key_Delete);
    }
    std::vector<std::string> names() { return w.forms->Form1()->table().columnItems(ListBox1_servername); }

    // Replies are queued with `addReply` or set once with `setDefaultReply`; requests and
    // connections are counted across the whole test.
    LoopbackHttpServer service;
};

TEST_F(DeleteServerWindowTest, DeleteKeyDeletesTheSelectedRowOnlyWhenTheServiceSaysSo)
{
    struct Case {
        const char *what;
        LoopbackHttpServer::Reply reply;
        std::string message;
        std::vector<std::string> names;
    };
    // The cases share one table: after "deleted", row 1 holds Server 2, and "no answer" removes
    // nothing more.
    const Case cases[] = {
        {"refused",
         LoopbackHttpServer::lengthReply("1;wrong password"),
         "Wrong password.",
         {"Server 0", "Server 1", "Server 2"}},
        {"deleted", LoopbackHttpServer::lengthReply(""), "Server was deleted.", {"Server 0", "Server 2"}},
        {"no answer", LoopbackHttpServer::rawReply(""), kDeleteUnreachableText, {"Server 0", "Server 2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        service.addReply(c.reply);
        w.dialogs.setNextPromptText(std::string("pw"));
        pressDelete(1);
        EXPECT_EQ(w.dialogs.shown().back().text, c.message);
        EXPECT_EQ(names(), c.names);
    }
    // One request per case, each carrying the address of the row that was at index 1 at that
    // moment.
    ASSERT_EQ(service.requests().size(), 3u);
    EXPECT_NE(service.requests()[0].find("server=10.0.0.1:10481&s="), std::string::npos);
    // After the deletion row 1 is the former row 2.
    EXPECT_NE(service.requests()[2].find("server=10.0.0.2:10481&s="), std::string::npos);
    // Zero means none of these outcomes ended the program.
    EXPECT_EQ(w.desktop.endedInOrder, 0);
}

TEST_F(DeleteServerWindowTest, FourthUseAfterThreeRefusalsShowsLockedAndEndsTheProgramInOrder)
{
    // Every request is refused, so each of the first three uses ends in "Wrong password.".
    service.setDefaultReply(LoopbackHttpServer::lengthReply("1;wrong password"));
    for (int i = 0; i < 3; ++i) {
        w.dialogs.setNextPromptText(std::string("guess"));
        pressDelete(0);
        EXPECT_EQ(w.dialogs.shown().back().text, "Wrong password.");
    }
    EXPECT_EQ(w.desktop.endedInOrder, 0);
    pressDelete(0);
    EXPECT_EQ(w.dialogs.shown().back().kind, DialogKind::Warning);
    EXPECT_EQ(w.dialogs.shown().back().text, "Locked!");
    EXPECT_EQ(w.desktop.endedInOrder, 1);
    // Three connections for four uses: the locked fourth use sends nothing.
    EXPECT_EQ(service.connectionCount(), 3u);
    // Refusals and the lock remove no row.
    EXPECT_EQ(names().size(), 3u);
}

// The wait's tick runs inside the password prompt and selects the checked row; the deletion still removes the row
// whose address was sent, and the selection stays on the row the tick chose.
TEST_F(DeleteServerWindowTest, ATickInsideThePromptDoesNotChangeWhichRowGoes)
{
    // The checked server answers on loopback, so the tick's update has a real exchange to make.
    test::UdpServers servers(1, [](size_t, const std::string &) {
        // The loopback UDP server answers every query with a full server named "Watched", 16 of 16
        // players.
        return std::vector<test::UdpServers::Send>{
            {0, "\\hostname\\Watched\\numplayers\\16\\maxplayers\\16\\final\\\\eof\\"}};
    });
    ServerTable &table = form1().table();
    // The third row's address becomes the loopback UDP server's, and that row is checked and full,
    // so the wait has a server to look at.
    table.setColumnItems(ListBox6_ipaddress, {"10.0.0.0:10481", "10.0.0.1:10481", servers.address(0)});
    table.setChecked(2, true);
    table.setCell(ListBox2_players, 2, "16/16");
    int ticks = 0;
    // The prompt hook runs the wait's tick once, while the password prompt is still open.
    w.dialogs.setOnPrompt([&](const test::ScriptedDialogs::Prompt &) {
        form1().Timer_joinTimer();
        ++ticks;
    });
    service.addReply(LoopbackHttpServer::lengthReply(""));
    w.dialogs.setNextPromptText(std::string("pw"));
    // Deleting row 0 shifts the rows up, so the checked row moves from index 2 to 1 and the tick's
    // update has renamed it "Watched".
    pressDelete(0);
    w.dialogs.setOnPrompt({});
    ASSERT_EQ(ticks, 1);
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_NE(service.requests()[0].find("server=10.0.0.0:10481&s="), std::string::npos);
    EXPECT_EQ(w.dialogs.shown().back().text, "Server was deleted.");
    EXPECT_EQ(names(), (std::vector<std::string>{"Server 1", "Watched"}));
    EXPECT_EQ(table.columnItems(ListBox6_ipaddress), (std::vector<std::string>{"10.0.0.1:10481", servers.address(0)}));
    EXPECT_TRUE(table.isChecked(1)) << "the wait goes on";
    // Every column keeps the selection on index 1, where the checked row now sits.
    for (int c = 0; c < ColumnCount; ++c)
        EXPECT_EQ(table.selectedIndex(static_cast<Column>(c)), 1) << "column " << c;
}

// A refresh inside the prompt rebuilt the table without the server: the deletion removes no other row.
TEST_F(DeleteServerWindowTest, NoRowGoesWhenTheServerLeftTheTableMeanwhile)
{
    // The refresh inside the prompt finds only this server, so the table is rebuilt holding
    // "Other" alone.
    test::UdpServers other(1, [](size_t, const std::string &) {
        return std::vector<test::UdpServers::Send>{
            {0, "\\statusresponse\\0\\hostname\\Other\\numplayers\\3\\maxplayers\\16\\gametype\\CTF"
                "\\gamevariant\\VEKTA 4\\mapname\\m\\hostport\\10480\\password\\0\\gamever\\1.1"
                "\\final\\\\eof\\"}};
    });
    // `cache.dat` lists only the other server, so the refresh builds its table from that.
    std::ofstream(w.folder.file("cache.dat")) << other.address(0) << "\r\nEND\r\n";
    // The refresh runs inside the prompt, so the row picked for deletion has already gone by the
    // time the request is sent.
    w.dialogs.setOnPrompt([&](const test::ScriptedDialogs::Prompt &) {
        form1().refresh_imageClick();
        ASSERT_EQ(names(), std::vector<std::string>{"Other"});
    });
    // The refresh's list request gets nothing (cache.dat stands in), the deletion the empty reply of success.
    service.addReply(LoopbackHttpServer::lengthReply(""));
    // The second queued reply is the deletion's success.
    service.addReply(LoopbackHttpServer::lengthReply(""));
    w.dialogs.setNextPromptText(std::string("pw"));
    pressDelete(1);
    w.dialogs.setOnPrompt({});
    ASSERT_EQ(service.requests().size(), 2u);
    EXPECT_NE(service.requests()[1].find("server=10.0.0.1:10481&s="), std::string::npos);
    EXPECT_EQ(w.dialogs.shown().back().text, "Server was deleted.");
    EXPECT_EQ(names(), std::vector<std::string>{"Other"});
}

// After a deletion the selection is on the row that took the deleted row's place, or on the new last row.
TEST_F(DeleteServerWindowTest, TheSelectionFollowsOnTheRowThatTookThePlace)
{
    struct Case {
        int deleted;
        std::vector<std::string> names;
        std::string selected; // "" for none
    };
    // Run in sequence on one table: removing row 1 of three leaves Server 2 in its place; removing
    // row 1 of two leaves no row 1, so the new last row, Server 0, is selected; removing the only
    // row leaves no selection.
    const Case cases[] = {
        {1, {"Server 0", "Server 2"}, "Server 2"},
        {1, {"Server 0"}, "Server 0"},
        {0, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.deleted);
        service.addReply(LoopbackHttpServer::lengthReply(""));
        w.dialogs.setNextPromptText(std::string("pw"));
        pressDelete(c.deleted);
        ASSERT_EQ(names(), c.names);
        const int row = form1().table().selectedIndex(ListBox1_servername);
        // A negative index means no selection, which the case writes as an empty name.
        EXPECT_EQ(row < 0 ? std::string() : names()[static_cast<size_t>(row)], c.selected);
        for (int col = 0; col < ColumnCount; ++col)
            EXPECT_EQ(form1().table().selectedIndex(static_cast<Column>(col)), row) << "column " << col;
        // The list view's own selection model must agree: one selected row, or none.
        EXPECT_EQ(ui().ListBox1_servername->selectionModel()->selectedRows().size(), row < 0 ? 0 : 1);
    }
}

TEST(AddServerWindow, AddedInTheWindowAndDeletedFromTheTableInAPrivateNetwork)
{
    // Inside the network this outer test skips, so the child run does not start another private
    // network.
    if (test::insidePrivateNetwork())
        GTEST_SKIP() << "already inside";
    // The inner suite runs in a child process inside the private network; it can report that this
    // is not possible, and then the test skips.
    const test::PrivateRun run = test::runInPrivateNetwork("AddServerWindowInside.*");
    if (!run.possible)
        GTEST_SKIP() << run.skipReason;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // A child run that skipped its test counts as failure here, not as a pass.
    EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[  PASSED  ]"), std::string::npos) << run.out;
}

TEST(AddServerWindowInside, AddRefreshDelete)
{
    // Run directly, outside the private network, the inner test only skips.
    if (!test::insidePrivateNetwork())
        GTEST_SKIP() << "runs inside the private network of AddServerWindow.AddedInTheWindowAndDeletedFromTheTable...";
    std::string error;
    ASSERT_TRUE(test::setUpPrivateNetwork(error)) << error;

    // One game server on the private address, and the reference service with the program's own version (so the
    // deferred start-up step refreshes) and an administrator password.
    test::TempDir dir;
    // One simulated game server, bound to the private host address.
    const test::RunningSimulator sim =
        test::startSimulator(PELORIX_GAMESIM_BIN, {"--generate", "1", "--bind", test::kPrivateServerHost});
    ASSERT_EQ(sim.addresses.size(), 1u) << sim.stderrText();
    const std::string server = sim.addresses.front();
    const std::string db = dir.file("master.db");
    ASSERT_EQ(test::runProcess(PELORIX_MASTER_BIN, {"set-version", ProgramVersion, "--db", db}), 0);
    // The administrator password set here is the one the deletion types later.
    ASSERT_EQ(test::runProcess(PELORIX_MASTER_BIN, {"set-password", "--db", db}, nullptr, nullptr, {}, 60s, "admin pw"),
              0);
    const test::RunningMaster master =
        test::startMaster(PELORIX_MASTER_BIN, db, {"--allow-private", "--password-checks", "1000", "--no-access-log"});
    ASSERT_TRUE(master) << master.stderrText();
    ::setenv("PELORIX_MASTER_HOST", master.hostPort().c_str(), 1);
    // Runs the service's `list` command on the same database and returns its output.
    const auto listed = [&db] {
        std::string out;
        EXPECT_EQ(test::runProcess(PELORIX_MASTER_BIN, {"list", "--db", db}, &out), 0);
        return out;
    };

    test::WindowUnderTest w;
    ASSERT_TRUE(w.create());
    TForm1 &form1 = w.form1();
    // The deferred start-up timer is stopped so that only the test's own refresh runs first.
    form1.ui().Timer2->stop();
    form1.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form1));
    // The first refresh finds an empty list.
    form1.refresh_imageClick();
    // The refresh has ended once the progress panel is hidden; it has up to 30 seconds.
    ASSERT_TRUE(waitUntil([&] { return !form1.isProgressPanelVisible(); }, std::chrono::seconds(30)));

    // The add, as a user clicks it: the window stays alive through its waits, then closes and re-arms the
    // deferred start-up step, whose refresh brings the new server into the table.
    form1.Image3click();
    TForm3 &form3 = *w.forms->Form3();
    form3.Edit1->setText(QString::fromLatin1(test::kPrivateServerHost));
    // The port is everything after the colon of the simulator's "host:port" address.
    form3.JvSpinEdit1->setValue(std::stoi(server.substr(server.find(':') + 1)));
    bool progressMoved = false;
    // Any `Timer1` tick proves the progress line ran while the click was waiting.
    QObject::connect(form3.Timer1, &QTimer::timeout, &form3, [&] { progressMoved = true; });
    // `click` returns only after the add has finished and shown its message, which is why the
    // checks can follow at once.
    form3.sSpeedButton4->click();
    ASSERT_FALSE(w.dialogs.shown().empty());
    EXPECT_EQ(w.dialogs.shown().back().text, "Server was added!");
    EXPECT_TRUE(progressMoved) << "the progress line moved while the add waited";
    EXPECT_FALSE(form3.isVisible());
    EXPECT_FALSE(form3.Panel2->isVisible());
    EXPECT_TRUE(form3.Memo1->toPlainText().contains(QStringLiteral(" | All ok.")));
    EXPECT_EQ(form1.ui().Timer2->interval(), 100);
    EXPECT_TRUE(form1.ui().Timer2->isActive());
    // The service now lists exactly the added server, on one line.
    EXPECT_EQ(listed(), server + "\n");
    ServerTable &table = form1.table();
    // The re-armed start-up step refreshes the table; the wait ends when it holds one row with the
    // server's address.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !form1.isProgressPanelVisible() && table.rowCount(ListBox6_ipaddress) == 1 &&
                   table.cell(ListBox6_ipaddress, 0) == server;
        },
        std::chrono::seconds(30)));

    // The delete of that row with the administrator password.
    for (int c = 0; c < ColumnCount; ++c)
        table.setSelectedIndex(static_cast<Column>(c), 0);
    // This selects row 0 in every column the way `pressDelete` does, then sends the Delete key
    // with the password the prompt will get.
    form1.ListBox1_servernameClick();
    w.dialogs.setNextPromptText(std::string("admin pw"));
    form1.ui().ListBox1_servername->setFocus();
    QTest::keyClick(form1.ui().ListBox1_servername, Qt::Key_Delete);
    EXPECT_EQ(w.dialogs.shown().back().text, "Server was deleted.");
    EXPECT_EQ(table.rowCount(ListBox1_servername), 0);
    // An empty listing confirms the service itself removed the server, not only the table.
    EXPECT_EQ(listed(), "");
}

} // namespace

} // namespace pelorix
