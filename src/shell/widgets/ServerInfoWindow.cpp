/*
 * A window, not modal, that shows what one server reported about itself. showAsking puts the
 * server and address in the top label and a waiting note in the memo, and clears the country left
 * from the last server. showInfo then replaces the memo with the reply's pairs, or a reason there
 * are none, and fills the country label. Every key, value and country text goes through oneLine,
 * so no server text can break a line or a column.
 */
#include "shell/widgets/ServerInfoWindow.h"

#include "core/Text.h"
#include "platform/widgets/Fonts.h"
#include "shell/widgets/FormControls.h"
#include "shell/widgets/PlainText.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace pelorix
{

namespace
{

// A key or value on one line: a control character a server sent (a line break, a tab) shows as a blank.
QString oneLine(const std::string &cp1252)
{
    QString text = toQString(cp1252);
    for (QChar &c : text) {
        // This covers C0 controls and the 0x7F–0x9F range, DEL included. "a\tb" becomes "a b", so
        // each pair stays on one memo line and the tab added between key and value is the only
        // tab.
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0))
            c = QLatin1Char(' ');
    }
    return text;
}

} // namespace

ServerInfoWindow::ServerInfoWindow(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ServerInfoWindow"));
    setWindowTitle(QStringLiteral("Server info"));
    setFixedSize(420, 400);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);

    Label1 = plainLabel(QString(), this);
    Label1->setFont(pelorixFont(FontRole::Sans, 11, true));
    Label1->setStyleSheet(QStringLiteral("color: silver;"));
    Label1->setGeometry(16, 12, 388, 17);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    // Without wrapping, a long value stays on its own line and the memo scrolls sideways instead.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setGeometry(16, 34, 388, 270);
    // With a tab stop of 150 pixels, values line up in one column after keys narrower than that.
    Memo1->setTabStopDistance(150);
    Memo1->setAccessibleName(QStringLiteral("Server info"));
    Memo1->setAccessibleDescription(QStringLiteral("Every key and value of the server's reply, one a line"));

    Label2 = plainLabel(QString(), this);
    Label2->setFont(pelorixFont(FontRole::Sans, 11, true));
    Label2->setStyleSheet(QStringLiteral("color: white;"));
    Label2->setGeometry(16, 310, 388, 17);

    CloseButton = new PictureButton(ButtonKind::Cancel, this);
    CloseButton->move(183, 336);
    CloseButton->setAccessibleName(QStringLiteral("Close"));
    // Closing only hides the window, so the same object can be shown again for the next server.
    connect(CloseButton, &QAbstractButton::clicked, this, &QWidget::close);
}

void ServerInfoWindow::showAsking(const std::string &server, const std::string &address)
{
    Label1->setText(toQString(server + " (" + address + ")"));
    Memo1->setPlainText(QStringLiteral("Asking the server..."));
    // The country of the previous server would otherwise stay beside the new name until the answer
    // arrives.
    Label2->clear();
}

void ServerInfoWindow::showInfo(const std::optional<ServerInfo> &info, const std::string &portError,
                                const std::optional<Country> &country)
{
    QString text;
    // With no info, the port error is shown. A failed exchange is reported before an unanswered
    // one, so a reply counts only when neither flag applies.
    if (!info)
        text = toQString(portError);
    else if (info->failed)
        text = QStringLiteral("The server could not be asked.");
    else if (!info->answered)
        text = QStringLiteral("The server did not answer.");
    else {
        QStringList lines;
        for (const ServerInfoPair &pair : info->pairs)
            lines << oneLine(pair.first) + QLatin1Char('\t') + oneLine(pair.second);
        // The lines are joined with no trailing newline, and a reply with no pairs leaves the memo
        // empty.
        text = lines.join(QLatin1Char('\n'));
    }
    Memo1->setPlainText(text);
    // The country text goes through oneLine like the reply's keys and values.
    Label2->setText(country ? QStringLiteral("Country: ") + oneLine(country->name + " (" + country->code + ")")
                            : QStringLiteral("Country: not known"));
}

} // namespace pelorix
