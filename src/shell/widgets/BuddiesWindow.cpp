/*
 * Shows the names from buddies.txt in the program folder for editing and writes them back on OK.
 * The file is reloaded through FormShow each time the window is shown, so edits left unsaved when
 * it last closed are lost. m_unreadable, set at load time, makes OK do nothing, so an unreadable
 * file is never replaced by the box's contents. A failed write keeps the window open and shows a
 * message in Label2.
 */
#include "shell/widgets/BuddiesWindow.h"

#include "core/BuddyList.h"
#include "core/Text.h"
#include "platform/widgets/Fonts.h"
#include "shell/widgets/FormControls.h"
#include "shell/widgets/PlainText.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace pelorix
{

BuddiesWindow::BuddiesWindow(std::string programFolder, QWidget *parent)
    : QDialog(parent)
    , m_programFolder(std::move(programFolder))
{
    setObjectName(QStringLiteral("BuddiesWindow"));
    setWindowTitle(QStringLiteral("Buddies"));
    setModal(true);
    setFixedSize(300, 330);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);

    Label1 = plainLabel(QStringLiteral("Your buddies, one name a line:"), this);
    Label1->setFont(pelorixFont(FontRole::Sans, 11, true));
    Label1->setStyleSheet(QStringLiteral("color: silver;"));
    Label1->move(20, 14);
    Label1->adjustSize();

    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(20, 36, 260, 200);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setAccessibleName(QStringLiteral("Buddies"));
    Memo1->setAccessibleDescription(Label1->text());
    Label1->setBuddy(Memo1);

    Label2 = plainLabel(QString(), this);
    Label2->setStyleSheet(QStringLiteral("color: #ff8c00;"));
    Label2->setGeometry(20, 240, 260, 15);

    OkButton = new PictureButton(ButtonKind::Accept, this);
    OkButton->move(56, 262);
    OkButton->setAccessibleName(QStringLiteral("OK"));
    CancelButton = new PictureButton(ButtonKind::Cancel, this);
    CancelButton->move(190, 262);
    CancelButton->setAccessibleName(QStringLiteral("Cancel"));
    connect(OkButton, &QAbstractButton::clicked, this, [this] { OkClick(); });
    connect(CancelButton, &QAbstractButton::clicked, this, [this] { CancelClick(); });
}

// Loading before the base showEvent fills the box before the window appears.
void BuddiesWindow::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void BuddiesWindow::FormShow()
{
    const BuddyFile file = LoadBuddies(m_programFolder);
    m_unreadable = !file.readable;
    QStringList lines;
    for (const std::string &name : file.names)
        lines << toQString(name);
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
    // An empty text clears any message left over from an earlier showing.
    Label2->setText(m_unreadable ? QStringLiteral("buddies.txt cannot be read.") : QString());
}

void BuddiesWindow::OkClick()
{
    // Label2 already says the file cannot be read, so OK does nothing and the window stays open.
    if (m_unreadable)
        return;
    // buddyNamesFromText splits the box text into names before saving. A false return keeps the
    // window open, so the edits are not lost.
    if (!SaveBuddies(m_programFolder, buddyNamesFromText(fromQString(Memo1->toPlainText())))) {
        Label2->setText(QStringLiteral("buddies.txt could not be written."));
        return;
    }
    close();
}

void BuddiesWindow::CancelClick()
{
    close();
}

} // namespace pelorix
