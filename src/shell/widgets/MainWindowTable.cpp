// The main window's table: selection, mouse and keys of the columns, the "Join" boxes, sorting, the map picture,
// and the popup items that work on the selected row (update, players, delete).
#include "shell/widgets/MainWindow.h"

#include "admin/DeleteServer.h"
#include "core/Text.h"
#include "platform/Desktop.h"
#include "shell/widgets/FormControls.h"
#include "shell/widgets/PlainText.h"
#include "view/PlayerList.h"
#include "view/SingleUpdate.h"
#include "view/widgets/ColumnListView.h"
#include "view/widgets/MapPictureLoader.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

namespace pelorix
{

namespace
{

// The eight columns with the shared mouse handlers and PopupMenu1.
constexpr Column kMouseColumns[] = {Column::ListBox1_servername, Column::ListBox2_players, Column::ListBox3_ping,
                                    Column::ListBox4_gametype,   Column::ListBox5_mapname, Column::ListBox6_ipaddress,
                                    Column::ListBox7_mod,        Column::ListBox8_version};

// The nine columns that copy the name column's selection, in the order they are set.
constexpr Column kSelectionFollowers[] = {
    Column::ListBox0_index,    Column::ListBox2_players, Column::ListBox3_ping,
    Column::ListBox4_gametype, Column::ListBox5_mapname, Column::ListBox6_ipaddress,
    Column::ListBox7_mod,      Column::ListBox8_version, Column::Listbox10_check};

} // namespace

void TForm1::connectColumns()
{
    for (Column c : kMouseColumns) {
        ColumnListView *view = m_ui.columns[c];
        connect(view, &ColumnListView::mousePressed, this,
                [this, view](QMouseEvent *e) { ListBox1_servernameMouseDown(view, e); });
        connect(view, &ColumnListView::mouseMoved, this,
                [this, view](QMouseEvent *e) { ListBox1_servernameMouseMove(view, e); });
        connect(view, &ColumnListView::mouseReleased, this,
                [this, view](QMouseEvent *e) { ListBox1_servernameMouseUp(view, e); });
        connect(view, &ColumnListView::mouseDoubleClicked, this, [this](QMouseEvent *e) {
            if (e->button() == Qt::LeftButton)
                ListBox1_servernameDblClick();
        });
        connect(view, &ColumnListView::keyPressed, this, [this, c](QKeyEvent *e) {
            if (popupShortcut(e))
                e->accept();
            else if (c == Column::ListBox1_servername)
                ListBox1_servernameKeyDown(e);
        });
        // A keyboard selection change in any of the eight runs the click handler (in the others it is undone).
        connect(view, &ColumnListView::userSelectionChanged, this, [this] { ListBox1_servernameClick(); });
    }
    connect(m_ui.ListBox1_servername, &ColumnListView::scrollBarStep, this, &TForm1::ListBox1_servernameVScroll);

    ColumnListView *check = m_ui.Listbox10_check;
    connect(check, &ColumnListView::mouseMoved, this, [this] { setHover(selectServerText()); });
    // The check column keeps the list's own handling (the box toggles on a click); its row is taken at the press.
    connect(check, &ColumnListView::mousePressed, this, [this, check](QMouseEvent *e) {
        if (e->button() == Qt::LeftButton)
            m_table.setSelectedIndex(Column::Listbox10_check, check->indexAt(e->position().toPoint()).row());
    });
    connect(check, &ColumnListView::mouseReleased, this, [this](QMouseEvent *e) {
        if (e->button() == Qt::LeftButton)
            QTimer::singleShot(0, this, [this] { Listbox10_checkClick(); });
    });
    // The check column's own selection changes (keys, a drag) go through its click handler, so the whole table
    // selects that row; the table scrolls with the list, which keeps the row in sight.
    connect(check, &ColumnListView::userSelectionChanged, this, [this](int row) {
        Listbox10_checkClick();
        showRow(row);
    });
}

void TForm1::connectSorting()
{
    using Handler = void (TForm1::*)();
    const std::array<Handler, kSortAreaCount> sortHandlers = {
        &TForm1::Image10Click, &TForm1::Image9Click,  &TForm1::Image11Click,
        &TForm1::Image12Click, &TForm1::Image13Click, &TForm1::Image14Click,
        &TForm1::Image15Click, &TForm1::Image16Click, &TForm1::Image17Click};
    for (size_t k = 0; k < sortHandlers.size(); ++k)
        connect(m_ui.sortAreas[k], &EventLabel::clicked, this, sortHandlers[k]);
}

void TForm1::sortByArea(int area)
{
    // A refresh fills the table row by row from its own lists: a sort in between would be undone or mix rows.
    if (m_engine.refresh && m_engine.refresh->refreshInProgress())
        return;
    m_sorter.sortByArea(m_table, area);
}

void TForm1::Image10Click()
{
    sortByArea(0);
}

void TForm1::Image9Click()
{
    sortByArea(1);
}

void TForm1::Image11Click()
{
    sortByArea(2);
}

void TForm1::Image12Click()
{
    sortByArea(3);
}

void TForm1::Image13Click()
{
    sortByArea(4);
}

void TForm1::Image14Click()
{
    sortByArea(5);
}

void TForm1::Image15Click()
{
    sortByArea(6);
}

void TForm1::Image16Click()
{
    sortByArea(7);
}

void TForm1::Image17Click()
{
    sortByArea(8);
}

void TForm1::Updatesingle1Click()
{
    QAction *item = m_ui.Updatesingle1;
    Updatesingle(
        m_table, *m_services.pump, *m_services.dialogs, [item] { return item->isEnabled(); },
        [item](bool enabled) { item->setEnabled(enabled); });
}

void TForm1::Showplayers2Click()
{
    Showplayers(m_table, *m_services.pump, *m_services.dialogs, m_playerListFollowUps);
}

void TForm1::ListBox1_servernameClick()
{
    const int selected = m_table.selectedIndex(Column::ListBox1_servername);
    if (selected >= 0) {
        for (QAction *action :
             {m_ui.Joinserver1, m_ui.Showplayers2, m_ui.Updatesingle1, m_ui.Serverinfo1, m_ui.Deleteserver1})
            action->setEnabled(true);
    }
    for (Column c : kSelectionFollowers)
        m_table.setSelectedIndex(c, selected);
    updateFavouriteItems();
    ShowMapPicture();
}

void TForm1::selectRowAt(int y)
{
    int row = m_ui.ListBox1_servername->topRow() + (y < 0 ? -1 : y / ColumnListView::kRowHeight);
    if (row < 0 || row >= m_table.rowCount(Column::ListBox1_servername))
        row = -1;
    for (int c = 0; c < ColumnCount; ++c)
        m_table.setSelectedIndex(static_cast<Column>(c), row);
}

void TForm1::showRow(int row)
{
    if (row < 0)
        return;
    const int visible = std::max(1, m_ui.ListBox1_servername->viewport()->height() / ColumnListView::kRowHeight);
    const int top = m_table.column(Column::ListBox1_servername).topRow;
    // The other columns follow the name column's top row at the next SyncColumns.
    if (row < top)
        m_table.setTopRow(Column::ListBox1_servername, row);
    else if (row >= top + visible)
        m_table.setTopRow(Column::ListBox1_servername, row - visible + 1);
}

void TForm1::ListBox1_servernameMouseDown(ColumnListView *, QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        m_ui.PopupMenu1->popup(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_dragSelecting = true;
    selectRowAt(qFloor(event->position().y()));
}

void TForm1::ListBox1_servernameMouseMove(ColumnListView *, QMouseEvent *event)
{
    if (m_dragSelecting)
        selectRowAt(qFloor(event->position().y()));
    setHover(selectServerText());
    m_ui.ListBox1_servername->setToolTip(plainToolTip(
        QStringLiteral("There are %1 servers available.").arg(m_table.rowCount(Column::ListBox1_servername))));
}

void TForm1::ListBox1_servernameMouseUp(ColumnListView *, QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragSelecting = false;
    // The list's own selection-change notice follows the release of a click.
    ListBox1_servernameClick();
}

void TForm1::ListBox1_servernameDblClick()
{
    joinSelectedServer();
}

void TForm1::ListBox1_servernameKeyDown(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier && event->key() == Qt::Key_C) {
        const int row = m_table.selectedIndex(Column::ListBox1_servername);
        if (row >= 0 && row < m_table.rowCount(Column::ListBox6_ipaddress))
            QGuiApplication::clipboard()->setText(toQString(m_table.cell(Column::ListBox6_ipaddress, row)));
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        joinSelectedServer();
}

void TForm1::ListBox1_servernameVScroll()
{
    m_table.ReshowColumns = true;
    m_table.SetColumnsVisible(false, false);
    for (Column c :
         {Column::ListBox5_mapname, Column::ListBox2_players, Column::ListBox3_ping, Column::ListBox4_gametype,
          Column::ListBox6_ipaddress, Column::ListBox7_mod, Column::ListBox8_version, Column::Listbox10_check})
        m_table.setEnabled(c, false);
}

void TForm1::Listbox10_checkClick()
{
    const int row = m_table.selectedIndex(Column::Listbox10_check);
    // One box at most: the selected row's.
    for (int i = 0; i < m_table.rowCount(Column::Listbox10_check); ++i) {
        if (i != row && m_table.isChecked(i))
            m_table.setChecked(i, false);
    }
    for (QAction *action : {m_ui.Showplayers2, m_ui.Updatesingle1, m_ui.Deleteserver1})
        action->setEnabled(true);
    for (int c = 0; c < Column::Listbox10_check; ++c)
        m_table.setSelectedIndex(static_cast<Column>(c), row);
    updateFavouriteItems();
    ShowMapPicture();
}

void TForm1::ShowMapPicture()
{
    const int row = m_table.selectedIndex(Column::ListBox5_mapname);
    if (row < 0 || row >= m_table.rowCount(Column::ListBox5_mapname))
        return;
    pelorix::ShowMapPicture(m_ui.MAP_picture,
                            std::vector<std::string>{m_services.programFolder, m_services.sharedFolder},
                            m_table.cell(Column::ListBox5_mapname, row));
}

void TForm1::Deleteserver1Click()
{
    if (!m_engine.deletion)
        return;
    const int addressRow = m_table.selectedIndex(Column::ListBox6_ipaddress);
    const std::string address = addressRow >= 0 && addressRow < m_table.rowCount(Column::ListBox6_ipaddress)
                                    ? m_table.cell(Column::ListBox6_ipaddress, addressRow)
                                    : std::string();
    switch (m_engine.deletion->Run(address)) {
    case DeleteOutcome::Deleted: {
        // The prompt and the request let other handlers run (the wait's tick selects its own row): the row that
        // goes is the one that holds the address sent, and none when it has gone already.
        const int row = m_table.findAddressRow(address);
        if (row < 0)
            break;
        m_table.deleteRowKeepingSelection(row);
        ListBox1_servernameClick();
        break;
    }
    case DeleteOutcome::Locked:
        m_services.desktop->endInOrder();
        break;
    case DeleteOutcome::NoSelection:
    case DeleteOutcome::Refused:
    case DeleteOutcome::Unreachable:
        break;
    }
}

} // namespace pelorix
