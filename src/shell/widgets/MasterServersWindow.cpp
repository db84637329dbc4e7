#include "shell/widgets/MasterServersWindow.h"

#include "core/Dialogs.h"
#include "core/MasterHosts.h"
#include "core/SettingsStore.h"
#include "core/Text.h"
#include "platform/widgets/Fonts.h"
#include "shell/widgets/FormControls.h"
#include "shell/widgets/PlainText.h"

#include <QPlainTextEdit>

#include <algorithm>
#include <string>
#include <vector>

namespace pelorix
{

MasterServersWindow::MasterServersWindow(SettingsStore &settings, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("MasterServersWindow"));
    setWindowTitle(QStringLiteral("Master servers"));
    setModal(true);
    resize(370, 300);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);

    Label1 = plainLabel(QStringLiteral("One master server a line (host or host:port),\nasked in this order. None: "
                                       "the program's own."),
                        this);
    Label1->move(27, 16);
    Label1->setFont(pelorixFont(FontRole::Sans, 9, true));
    Label1->setStyleSheet(QStringLiteral("color: silver;"));
    Label1->adjustSize();

    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(27, 60, 316, 150);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setAccessibleName(QStringLiteral("Master servers"));
    Memo1->setAccessibleDescription(Label1->text());
    // The window's black would hide the box: its lines are written black on white.
    Memo1->setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; color: black; }"));

    okButton = new PictureButton(ButtonKind::Accept, this);
    cancelButton = new PictureButton(ButtonKind::Cancel, this);
    okButton->move(56, 227);
    cancelButton->move(260, 227);
    connect(okButton, &QAbstractButton::clicked, this, [this] { okClick(); });
    connect(cancelButton, &QAbstractButton::clicked, this, [this] { cancelClick(); });
}

void MasterServersWindow::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void MasterServersWindow::FormShow()
{
    // The setting parts its entries by blanks; the window shows one a line.
    std::string text = m_settings.ReadString(kMasterHostsKey, "");
    std::replace(text.begin(), text.end(), '\t', ' ');
    QStringList lines = toQString(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

void MasterServersWindow::okClick()
{
    // A line is one master. The setting parts its entries by blanks, so a line with a blank inside is no master;
    // the other lines are judged as the refresh judges the setting, so what is stored is exactly what it asks.
    std::string entries;
    std::vector<std::string> withBlanks;
    for (const QString &line : Memo1->toPlainText().split(QLatin1Char('\n'))) {
        const std::string entry(trimBlanks(fromQString(line.trimmed())));
        if (entry.empty())
            continue;
        if (entry.find_first_of(" \t") != std::string::npos)
            withBlanks.push_back(entry);
        else
            entries += " " + entry;
    }
    MasterHostChoice choice = chooseMasterHosts(entries, "", "");
    for (const std::string &entry : withBlanks) {
        if (++choice.skippedCount <= kNamedSkippedMasters)
            choice.skipped.push_back(entry);
    }
    if (choice.skippedCount > 0) {
        m_dialogs.message(DialogKind::Warning, skippedMastersMessage(choice) + "\r\nNothing was stored.");
        return;
    }
    std::string setting;
    for (const std::string &host : choice.hosts) {
        if (!host.empty())
            setting += (setting.empty() ? "" : " ") + host;
    }
    m_settings.WriteString(kMasterHostsKey, setting);
    close();
}

void MasterServersWindow::cancelClick()
{
    close();
}

} // namespace pelorix
