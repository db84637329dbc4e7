// What a screen reader and a keyboard user meet in every window: a name and a description on every control that
// does something, the columns' titles, the picture buttons as buttons, and every command of the main window on Tab,
// Space and Enter. A new window is one line in the table of WindowsAndTheirControls.
#include "discovery/RefreshEngine.h"
#include "shell/widgets/AboutBox.h"
#include "shell/widgets/AddServerWindow.h"
#include "shell/widgets/BuddiesWindow.h"
#include "shell/widgets/FilterPanel.h"
#include "shell/widgets/FormControls.h"
#include "shell/widgets/MasterServersWindow.h"
#include "shell/widgets/MessageWindow.h"
#include "shell/widgets/ProxyWindow.h"
#include "shell/widgets/QtDialogs.h"
#include "shell/widgets/QuitWindow.h"
#include "shell/widgets/ServerInfoWindow.h"
#include "support/WindowTestSupport.h"
#include "view/widgets/ColumnListView.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pelorix
{
namespace
{

bool isInteractive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
    case QAccessible::Link:
        return true;
    default:
        return false;
    }
}

std::string describe(QAccessibleInterface *iface)
{
    std::string what = "role " + std::to_string(iface->role());
    if (QObject *object = iface->object())
        what += std::string(" ") + object->metaObject()->className() + " '" + object->objectName().toStdString() + "'";
    return what + " text '" + iface->text(QAccessible::Name).toStdString() + "'";
}

// Walks the accessible tree under `iface` and returns every interactive control without a name or a description.
// A control's own parts (a combo box's list, an edit's scroll bars) are Qt's and are not walked.
void collectUnnamed(QAccessibleInterface *iface, std::vector<std::string> &unnamed, int depth = 0)
{
    ASSERT_LT(depth, 32);
    for (int k = 0; k < iface->childCount(); ++k) {
        QAccessibleInterface *child = iface->child(k);
        if (!child)
            continue;
        if (!isInteractive(child->role())) {
            collectUnnamed(child, unnamed, depth + 1);
            continue;
        }
        // A separator between menu items is no control.
        if (child->role() == QAccessible::MenuItem && child->text(QAccessible::Name).isEmpty() &&
            child->childCount() == 0 && !child->actionInterface())
            continue;
        if (child->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.push_back("no name: " + describe(child));
        else if (child->role() != QAccessible::MenuItem && child->text(QAccessible::Description).trimmed().isEmpty())
            unnamed.push_back("no description: " + describe(child));
    }
}

std::vector<std::string> unnamedControls(QWidget *window)
{
    std::vector<std::string> unnamed;
    collectUnnamed(QAccessible::queryAccessibleInterface(window), unnamed);
    // Menus are windows of their own; the window that opens them owns them.
    for (QMenu *menu : window->findChildren<QMenu *>())
        collectUnnamed(QAccessible::queryAccessibleInterface(menu), unnamed);
    return unnamed;
}

using Visit = std::function<void(QWidget *window)>;

// Shows a modal dialog the way the program does (it returns when the dialog ends), visits it and ends it.
void visitModal(const Visit &visit, const std::function<void()> &open)
{
    bool visited = false;
    QTimer::singleShot(0, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (dialog) {
            visit(dialog);
            visited = true;
            if (auto *d = qobject_cast<QDialog *>(dialog))
                d->reject();
        }
    });
    open();
    EXPECT_TRUE(visited);
}

class AccessibilityTest : public test::WindowTest
{
  protected:
    void activate()
    {
        QApplication::setActiveWindow(&form());
        form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
    }
};

TEST_F(AccessibilityTest, WindowsAndTheirControls)
{
    struct Window {
        const char *name;
        std::function<void(const Visit &)> open;
    };
    const auto window = [](QWidget *w) { return [w](const Visit &visit) { visit(w); }; };
    const std::vector<Window> windows = {
        {"main window with its filter, direct-connect and progress panels and its menus", window(&form())},
        {"about", window(w.forms->Form2())},
        {"add server", window(w.forms->Form3())},
        {"quit", window(w.forms->Form4())},
        {"message of the day", window(w.forms->Form5())},
        {"proxy", window(w.forms->Form6())},
        {"buddies",
         [this](const Visit &visit) {
             BuddiesWindow buddies(form().services().programFolder);
             visit(&buddies);
         }},
        {"master servers",
         [this](const Visit &visit) {
             MasterServersWindow masters(*form().services().settings, *form().services().dialogs);
             visit(&masters);
         }},
        {"server info",
         [](const Visit &visit) {
             ServerInfoWindow info;
             visit(&info);
         }},
        {"message",
         [](const Visit &visit) {
             visitModal(visit, [] { QtDialogs(nullptr).message(DialogKind::Information, "Server not responding"); });
         }},
        {"player list",
         [](const Visit &visit) {
             std::string players;
             for (int k = 0; k < 400; ++k)
                 players += "Player " + std::to_string(k) + "  12\r\n";
             visitModal(visit, [&] { QtDialogs(nullptr).message(DialogKind::Information, players); });
         }},
    };
    for (const Window &entry : windows) {
        SCOPED_TRACE(entry.name);
        int visited = 0;
        entry.open([&](QWidget *shown) {
            ASSERT_NE(shown, nullptr);
            ++visited;
            EXPECT_EQ(unnamedControls(shown), std::vector<std::string>{});
        });
        EXPECT_EQ(visited, 1);
    }
}

