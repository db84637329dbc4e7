// The main window for screen readers and the keyboard: every control's name (its caption, its column title, or what
// its picture does) and description (its hover text), and the order Tab goes through the controls. The window opens
// with the keyboard in the nick box, as it always did; Tab then goes along the bottom row, over the top row, over the
// column titles (Space or Enter sorts) and through the columns, and into a panel right after the button that opens it.
#include "shell/widgets/MainWindowUi.h"

#include "shell/widgets/FilterPanel.h"
#include "shell/widgets/FormControls.h"
#include "view/ColumnSort.h"
#include "view/widgets/ColumnListView.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <initializer_list>
#include <vector>

namespace pelorix
{

namespace
{

QString latin1(const char *text)
{
    return QString::fromLatin1(text);
}

// Tab goes from each widget to the next; Shift+Tab back.
void setTabChain(const std::vector<QWidget *> &chain)
{
    for (size_t k = 1; k < chain.size(); ++k)
        QWidget::setTabOrder(chain[k - 1], chain[k]);
}

} // namespace

void MainWindowUi::setupAccess()
{
    setAccessibleText(Name_edit, QStringLiteral("Please Enter Your Name Here"), latin1(hoverText::kNick));
    setAccessibleText(sSpeedButton5, QStringLiteral("Add server"), latin1(hoverText::kAddServer));
    setAccessibleText(sSpeedButton7, QStringLiteral("Options"), latin1(hoverText::kOptions));
    setAccessibleText(sSpeedButton6, QStringLiteral("Quit"), latin1(hoverText::kQuit));
    setAccessibleText(sSpeedButton8, QStringLiteral("Refresh"), latin1(hoverText::kRefresh));
    setAccessibleText(sSpeedButton9, QStringLiteral("Direct IP"), latin1(hoverText::kDirectIp));
    setAccessibleText(sSpeedButton10, QStringLiteral("Filters"), latin1(hoverText::kFilters));
    setAccessibleText(sSpeedButton11, QStringLiteral("Join"), latin1(hoverText::kJoin));
    for (ColumnListView *column : columns)
        column->setAccessibleDescription(QStringLiteral("Servers, one a row: ") + columnTitle(column->column()));
    Listbox10_check->setAccessibleDescription(QStringLiteral("Wait for free slot and join"));
    for (size_t k = 0; k < sortAreas.size(); ++k)
        setAccessibleText(sortAreas[k], columnTitle(kSortAreas[k].key),
                          QStringLiteral("Sort by ") + columnTitle(kSortAreas[k].key));
    setAccessibleText(Label3, Label3->text(), QStringLiteral("What the white list does"));
    setAccessibleText(ProgressBar, QStringLiteral("Querying servers"), QStringLiteral("Servers asked so far"));
    cancel_ping_button->setAccessibleDescription(QStringLiteral("Stop the refresh"));
    setAccessibleText(Edit1, QStringLiteral("IP address and port"),
                      QStringLiteral("Please enter the IP address and port"));
    setAccessibleText(ComboBox3, QStringLiteral("Game"), QStringLiteral("The game to start"));
    setAccessibleText(Edit2, QStringLiteral("Password (Optional)"),
                      QStringLiteral("The server's password, if it has one"));
    setAccessibleText(sSpeedButton1, QStringLiteral("Connect"), QStringLiteral("Join the server at this address"));
    setAccessibleText(sSpeedButton2, QStringLiteral("Close"), QStringLiteral("Close the panel"));

    std::vector<QWidget *> chain = {Name_edit, sSpeedButton8, cancel_ping_button, sSpeedButton9, Edit1,
                                    ComboBox3, Edit2,         sSpeedButton1,      sSpeedButton2, sSpeedButton10};
    for (QWidget *control : Panel1->tabStops())
        chain.push_back(control);
    // The white-list notice and the buddies line, while they show, are pressed like buttons: the notice explains
    // itself, the buddies line selects the first buddy's server.
    for (EventLabel *notice : {Label3, Label_buddies})
        notice->setFocusPolicy(Qt::TabFocus);
    Label_buddies->setAccessibleDescription(QStringLiteral("Select the server of the first buddy online"));
    for (QWidget *control : std::initializer_list<QWidget *>{sSpeedButton11, sSpeedButton5, Label3, sSpeedButton7,
                                                             sSpeedButton6, Label_buddies})
        chain.push_back(control);
    for (EventLabel *title : sortAreas)
        chain.push_back(title);
    for (ColumnListView *column : columns) {
        if (column != ListBox0_index)
            chain.push_back(column);
    }
    setTabChain(chain);
}

} // namespace pelorix
