// The main window's favourites and join links: the popup items that keep the selected server in favourites.txt and
// copy its join link, the bold mark of favourite rows, the Options menu's "Show only favourites" and the line over
// an empty table when that found no favourite.
#include "shell/widgets/MainWindow.h"

#include "core/Dialogs.h"
#include "core/Favourites.h"
#include "core/JoinLink.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "platform/SystemText.h"
#include "platform/widgets/Fonts.h"
#include "shell/widgets/PlainText.h"
#include "view/widgets/ColumnListView.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

namespace pelorix
{

namespace
{

// The address of the name column's selected row; empty when no row is selected or it has no address yet.
std::string selectedAddress(const ServerTable &table)
{
    const int row = table.selectedIndex(ListBox1_servername);
    if (row < 0 || row >= table.rowCount(ListBox6_ipaddress))
        return {};
    return table.cell(ListBox6_ipaddress, row);
}

} // namespace

void TForm1::setupFavourites()
{
    // Over the table's empty area, in the grey of the statistics on the table's black, which hides the column
    // lines behind the text; it takes no clicks.
    m_noFavouritesNote = plainLabel(toQString(kNoFavouritesText), this);
    m_noFavouritesNote->setObjectName(QStringLiteral("noFavouritesNote"));
    m_noFavouritesNote->setFont(pelorixFont(FontRole::Sans, 11, true));
    m_noFavouritesNote->setStyleSheet(QStringLiteral("color: #a0a0a0; background: black; padding: 4px;"));
    m_noFavouritesNote->setGeometry(60, 160, 700, 42);
    m_noFavouritesNote->setWordWrap(true);
    m_noFavouritesNote->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_noFavouritesNote->hide();

    m_ui.Showonlyfavourites1->setChecked(m_services.settings->ReadBool(kFavouritesOnlyKey, false));
    // Only the name is drawn in bold; every cell keeps its text, so sorts, filters and copies see no difference.
    m_ui.ListBox1_servername->columnModel()->setRowMark([this](int row) { return isFavourite(row); });
    reloadFavourites();
}

void TForm1::reloadFavourites()
{
    m_favourites.clear();
    for (const std::string &address : Favourites(m_services.programFolder).list())
        m_favourites.insert(asciiLower(address));
    m_ui.ListBox1_servername->columnModel()->rowMarksChanged();
    updateFavouriteItems();
}

bool TForm1::isFavourite(int row) const
{
    if (m_favourites.empty() || row < 0 || row >= m_table.rowCount(ListBox6_ipaddress))
        return false;
    return m_favourites.count(asciiLower(m_table.cell(ListBox6_ipaddress, row))) > 0;
}

void TForm1::updateFavouriteItems()
{
    const int row = m_table.selectedIndex(ListBox1_servername);
    const bool hasAddress = !selectedAddress(m_table).empty();
    m_ui.Favourite1->setText(isFavourite(row) ? removeFromFavouritesText() : addToFavouritesText());
    m_ui.Favourite1->setEnabled(hasAddress);
    m_ui.Copyjoinlink1->setEnabled(hasAddress);
}

void TForm1::Favourite1Click()
{
    const std::string address = selectedAddress(m_table);
    if (address.empty())
        return;
    Favourites favourites(m_services.programFolder);
    // The file may have been changed by pelorix-cli meanwhile: what it holds now decides.
    const bool remove = favourites.contains(address);
    const Favourites::Change change = remove ? favourites.remove(address) : favourites.add(address);
    switch (change) {
    case Favourites::Change::Changed:
    case Favourites::Change::Unchanged:
        break;
    case Favourites::Change::NotAddress:
        m_services.dialogs->message(DialogKind::Error, "This server's address cannot be kept as a favourite.");
        break;
    case Favourites::Change::Full:
        m_services.dialogs->message(DialogKind::Error,
                                    "favourites.txt holds as many servers as it can; the server was not added.");
        break;
    case Favourites::Change::NotWritten:
        m_services.dialogs->message(DialogKind::Error, "favourites.txt could not be read or written.");
        break;
    }
    reloadFavourites();
}

void TForm1::Copyjoinlink1Click()
{
    if (const auto link = joinLinkOf(selectedAddress(m_table)))
        QGuiApplication::clipboard()->setText(toQString(*link));
}

void TForm1::Showonlyfavourites1Click()
{
    m_services.settings->WriteBool(kFavouritesOnlyKey, m_ui.Showonlyfavourites1->isChecked());
    refresh_imageClick();
}

void TForm1::showFavouritesState()
{
    reloadFavourites();
    const bool none = m_engine.refresh && !m_engine.refresh->refreshInProgress() &&
                      m_engine.refresh->lastHadNoFavourites() && m_table.rowCount(ListBox1_servername) == 0;
    m_noFavouritesNote->setVisible(none);
    if (none)
        m_noFavouritesNote->raise();
}

} // namespace pelorix
