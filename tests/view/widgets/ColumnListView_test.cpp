/*
 * GUI tests for ColumnListView, the list widget that shows one ServerTable column. Each test
 * builds a window with one view per column side by side, changes the table or sends input to a
 * view, and checks rows, selection, scrolling, visibility, focus and what is painted. Table
 * changes reach the views through observer calls. A view reports the user's selection, keys and
 * scroll-bar steps through signals, and writes selection, top row and check state back into the
 * table. SyncColumnsHook aligns the columns on queued events.
 */
#include "view/widgets/ColumnListView.h"

#include "support/GuiTestMain.h"
#include "view/widgets/SyncColumnsHook.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

namespace pelorix
{
namespace
{

// Counts what the table tells its observers.
struct CountingObserver : ServerTableObserver {
    // Each callback bumps the one counter, so zero means the table sent no notice of any kind.
    int notices = 0;
    void rowsInserted(Column, int, int) override { ++notices; }
    void rowsRemoved(Column, int, int) override { ++notices; }
    void cellChanged(Column, int) override { ++notices; }
    void columnReset(Column) override { ++notices; }
    void columnStateChanged(Column) override { ++notices; }
};

class ColumnListViewTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Each view is 58 pixels wide at 60-pixel steps and 130 pixels high, ten rows of 13; the
        // window must be exposed before painting and focus checks mean anything.
        window = std::make_unique<QWidget>();
        window->resize(600, 300);
        for (int c = 0; c < ColumnCount; ++c) {
            views[c] = new ColumnListView(table, static_cast<Column>(c), window.get());
            views[c]->setGeometry(c * 60, 0, 58, 13 * 10);
        }
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Rows differ only by name; the addresses are set as one column after the rows exist.
    void fill(int rows)
    {
        for (int i = 0; i < rows; ++i) {
            table.AppendPlaceholderRow();
            table.PutRowValues(i, " ", "name" + std::to_string(i), "1/8", "30", "CTF", "map", "v", "1.1");
        }
        std::vector<std::string> addresses;
        for (int i = 0; i < rows; ++i)
            addresses.push_back("10.0.0." + std::to_string(i) + ":10481");
        table.setColumnItems(ListBox6_ipaddress, addresses);
    }

    // The text a view's model reports for a row, which is what the list paints.
    QString shown(Column c, int row) { return views[c]->model()->index(row, 0).data().toString(); }

