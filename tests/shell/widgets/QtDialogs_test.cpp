/*
 * Tests QtDialogs' message, prompt and open-file dialogs. Each call blocks in its own modal loop,
 * so the test runs it through whileModal: timers poll for the active modal dialog, inspect its
 * widgets, then close it. The checks are that outside text such as server names with markup shows
 * as plain characters, and that a huge message scrolls inside a dialog that fits the screen. A
 * prompt must return the typed text, or nothing on cancel. The file dialog must open in its
 * folder, list dot entries only on request and return the file system's bytes.
 */
#include "shell/widgets/QtDialogs.h"

#include "core/Text.h"
#include "platform/AtomicFile.h"
#include "support/GuiTestMain.h"
#include "support/TestProcess.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace pelorix
{
namespace
{

// A server name that Qt's automatic text format would take for markup: bold "x" and a picture.
const std::string kMarkup = "<b>x</b><img src=a>";

// Runs inspect on the dialog that the call opens, once it is up, then lets close end it; returns false when no
// dialog came up.
bool whileModal(const std::function<void(QDialog &)> &inspect, const std::function<void(QDialog &)> &close,
                const std::function<void()> &call)
{
    // Stays false when call returns without ever opening a modal dialog.
    bool seen = false;
    QTimer poll;
    // The timers fire only while call's modal loop runs the event loop, every 10 ms until a dialog
    // is found.
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // Skips ticks before the dialog is shown, so inspection sees it laid out.
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before inspecting, because inspect may run a nested event loop (waitUntil) that
        // would otherwise fire this handler again.
        poll.stop();
        seen = true;
        inspect(*dialog);
        close(*dialog);
    });
    // Ends a dialog that the inspection did not close, so a failure cannot hang the test.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    poll.start();
    // Both timers start before call, since call does not return until its dialog has ended.
    guard.start(10000);
    call();
    return seen;
}

class QtDialogsTest : public ::testing::Test
{
  protected:
    // One QtDialogs per test, reused by every case of the test's loop.
    QtDialogs dialogs;
};

TEST_F(QtDialogsTest, MessageShowsOutsideTextAsItsCharacters)
{
    // Qt guesses markup from the first line alone; both places must show the characters.
    const std::string texts[] = {
        kMarkup + " was found at server:\r\n10.0.0.1:10481",
        "Server was found at server:\r\n" + kMarkup,
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        // Starts at No, so an Ok answer shows the call returned the clicked button.
        DialogAnswer answer = DialogAnswer::No;
        const bool seen = whileModal(
            [&](QDialog &dialog) {
                auto *label = dialog.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
                ASSERT_NE(label, nullptr);
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
                EXPECT_EQ(label->text(), toQString(text));
                // Read as markup, the first line would be a bold "x" and a picture: narrower than its characters.
                const QString firstLine = toQString(text).section(QLatin1Char('\r'), 0, 0);
                EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(firstLine));
            },
            [](QDialog &dialog) { static_cast<QMessageBox &>(dialog).button(QMessageBox::Ok)->click(); },
            [&] { answer = dialogs.message(DialogKind::Information, text); });
        EXPECT_TRUE(seen);
        EXPECT_EQ(answer, DialogAnswer::Ok);
    }
}

