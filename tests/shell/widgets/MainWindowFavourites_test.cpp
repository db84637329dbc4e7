// Favourites and join links in the main window: the popup items and their keys, the bold mark of favourite rows,
// "Show only favourites", and refreshes that ask favourites the master list lacks (simulated servers, a scripted
// master list on loopback).
#include "shell/widgets/MainWindow.h"

#include "core/Favourites.h"
#include "discovery/RefreshEngine.h"
#include "platform/AtomicFile.h"
#include "shell/widgets/FormControls.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecordingScript.h"
#include "support/TestProcess.h"
#include "support/WindowTestSupport.h"
#include "view/widgets/ColumnListView.h"

#include <QAction>
#include <QClipboard>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace pelorix
{
namespace
{

std::string fileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class MainWindowFavouritesTest : public test::WindowTest
{
  protected:
    // Row i is "Server i" at 127.0.1.i:9.
    void fill(int rows)
    {
        WindowTest::fill(rows, [](int i) {
            return FilledRow{" ", "20", "1.0", "127.0.1." + std::to_string(i) + ":9"};
        });
    }

    void select(int row)
    {
        table().setSelectedIndex(ListBox1_servername, row);
        form().ListBox1_servernameClick();
    }

    bool bold(int row)
    {
        const QVariant font = nameModel()->data(nameModel()->index(row), Qt::FontRole);
        return font.isValid() && font.value<QFont>().bold();
    }

    std::vector<int> boldRows()
    {
        std::vector<int> rows;
        for (int row = 0; row < table().rowCount(ListBox1_servername); ++row) {
            if (bold(row))
                rows.push_back(row);
        }
        return rows;
    }

    ColumnModel *nameModel() { return ui().ListBox1_servername->columnModel(); }
    std::string favouritesFile() { return fileText(w.folder.file(kFavouritesFileName)); }
};

TEST_F(MainWindowFavouritesTest, CtrlDAndThePopupItemToggleTheRowAndItsCaptionFollows)
{
    fill(4);
    ColumnListView *name = ui().ListBox1_servername;
    ColumnListView *ping = ui().ListBox3_ping;
    const QString add = QStringLiteral("Add to favourites");
    const QString remove = QStringLiteral("Remove from favourites");

    struct Case {
        const char *what;
        int row;
        ColumnListView *view; // the key pressed there; none: the popup item chosen
        QString captionBefore;
        std::string fileAfter;
        std::vector<int> boldAfter;
    };
    const Case cases[] = {
        {"Ctrl+D adds row 1", 1, name, add, "127.0.1.1:9\r\n", {1}},
        {"the popup item adds row 3", 3, nullptr, add, "127.0.1.1:9\r\n127.0.1.3:9\r\n", {1, 3}},
        {"Ctrl+D in the ping column removes row 1", 1, ping, remove, "127.0.1.3:9\r\n", {3}},
        {"the popup item removes row 3", 3, nullptr, remove, "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        select(c.row);
        EXPECT_EQ(ui().Favourite1->text(), c.captionBefore);
        EXPECT_TRUE(ui().Favourite1->isEnabled());
        if (c.view) {
            c.view->setFocus();
            QTest::keyClick(c.view, Qt::Key_D, Qt::ControlModifier);
        } else {
            ui().Favourite1->trigger();
        }
        EXPECT_EQ(favouritesFile(), c.fileAfter);
        EXPECT_EQ(boldRows(), c.boldAfter);
        EXPECT_EQ(ui().Favourite1->text(), c.captionBefore == add ? remove : add);
    }
    // The mark changes no text.
    EXPECT_EQ(table().cell(ListBox1_servername, 1), "Server 1");
    EXPECT_TRUE(w.dialogs.texts().empty());

    // The caption is set again when the menu opens, also after a change made elsewhere (pelorix-cli).
    ASSERT_EQ(Favourites(w.folder.path()).add("127.0.1.2:9"), Favourites::Change::Changed);
    select(2);
    form().refresh_imageClick(); // the file is read again at a refresh; no master answers here
    fill(4);
    select(2);
    ui().PopupMenu1->popup(QPoint(0, 0));
    EXPECT_EQ(ui().Favourite1->text(), remove);
    EXPECT_EQ(boldRows(), std::vector<int>{2});
    ui().PopupMenu1->close();
}

TEST_F(MainWindowFavouritesTest, TheMarkFollowsTheServerThroughSortsAndDeletes)
{
    ASSERT_EQ(Favourites(w.folder.path()).add("127.0.1.1:9"), Favourites::Change::Changed);
    form().refresh_imageClick();
    fill(3);
    EXPECT_EQ(boldRows(), std::vector<int>{1});
    table().reorderRows({2, 1, 0}, 3);
    table().reorderRows({1, 0, 2}, 3); // the favourite is now row 0
    EXPECT_EQ(boldRows(), std::vector<int>{0});
    table().deleteRowKeepingSelection(1);
    EXPECT_EQ(boldRows(), std::vector<int>{0});
    table().deleteRowKeepingSelection(0);
    EXPECT_TRUE(boldRows().empty());
}

TEST_F(MainWindowFavouritesTest, CopyJoinLinkPutsTheLinkOnTheClipboardAndCtrlCTheAddress)
{
    fill(3);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("untouched"));
    ui().Copyjoinlink1->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("untouched")) << "no selected row";

    select(2);
    ui().ListBox1_servername->setFocus();
    QTest::keyClick(ui().ListBox1_servername, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("vekta4://127.0.1.2:8"));
    QTest::keyClick(ui().ListBox1_servername, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("127.0.1.2:9"));
    select(0);
    ui().Copyjoinlink1->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("vekta4://127.0.1.0:8"));
}