// The walk itself: a control added without a name is caught.
TEST_F(AccessibilityTest, AControlWithoutANameFailsTheWalk)
{
    const auto probes = std::vector<std::function<QWidget *(QWidget *)>>{
        [](QWidget *parent) { return new PictureButton(ButtonKind::Accept, parent); },
        [](QWidget *parent) { return new QLineEdit(parent); },
        [](QWidget *parent) { return new QComboBox(parent); },
    };
    for (const auto &make : probes) {
        QWidget *probe = make(w.forms->Form5());
        probe->setAccessibleName(QString());
        EXPECT_EQ(unnamedControls(w.forms->Form5()).size(), 1u) << probe->metaObject()->className();
        delete probe;
    }
    EXPECT_TRUE(unnamedControls(w.forms->Form5()).empty());
}

TEST_F(AccessibilityTest, TheColumnsAnnounceTheirTitles)
{
    fill(2, [](int) { return FilledRow{}; });
    const char *titles[ColumnCount] = {"PASSWORD", "SERVER NAME", "PLAYERS", "PING", "GAME TYPE",
                                       "MAP NAME", "IP ADDRESS",  "MOD",     "VER",  "JOIN"};
    for (int c = 0; c < ColumnCount; ++c) {
        SCOPED_TRACE(titles[c]);
        QAccessibleInterface *column = QAccessible::queryAccessibleInterface(ui().columns[c]);
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->role(), QAccessible::List);
        EXPECT_EQ(column->text(QAccessible::Name).toStdString(), titles[c]);
        QAccessibleTableInterface *cells = column->tableInterface();
        ASSERT_NE(cells, nullptr);
        EXPECT_EQ(cells->columnDescription(0).toStdString(), titles[c]);
        EXPECT_EQ(cells->rowCount(), 2);
    }
    QAccessibleInterface *name = QAccessible::queryAccessibleInterface(ui().ListBox1_servername);
    QAccessibleInterface *cell = name->tableInterface()->cellAt(1, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name).toStdString(), "Server 1");
    // The click areas over the painted titles carry them too.
    for (EventLabel *area : ui().sortAreas)
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(area)->text(QAccessible::Name).isEmpty());
}

TEST_F(AccessibilityTest, PictureButtonsAreButtonsThatTheirPressActionPresses)
{
    const std::vector<std::pair<PictureButton *, const char *>> buttons = {
        {ui().sSpeedButton5, "Add server"}, {ui().sSpeedButton7, "Options"},        {ui().sSpeedButton6, "Quit"},
        {ui().sSpeedButton8, "Refresh"},    {ui().sSpeedButton9, "Direct IP"},      {ui().sSpeedButton10, "Filters"},
        {ui().sSpeedButton11, "Join"},      {ui().sSpeedButton1, "Connect"},        {ui().sSpeedButton2, "Close"},
        {ui().Panel1->sSpeedButton4, "OK"}, {ui().Panel1->sSpeedButton3, "Cancel"},
    };
    for (const auto &[button, name] : buttons) {
        SCOPED_TRACE(name);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Button);
        EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), name);
        ASSERT_NE(iface->actionInterface(), nullptr);
        EXPECT_TRUE(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    QAccessibleInterface *directIp = QAccessible::queryAccessibleInterface(ui().sSpeedButton9);
    directIp->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(test::waitUntil([this] { return ui().directIP_panel->isVisible(); }));
    QSignalSpy joins(&form(), &TForm1::joinRequested);
    QAccessible::queryAccessibleInterface(ui().sSpeedButton11)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(test::waitUntil([&] { return joins.count() == 1; }));
}

