/*
 * Builds a frameless, modal black dialog where the user enters a server address and query port and
 * starts adding that server through m_add. The Accept button, Enter in the port box and a
 * successful quick add all end in Image2Click. Image2Click hands the address text and the port
 * value to m_add.Run. m_add is built with the window itself. The window's public log, progress,
 * beep, close and rearm methods only change widgets, so their caller decides the order. Between
 * startProgress and stopProgress a 100 ms timer puts each new text from m_progress into Label2. A
 * press on Panel1 drags the window.
 */
#include "shell/widgets/AddServerWindow.h"

#include "core/Dialogs.h"
#include "core/Text.h"
#include "platform/widgets/Fonts.h"
#include "platform/widgets/MoveGesture.h"
#include "shell/widgets/FormControls.h"
#include "shell/widgets/PlainText.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>

namespace pelorix
{

namespace
{

// The port box's starting value and the value the Default port button sets, so the two always
// agree.
constexpr int kDefaultQueryPort = 10481;

// Makes a bold white label at a fixed spot, sized to its text. The label ignores the mouse, so a
// press on it reaches the widget underneath, such as Panel1. Panel1 is made earlier and lies
// below, so the window can still be dragged from the label's area.
QLabel *whiteLabel(const QString &text, QWidget *parent, int x, int y)
{
    QLabel *label = plainLabel(text, parent);
    label->setFont(pelorixFont(FontRole::Sans, 16, true));
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label->move(x, y);
    label->adjustSize();
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

TForm3::TForm3(WebClient &web, EventPump &pump, Dialogs &dialogs, std::function<void()> rearmStartup, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_dialogs(dialogs)
    , m_rearmStartup(std::move(rearmStartup))
    , m_add(web, pump, dialogs, *this)
{
    setObjectName(QStringLiteral("TForm3"));
    setWindowTitle(QStringLiteral("Add server"));
    setModal(true);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);

    // Panel1 is the window's backdrop and its drag handle: a press on it starts a move gesture in
    // Panel1MouseDown.
    Panel1 = blackWindowPanel(this, 565, 315);
    connect(Panel1, &EventLabel::mousePressed, this, &TForm3::Panel1MouseDown);

    SpeedButton2 = new FlatButton(QStringLiteral("Quick add"), 12, this);
    SpeedButton2->setGeometry(6, 5, 82, 33);
    SpeedButton2->setToolTip(plainToolTip(QStringLiteral("Quick add (expert only)")));
    connect(SpeedButton2, &QAbstractButton::clicked, this, [this] { SpeedButton2Click(); });

    Label1 = whiteLabel(QStringLiteral("IP ADDRESS: "), this, 93, 74);
    Edit1 = new QLineEdit(QStringLiteral("0.0.0.0"), this);
    Edit1->setGeometry(194, 66, 249, 30);
    Edit1->setFont(pelorixFont(FontRole::Sans, 19));
    Edit1->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: black; border: 1px solid #606060; }"));

    Label3 = whiteLabel(QStringLiteral("            QUERY PORT:"), this, 38, 154);
    JvSpinEdit1 = new QSpinBox(this);
    JvSpinEdit1->setGeometry(197, 145, 121, 32);
    // The range must come before the value: with QSpinBox's default range of 0 to 99, setting
    // 10481 first would leave 99.
    JvSpinEdit1->setRange(1, 1000000);
    JvSpinEdit1->setValue(kDefaultQueryPort);
    JvSpinEdit1->setFont(pelorixFont(FontRole::Sans, 16));
    // The filter lets eventFilter see key presses in the port box before the box handles them, for
    // the Enter shortcut.
    JvSpinEdit1->installEventFilter(this);

    SpeedButton1 = new FlatButton(QStringLiteral("Default port"), 12, this);
    SpeedButton1->setGeometry(328, 144, 97, 33);
    connect(SpeedButton1, &QAbstractButton::clicked, this, [this] { SpeedButton1Click(); });

    // Panel2 holds the progress log over the same area as the address and port fields; it starts
    // hidden until setLogVisible shows it.
    Panel2 = new QWidget(this);
    Panel2->setGeometry(42, 44, 481, 166);
    Panel2->setAutoFillBackground(true);
    Panel2->setPalette(p);
    Memo1 = new QPlainTextEdit(Panel2);
    Memo1->setGeometry(0, 0, 481, 166);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFont(pelorixFont(FontRole::Sans, 11));
    Memo1->setStyleSheet(QStringLiteral("QPlainTextEdit { color: white; background: black; }"));
    Panel2->hide();

    // whiteLabel sizes Label2 to "Adding server", so the fixed width of 480 leaves room for the
    // longer texts that m_progress gives.
    Label2 = whiteLabel(QStringLiteral("Adding server"), this, 41, 222);
    Label2->setFixedWidth(480);
    Label2->hide();

    sSpeedButton4 = new PictureButton(ButtonKind::Accept, this);
    sSpeedButton4->move(148, 246);
    sSpeedButton3 = new PictureButton(ButtonKind::Cancel, this);
    sSpeedButton3->move(350, 246);
    setAccessibleText(SpeedButton2, SpeedButton2->text(), SpeedButton2->toolTip());
    setAccessibleText(Edit1, QStringLiteral("IP address"), QStringLiteral("The server's IP address"));
    setAccessibleText(JvSpinEdit1, QStringLiteral("Query port"), QStringLiteral("The server's query port"));
    setAccessibleText(SpeedButton1, SpeedButton1->text(), QStringLiteral("Set the query port to 10481"));
    setAccessibleText(Memo1, QStringLiteral("Progress"), QStringLiteral("What the addition has done so far"));
    sSpeedButton4->setAccessibleDescription(QStringLiteral("Add the server to the list"));
    sSpeedButton3->setAccessibleDescription(QStringLiteral("Close"));
    connect(sSpeedButton4, &QAbstractButton::clicked, this, [this] { Image2Click(); });
    connect(sSpeedButton3, &QAbstractButton::clicked, this, [this] { Image1Click(); });

    // The address box has the keyboard when the window first opens; Tab goes on through the port and the buttons.
    Edit1->setFocus(Qt::OtherFocusReason);

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TForm3::Image2Click()
{
    // The address goes over as typed, with no trimming here; the port is whatever the spin box
    // shows, always within 1 to 1000000.
    m_add.Run(fromQString(Edit1->text()), JvSpinEdit1->value());
}

void TForm3::Image1Click()
{
    close();
}

void TForm3::SpeedButton1Click()
{
    JvSpinEdit1->setValue(kDefaultQueryPort);
}

void TForm3::SpeedButton2Click()
{
    // The button stays off while the prompt, and any add it leads to, runs. It comes back on
    // however the method ends, including when the prompt gives no answer.
    SpeedButton2->setEnabled(false);
    const std::optional<std::string> answer = m_dialogs.prompt("Quick add", "IP&&Port (join port)", "", false);
    if (answer) {
        const QuickAddEntry entry = parseQuickAdd(*answer);
        Edit1->setText(toQString(entry.address));
        // Without a port, only the address box changes and the user gets the format hint; no add
        // is started.
        if (!entry.queryPort) {
            m_dialogs.message(DialogKind::Information, "Please use IP&&PORT format like: "
                                                       "123.123.123.123:10480\r\nEmpty spaces will be removed "
                                                       "automaticaly");
        } else {
            // The spin box holds 1 to 1000000; the add then uses the port the box shows, as every other add does.
            JvSpinEdit1->setValue(static_cast<int>(std::clamp<long long>(*entry.queryPort, 1, 1000000)));
            // Runs the add through the same path as the Accept button, reading back the boxes just
            // filled.
            Image2Click();
        }
    }
    SpeedButton2->setEnabled(true);
}

void TForm3::Timer1Timer()
{
    // stopProgress hides the label, so each tick shows it again.
    Label2->show();
    Label2->setText(toQString(m_progress.tick()));
}

void TForm3::JvSpinEdit1KeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        Image2Click();
}

void TForm3::Panel1MouseDown(QMouseEvent *event)
{
    startMoveGesture(this, event->globalPosition().toPoint());
}

bool TForm3::eventFilter(QObject *watched, QEvent *event)
{
    // Every key press in the port box goes through JvSpinEdit1KeyDown. Return and Enter are then
    // consumed, so neither the box nor the dialog handles them a second time; other keys go on as
    // usual.
    if (watched == JvSpinEdit1 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        JvSpinEdit1KeyDown(key);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm3::clearLog()
{
    Memo1->clear();
}

void TForm3::appendLog(const std::string &line)
{
    Memo1->appendPlainText(toQString(line));
    // Scrolling to the maximum after each append keeps the newest line in view.
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TForm3::setLogVisible(bool visible)
{
    Panel2->setVisible(visible);
    // raise puts Panel2 above its siblings, so the log covers the fields beneath it.
    if (visible)
        Panel2->raise();
}

void TForm3::startProgress()
{
    Timer1->start();
}

void TForm3::stopProgress()
{
    Timer1->stop();
    // Hiding the label after the timer stops leaves no stale progress text, and no tick can show
    // it again until startProgress.
    Label2->hide();
}

void TForm3::beep()
{
    QApplication::beep();
}

void TForm3::closeWindow()
{
    close();
}

void TForm3::rearmStartup()
{
    // The callback given to the constructor may be empty, and calling an empty std::function
    // throws, hence the check.
    if (m_rearmStartup)
        m_rearmStartup();
}

} // namespace pelorix
