// The main window's joining handlers: the Options menu's executable selections, the join of the selected row from
// its entry points, and the direct-connect panel.
#include "shell/widgets/MainWindow.h"

#include "launch/Installations.h"
#include "platform/AtomicFile.h"
#include "shell/widgets/FormControls.h"
#include "support/UdpPeer.h"
#include "support/WindowTestSupport.h"
#include "view/widgets/ColumnListView.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace pelorix
{
namespace
{

class MainWindowJoinTest : public test::WindowTest
{
  protected:
    void SetUp() override
    {
        // The game's folders and file are written before the base SetUp opens the window, so the
        // executable already exists on disk when the window starts.
        std::filesystem::create_directories(folderPartOf(game));
        writeFileAtomically(game, "MZ");
        WindowTest::SetUp();
    }

    // Row 1 is locked.
    void fill(int rows)
    {
        WindowTest::fill(rows, [](int i) {
            return FilledRow{i == 1 ? "\xAE" : " ", "20", "1.0", "10.0.0." + std::to_string(i) + ":10481"};
        });
    }

    void selectGame()
    {
        // The scripted file dialog hands back the game path, so triggering the 1.0 item stores
        // that file as the selected executable.
        w.dialogs.setNextFileName(game);
        ui().SelectVEKTA410executable1->trigger();
    }

    // x stays inside the first column and y is the row's middle: row 2 is two and a half row
    // heights down.
    QPoint rowPoint(int row) { return {20, row * ColumnListView::kRowHeight + ColumnListView::kRowHeight / 2}; }

    // The root holds a space and non-ASCII bytes; the Options test compares it byte for byte after
    // it passes through the settings.
    const std::string root = w.folder.file("Spiele/\xC3\x84rger/VEKTA 4");
    // The install root the window stores is the folder above Content, that is two levels above the
    // executable's own folder.
    const std::string game = root + "/Content/System/vekta4.exe";
    // The games started, as the test compares them.
    std::vector<std::string> started() const
    {
        std::vector<std::string> lines;
        // Each start becomes executable|command line|working folder, so one string checks all
        // three.
        for (const auto &start : w.processes.started)
            lines.push_back(start.executable + "|" + start.commandLine + "|" + start.folder);
        return lines;
    }
};

TEST_F(MainWindowJoinTest, TheOptionsMenuSelectsTheExecutables)
{
    EXPECT_FALSE(ui().S1->isVisible());
    struct Case {
        QAction *item;
        const char *pathKey;
        const char *rootKey;
        std::size_t pathIndex;
    };
    // Each item writes its own path key and root key and fills its own slot of the executable
    // list, while all three share one install root.
    const Case cases[] = {
        {ui().SelectVEKTA410executable1, "10", "VEKTA4 1.0", 0},
        {ui().SelectVEKTA411executable1, "11", "VEKTA4 1.1", 1},
        {ui().SelectVEKTA4DVHexecutable1, "x", "VEKTA4X 1.0", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pathKey);
        w.dialogs.setNextFileName(game);
        c.item->trigger();
        EXPECT_EQ(w.settings->ReadString(c.pathKey, ""), game);
        EXPECT_EQ(w.settings->ReadString(c.rootKey, ""), root);
        EXPECT_EQ(form().ExecutablePaths()[c.pathIndex], game);
        EXPECT_EQ(form().installations().InstallRoot(), root);
    }
    // Only the last request is checked, the DVH item's, whose dialog filters for its own kind of
    // executable.
    EXPECT_EQ(w.dialogs.fileRequests().back().filterName, "VEKTA4 DVH Game executable");
}

TEST_F(MainWindowJoinTest, EveryEntryPointJoinsTheSelectedRowAndMinimizes)
{
    selectGame();
    fill(3);
    // Row 2 is listed at port 10481 and joined at 10480, one less, with the default nick; the
    // executable's folder follows as the working folder.
    const std::string line = " 10.0.0.2:10480?Name=Player123|" + folderPartOf(game);
    const std::function<void()> entryPoints[] = {
        [this] { QTest::mouseDClick(ui().ListBox5_mapname->viewport(), Qt::LeftButton, {}, rowPoint(2)); },
        [this] { QTest::mouseClick(ui().sSpeedButton11, Qt::LeftButton); },
        [this] { QTest::keyClick(ui().ListBox1_servername, Qt::Key_Return); },
        [this] { ui().Joinserver1->trigger(); },
    };
    for (const auto &join : entryPoints) {
        // The previous round's join minimized the window, so each round restores it and reselects
        // row 2 before the recorded starts are cleared.
        form().showNormal();
        QTest::mouseClick(ui().ListBox1_servername->viewport(), Qt::LeftButton, {}, rowPoint(2));
        w.processes.started.clear();
        join();
        EXPECT_EQ(started(), std::vector<std::string>{game + "|" + line});
        // Minimizing may land after the join returns, so the check polls.
        EXPECT_TRUE(test::waitUntil([this] { return form().isMinimized(); }));
    }
}

TEST_F(MainWindowJoinTest, ACheckedRowsAddressIsJoinedAndTheBoxesAreCleared)
{
    selectGame();
    // The nick is set in both the settings and the edit, so the command line carries Ann.
    w.settings->WriteString("nick", "Ann");
    ui().Name_edit->setText(QStringLiteral("Ann"));
    fill(4);
    table().setChecked(3, true);
    QTest::mouseClick(ui().ListBox1_servername->viewport(), Qt::LeftButton, {}, QPoint(20, 1));
    form().Join_imageClick();
    EXPECT_EQ(started(), std::vector<std::string>{game + "| 10.0.0.3:10480?Name=Ann|" + folderPartOf(game)});
    EXPECT_FALSE(table().isChecked(3));

    // The running game refuses the join, after the boxes were cleared.
    w.processes.started.clear();
    // A process list naming the executable's file makes the join refuse; the checked box is still
    // cleared and the message shown.
    w.processes.running = {"vekta4.exe"};
    table().setChecked(2, true);
    form().Join_imageClick();
    EXPECT_TRUE(started().empty());
    EXPECT_FALSE(table().isChecked(2));
    EXPECT_EQ(w.dialogs.texts().back(), "Please exit the game before joining other server!");
}

// The password prompt lets the window run. The join goes on with the row it started with, found again by its
// address: a tick that selected the watched row (and rewrote it) changes nothing, a refresh that dropped the server
// ends the join.
TEST_F(MainWindowJoinTest, WhatRunsInsideThePasswordPromptDoesNotChangeTheJoinedRow)
{
    // The watched server answers on loopback as a full expansion server, so the tick's update rewrites its row.
    test::UdpServers watched(1, [](size_t, const std::string &) {
        // Each query gets one reply from server 0; a full 16/16 answer keeps the row's players at
        // 16/16 when the tick rewrites it.
        return std::vector<test::UdpServers::Send>{
            {0, "\\hostname\\Watched\\numplayers\\16\\maxplayers\\16\\gamevariant\\VEKTA 4X\\gamever\\1.0"
                "\\password\\0\\final\\\\eof\\"}};
    });
    // A cache with only its end line lists no servers, so the refresh case leaves the table empty.
    ASSERT_TRUE(writeFileAtomically(w.folder.file("cache.dat"), "END\r\n"));
    // A checked row lends its address to the join; everything else is the selected row's (VEKTA 4 1.0, locked).
    const std::string watchedJoin = "127.0.0.1:" + std::to_string(std::stoi(watched.address(0).substr(10)) - 1);
    struct Case {
        const char *what;
        std::function<void()> inPrompt;
        std::vector<std::string> started;
    };
    const Case cases[] = {
        {"a tick selects and asks the watched row",
         [this] { form().Timer_joinTimer(); },
         {game + "| " + watchedJoin + "?Name=Player123?Password=pw|" + folderPartOf(game)}},
        {"a refresh drops the server",
         [this] {
             form().refresh_imageClick();
             // The refresh must have emptied the table for this case to mean that the joined
             // server is gone.
             ASSERT_EQ(table().rowCount(ListBox6_ipaddress), 0);
         },
         {}},
    };
    selectGame();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        table().ClearTable();
        fill(3);
        // Only row 2 points at the watched server, so it is the row the tick polls and the one
        // whose address the join takes.
        table().setColumnItems(ListBox6_ipaddress, {"10.0.0.0:10481", "10.0.0.1:10481", watched.address(0)});
        table().setCell(ListBox2_players, 2, "16/16");
        table().setChecked(2, true);
        form().showNormal();
        // Row 1 is the locked row, so the join asks for a password while its address comes from
        // checked row 2.
        QTest::mouseClick(ui().ListBox1_servername->viewport(), Qt::LeftButton, {}, rowPoint(1));
        ASSERT_EQ(table().selectedIndex(ListBox1_servername), 1);
        w.processes.started.clear();
        int prompts = 0;
        // The hook runs while the prompt is open, before the scripted text pw is returned, so the
        // case's action runs in the middle of the join.
        w.dialogs.setOnPrompt([&](const test::ScriptedDialogs::Prompt &) {
            ++prompts;
            c.inPrompt();
        });
        w.dialogs.setNextPromptText(std::string("pw"));
        form().Join_imageClick();
        // The hook is cleared so that no later prompt runs this case's action again.
        w.dialogs.setOnPrompt({});
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(started(), c.started);
    }
}

TEST_F(MainWindowJoinTest, WithoutAnExecutableTheJoinPointsToTheOptions)
{
    fill(1);
    QTest::mouseClick(ui().ListBox1_servername->viewport(), Qt::LeftButton, {}, QPoint(20, 1));
    form().Join_imageClick();
    // The message is the only dialog text; no join was attempted without an executable.
    EXPECT_EQ(w.dialogs.texts(), std::vector<std::string>{"Please set the game executable in options !"});
    // The options popup opens after the handler returns, so the check polls, and it is hidden
    // again afterwards.
    EXPECT_TRUE(test::waitUntil([this] { return ui().PopupMenu2->isVisible(); }));
    ui().PopupMenu2->hide();
    EXPECT_TRUE(started().empty());
}

TEST_F(MainWindowJoinTest, TheDirectConnectPanelOpensClosesAndConnects)
{
    QWidget *panel = ui().directIP_panel;
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->size(), QSize(449, 265));
    ASSERT_EQ(ui().ComboBox3->count(), 4);
    EXPECT_EQ(ui().ComboBox3->itemText(3), QStringLiteral("VEKTA4 MOD"));
    EXPECT_EQ(ui().ComboBox3->currentIndex(), 0);
    EXPECT_EQ(ui().Label11->text(), QStringLiteral("Please enter the IP address and port"));
    EXPECT_EQ(ui().Label12->text(), QStringLiteral("Password (Optional):"));

    QTest::mouseClick(ui().sSpeedButton9, Qt::LeftButton);
    EXPECT_TRUE(panel->isVisible());
    // Half the window less half the panel, each way.
    const QPoint centred(561 - 224, 356 - 132);
    EXPECT_EQ(panel->pos(), centred);
    // Moved away, the button puts it back in the middle as it closes it.
    panel->move(10, 10);
    QTest::mouseClick(ui().sSpeedButton9, Qt::LeftButton);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->pos(), centred);
    QTest::mouseClick(ui().sSpeedButton9, Qt::LeftButton);
    // The second button closes the panel without connecting.
    QTest::mouseClick(ui().sSpeedButton2, Qt::LeftButton);
    EXPECT_TRUE(panel->isHidden());

    selectGame();
    fill(1);
    // A checked box is set so the check below proves that a direct connect clears it.
    table().setChecked(0, true);
    QTest::mouseClick(ui().sSpeedButton9, Qt::LeftButton);
    // The spaces around the colon are dropped and the edit shows the cleaned address, while the
    // password keeps its inner space.
    ui().Edit1->setText(QStringLiteral("10.0.0.5 : 10480"));
    ui().Edit2->setText(QStringLiteral("pass word"));
    QTest::mouseClick(ui().sSpeedButton1, Qt::LeftButton);
    EXPECT_EQ(ui().Edit1->text(), QStringLiteral("10.0.0.5:10480"));
    // The typed port is used as it is, without the one-less step, and no Name part precedes the
    // password.
    EXPECT_EQ(started(), std::vector<std::string>{game + "|10.0.0.5:10480?Password=pass word|" + folderPartOf(game)});
    EXPECT_FALSE(table().isChecked(0));
    EXPECT_TRUE(test::waitUntil([this] { return form().isMinimized(); }));
    EXPECT_TRUE(panel->isVisible()) << "the panel stays open with its texts";
}

} // namespace
} // namespace pelorix
