/*
 * Provides the Qt side of the program's dialogs: messages, save and open file choosers, and a text
 * prompt, each run modally over m_parent. A message that would be taller than two thirds of the
 * screen goes to a scrolling dialog instead of a message box. Both paths show plain text only,
 * describe their buttons for screen readers, and map the result onto DialogAnswer. The file and
 * prompt calls return nothing when the user cancels or no name comes back.
 */
#include "shell/widgets/QtDialogs.h"

#include "core/Text.h"
#include "shell/widgets/PlainText.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

namespace pelorix
{

namespace
{

// The return after the switch covers a value outside the four kinds and yields no icon.
QMessageBox::Icon iconFor(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Error:
        return QMessageBox::Critical;
    case DialogKind::Warning:
        return QMessageBox::Warning;
    case DialogKind::Information:
        return QMessageBox::Information;
    case DialogKind::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Example: name "Executables" with pattern "*.exe" gives "Executables (*.exe)"; an empty pattern
// gives an empty string, so no filter is set.
QString filterText(const FileDialogRequest &request)
{
    if (request.filterPattern.empty())
        return {};
    return toQString(request.filterName) + QStringLiteral(" (") + toQString(request.filterPattern) +
           QStringLiteral(")");
}

// Screen readers hear what each answer does (a button the dialog does not have is null).
void describeAnswers(QAbstractButton *ok, QAbstractButton *yes, QAbstractButton *no)
{
    // Each button gets its description only when the dialog actually has it; the others are null
    // and are skipped.
    const std::pair<QAbstractButton *, const char *> answers[] = {
        {ok, "Close the message"}, {yes, "Answer yes"}, {no, "Answer no"}};
    for (const auto &[button, description] : answers) {
        if (button)
            button->setAccessibleDescription(QString::fromLatin1(description));
    }
}

// Uses the parent's screen, then the primary screen, and falls back to 600 pixels when there is no
// screen at all.
int availableHeight(const QWidget *parent)
{
    const QScreen *screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().height() : 600;
}

// A message of more lines than fit on the screen (a long player list): the text in a box that scrolls, the
// dialog no taller than two thirds of the screen.
DialogAnswer scrollingMessage(QWidget *parent, DialogKind kind, const QString &text, DialogButtons buttons)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("scrolling_message"));
    dialog.setWindowTitle(plainWindowTitle(QApplication::applicationDisplayName()));
    auto *layout = new QVBoxLayout(&dialog);
    auto *row = new QHBoxLayout;
    auto *icon = new QLabel(&dialog);
    const int side = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
    // Confirmation, and any other kind, gets the question picture.
    const QStyle::StandardPixmap picture = kind == DialogKind::Error         ? QStyle::SP_MessageBoxCritical
                                           : kind == DialogKind::Warning     ? QStyle::SP_MessageBoxWarning
                                           : kind == DialogKind::Information ? QStyle::SP_MessageBoxInformation
                                                                             : QStyle::SP_MessageBoxQuestion;
    icon->setPixmap(dialog.style()->standardIcon(picture, nullptr, &dialog).pixmap(side, side));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    auto *body = new QPlainTextEdit(&dialog);
    body->setObjectName(QStringLiteral("scrolling_message_text"));
    body->setReadOnly(true);
    // Windows line ends are reduced to "\n" so the box shows no stray carriage returns.
    body->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    body->setLineWrapMode(QPlainTextEdit::NoWrap);
    body->setAccessibleName(QStringLiteral("Message"));
    body->setAccessibleDescription(QStringLiteral("The message, one item a line"));
    row->addWidget(body, 1);
    layout->addLayout(row, 1);
    auto *box = new QDialogButtonBox(
        buttons == DialogButtons::YesNo ? QDialogButtonBox::Yes | QDialogButtonBox::No : QDialogButtonBox::Ok, &dialog);
    describeAnswers(box->button(QDialogButtonBox::Ok), box->button(QDialogButtonBox::Yes),
                    box->button(QDialogButtonBox::No));
    QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(box);
    // Example: with 900 available pixels the dialog opens 480 by 600.
    dialog.resize(480, availableHeight(parent) * 2 / 3);
    const int result = dialog.exec();
    // An OK-only dialog reports Ok however it was closed, Escape included.
    if (buttons == DialogButtons::Ok)
        return DialogAnswer::Ok;
    // Yes accepts; No, Escape or closing the window all reject and count as No.
    return result == QDialog::Accepted ? DialogAnswer::Yes : DialogAnswer::No;
}

} // namespace

