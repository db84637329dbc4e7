/*
 * Drives the main window through real Qt input (mouse presses, drags, key clicks, wheel events,
 * scroll-bar actions and hover moves) and checks the outcome in the shared table, in each column's
 * view, in the popup items' enabled state and in the map picture. The fixture creates a maps
 * folder before the base window setup and fills rows whose address cells point at loopback ports.
 * Most tests pick a row through the name column's click handler, then check that every column's
 * selected index and its view's current row agree. Some tests start local UDP servers or write a
 * cache file, so that refreshes and single-row updates get real answers.
 */
#include "shell/widgets/MainWindow.h"

#include "discovery/RefreshEngine.h"
#include "platform/AtomicFile.h"
#include "support/UdpPeer.h"
#include "support/WindowTestSupport.h"
#include "view/MapPicture.h"
#include "view/widgets/ColumnListView.h"

#include "shell/widgets/FilterPanel.h"
#include "shell/widgets/FormControls.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace pelorix
{
namespace
{

// Mirrors the views' row height, so points computed from a row number land inside that row in
// every column.
constexpr int kRowHeight = ColumnListView::kRowHeight;

// Writes a one-colour JPEG picture.
void writePicture(const std::string &path, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // A 16 by 16 image of interleaved RGB bytes, three per pixel, so the pixel vector ends with
    // 768 bytes.
    RgbImage image;
    image.width = 16;
    image.height = 16;
    for (int i = 0; i < 16 * 16; ++i)
        image.pixels.insert(image.pixels.end(), {r, g, b});
    // A failed ASSERT here returns only from this helper; the calling test goes on, and its later
    // picture checks then fail.
    ASSERT_TRUE(encodeJpegFile(path, image));
}

// Centre of a row at a given x; for row 4 the point is 4 * kRowHeight + kRowHeight / 2 down, the
// middle of the fifth row, and x defaults to 20, near the left edge.
QPoint rowPoint(int row, int x = 20)
{
    return {x, row * kRowHeight + kRowHeight / 2};
}

class MainWindowTest : public test::WindowTest
{
  protected:
    // The maps folder exists before the base fixture's setup runs, so the window has it from the
    // start.
    void SetUp() override
    {
        std::filesystem::create_directories(w.folder.file("maps"));
        WindowTest::SetUp();
    }

    void fill(int rows)
    {
        // Loopback addresses where nothing listens: a popup item that asks the server gets its answer at once.
        WindowTest::fill(rows, [](int i) {
            return FilledRow{" ", std::to_string(20 + i), "1.1", "127.0.1." + std::to_string(i) + ":9"};
        });
    }

    // Checks both sides of the selection for every column: the table's stored index and the view's
    // current row; -1 stands for no selection.
    void expectSelected(int row)
    {
        for (int c = 0; c < ColumnCount; ++c) {
            EXPECT_EQ(table().selectedIndex(static_cast<Column>(c)), row) << "column " << c;
            EXPECT_EQ(ui().columns[c]->currentIndex().row(), row) << "view " << c;
        }
    }

    // Calls the click handler directly after setting the index, so its side effects (popup items,
    // map picture) follow as after a real click, without a mouse event.
    void selectInNameColumn(int row)
    {
        table().setSelectedIndex(ListBox1_servername, row);
        form().ListBox1_servernameClick();
    }
};

// The press lands 3 pixels from the map column's right edge, so the whole row's width counts and
// not just its text.
TEST_F(MainWindowTest, PressOnTheMapColumnFarRightSelectsTheRowEverywhere)
{
    fill(10);
    QWidget *map = ui().ListBox5_mapname->viewport();
    QTest::mousePress(map, Qt::LeftButton, {}, rowPoint(4, map->width() - 3));
    expectSelected(4);
    // Drag selection starts with the press and ends only with the release.
    EXPECT_TRUE(form().DragSelecting());
    QTest::mouseRelease(map, Qt::LeftButton, {}, rowPoint(4, map->width() - 3));
    EXPECT_FALSE(form().DragSelecting());
    // The click that ends with the release enables the popup items.
    for (QAction *item : {ui().Joinserver1, ui().Updatesingle1, ui().Showplayers2, ui().Deleteserver1})
        EXPECT_TRUE(item->isEnabled());
}

// A red map8.jpg and a blue none.jpg tell the row's own picture apart from the fallback.
TEST_F(MainWindowTest, DragFromRowThreeToRowEightOverThePingColumnSelectsRowEightAndItsPicture)
{
    writePicture(w.folder.file("maps/map8.jpg"), 250, 0, 0);
    writePicture(w.folder.file("maps/none.jpg"), 0, 0, 250);
    fill(12);
    QWidget *ping = ui().ListBox3_ping->viewport();
    QTest::mousePress(ping, Qt::LeftButton, {}, rowPoint(3));
    expectSelected(3);
    // The pointer moves one row at a time, as a real drag would, before the release on row 8.
    for (int row = 4; row <= 8; ++row)
        QTest::mouseMove(ping, rowPoint(row));
    expectSelected(8);
    QTest::mouseRelease(ping, Qt::LeftButton, {}, rowPoint(8));
    expectSelected(8);
    // A red centre means row 8's own picture is shown; a blue one would mean the fallback.
    const QImage shown = ui().MAP_picture->pixmap().toImage();
    ASSERT_FALSE(shown.isNull());
    const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.blue(), 60);
}

// With 5 rows, row 9 lies below the last row, so the press hits no row.
TEST_F(MainWindowTest, PressBelowTheLastRowClearsTheSelectionAndKeepsTheMenu)
{
    fill(5);
    selectInNameColumn(2);
    ASSERT_TRUE(ui().Joinserver1->isEnabled());
    QWidget *name = ui().ListBox1_servername->viewport();
    QTest::mousePress(name, Qt::LeftButton, {}, rowPoint(9));
    QTest::mouseRelease(name, Qt::LeftButton, {}, rowPoint(9));
    expectSelected(-1);
    // The items enabled by the earlier selection stay enabled after the selection is cleared.
    EXPECT_TRUE(ui().Joinserver1->isEnabled());
    EXPECT_TRUE(ui().Deleteserver1->isEnabled());
}

// Down in the name column moves every column from row 2 to 3; the same key in the ping column
// leaves all of them on row 3.
TEST_F(MainWindowTest, DownMovesAllColumnsFromTheNameColumnAndIsUndoneInThePingColumn)
{
    fill(6);
    selectInNameColumn(2);
    ui().ListBox1_servername->setFocus();
    QTest::keyClick(ui().ListBox1_servername, Qt::Key_Down);
    expectSelected(3);
    ui().ListBox3_ping->setFocus();
    QTest::keyClick(ui().ListBox3_ping, Qt::Key_Down);
    expectSelected(3);
}

TEST_F(MainWindowTest, PopupShortcutsAreConsumedAlsoWhileTheirItemIsDisabled)
{
    fill(3);
    QSignalSpy joins(&form(), &TForm1::joinRequested);
    QSignalSpy updates(ui().Updatesingle1, &QAction::triggered);
    QSignalSpy deletes(ui().Deleteserver1, &QAction::triggered);
    ColumnListView *name = ui().ListBox1_servername;
    ColumnListView *ping = ui().ListBox3_ping;

    struct Case {
        const char *what;
        bool itemsEnabled;
        ColumnListView *view;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int joins, updates, deletes;
    };
    // Each case gives the enabled state of all four items, the focused column, the key and how
    // often each signal must fire; Shift+Enter in the name column joins even with the items
    // disabled.
    const Case cases[] = {
        {"Enter, disabled, name column", false, name, Qt::Key_Return, {}, 0, 0, 0},
        {"F5, disabled", false, name, Qt::Key_F5, {}, 0, 0, 0},
        {"Del, disabled, ping column", false, ping, Qt::Key_Delete, {}, 0, 0, 0},
        {"Shift+Enter reaches the name column's key handler", false, name, Qt::Key_Return, Qt::ShiftModifier, 1, 0, 0},
        {"Shift+Enter in the ping column has no handler", false, ping, Qt::Key_Return, Qt::ShiftModifier, 0, 0, 0},
        {"Enter, enabled, joins once", true, name, Qt::Key_Return, {}, 1, 0, 0},
        {"Enter, enabled, ping column", true, ping, Qt::Key_Return, {}, 1, 0, 0},
        {"keypad Enter, enabled", true, name, Qt::Key_Enter, Qt::KeypadModifier, 1, 0, 0},
        {"F5, enabled", true, ping, Qt::Key_F5, {}, 0, 1, 0},
        {"Ctrl+F5 is not the shortcut", true, ping, Qt::Key_F5, Qt::ControlModifier, 0, 0, 0},
        {"Del, enabled", true, name, Qt::Key_Delete, {}, 0, 0, 1},
    };
    // Each case resets all four items and clears the spies, so its counts reflect only its own
    // key.
    for (const Case &c : cases) {
        for (QAction *item : {ui().Joinserver1, ui().Updatesingle1, ui().Showplayers2, ui().Deleteserver1})
            item->setEnabled(c.itemsEnabled);
        joins.clear();
        updates.clear();
        deletes.clear();
        c.view->setFocus();
        QTest::keyClick(c.view, c.key, c.modifiers);
        EXPECT_EQ(joins.count(), c.joins) << c.what;
        EXPECT_EQ(updates.count(), c.updates) << c.what;
        EXPECT_EQ(deletes.count(), c.deletes) << c.what;
    }
}

// NativeText gives the platform's display form of each shortcut; the expected strings are the ones
// the popup shows beside its items.
TEST_F(MainWindowTest, PopupMenuNamesTheKeysOfItsItems)
{
    const std::pair<QAction *, QString> items[] = {
        {ui().Joinserver1, QStringLiteral("Enter")}, {ui().Updatesingle1, QStringLiteral("F5")},
        {ui().Showplayers2, QStringLiteral("F1")},   {ui().Deleteserver1, QStringLiteral("Del")},
        {ui().Favourite1, QStringLiteral("Ctrl+D")}, {ui().Copyjoinlink1, QStringLiteral("Ctrl+Shift+C")},
    };
    for (const auto &[item, key] : items)
        EXPECT_EQ(item->shortcut().toString(QKeySequence::NativeText), key) << item->text().toStdString();
}

// The checks run in order: no selection, then Ctrl+Alt+C, then the ping column; only plain Ctrl+C
// in the name column with row 2 selected changes the clipboard.
TEST_F(MainWindowTest, CtrlCCopiesTheAddressCellOnlyFromTheNameColumn)
{
    fill(4);
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString untouched = QStringLiteral("untouched");

    // A known text on the clipboard shows whether any key in between replaced it.
    clipboard->setText(untouched);
    QTest::keyClick(ui().ListBox1_servername, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), untouched) << "no selected row";

    selectInNameColumn(2);
    QTest::keyClick(ui().ListBox1_servername, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(clipboard->text(), untouched) << "Ctrl+Alt+C";
    QTest::keyClick(ui().ListBox3_ping, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), untouched) << "ping column";
    QTest::keyClick(ui().ListBox1_servername, Qt::Key_C, Qt::ControlModifier);
    // Row 2's address cell, as fill writes it.
    EXPECT_EQ(clipboard->text(), QStringLiteral("127.0.1.2:9"));
}