// A player list of thousands of lines fits the screen: its text scrolls inside the box.
TEST_F(QtDialogsTest, AMessageTallerThanTheScreenScrolls)
{
    // 3000 lines with markup in them are far taller than any screen, and also check that the
    // scrolling box shows the characters.
    std::string text = "Player list:\r\n\r\n";
    for (int k = 0; k < 3000; ++k)
        text += "<b>p" + std::to_string(k) + "</b> | Score: " + std::to_string(k) + "\r\n";
    // availableGeometry leaves out the desktop's panels; the whole frame, title bar included, must
    // fit inside it.
    const int screenHeight = QGuiApplication::primaryScreen()->availableGeometry().height();
    // Both button sets are tried, since the scrolling layout must keep either one.
    for (const DialogButtons buttons : {DialogButtons::Ok, DialogButtons::YesNo}) {
        DialogAnswer answer = DialogAnswer::Ok;
        const bool seen = whileModal(
            [&](QDialog &dialog) {
                EXPECT_LE(dialog.frameGeometry().height(), screenHeight);
                auto *body = dialog.findChild<QPlainTextEdit *>(QStringLiteral("scrolling_message_text"));
                ASSERT_NE(body, nullptr);
                // The box holds LF where the message had CR LF, so the expected text is converted
                // the same way.
                EXPECT_EQ(body->toPlainText(), toQString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
                // A positive scroll range means the text is taller than the box and scrolls.
                EXPECT_TRUE(body->verticalScrollBar()->maximum() > 0);
            },
            [](QDialog &dialog) {
                // Clicks whichever of Ok and Yes is present, so the expected answer follows the
                // buttons asked for.
                auto *box = dialog.findChild<QDialogButtonBox *>();
                (box->button(QDialogButtonBox::Ok) ? box->button(QDialogButtonBox::Ok)
                                                   : box->button(QDialogButtonBox::Yes))
                    ->click();
            },
            [&] { answer = dialogs.message(DialogKind::Information, text, buttons); });
        EXPECT_TRUE(seen);
        EXPECT_EQ(answer, buttons == DialogButtons::Ok ? DialogAnswer::Ok : DialogAnswer::Yes);
    }
}

TEST_F(QtDialogsTest, PromptShowsOutsideTextAsItsCharactersAndReturnsTheTypedText)
{
    struct Case {
        const char *what;
        bool accept;
        std::optional<std::string> expected;
    };
    // The é typed below as UTF-8 bytes C3 A9 is expected back as the single byte E9, one byte per
    // character.
    const Case cases[] = {
        {"accepted", true, std::string("s\xE9same")},
        {"cancelled", false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<std::string> answer;
        // The caption carries markup and "[*]"; the window's own title must keep both as written
        // rather than treat "[*]" as Qt's modified-mark placeholder.
        const std::string caption = "Password for " + kMarkup + " [*]";
        const bool seen = whileModal(
            [&](QDialog &dialog) {
                const QList<QLabel *> labels = dialog.findChildren<QLabel *>();
                // Exactly one label, the prompt text, shown as plain characters.
                ASSERT_EQ(labels.size(), 1);
                EXPECT_EQ(labels.front()->textFormat(), Qt::PlainText);
                EXPECT_EQ(labels.front()->text(), toQString("Server " + kMarkup));
                ASSERT_NE(dialog.windowHandle(), nullptr);
                EXPECT_EQ(dialog.windowHandle()->title(), toQString(caption)) << "the title as it is";
                auto *edit = dialog.findChild<QLineEdit *>();
                ASSERT_NE(edit, nullptr);
                EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
                // "old" is the default text passed to prompt; it is then replaced by typing.
                EXPECT_EQ(edit->text(), QStringLiteral("old"));
                edit->setText(QString::fromUtf8("s\xC3\xA9same"));
            },
            [&](QDialog &dialog) {
                if (c.accept)
                    dialog.accept();
                else
                    dialog.reject();
            },
            [&] { answer = dialogs.prompt(caption, "Server " + kMarkup, "old", true); });
        EXPECT_TRUE(seen);
        EXPECT_EQ(answer, c.expected);
    }
}

// The executable dialogs open in the folder asked for and list what begins with a dot when asked, so ~/.wine can be
// browsed to; the choice comes back as the file system's bytes.
TEST_F(QtDialogsTest, OpenFileDialogStartsInItsFolderAndListsHiddenFoldersOnRequest)
{
    // The start folder's name holds non-ASCII bytes, to check that the chosen path comes back byte
    // for byte.
    test::TempDir dir;
    const std::string start = dir.file("Sp\xC3\xA4ter");
    // One hidden folder, one visible folder and the executable give the two listings the cases
    // expect.
    std::filesystem::create_directories(start + "/.wine/drive_c");
    std::filesystem::create_directories(start + "/Games");
    ASSERT_TRUE(writeFileAtomically(start + "/vekta4.exe", "MZ"));
    // decodeName turns file-system bytes into a QString as Qt does, so it compares equal to the
    // dialog's directory().
    const QString startFolder = QFile::decodeName(QByteArray::fromStdString(start));

    struct Case {
        bool showHidden;
        QStringList listed; // sorted
    };
    const Case cases[] = {
        {true, {QStringLiteral(".wine"), QStringLiteral("Games"), QStringLiteral("vekta4.exe")}},
        {false, {QStringLiteral("Games"), QStringLiteral("vekta4.exe")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.showHidden ? "hidden shown" : "hidden not asked for");
        FileDialogRequest request;
        request.title = "Main game executable";
        request.defaultFileName = "vekta4.exe";
        request.filterName = "VEKTA4 1.0 Game executable";
        request.filterPattern = "vekta4.exe";
        request.systemPath = true;
        request.startFolder = start;
        request.showHidden = c.showHidden;
        std::optional<std::string> answer;
        const bool seen = whileModal(
            [&](QDialog &shown) {
                auto *dialog = qobject_cast<QFileDialog *>(&shown);
                ASSERT_NE(dialog, nullptr);
                EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Main game executable"));
                EXPECT_EQ(dialog->directory().absolutePath(), startFolder);
                EXPECT_EQ(dialog->nameFilters(),
                          QStringList{QStringLiteral("VEKTA4 1.0 Game executable (vekta4.exe)")});
                EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
                EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
                // QDir::Hidden in the filter follows showHidden exactly.
                EXPECT_EQ(static_cast<bool>(dialog->filter() & QDir::Hidden), c.showHidden);
                // What the list shows once the folder is read.
                auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
                ASSERT_NE(view, nullptr);
                QStringList listed;
                // The file system model fills the list in the background; the rows are re-read
                // until they match, and on timeout the last listing is printed.
                const bool settled = test::waitUntil([&] {
                    listed.clear();
                    const QModelIndex root = view->rootIndex();
                    for (int row = 0; row < view->model()->rowCount(root); ++row)
                        listed.push_back(view->model()->index(row, 0, root).data().toString());
                    listed.sort();
                    return listed == c.listed;
                });
                EXPECT_TRUE(settled) << listed.join(QLatin1Char(' ')).toStdString();
                // Selecting by full path makes accept return that file.
                dialog->selectFile(startFolder + QStringLiteral("/vekta4.exe"));
            },
            [](QDialog &shown) { shown.accept(); }, [&] { answer = dialogs.openFileName(request); });
        EXPECT_TRUE(seen);
        // The answer must be the same bytes the folder was created with.
        EXPECT_EQ(answer, start + "/vekta4.exe");
    }
}

} // namespace
} // namespace pelorix