// Counts the lines as newlines plus one, times the application font's line spacing. Example: 40
// lines at 16 pixels is 640, more than 600 on a 900-pixel screen, so the scrolling dialog is used.
DialogAnswer QtDialogs::message(DialogKind kind, const std::string &text, DialogButtons buttons)
{
    const QString shown = toQString(text);
    const int lines = static_cast<int>(shown.count(QLatin1Char('\n'))) + 1;
    if (lines * QFontMetrics(QApplication::font()).lineSpacing() > availableHeight(m_parent) * 2 / 3)
        return scrollingMessage(m_parent, kind, shown, buttons);

    QMessageBox box(iconFor(kind), plainWindowTitle(QApplication::applicationDisplayName()), QString(),
                    buttons == DialogButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, m_parent);
    // Messages carry server names and replies: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(shown);
    describeAnswers(box.button(QMessageBox::Ok), box.button(QMessageBox::Yes), box.button(QMessageBox::No));
    const int result = box.exec();
    if (buttons == DialogButtons::Ok)
        return DialogAnswer::Ok;
    // With Yes/No buttons, any result other than Yes, closing the box included, counts as No.
    return result == QMessageBox::Yes ? DialogAnswer::Yes : DialogAnswer::No;
}

std::optional<std::string> QtDialogs::saveFileName(const FileDialogRequest &request)
{
    QFileDialog::Options options;
    // The overwrite question is turned off only when the request does not ask for it.
    if (!request.promptOverwrite)
        options |= QFileDialog::DontConfirmOverwrite;
    const QString name = QFileDialog::getSaveFileName(
        m_parent, toQString(request.title), toQString(request.defaultFileName), filterText(request), nullptr, options);
    // An empty name means the dialog was cancelled.
    if (name.isEmpty())
        return std::nullopt;
    return fromQString(name);
}

std::optional<std::string> QtDialogs::openFileName(const FileDialogRequest &request)
{
    QFileDialog dialog(m_parent, toQString(request.title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The filter is set only when the request has a pattern; otherwise the dialog lists every
    // file.
    if (const QString filter = filterText(request); !filter.isEmpty())
        dialog.setNameFilter(filter);
    if (!request.startFolder.empty())
        dialog.setDirectory(QFile::decodeName(QByteArray::fromStdString(request.startFolder)));
    if (request.showHidden) {
        dialog.setFilter(dialog.filter() | QDir::Hidden);
        // A desktop's own dialog may not list what begins with a dot however it is asked; Qt's own always does.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
    }
    // Preselects the default name inside the chosen start folder.
    dialog.selectFile(toQString(request.defaultFileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString name = dialog.selectedFiles().constFirst();
    if (name.isEmpty())
        return std::nullopt;
    // A system path is converted with the file system's local 8-bit encoding instead of
    // fromQString, so the bytes match what file calls expect.
    if (request.systemPath)
        return QFile::encodeName(name).toStdString();
    return fromQString(name);
}

std::optional<std::string> QtDialogs::prompt(const std::string &caption, const std::string &label,
                                             const std::string &initial, bool password)
{
    QInputDialog dialog(m_parent);
    dialog.setWindowTitle(plainWindowTitle(toQString(caption)));
    dialog.setLabelText(toQString(label));
    // The prompt's label may name a server: never markup.
    for (QLabel *shown : dialog.findChildren<QLabel *>())
        shown->setTextFormat(Qt::PlainText);
    dialog.setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setTextValue(toQString(initial));
    // Cancel or closing gives no value; an accepted empty field returns an empty string.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return fromQString(dialog.textValue());
}

} // namespace pelorix