TEST_F(MainWindowTest, HoverTextsAndTheNameColumnHint)
{
    fill(7);
    struct Case {
        QWidget *widget;
        QString text;
        // The default of (-1, -1) means the pointer goes to the widget's centre.
        QPoint at = {-1, -1};
    };
    const Case cases[] = {
        {ui().sSpeedButton11, QStringLiteral("Join selected server")},
        {ui().Image1, QString(), QPoint(300, 60)}, // the bare background above the table
        {ui().sSpeedButton5, QStringLiteral("Add server to the list")},
        {ui().sSpeedButton7, QStringLiteral("Options")},
        {ui().sSpeedButton6, QStringLiteral("Quit application")},
        {ui().sSpeedButton8, QStringLiteral("Refresh server list")},
        {ui().sSpeedButton9, QStringLiteral("Connect to server using IP directly")},
        {ui().sSpeedButton10, QStringLiteral("Set server filters")},
        {ui().Name_edit, QStringLiteral("Set your multiplayer nick name")},
        {ui().ListBox7_mod->viewport(), QStringLiteral("Select a server to connect to.")},
    };
    for (const Case &c : cases) {
        // Label1 is reset for each case, so a text left from the previous hover cannot make a case
        // pass.
        ui().Label1->setText(QStringLiteral("previous"));
        QTest::mouseMove(c.widget, c.at.x() >= 0 ? c.at : QPoint(c.widget->width() / 2, c.widget->height() / 2));
        // Hover handling is delivered through the event loop, so it runs before Label1 is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(ui().Label1->text(), c.text) << c.widget->objectName().toStdString();
    }
    // The count in the name column's tooltip follows the 7 rows filled above.
    EXPECT_EQ(ui().ListBox1_servername->toolTip(), QStringLiteral("There are 7 servers available."));
    EXPECT_EQ(ui().Listbox10_check->toolTip(), QStringLiteral("Wait for free slot and join"));
}