    // Members are destroyed in reverse order, so the window and its child views go before the
    // table they observe.
    ServerTable table;
    std::unique_ptr<QWidget> window;
    // The views are raw pointers; their parent window deletes them.
    std::array<ColumnListView *, ColumnCount> views{};
};

TEST_F(ColumnListViewTest, ViewsFollowTheTableOperations)
{
    table.AppendPlaceholderRow();
    table.AppendPlaceholderRow();
    EXPECT_EQ(views[ListBox1_servername]->model()->rowCount(), 2);
    // Placeholder rows add nothing to the address column, and their ping shows "?".
    EXPECT_EQ(views[ListBox6_ipaddress]->model()->rowCount(), 0);
    EXPECT_EQ(shown(ListBox3_ping, 1), QStringLiteral("?"));

    table.PutRowValues(1, std::string(kLockMark), "Caf\xE9", "3/16", "42", "CTF", "Deepwell", "VEKTA 4", "1.1");
    EXPECT_EQ(shown(ListBox0_index, 1), QString(QChar(0xAE)));
    // The single byte above 127 in the name is shown as the character with that same code, not
    // read as UTF-8.
    EXPECT_EQ(shown(ListBox1_servername, 1), QString::fromUtf8("Caf\xC3\xA9"));
    EXPECT_EQ(shown(ListBox2_players, 1), QStringLiteral("3/16"));

    // Deleting row 0 shifts the former row 1 up in every view.
    table.DeleteRow(0);
    EXPECT_EQ(views[ListBox1_servername]->model()->rowCount(), 1);
    EXPECT_EQ(shown(ListBox5_mapname, 0), QStringLiteral("Deepwell"));
    table.ClearTable();
    for (auto *view : views)
        EXPECT_EQ(view->model()->rowCount(), 0);
}

// A list picks a new current row of its own when its current row goes; the table's selection is the one that
// counts, so a deleted selected row leaves every column without selection and nobody is told of a user's choice.
TEST_F(ColumnListViewTest, DeletingTheSelectedRowSelectsNothingOfItsOwn)
{
    // The selected row is deleted at the start, the middle and the end of six rows.
    for (const int deleted : {0, 2, 5}) {
        SCOPED_TRACE(deleted);
        table.ClearTable();
        fill(6);
        table.selectRow(deleted);
        std::vector<std::unique_ptr<QSignalSpy>> choices;
        for (ColumnListView *view : views)
            choices.push_back(std::make_unique<QSignalSpy>(view, &ColumnListView::userSelectionChanged));
        views[ListBox1_servername]->setFocus();
        table.DeleteRow(deleted);
        // Lets any queued view updates run before the selections are checked.
        QCoreApplication::processEvents();
        for (int c = 0; c < ColumnCount; ++c) {
            EXPECT_EQ(table.selectedIndex(static_cast<Column>(c)), -1) << "column " << c;
            EXPECT_FALSE(views[c]->selectionModel()->hasSelection()) << "column " << c;
            EXPECT_EQ(choices[static_cast<size_t>(c)]->count(), 0) << "column " << c;
        }
    }
}

TEST_F(ColumnListViewTest, CheckColumnShowsGreyJoinBoxesAndWritesTheCheckStateBack)
{
    fill(2);
    QAbstractItemModel *model = views[Listbox10_check]->model();
    const QModelIndex first = model->index(0, 0);
    // The check column shows "Join" in grey with an unchecked box, and only this column's items
    // are user-checkable.
    EXPECT_EQ(first.data().toString(), QStringLiteral("Join"));
    EXPECT_EQ(first.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(first.data(Qt::ForegroundRole).value<QColor>(), QColor(149, 149, 149));
    EXPECT_TRUE(model->flags(first) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(views[ListBox1_servername]->model()->flags(first) & Qt::ItemIsUserCheckable);
    // Writing the check state through the model sets only row 0's check in the table.
    ASSERT_TRUE(model->setData(first, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(table.isChecked(0));
    EXPECT_FALSE(table.isChecked(1));

    // The unchecked box of the second row has an outline in the column's grey, so it shows on a black list too.
    QCoreApplication::processEvents(); // the list lays out its new rows
    const QImage shot = views[Listbox10_check]->viewport()->grab().toImage();
    int outline = 0;
    // Scans the first 16 pixels of the second row for the column's grey; 20 or more such pixels
    // count as an outline.
    for (int y = ColumnListView::kRowHeight; y < 2 * ColumnListView::kRowHeight; ++y) {
        for (int x = 0; x < 16; ++x)
            outline += shot.pixelColor(x, y) == QColor(149, 149, 149) ? 1 : 0;
    }
    EXPECT_GE(outline, 20);
}

TEST_F(ColumnListViewTest, RowsAreThirteenPixelsHighAndTheTableStateIsShown)
{
    fill(40);
    QCoreApplication::processEvents();
    ColumnListView *name = views[ListBox1_servername];
    // Row 1 starts at y 13 and is 13 high.
    EXPECT_EQ(name->visualRect(name->model()->index(1, 0)).top(), 13);
    EXPECT_EQ(name->visualRect(name->model()->index(1, 0)).height(), 13);

    // Selection set in the table appears as the view's current and selected row, and -1 clears it.
    table.setSelectedIndex(ListBox3_ping, 5);
    EXPECT_EQ(views[ListBox3_ping]->currentIndex().row(), 5);
    EXPECT_TRUE(views[ListBox3_ping]->selectionModel()->isSelected(views[ListBox3_ping]->model()->index(5, 0)));
    table.setSelectedIndex(ListBox3_ping, -1);
    EXPECT_FALSE(views[ListBox3_ping]->selectionModel()->hasSelection());

    table.setTopRow(ListBox4_gametype, 12);
    EXPECT_EQ(views[ListBox4_gametype]->topRow(), 12);
    table.setVisible(ListBox7_mod, false);
    EXPECT_TRUE(views[ListBox7_mod]->isOutOfSight());
    table.setVisible(ListBox7_mod, true);
    EXPECT_FALSE(views[ListBox7_mod]->isOutOfSight());

    // After SyncColumns the index column is disabled, the scroll bar is kept only on the name
    // column, and the game-type column's top row of 12 is brought back to the name column's 0.
    table.SyncColumns();
    EXPECT_FALSE(views[ListBox0_index]->isEnabled());
    EXPECT_EQ(views[ListBox2_players]->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(name->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(views[ListBox4_gametype]->topRow(), 0) << "aligned with the name column";
}

TEST_F(ColumnListViewTest, KeyboardSelectionAndScrollingReachTheTable)
{
    fill(40);
    ColumnListView *name = views[ListBox1_servername];
    QSignalSpy selections(name, &ColumnListView::userSelectionChanged);
    // A selection the table makes emits no userSelectionChanged; only the key press below does,
    // once, with row 4.
    table.setSelectedIndex(ListBox1_servername, 3);
    EXPECT_EQ(selections.count(), 0) << "the table's own changes are not the user's";
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Down);
    EXPECT_EQ(table.selectedIndex(ListBox1_servername), 4);
    ASSERT_EQ(selections.count(), 1);
    EXPECT_EQ(selections.front().front().toInt(), 4);

    // A scroll-bar step moves the table's top row and emits scrollBarStep; PageDown scrolls
    // without that signal.
    QSignalSpy steps(name, &ColumnListView::scrollBarStep);
    name->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(table.column(ListBox1_servername).topRow, 1);
    EXPECT_EQ(steps.count(), 1);
    QTest::keyClick(name, Qt::Key_PageDown);
    EXPECT_EQ(steps.count(), 1) << "keys scroll without a scroll-bar step";
}

// A receiver of keyPressed takes a key from the list by accepting it; a key it leaves reaches the list.
TEST_F(ColumnListViewTest, AKeyAcceptedByAReceiverNeverReachesTheList)
{
    fill(10);
    ColumnListView *name = views[ListBox1_servername];
    QList<int> seen;
    // The receiver accepts only Down, so Down leaves the selection at 3 while Up reaches the list
    // and selects 2.
    QObject::connect(name, &ColumnListView::keyPressed, [&seen](QKeyEvent *event) {
        seen << event->key();
        EXPECT_FALSE(event->isAccepted()) << "every key arrives ignored";
        if (event->key() == Qt::Key_Down)
            event->accept();
    });
    table.setSelectedIndex(ListBox1_servername, 3);
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Down);
    EXPECT_EQ(table.selectedIndex(ListBox1_servername), 3);
    QTest::keyClick(name, Qt::Key_Up);
    EXPECT_EQ(table.selectedIndex(ListBox1_servername), 2);
    EXPECT_EQ(seen, QList<int>({Qt::Key_Down, Qt::Key_Up}));
}

// The column's viewport as it draws itself now, or as it stands on the screen.
QImage drawn(ColumnListView *view)
{
    return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage onScreen(ColumnListView *view)
{
    QWidget *window = view->window();
    // The viewport's area in window coordinates, cut from a grab of the window as the screen shows
    // it.
    const QRect area(view->viewport()->mapTo(window, QPoint(0, 0)), view->viewport()->size());
    return window->screen()->grabWindow(window->winId()).toImage().copy(area).convertToFormat(QImage::Format_RGB32);
}

// Pixels that differ from the background: the text of the rows.
int inkedPixels(const QImage &shot)
{
    // The bottom-right pixel is taken as the background, which holds only while that corner has no
    // text.
    const QColor background = shot.pixelColor(shot.width() - 1, shot.height() - 1);
    int inked = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x)
            inked += shot.pixelColor(x, y) != background ? 1 : 0;
    }
    return inked;
}

// A column the table hides and shows again before the event loop comes round is never hidden, disabled or shown
// as a widget; meanwhile nothing of it is drawn and it takes neither the mouse nor keys. One the table still hides
// when the loop comes round is hidden for real, with the table's enabled state.
TEST_F(ColumnListViewTest, AHiddenColumnIsOutOfSightUntilTheLoopComesRoundAndThenHidden)
{
    fill(20);
    QCoreApplication::processEvents();
    ColumnListView *mod = views[ListBox7_mod];
    ASSERT_GT(inkedPixels(drawn(mod)), 0);
    // Counts hide, show and enabled-change events and returns false, so the view still gets them.
    struct WidgetEvents : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            const QEvent::Type t = event->type();
            count += t == QEvent::Hide || t == QEvent::Show || t == QEvent::EnabledChange ? 1 : 0;
            return false;
        }
    } events;
    mod->installEventFilter(&events);
    QSignalSpy keys(mod, &ColumnListView::keyPressed);

    // Hidden and disabled in the table but not yet through a turn of the loop, the column is only
    // out of sight: nothing drawn, the window below gets the mouse, and keys are not passed on.
    table.setVisible(ListBox7_mod, false);
    table.setEnabled(ListBox7_mod, false);
    EXPECT_TRUE(mod->isOutOfSight());
    EXPECT_EQ(inkedPixels(drawn(mod)), 0) << "nothing drawn out of sight";
    window->repaint();
    EXPECT_EQ(inkedPixels(onScreen(mod)), 0);
    EXPECT_EQ(window->childAt(mod->geometry().center()), nullptr) << "the mouse reaches the window below";
    QTest::keyClick(mod, Qt::Key_Down);
    EXPECT_EQ(keys.count(), 0);
    table.setEnabled(ListBox7_mod, true);
    table.setVisible(ListBox7_mod, true);
    // The state is restored before the loop runs, so the widget saw none of the counted events and
    // is drawn and hit again.
    QCoreApplication::processEvents();
    EXPECT_FALSE(mod->isOutOfSight());
    EXPECT_EQ(events.count, 0) << "never hidden, shown, disabled or enabled";
    EXPECT_GT(inkedPixels(drawn(mod)), 0);
    EXPECT_TRUE(onScreen(mod) == drawn(mod)) << "the rows are on the screen again";
    EXPECT_EQ(window->childAt(mod->geometry().center()), mod->viewport());

    table.setVisible(ListBox7_mod, false);
    table.setEnabled(ListBox7_mod, false);
    // This time the loop runs while the table still hides the column, so the widget is really
    // hidden and disabled and no longer just out of sight.
    QCoreApplication::processEvents();
    EXPECT_FALSE(mod->isOutOfSight());
    EXPECT_TRUE(mod->isHidden());
    EXPECT_FALSE(mod->isEnabled());
    // Showing and enabling take effect at once, without waiting for the loop.
    table.setEnabled(ListBox7_mod, true);
    table.setVisible(ListBox7_mod, true);
    EXPECT_TRUE(mod->isVisible());
    EXPECT_TRUE(mod->isEnabled());
    QCoreApplication::processEvents();
    EXPECT_GT(inkedPixels(onScreen(mod)), 0);
}

// A hidden or disabled widget hands the keyboard on to the next control of its window; a column gives it to nobody
// instead and takes it back when it can be used again, unless another control has taken it meanwhile.
TEST_F(ColumnListViewTest, AColumnThatLosesTheKeyboardToAHideOrADisableTakesItBack)
{
    fill(20);
    // Created after the views, so it comes later in the focus chain.
    auto *nick = new QLineEdit(QStringLiteral("Ann"), window.get()); // after the columns in the focus chain
    nick->setGeometry(0, 200, 100, 20);
    nick->show();
    // The window must be active for focusWidget to report anything.
    QApplication::setActiveWindow(window.get());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    struct Case {
        const char *what;
        Column column;
        std::function<void()> away;
        std::function<void()> back;
        bool keptMeanwhile; // the column holds the keyboard while it is away
    };
    const auto hide = [this](Column c) { table.setVisible(c, false); };
    const auto show = [this](Column c) { table.setVisible(c, true); };
    const std::vector<Case> cases = {
        {"hidden and shown before the loop comes round", ListBox1_servername, [&] { hide(ListBox1_servername); },
         [&] { show(ListBox1_servername); }, true},
        {"hidden over a turn of the loop", ListBox1_servername,
         [&] {
             hide(ListBox1_servername);
             QCoreApplication::processEvents();
         },
         [&] { show(ListBox1_servername); }, false},
        {"disabled and enabled", ListBox3_ping, [&] { table.setEnabled(ListBox3_ping, false); },
         [&] { table.setEnabled(ListBox3_ping, true); }, false},
        {"disabled, hidden, enabled, shown", ListBox1_servername,
         [&] {
             table.setEnabled(ListBox1_servername, false);
             hide(ListBox1_servername);
             QCoreApplication::processEvents();
         },
         [&] {
             table.setEnabled(ListBox1_servername, true);
             EXPECT_EQ(QApplication::focusWidget(), nullptr) << "not while still hidden";
             show(ListBox1_servername);
         },
         false},
    };
    // For each case the column starts with the keyboard, holds it or loses it to nobody while
    // away, and has it again once back.
    for (const Case &c : cases) {
        views[c.column]->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), views[c.column]) << c.what;
        c.away();
        EXPECT_EQ(QApplication::focusWidget(), c.keptMeanwhile ? views[c.column] : nullptr) << c.what;
        c.back();
        EXPECT_EQ(QApplication::focusWidget(), views[c.column]) << c.what;
    }