// The window opens with the keyboard in the nick box, as it always did; Tab then reaches every command, a click
// on a picture button leaves the keyboard where it was, and Space, Enter and Return press the focused button.
TEST_F(AccessibilityTest, TabReachesEveryCommandAndTheKeysPressTheFocusedButton)
{
    fill(3, [](int) { return FilledRow{}; });
    activate();
    ASSERT_EQ(QApplication::focusWidget(), ui().Name_edit);

    std::vector<QWidget *> expected = {
        ui().sSpeedButton8, ui().sSpeedButton9, ui().sSpeedButton10, ui().sSpeedButton11,
        ui().sSpeedButton5, ui().sSpeedButton7, ui().sSpeedButton6,
    };
    // The nine column titles, each sorting on Space or Enter, then the columns.
    expected.insert(expected.end(), ui().sortAreas.begin(), ui().sortAreas.end());
    for (QWidget *column : std::initializer_list<QWidget *>{
             ui().ListBox1_servername, ui().ListBox2_players, ui().ListBox3_ping, ui().ListBox4_gametype,
             ui().ListBox5_mapname, ui().ListBox6_ipaddress, ui().ListBox7_mod, ui().ListBox8_version,
             ui().Listbox10_check, ui().Name_edit})
        expected.push_back(column);
    std::vector<QWidget *> reached;
    for (size_t k = 0; k < expected.size(); ++k) {
        QTest::keyClick(form().windowHandle(), Qt::Key_Tab);
        reached.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(reached, expected);

    // The white-list notice, while it shows, comes between ADD SERVER and OPTIONS, and Return explains it.
    ui().Label3->show();
    ui().sSpeedButton5->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form().windowHandle(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), ui().Label3);
    const size_t messages = w.dialogs.shown().size();
    QTest::keyClick(form().windowHandle(), Qt::Key_Return);
    ASSERT_EQ(w.dialogs.shown().size(), messages + 1);
    EXPECT_NE(w.dialogs.shown().back().text.find("white_list.txt"), std::string::npos);
    QTest::keyClick(form().windowHandle(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), ui().sSpeedButton7);
    ui().Label3->hide();
    ui().Name_edit->setFocus(Qt::TabFocusReason);

    // A click leaves the keyboard in the nick box.
    QTest::mouseClick(ui().sSpeedButton10, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), ui().Name_edit);
    EXPECT_TRUE(ui().Panel1->isVisible());
    // An open panel's controls come right after the button that opened it.
    ui().sSpeedButton10->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form().windowHandle(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), ui().Panel1->JvgCheckBox1);
    QTest::mouseClick(ui().Panel1->sSpeedButton3, Qt::LeftButton);
    ASSERT_FALSE(ui().Panel1->isVisible());

    QSignalSpy joins(&form(), &TForm1::joinRequested);
    size_t messagesBefore = 0;
    struct Case {
        const char *what;
        PictureButton *button;
        Qt::Key key;
        std::function<bool()> ran;
        std::function<void()> undo;
    };
    const std::vector<Case> cases = {
        {"Space on FILTERS", ui().sSpeedButton10, Qt::Key_Space, [this] { return ui().Panel1->isVisible(); },
         [this] { ui().Panel1->hide(); }},
        // Without a game the join points to the Options menu.
        {"Enter on JOIN", ui().sSpeedButton11, Qt::Key_Enter, [&] { return joins.count() == 1; },
         [this] { ui().PopupMenu2->hide(); }},
        {"Return on DIRECT IP", ui().sSpeedButton9, Qt::Key_Return, [this] { return ui().directIP_panel->isVisible(); },
         [this] { ui().directIP_panel->hide(); }},
        {"Space on ADD SERVER", ui().sSpeedButton5, Qt::Key_Space, [this] { return w.forms->Form3()->isVisible(); },
         [this] { w.forms->Form3()->hide(); }},
        {"Enter on QUIT", ui().sSpeedButton6, Qt::Key_Enter, [this] { return w.forms->Form4()->isVisible(); },
         [this] { w.forms->Form4()->hide(); }},
        {"Space on OPTIONS", ui().sSpeedButton7, Qt::Key_Space, [this] { return ui().PopupMenu2->isVisible(); },
         [this] { ui().PopupMenu2->hide(); }},
        // Without a master-list service or a cache the refresh ends with a message.
        {"Return on REFRESH", ui().sSpeedButton8, Qt::Key_Return,
         [&] { return w.dialogs.shown().size() > messagesBefore && !form().refreshEngine()->refreshInProgress(); },
         [] {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        activate();
        c.button->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), c.button);
        messagesBefore = w.dialogs.shown().size();
        EXPECT_FALSE(c.ran());
        QTest::keyClick(form().windowHandle(), c.key);
        EXPECT_TRUE(test::waitUntil(c.ran));
        c.undo();
    }
}