TEST_F(MainWindowTest, ScrollBarStepsHideTheColumnsUntilTheNextEventAndTheWheelDoesNot)
{
    fill(200);
    // The scroll bar has a range only once the 200 rows are laid out; before that a page step
    // would not move.
    ASSERT_TRUE(test::waitUntil([&] { return ui().ListBox1_servername->verticalScrollBar()->maximum() > 0; }));
    ColumnListView *name = ui().ListBox1_servername;
    // A page step hides the other columns and sets ReshowColumns; one pass of the event loop shows
    // them again.
    name->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    const int top = name->topRow();
    ASSERT_GT(top, 0);
    EXPECT_TRUE(table().ReshowColumns);
    // These columns are out of sight, while the name column, whose bar was stepped, stays in view
    // and the ping column is disabled.
    for (Column c : {ListBox0_index, ListBox2_players, ListBox5_mapname, Listbox10_check}) {
        EXPECT_FALSE(table().column(c).visible) << c;
        EXPECT_TRUE(ui().columns[c]->isOutOfSight()) << c;
    }
    EXPECT_FALSE(table().column(ListBox3_ping).enabled);
    EXPECT_TRUE(table().column(ListBox1_servername).visible);
    EXPECT_TRUE(name->isVisible());
    EXPECT_FALSE(name->isOutOfSight());

    QCoreApplication::processEvents();
    EXPECT_FALSE(table().ReshowColumns);
    // After that pass every column is back in view and shows the same top row as the name column.
    for (int c = 0; c < ColumnCount; ++c) {
        ColumnListView *view = ui().columns[c];
        EXPECT_TRUE(table().column(static_cast<Column>(c)).visible) << c;
        EXPECT_TRUE(view->isVisible()) << c;
        EXPECT_FALSE(view->isOutOfSight()) << c;
        EXPECT_EQ(view->topRow(), top) << c;
    }
    EXPECT_TRUE(ui().ListBox3_ping->isEnabled());
    // The index column stays disabled while the ping column is enabled again.
    EXPECT_FALSE(ui().ListBox0_index->isEnabled());

    // A delta of -120 is one wheel notch down; unlike a scroll-bar step, it leaves every column
    // visible and sets no reshow flag.
    QWheelEvent wheel(QPointF(20, 20), name->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(name->viewport(), &wheel);
    const int wheelTop = name->topRow();
    ASSERT_GT(wheelTop, top);
    EXPECT_FALSE(table().ReshowColumns);
    EXPECT_TRUE(table().column(ListBox4_gametype).visible);
    EXPECT_FALSE(ui().ListBox4_gametype->isOutOfSight());
    // The other columns take on the wheel's top row after the event loop runs.
    QCoreApplication::processEvents();
    for (int c = 0; c < ColumnCount; ++c)
        EXPECT_EQ(ui().columns[c]->topRow(), wheelTop) << c;
}

// The columns go out of sight for a scroll-bar step without being hidden as widgets: a step of one row repaints
// the row that came into view, not the whole of every column, and what is on the screen after steps of every kind
// is what the window draws afresh.
TEST_F(MainWindowTest, AScrollBarStepOfOneRowRepaintsTheRowThatCameIntoView)
{
    fill(200);
    // The existing comment names the point (300, 60) as the bare background, where no row can
    // change its hover look while the table scrolls.
    QTest::mouseMove(ui().Image1, QPoint(300, 60)); // off the table: no row under the pointer changes
    // The pointer stands on the bare background, over no row of any column.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::widgetAt(QCursor::pos()) == ui().Image1; }));
    // What the new rows gave the columns to paint is painted now, not with the step.
    QCoreApplication::processEvents();
    // A forced repaint flushes pending paints, so the recorders catch only what the step causes.
    form().repaint();
    // Adds up every paint region a viewport receives; returning false lets each paint go on as
    // usual.
    struct PaintRecorder : QObject {
        QRegion painted;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    };
    // One recorder per column viewport, each living to the end of the test.
    std::array<PaintRecorder, ColumnCount> recorders;
    for (int c = 0; c < ColumnCount; ++c)
        ui().columns[c]->viewport()->installEventFilter(&recorders[c]);
    ui().ListBox1_servername->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCoreApplication::processEvents();
    // A single step of one row leaves the map column with row 1 at the top.
    ASSERT_EQ(ui().ListBox5_mapname->topRow(), 1);
    for (int c = 0; c < ColumnCount; ++c) {
        int area = 0;
        // The rectangles of a QRegion do not overlap, so their summed areas give the painted pixel
        // count.
        for (const QRect &r : recorders[c].painted)
            area += r.width() * r.height();
        // One row's area; a viewport 100 pixels wide with 16-pixel rows would allow at most 1600
        // painted pixels per column.
        const int row = ui().columns[c]->viewport()->width() * kRowHeight;
        EXPECT_GT(area, 0) << "column " << c;
        EXPECT_LE(area, row) << "column " << c << " repainted " << area / row << " rows";
    }

    // The table's part of the window (the nick box's blinking cursor lies outside it).
    const QRect tableArea = ui().ListBox0_index->geometry().united(ui().Listbox10_check->geometry());
    // Crops to the table and converts to one format, so a screen grab and a rendered grab compare
    // pixel for pixel.
    const auto tableOf = [&](const QImage &window) {
        return window.copy(tableArea).convertToFormat(QImage::Format_RGB32);
    };
    QScrollBar *bar = ui().ListBox1_servername->verticalScrollBar();
    // Page, single step down, single step up and jump to the end each go through the same check.
    for (auto step : {QAbstractSlider::SliderPageStepAdd, QAbstractSlider::SliderSingleStepAdd,
                      QAbstractSlider::SliderSingleStepSub, QAbstractSlider::SliderToMaximum}) {
        bar->triggerAction(step);
        form().repaint(); // forced before the loop comes round
        QCoreApplication::processEvents();
        // grabWindow reads what is on the screen, while grab() renders the window afresh; equal
        // tables mean no stale rows were left after the step.
        const QImage screen = form().screen()->grabWindow(form().winId()).toImage();
        EXPECT_TRUE(tableOf(screen) == tableOf(form().grab().toImage())) << "after scroll-bar action " << step;
    }
}

TEST_F(MainWindowTest, ShowMapPictureWithAPictureWithoutOneAndWithAHostileName)
{
    writePicture(w.folder.file("maps/dm_alpha.jpg"), 240, 0, 0);
    writePicture(w.folder.file("maps/none.jpg"), 0, 0, 240);
    // A green picture outside maps/ shows up if a name reaching out of the folder were followed.
    writePicture(w.folder.file("secret.jpg"), 0, 240, 0);
    struct Case {
        std::string map;
        bool red, green, blue;
    };
    const Case cases[] = {
        {"dm_alpha", true, false, false}, // its own picture
        {"?", false, false, true},        // a placeholder row: none.jpg
        {"dm_unknown", false, false, true},
        {"../secret", false, false, true}, // never a file outside maps/
    };
    // One placeholder row is appended, and each case rewrites row 0's cells with its own map name.
    table().AppendPlaceholderRow();
    for (const Case &c : cases) {
        table().PutRowValues(0, " ", "x", "1/2", "9", "DM", c.map, "v", "1");
        // The picture is cleared first, so whatever is shown comes from this case's selection.
        ui().MAP_picture->clear();
        selectInNameColumn(0);
        const QImage shown = ui().MAP_picture->pixmap().toImage();
        ASSERT_FALSE(shown.isNull()) << c.map;
        const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        // 160 separates the 240-valued channel from the near-zero ones once the picture is scaled.
        EXPECT_EQ(centre.red() > 160, c.red) << c.map;
        EXPECT_EQ(centre.green() > 160, c.green) << c.map;
        EXPECT_EQ(centre.blue() > 160, c.blue) << c.map;
    }
    // No selected row: the picture stays as it was.
    selectInNameColumn(-1);
    EXPECT_FALSE(ui().MAP_picture->pixmap().isNull());
}

TEST_F(MainWindowTest, ClickInTheCheckColumnTicksItsBoxAndSelectsItsRowEverywhere)
{
    fill(5);
    QWidget *check = ui().Listbox10_check->viewport();
    const QRect box = ui().Listbox10_check->visualRect(ui().Listbox10_check->model()->index(2, 0));
    // 8 pixels in from the cell's left edge lands on the check box rather than on the rest of the
    // cell.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(box.left() + 8, box.center().y()));
    QCoreApplication::processEvents();
    expectSelected(2);
    EXPECT_TRUE(table().isChecked(2));
    // Only the clicked row is ticked.
    EXPECT_FALSE(table().isChecked(1));
    for (QAction *item : {ui().Updatesingle1, ui().Showplayers2, ui().Deleteserver1})
        EXPECT_TRUE(item->isEnabled());
    EXPECT_FALSE(ui().Joinserver1->isEnabled()) << "the check column does not enable the join item";
}

TEST_F(MainWindowTest, KeysInTheCheckColumnMoveTheWholeTableAndSpaceTicksTheSelectedServer)
{
    constexpr int kRows = 100;
    fill(kRows);
    ColumnListView *check = ui().Listbox10_check;
    // The number of whole rows the name column shows, used to check that the selected row is in
    // sight in every column.
    const int visibleRows = ui().ListBox1_servername->viewport()->height() / kRowHeight;
    struct Case {
        const char *what;
        int start; // the selected row before the key; none: the column is entered with Tab
        Qt::Key key;
        // A predicate instead of a fixed row, since Page Down's target depends on the viewport
        // height.
        std::function<bool(int)> expectedRow;
    };
    const Case cases[] = {
        {"Down", 2, Qt::Key_Down, [](int row) { return row == 3; }},
        {"Up", 2, Qt::Key_Up, [](int row) { return row == 1; }},
        {"Page Down", 2, Qt::Key_PageDown, [](int row) { return row > 12; }},
        {"End", 2, Qt::Key_End, [](int row) { return row == kRows - 1; }},
        {"Home far down the list", 90, Qt::Key_Home, [](int row) { return row == 0; }},
        {"Up on the first row", 0, Qt::Key_Up, [](int row) { return row == 0; }},
        {"Space after Tab without a selection", -1, Qt::Key_Space, [](int row) { return row == -1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The top row sits ten rows above the start, so the start row is in sight; for start 90
        // the top is 80, and for -1 it is 0.
        table().setTopRow(ListBox1_servername, std::max(0, c.start - 10));
        selectInNameColumn(c.start);
        // Aligns every column to the name column's top row before the key.
        form().syncColumnsNow();
        // With these items disabled, their state after the key shows whether the check column's
        // click handler ran.
        for (QAction *item : {ui().Showplayers2, ui().Updatesingle1, ui().Deleteserver1})
            item->setEnabled(false);
        // A synthetic focus-in with the Tab reason stands for entering the column by keyboard.
        QFocusEvent tabIn(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(check, &tabIn);
        QTest::keyClick(check, c.key);
        QCoreApplication::processEvents();

        const int row = table().selectedIndex(ListBox1_servername);
        EXPECT_TRUE(c.expectedRow(row)) << "row " << row;
        expectSelected(row);
        for (QAction *item : {ui().Showplayers2, ui().Updatesingle1, ui().Deleteserver1})
            EXPECT_EQ(item->isEnabled(), row != c.start) << "the check column's click handler runs for a new row";
        // Skipped when nothing is selected.
        for (int column = 0; column < ColumnCount && row >= 0; ++column) {
            const int top = ui().columns[column]->topRow();
            EXPECT_TRUE(top <= row && row < top + visibleRows) << "row in sight in column " << column;
        }

        // Space ticks only the selected row, or no row when none is selected.
        QTest::keyClick(check, Qt::Key_Space);
        for (int r = 0; r < kRows; ++r)
            ASSERT_EQ(table().isChecked(r), r == row) << "box of row " << r;
        // The tick is cleared, so the next case starts with every box empty.
        if (row >= 0)
            table().setChecked(row, false);
    }
}

TEST_F(MainWindowTest, RightAndMiddleClicksInTheCheckColumnDoNothing)
{
    fill(6);
    ColumnListView *check = ui().Listbox10_check;
    QWidget *viewport = check->viewport();
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(button == Qt::RightButton ? "right" : "middle");
        selectInNameColumn(2);
        for (QAction *item : {ui().Updatesingle1, ui().Showplayers2, ui().Deleteserver1})
            item->setEnabled(false);
        const QRect box = check->visualRect(check->model()->index(4, 0));
        const QPoint onTheBox(box.left() + 8, box.center().y());
        // A click on row 4's box, then a press, move and release from row 4 to 5: neither must
        // tick, select or open the popup.
        QTest::mouseClick(viewport, button, {}, onTheBox);
        QTest::mousePress(viewport, button, {}, box.center());
        QTest::mouseMove(viewport, check->visualRect(check->model()->index(5, 0)).center());
        QTest::mouseRelease(viewport, button, {}, check->visualRect(check->model()->index(5, 0)).center());
        QCoreApplication::processEvents();
        expectSelected(2);
        for (int row = 0; row < 6; ++row)
            EXPECT_FALSE(table().isChecked(row)) << row;
        for (QAction *item : {ui().Updatesingle1, ui().Showplayers2, ui().Deleteserver1})
            EXPECT_FALSE(item->isEnabled());
        EXPECT_FALSE(ui().PopupMenu1->isVisible());
    }
}

TEST_F(MainWindowTest, DoubleClickAndJoinButtonRequestTheJoin)
{
    fill(3);
    QSignalSpy joins(&form(), &TForm1::joinRequested);
    // A double click on a row in the gametype column requests a join just as the join button does.
    QTest::mouseDClick(ui().ListBox4_gametype->viewport(), Qt::LeftButton, {}, rowPoint(1));
    EXPECT_EQ(joins.count(), 1);
    QTest::mouseClick(ui().sSpeedButton11, Qt::LeftButton);
    EXPECT_EQ(joins.count(), 2);
}

// The nine click areas lie over the painted titles; each sorts by its column and keeps its own direction.
// With no master-list service and no cache.dat a refresh ends after its message: no panel says "please wait", so
// REFRESH starts another refresh (and says so again) and FILTERS opens its panel.
TEST_F(MainWindowTest, ARefreshWithoutAnyListEndsAndTheNextOneStartsAfresh)
{
    ::setenv("PELORIX_MASTER_HOST", "127.0.0.1:9", 1);
    // The expected dialog text for a missing cache.dat, with the full path to the file.
    const std::string missing =
        "Cache file is missing, unable to use PELORIX offline.\r\nfile: " + w.folder.file("cache.dat");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        QTest::mouseClick(ui().sSpeedButton8, Qt::LeftButton);
        // Waits for the refresh to finish, so the dialog list and the visible widgets reflect its
        // end.
        ASSERT_TRUE(test::waitUntil([this] { return !form().refreshEngine()->refreshInProgress(); }));
        // Dialog texts accumulate: after attempt n there are n copies of the message.
        EXPECT_EQ(w.dialogs.texts(), std::vector<std::string>(static_cast<size_t>(attempt), missing));
        EXPECT_FALSE(ui().sprogressbar2->isVisible());
        EXPECT_TRUE(ui().ListBox1_servername->isVisible());
    }
    // The filters button opens its panel because no refresh is still running.
    QTest::mouseClick(ui().sSpeedButton10, Qt::LeftButton);
    EXPECT_TRUE(ui().Panel1->isVisible());
}

TEST_F(MainWindowTest, TitleClicksSortTheTableAndKeepTheSelectedIndex)
{
    fill(4);
    // Pings out of order, so ascending and descending sorts are told apart.
    const std::vector<std::string> pings = {"120", "45", "80", "7"};
    for (int row = 0; row < 4; ++row)
        table().setCell(ListBox3_ping, row, pings[static_cast<size_t>(row)]);
    // Row 2 holds "Server 2" and is ticked; the check column's sort moves it first.
    table().setChecked(2, true);
    selectInNameColumn(1);

    struct Case {
        EventLabel *area;
        Column column;
        std::vector<std::string> cells;
    };
    const std::vector<Case> cases = {
        {ui().Image11, ListBox3_ping, {"7", "45", "80", "120"}},
        {ui().Image10, ListBox1_servername, {"Server 3", "Server 2", "Server 1", "Server 0"}},
        {ui().Image11, ListBox3_ping, {"120", "80", "45", "7"}},
        {ui().Image17, Listbox10_check, {"Server 2", "Server 0", "Server 1", "Server 3"}},
    };
    // The name title was clicked once before the second case: make that its second click.
    form().Image10Click();
    // Ping sorts ascending on its first click and descending on its second; the name title, on its
    // second click, sorts descending.
    for (const auto &c : cases) {
        QTest::mouseClick(c.area, Qt::LeftButton);
        // The check column shows boxes, not text, so its sort is checked through the name column's
        // cells.
        const Column shown = c.column == Listbox10_check ? ListBox1_servername : c.column;
        EXPECT_EQ(table().columnItems(shown), c.cells) << c.area->objectName().toStdString();
        // The selected index stays 1 while the rows under it move.
        expectSelected(1);
        for (int col = 0; col < ColumnCount; ++col)
            EXPECT_TRUE(ui().columns[col]->isVisible()) << col;
    }
    // The tick travels with its server: "Server 2" is now row 0 and still ticked.
    EXPECT_TRUE(table().isChecked(0));
    EXPECT_EQ(table().cell(ListBox1_servername, 0), "Server 2");
    // Every sort area lies at y 110 over the painted titles and carries no picture of its own.
    for (const auto *area : ui().sortAreas) {
        EXPECT_EQ(area->y(), 110);
        EXPECT_TRUE(area->pixmap().isNull());
    }
}

// Hiding the columns for a sort, a refresh or a scroll-bar step must not hand the keyboard to the nick box, where the
// next key would replace the nick and the store would write it at once: the column that had the keyboard gets it
// back when the columns are shown again, and a key typed while they are hidden reaches nothing.
TEST_F(MainWindowTest, TheFocusedColumnKeepsTheKeyboardThroughASortARefreshAndAScrollBarStep)
{
    // The servers answer late enough that the refresh waits, with its columns hidden, while a key is typed.
    test::UdpServers servers(3, [](size_t server, const std::string &) {
        return std::vector<test::UdpServers::Send>{
            {150, "\\hostname\\Server " + std::to_string(server) +
                      "\\numplayers\\1\\maxplayers\\8\\password\\0\\gametype\\CTF\\mapname\\M\\gamevariant\\VEKTA 4"
                      "\\gamever\\1.0\\final\\\\eof\\"}};
    });
    // The cache lists each server address on a CRLF-terminated line and ends with END.
    std::string list;
    for (const auto &a : servers.addresses())
        list += a + "\r\n";
    ASSERT_TRUE(writeFileAtomically(w.folder.file("cache.dat"), list + "END"));
    fill(200);
    // Key clicks sent to the window handle reach the focused widget only while the window is
    // active.
    QApplication::setActiveWindow(&form());
    form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));

    // The X goes to whatever widget holds the focus, so it lands in the nick box if the nick box
    // took the focus.
    const auto typeKey = [this] { QTest::keyClick(form().windowHandle(), Qt::Key_X); };
    // A refresh, with a key typed (and in one case Cancel clicked) while its columns are hidden.
    const auto refresh = [&](bool cancel) {
        // The count from before the refresh, so the wait below is for exactly one more completed
        // refresh.
        const int completed = form().refreshEngine()->counters().refreshesCompleted;
        bool typedWhileHidden = false;
        // Fires 60 ms into the refresh, before the late replies, while the columns should be
        // hidden.
        QTimer::singleShot(60, &form(), [&] {
            typedWhileHidden = !table().column(ListBox1_servername).visible;
            if (cancel)
                QTest::mouseClick(ui().cancel_ping_button, Qt::LeftButton);
            EXPECT_NE(QApplication::focusWidget(), ui().Name_edit) << "while the columns are hidden";
            typeKey();
        });
        form().refresh_imageClick();
        ASSERT_TRUE(test::waitUntil([&] {
            return form().refreshEngine()->counters().refreshesCompleted == completed + 1 &&
                   !form().refreshEngine()->refreshInProgress();
        }));
        EXPECT_TRUE(typedWhileHidden);
    };
    struct Case {
        const char *what;
        Column focused;
        std::function<void()> act;
    };
    const std::vector<Case> cases = {
        {"scroll-bar step", ListBox3_ping,
         [&] {
             ui().ListBox1_servername->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
             QCoreApplication::processEvents();
         }},
        {"sort", ListBox1_servername, [&] { QTest::mouseClick(ui().Image10, Qt::LeftButton); }},
        {"sort", ListBox5_mapname, [&] { QTest::mouseClick(ui().Image11, Qt::LeftButton); }},
        {"refresh", ListBox1_servername, [&] { refresh(false); }},
        {"refresh", ListBox3_ping, [&] { refresh(false); }},
        {"cancelled refresh", ListBox1_servername, [&] { refresh(true); }},
    };
    for (const Case &c : cases) {
        // Each case starts from the nick "Ann" and the chosen column focused.
        ui().Name_edit->setText(QStringLiteral("Ann"));
        ColumnListView *column = ui().columns[c.focused];
        column->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), column) << c.what;
        c.act();
        // The focus must be back on the same column once the action ends.
        EXPECT_EQ(QApplication::focusWidget(), column) << c.what << " in column " << c.focused;
        typeKey();
        EXPECT_EQ(ui().Name_edit->text(), QStringLiteral("Ann")) << c.what << " in column " << c.focused;
        // The stored nick must stay "Ann" as well, not only the text in the box.
        EXPECT_EQ(w.settings->ReadString("nick", ""), "Ann") << c.what << " in column " << c.focused;
    }
}