    // The nick box clicked while the column was hidden keeps the keyboard, and the column does not come back for
    // it later.
    views[ListBox1_servername]->setFocus();
    hide(ListBox1_servername);
    QCoreApplication::processEvents();
    // Mouse focus given to the nick box while the column is hidden stays there when the column is
    // shown.
    nick->setFocus(Qt::MouseFocusReason);
    show(ListBox1_servername);
    EXPECT_EQ(QApplication::focusWidget(), nick);
    nick->clearFocus();
    // Once the nick box has taken the keyboard, a later table selection change does not pull it
    // back to the column.
    table.setSelectedIndex(ListBox1_servername, 2);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST_F(ColumnListViewTest, TheHookAlignsOnQueuedEventsAndCostsNothingWhenAligned)
{
    fill(60);
    SyncColumnsHook hook(table);
    hook.install();
    // A queued turn of the loop lets the hook align every column to the name column's top row of
    // 20.
    table.setTopRow(ListBox1_servername, 20);
    QCoreApplication::processEvents();
    for (int c = 0; c < ColumnCount; ++c)
        EXPECT_EQ(views[c]->topRow(), 20) << c;

    // Observed only after alignment, so any notice would come from the hook's later runs.
    CountingObserver observer;
    table.addObserver(&observer);
    const long long before = hook.runs();
    // A user event makes the loop turn again; the hook runs but, with the columns already aligned,
    // the table tells observers nothing.
    QCoreApplication::postEvent(window.get(), new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    EXPECT_GT(hook.runs(), before);
    EXPECT_EQ(observer.notices, 0);
    table.removeObserver(&observer);
}

} // namespace
} // namespace pelorix
