// The main window's two menus in one place: the table's popup menu (PopupMenu1) and the Options menu
// (PopupMenu2), what each item shows, the handler each item runs, and the popup items' keys in the columns.
// A new item is one line in setupMenus, one in connectMenus and its handler in the file of its feature.
#include "shell/widgets/MainWindow.h"

#include "shell/widgets/Artwork.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

namespace pelorix
{

void MainWindowUi::setupMenus(TForm1 *form)
{
    // The table's popup menu.
    PopupMenu1 = new QMenu(form);
    auto item = [](QMenu *menu, const QString &caption, const QKeySequence &shortcut) {
        QAction *action = menu->addAction(caption);
        // Shown in the menu; the columns' key handler decides what a key does (also for a disabled item).
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setEnabled(false);
        return action;
    };
    // Key_Enter names the key "Enter" in the menu; both Enter keys join through the columns' key handler.
    Joinserver1 = item(PopupMenu1, QStringLiteral("Join server"), QKeySequence(Qt::Key_Enter));
    Updatesingle1 = item(PopupMenu1, QStringLiteral("Update single"), QKeySequence(Qt::Key_F5));
    Showplayers2 = item(PopupMenu1, QStringLiteral("Show players"), QKeySequence(Qt::Key_F1));
    Favourite1 = item(PopupMenu1, addToFavouritesText(), QKeySequence(Qt::CTRL | Qt::Key_D));
    Copyjoinlink1 = item(PopupMenu1, QStringLiteral("Copy join link"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    Serverinfo1 = item(PopupMenu1, QStringLiteral("Server info"), QKeySequence(Qt::Key_F2));
    N1 = PopupMenu1->addSeparator();
    Deleteserver1 = item(PopupMenu1, QStringLiteral("Delete server"), QKeySequence(Qt::Key_Delete));

    // The Options menu.
    PopupMenu2 = new QMenu(form);
    SelectVEKTA410executable1 = PopupMenu2->addAction(QStringLiteral("Select VEKTA4 1.0 executable"));
    SelectVEKTA411executable1 = PopupMenu2->addAction(QStringLiteral("Select VEKTA4 1.1 executable"));
    SelectVEKTA4DVHexecutable1 = PopupMenu2->addAction(QStringLiteral("Select VEKTA4 DVH executable"));
    S1 = PopupMenu2->addAction(QStringLiteral("Select VEKTA4 Mod executable"));
    S1->setVisible(false);
    N2 = PopupMenu2->addSeparator();
    Proxysetup1 = PopupMenu2->addAction(QStringLiteral("Proxy setup"));
    G1 = PopupMenu2->addAction(QStringLiteral("Generate white list"));
    Showonlyfavourites1 = PopupMenu2->addAction(QStringLiteral("Show only favourites"));
    Showonlyfavourites1->setCheckable(true);
    Recentservers1 = PopupMenu2->addMenu(QStringLiteral("Recent servers"));
    Masterservers1 = PopupMenu2->addAction(QStringLiteral("Master servers..."));
    Buddies1 = PopupMenu2->addAction(QStringLiteral("Buddies..."));
    Watchbuddies1 = PopupMenu2->addAction(QStringLiteral("Watch buddies while minimized"));
    Watchbuddies1->setCheckable(true);
    N3 = PopupMenu2->addSeparator();
    Messageoftheday1 = PopupMenu2->addAction(QStringLiteral("Message Of The Day"));
    About1 = PopupMenu2->addAction(QStringLiteral("About"));
    for (QAction *selection : {SelectVEKTA410executable1, SelectVEKTA411executable1, SelectVEKTA4DVHexecutable1, S1})
        selection->setIcon(menuIcon(MenuIcon::Executable));
    Proxysetup1->setIcon(menuIcon(MenuIcon::Proxy));
    G1->setIcon(menuIcon(MenuIcon::WhiteList));
    Messageoftheday1->setIcon(menuIcon(MenuIcon::Message));
    About1->setIcon(menuIcon(MenuIcon::About));
}

void TForm1::connectMenus()
{
    const MainWindowUi &ui = m_ui;
    connect(ui.Joinserver1, &QAction::triggered, this, &TForm1::joinSelectedServer);
    connect(ui.Updatesingle1, &QAction::triggered, this, &TForm1::Updatesingle1Click);
    connect(ui.Showplayers2, &QAction::triggered, this, &TForm1::Showplayers2Click);
    connect(ui.Deleteserver1, &QAction::triggered, this, &TForm1::Deleteserver1Click);
    connect(ui.Favourite1, &QAction::triggered, this, &TForm1::Favourite1Click);
    connect(ui.Copyjoinlink1, &QAction::triggered, this, &TForm1::Copyjoinlink1Click);
    connect(ui.PopupMenu1, &QMenu::aboutToShow, this, &TForm1::updateFavouriteItems);
    connect(ui.Serverinfo1, &QAction::triggered, this, &TForm1::Serverinfo1Click);

    connect(ui.SelectVEKTA410executable1, &QAction::triggered, this, &TForm1::SelectVEKTA410executable1Click);
    connect(ui.SelectVEKTA411executable1, &QAction::triggered, this, &TForm1::SelectVEKTA411executable1Click);
    connect(ui.SelectVEKTA4DVHexecutable1, &QAction::triggered, this, &TForm1::SelectVEKTA4DVHexecutable1Click);
    connect(ui.S1, &QAction::triggered, this, &TForm1::S1Click);
    connect(ui.Proxysetup1, &QAction::triggered, this, &TForm1::Proxysetup1Click);
    connect(ui.G1, &QAction::triggered, this, &TForm1::G1Click);
    connect(ui.Showonlyfavourites1, &QAction::triggered, this, &TForm1::Showonlyfavourites1Click);
    connect(ui.Recentservers1, &QMenu::aboutToShow, this, &TForm1::Recentservers1Popup);
    connect(ui.Masterservers1, &QAction::triggered, this, &TForm1::Masterservers1Click);
    connect(ui.Buddies1, &QAction::triggered, this, &TForm1::Buddies1Click);
    connect(ui.Watchbuddies1, &QAction::triggered, this, &TForm1::Watchbuddies1Click);
    connect(ui.Messageoftheday1, &QAction::triggered, this, &TForm1::Messageoftheday1Click);
    connect(ui.About1, &QAction::triggered, this, &TForm1::About1Click);
}

bool TForm1::popupShortcut(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Both Enter keys are the menu's "Enter".
    const auto key = static_cast<Qt::Key>(event->key() == Qt::Key_Return ? Qt::Key_Enter : event->key());
    const QKeySequence pressed(QKeyCombination(modifiers, key));
    for (QAction *action : m_ui.PopupMenu1->actions()) {
        if (action->isSeparator() || !action->isVisible() || action->shortcut().isEmpty() ||
            action->shortcut() != pressed)
            continue;
        // The key belongs to its item also while the item is disabled: it does nothing then.
        if (action->isEnabled())
            action->trigger();
        return true;
    }
    return false;
}

void TForm1::setMenuItemEnabled(RefreshMenuItem item, bool enabled)
{
    switch (item) {
    case RefreshMenuItem::Showplayers2:
        m_ui.Showplayers2->setEnabled(enabled);
        break;
    case RefreshMenuItem::Updatesingle1:
        m_ui.Updatesingle1->setEnabled(enabled);
        break;
    case RefreshMenuItem::Joinserver1:
        m_ui.Joinserver1->setEnabled(enabled);
        break;
    }
}

} // namespace pelorix
