/*
 * A frameless, modal, black dialog that asks whether to quit. YES passes the stored executable
 * file name to the injected kill function, and NO closes the dialog. A press on the background
 * panel starts a window move. The constructor builds every child at a fixed position and wires the
 * clicks. showEvent then moves focus to the panel on each show.
 */
#include "shell/widgets/QuitWindow.h"

#include "platform/widgets/Fonts.h"
#include "platform/widgets/MoveGesture.h"
#include "shell/widgets/Artwork.h"
#include "shell/widgets/FormControls.h"
#include "shell/widgets/PlainText.h"

#include <QMouseEvent>

namespace pelorix
{

// The kill function and the file name are moved into members and stay unused until YES is clicked.
TForm4::TForm4(std::function<bool(const std::string &)> kill, std::string executableFileName, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_kill(std::move(kill))
    , m_executableFileName(std::move(executableFileName))
{
    setObjectName(QStringLiteral("TForm4"));
    setModal(true);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);

    // The panel is made before the other children, so they stack above it and the panel only gets
    // presses that land on bare background.
    Panel1 = blackWindowPanel(this, 484, 154);
    connect(Panel1, &EventLabel::mousePressed, this, &TForm4::Panel1MouseDown);
    // The background holds the keyboard while the window opens, so a stray Enter answers nothing; Tab reaches YES
    // and NO.
    Panel1->setFocusPolicy(Qt::ClickFocus);

    Image1 = plainLabel(QString(), this);
    Image1->setGeometry(8, 8, 48, 48);
    Image1->setPixmap(programIconPixmap(48));

    Label1 = plainLabel(QStringLiteral("Quit application ?"), this);
    Label1->setFont(pelorixFont(FontRole::Sans, 20, true));
    Label1->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    Label1->setGeometry(72, 24, 400, 40);
    // Presses on the title pass through to the panel beneath it, so the window can also be dragged
    // by its title.
    Label1->setAttribute(Qt::WA_TransparentForMouseEvents);

    SpeedButton1 = new FlatButton(QStringLiteral("YES"), 16, this);
    SpeedButton1->setGeometry(72, 96, 150, 36);
    SpeedButton2 = new FlatButton(QStringLiteral("NO"), 16, this);
    SpeedButton2->setGeometry(262, 96, 150, 36);
    SpeedButton1->setAccessibleDescription(Label1->text());
    SpeedButton2->setAccessibleDescription(QStringLiteral("Go back to the server list"));
    connect(SpeedButton1, &QAbstractButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QAbstractButton::clicked, this, [this] { SpeedButton2Click(); });
}

void TForm4::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The base handler runs first, and focus is taken on every show, not only the first, so a
    // reopened window also starts with no button focused.
    Panel1->setFocus(Qt::OtherFocusReason);
}

void TForm4::SpeedButton1Click()
{
    // Ends every copy of the program, this one included; nothing after this call may be relied on.
    m_kill(m_executableFileName);
}

void TForm4::SpeedButton2Click()
{
    // This only closes the dialog; the kill function is not called.
    close();
}

void TForm4::Panel1MouseDown(QMouseEvent *event)
{
    startMoveGesture(this, event->globalPosition().toPoint());
}

} // namespace pelorix