TEST_F(MainWindowTest, F5UpdatesTheSelectedRowAndF1ShowsItsPlayers)
{
    // One server answers at once, with the hostname "[b]Fresh", one of 4 players and one player
    // with a score.
    test::UdpServers server(1, [](size_t, const std::string &) {
        return std::vector<test::UdpServers::Send>{
            {0, "\\hostname\\[b]Fresh\\numplayers\\1\\maxplayers\\4\\player_0\\Zed\\score_0\\9\\final\\"}};
    });
    fill(3);
    // Only row 1 points at the server; rows 0 and 2 keep their loopback addresses.
    table().setCell(ListBox6_ipaddress, 1, server.address(0));
    selectInNameColumn(1);
    ColumnListView *name = ui().ListBox1_servername;
    name->setFocus();

    bool disabledWithResult = false;
    QTimer probe;
    // The probe polls every 20 ms; it can fire only while the F5 key click is still running, so it
    // catches the state during the update's closing pause.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (table().cell(ListBox1_servername, 1) == "Fresh" && !ui().Updatesingle1->isEnabled())
            disabledWithResult = true;
    });
    probe.start(20);
    QTest::keyClick(name, Qt::Key_F5);
    probe.stop();
    EXPECT_TRUE(disabledWithResult) << "the item stays disabled through the closing pause";
    // Once the key click returns, the update item is enabled again.
    EXPECT_TRUE(ui().Updatesingle1->isEnabled());
    // The cell shows "Fresh" without the bracketed prefix from the reply.
    EXPECT_EQ(table().cell(ListBox1_servername, 1), "Fresh");
    // Players read as numplayers/maxplayers from the reply, here 1/4.
    EXPECT_EQ(table().cell(ListBox2_players, 1), "1/4");
    EXPECT_EQ(table().cell(ListBox1_servername, 0), "Server 0");

    QTest::keyClick(name, Qt::Key_F1);
    ASSERT_FALSE(w.dialogs.shown().empty());
    EXPECT_EQ(w.dialogs.shown().back().kind, DialogKind::Information);
    // The player list is built from the same reply's player_0 and score_0 fields.
    EXPECT_EQ(w.dialogs.shown().back().text, "Player list:\r\n\r\nZed | Score: 9\r\n");
}

} // namespace
} // namespace pelorix