// Two simulated servers; the master lists the first alone.
class FavouritesRefreshTest : public MainWindowFavouritesTest
{
  protected:
    void SetUp() override
    {
        const std::string server = R"("gametype": "CTF", "gamevariant": "VEKTA 4", "gamever": "1.0", "mapname": "M", )"
                                   R"("password": "0", "maxplayers": 16, "players": )" +
                                   test::simulatedPlayersJson(2);
        writeFileAtomically(w.folder.file("world.json"), R"({"servers": [{"hostname": "Listed", )" + server +
                                                             R"(}, {"hostname": "Favourite", )" + server + "}]}");
        gamesim = test::startSimulator(PELORIX_GAMESIM_BIN, w.folder.file("world.json"), &addresses);
        ASSERT_EQ(addresses.size(), 2u);
        master.setDefaultReply(test::LoopbackHttpServer::lengthReply(addresses[0] + "\r\nEND"));
        // The window reads the white list once, at its start.
        if (whiteListsTheFavourite)
            writeFileAtomically(w.folder.file("white_list.txt"), addresses[1] + "\r\n");
        MainWindowFavouritesTest::SetUp();
    }

    // The shown rows' names, top to bottom.
    std::vector<std::string> names() { return table().columnItems(ListBox1_servername); }

    void refresh()
    {
        QTest::mouseClick(ui().sSpeedButton8, Qt::LeftButton);
        ASSERT_EQ(form().refreshEngine()->lastEnd(), RefreshEnd::Completed);
    }

    test::LoopbackHttpServer master;
    test::ScopedEnvironment masterHost{"PELORIX_MASTER_HOST", master.hostPort()};
    std::unique_ptr<test::ChildProcess> gamesim;
    std::vector<std::string> addresses;
    bool whiteListsTheFavourite = false;
};

TEST_F(FavouritesRefreshTest, AFavouriteTheMasterLacksIsAskedShownAndMarked)
{
    refresh();
    EXPECT_EQ(names(), std::vector<std::string>{"Listed"});

    ASSERT_EQ(Favourites(w.folder.path()).add(addresses[1]), Favourites::Change::Changed);
    refresh();
    ASSERT_EQ(table().rowCount(ListBox1_servername), 2);
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(bold(row), table().cell(ListBox1_servername, row) == "Favourite") << row;
    EXPECT_FALSE(form().findChild<QLabel *>(QStringLiteral("noFavouritesNote"))->isVisible());
}

TEST_F(FavouritesRefreshTest, ShowOnlyFavouritesRefreshesAndSaysHowToAddOneWhenThereIsNone)
{
    QLabel *note = form().findChild<QLabel *>(QStringLiteral("noFavouritesNote"));
    ASSERT_NE(note, nullptr);
    QAction *item = ui().Showonlyfavourites1;
    const QList<QAction *> options = ui().PopupMenu2->actions();
    ASSERT_GT(options.indexOf(item), 0);
    EXPECT_EQ(options[options.indexOf(item) - 1], ui().G1) << "right after \"Generate white list\"";
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());

    // On, without favourites: no master is asked, the table is empty and the window says what to do.
    const std::size_t asked = master.connectionCount();
    item->trigger();
    EXPECT_EQ(form().refreshEngine()->lastEnd(), RefreshEnd::Completed);
    EXPECT_TRUE(w.settings->ReadBool(kFavouritesOnlyKey, false));
    EXPECT_EQ(master.connectionCount(), asked);
    EXPECT_EQ(table().rowCount(ListBox1_servername), 0);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QString::fromLatin1(kNoFavouritesText));

    // A favourite added meanwhile: the next refresh shows it alone.
    ASSERT_EQ(Favourites(w.folder.path()).add(addresses[1]), Favourites::Change::Changed);
    refresh();
    EXPECT_EQ(names(), std::vector<std::string>{"Favourite"});
    EXPECT_EQ(master.connectionCount(), asked);
    EXPECT_FALSE(note->isVisible());

    // Off: the master's list again, with the favourite.
    item->trigger();
    EXPECT_FALSE(w.settings->ReadBool(kFavouritesOnlyKey, true));
    EXPECT_GT(master.connectionCount(), asked);
    EXPECT_EQ(table().rowCount(ListBox1_servername), 2);
    EXPECT_FALSE(note->isVisible());
}

class FavouritesWithWhiteListTest : public FavouritesRefreshTest
{
  protected:
    void SetUp() override
    {
        whiteListsTheFavourite = true;
        FavouritesRefreshTest::SetUp();
    }
};

// The favourites join the master's list before the white list applies: a favourite on it is shown, and the
// master's server that is not on it stays out.
TEST_F(FavouritesWithWhiteListTest, TheWhiteListAppliesToTheListWithItsFavourites)
{
    EXPECT_TRUE(ui().Label3->isVisible());
    ASSERT_EQ(Favourites(w.folder.path()).add(addresses[1]), Favourites::Change::Changed);
    refresh();
    EXPECT_EQ(names(), std::vector<std::string>{"Favourite"});
    EXPECT_TRUE(bold(0));

    ASSERT_EQ(Favourites(w.folder.path()).remove(addresses[1]), Favourites::Change::Changed);
    refresh();
    EXPECT_TRUE(names().empty());
}

} // namespace
} // namespace pelorix