// The text buttons of the quit and add-server windows: Tab reaches them and Space, Enter or Return press the focused
// one, while a window that has just opened presses nothing on Enter.
TEST_F(AccessibilityTest, TheSmallWindowsTextButtonsAnswerTheKeyboard)
{
    fill(3, [](int) { return FilledRow{}; });
    activate();
    const auto press = [](QWidget *window, Qt::Key key) { QTest::keyClick(window->windowHandle(), key); };

    TForm4 *quit = w.forms->Form4();
    const auto openQuit = [&] {
        activate();
        QTest::mouseClick(ui().sSpeedButton6, Qt::LeftButton);
        ASSERT_TRUE(quit->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowActive(quit));
    };
    openQuit();
    press(quit, Qt::Key_Enter);
    EXPECT_TRUE(quit->isVisible());
    EXPECT_TRUE(w.processes.killed.empty());
    press(quit, Qt::Key_Tab);
    EXPECT_EQ(quit->focusWidget(), quit->SpeedButton1);
    press(quit, Qt::Key_Tab);
    EXPECT_EQ(quit->focusWidget(), quit->SpeedButton2);
    press(quit, Qt::Key_Space);
    EXPECT_TRUE(test::waitUntil([&] { return !quit->isVisible(); }));
    EXPECT_TRUE(w.processes.killed.empty());
    openQuit();
    press(quit, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !quit->isVisible(); }));
    EXPECT_TRUE(w.processes.killed.empty());
    // Opened again, the window holds the keyboard itself once more: a button reached last time is not pressed.
    openQuit();
    press(quit, Qt::Key_Return);
    EXPECT_TRUE(quit->isVisible());
    press(quit, Qt::Key_Tab);
    press(quit, Qt::Key_Return);
    EXPECT_EQ(w.processes.killed, std::vector<std::string>{"pelorix"});
    quit->hide();

    TForm3 *add = w.forms->Form3();
    activate();
    QTest::mouseClick(ui().sSpeedButton5, Qt::LeftButton);
    ASSERT_TRUE(add->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(add));
    EXPECT_EQ(add->focusWidget(), add->Edit1);
    add->JvSpinEdit1->setValue(20000);
    press(add, Qt::Key_Tab);
    EXPECT_EQ(add->focusWidget(), add->JvSpinEdit1);
    press(add, Qt::Key_Tab);
    EXPECT_EQ(add->focusWidget(), add->SpeedButton1);
    press(add, Qt::Key_Enter);
    EXPECT_EQ(add->JvSpinEdit1->value(), 10481);
    // Quick add sits before the address box; Cancel in its prompt leaves the window as it was.
    add->Edit1->setFocus(Qt::TabFocusReason);
    press(add, Qt::Key_Backtab);
    EXPECT_EQ(add->focusWidget(), add->SpeedButton2);
    w.dialogs.setNextPromptText(std::nullopt);
    press(add, Qt::Key_Space);
    ASSERT_EQ(w.dialogs.prompts().size(), 1u);
    EXPECT_EQ(w.dialogs.prompts()[0].caption, "Quick add");
    add->hide();
}

// A column title that has the keyboard sorts on Space, Enter or Return as a click does, and keeps the keyboard.
TEST_F(AccessibilityTest, TheKeysOnAFocusedTitleSortByItsColumn)
{
    fill(3, [](int) { return FilledRow{}; });
    activate();
    const std::vector<std::string> ascending = {"Server 0", "Server 1", "Server 2"};
    const std::vector<std::string> descending = {"Server 2", "Server 1", "Server 0"};
    ASSERT_EQ(table().columnItems(ListBox1_servername), ascending);
    ui().Image10->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), ui().Image10);
    // The name title's first sort may go either way; the next two keys turn it over each time.
    QTest::keyClick(form().windowHandle(), Qt::Key_Space);
    const std::vector<std::string> first = table().columnItems(ListBox1_servername);
    ASSERT_TRUE(first == ascending || first == descending);
    QTest::keyClick(form().windowHandle(), Qt::Key_Return);
    EXPECT_EQ(table().columnItems(ListBox1_servername), first == ascending ? descending : ascending);
    QTest::keyClick(form().windowHandle(), Qt::Key_Enter);
    EXPECT_EQ(table().columnItems(ListBox1_servername), first);
    EXPECT_EQ(QApplication::focusWidget(), ui().Image10);
}

} // namespace
} // namespace pelorix
