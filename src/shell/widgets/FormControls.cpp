/*
 * Implements the skin's controls: picture buttons, flat text buttons, labels that report the
 * pointer, and the black background of a borderless window. PictureButton and FlatButton share
 * pressedByEnter, so Enter and Return press a focused button as Space does, and both take focus
 * only by Tab. PictureButton repaints when the pointer enters or leaves, so its picture follows
 * isHighlighted, and it emits mouseMoved for the window's hover texts. EventLabel turns each mouse
 * event into a signal and accepts it, and a label given Tab focus also answers keys like a button.
 * blackWindowPanel fixes the window's size first, then covers it with one EventLabel.
 */
#include "shell/widgets/FormControls.h"

#include "platform/widgets/Fonts.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace pelorix
{

namespace
{

// The words on a picture, or what a picture without words does.
QString buttonName(ButtonKind kind)
{
    // Each kind has a case; the small OK and Cancel kinds share the words of the large ones.
    switch (kind) {
    case ButtonKind::AddServer:
        return QStringLiteral("Add server");
    case ButtonKind::Options:
        return QStringLiteral("Options");
    case ButtonKind::Quit:
        return QStringLiteral("Quit");
    case ButtonKind::Refresh:
        return QStringLiteral("Refresh");
    case ButtonKind::DirectIp:
        return QStringLiteral("Direct IP");
    case ButtonKind::Filters:
        return QStringLiteral("Filters");
    case ButtonKind::Join:
        return QStringLiteral("Join");
    case ButtonKind::Accept:
    case ButtonKind::AcceptSmall:
        return QStringLiteral("OK");
    case ButtonKind::Cancel:
    case ButtonKind::CancelSmall:
        return QStringLiteral("Cancel");
    }
    // Reached only for a value outside the named kinds, which gets an empty name.
    return {};
}

// Space is a button's own key; Enter and Return press a focused button too, as they do in a dialog. True when the
// key pressed it.
bool pressedByEnter(QAbstractButton *button, QKeyEvent *event)
{
    // Auto-repeat is ignored, so holding Enter presses once; any other key returns false, so the
    // caller hands it to the base class, which handles Space.
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) || event->isAutoRepeat())
        return false;
    // click() runs a whole press and release and emits clicked.
    button->click();
    event->accept();
    return true;
}

} // namespace

void setAccessibleText(QWidget *control, const QString &name, const QString &description)
{
    control->setAccessibleName(name);
    control->setAccessibleDescription(description);
}

PictureButton::PictureButton(ButtonKind kind, QWidget *parent)
    : QAbstractButton(parent)
    , m_pictures(buttonPixmaps(kind))
{
    setFixedSize(buttonSize(kind));
    // Tracking delivers moves with no button held, so the hover text follows the pointer.
    setMouseTracking(true);
    // Tab, not a click: a click must leave the keyboard where it was (a column, the nick box).
    setFocusPolicy(Qt::TabFocus);
    // The same words serve as name and description.
    setAccessibleText(this, buttonName(kind), buttonName(kind));
}

void PictureButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap &picture = isHighlighted() ? m_pictures.hover : m_pictures.normal;
    painter.drawPixmap(rect(), picture);
    // The adjusted rect keeps the one-pixel frame inside the widget: a 100 x 40 button gets a
    // frame from (0, 0) to (99, 39).
    if (hasFocus()) {
        painter.setPen(QPen(QColor(255, 255, 0, 160), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void PictureButton::keyPressEvent(QKeyEvent *event)
{
    if (!pressedByEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

void PictureButton::mouseMoveEvent(QMouseEvent *event)
{
    emit mouseMoved();
    QAbstractButton::mouseMoveEvent(event);
}

void PictureButton::enterEvent(QEnterEvent *event)
{
    emit mouseMoved();
    // underMouse has just changed, so the picture is drawn again.
    update();
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent *event)
{
    update();
    QAbstractButton::leaveEvent(event);
}

FlatButton::FlatButton(const QString &caption, int pixelSize, QWidget *parent)
    : QPushButton(caption, parent)
{
    setFlat(true);
    setFocusPolicy(Qt::TabFocus);
    // Without auto-default the button never turns into a dialog's default button.
    setAutoDefault(false);
    setFont(pelorixFont(FontRole::Sans, pixelSize, true));
    setStyleSheet(QStringLiteral("QPushButton { color: white; background: #202020; border: 1px solid #606060; }"
                                 "QPushButton:hover { color: yellow; }"
                                 "QPushButton:disabled { color: gray; }"
                                 "QPushButton:focus { border: 1px dotted rgba(255, 255, 0, 160); }"));
}

void FlatButton::keyPressEvent(QKeyEvent *event)
{
    if (!pressedByEnter(this, event))
        QPushButton::keyPressEvent(event);
}

EventLabel::EventLabel(QWidget *parent)
    : QLabel(parent)
{
    // Markup in the text shows as written rather than being rendered.
    setTextFormat(Qt::PlainText);
    setMouseTracking(true);
}

void EventLabel::mousePressEvent(QMouseEvent *event)
{
    emit mousePressed(event);
    // Accepted events stop here instead of reaching the parent.
    event->accept();
}

void EventLabel::mouseMoveEvent(QMouseEvent *event)
{
    emit mouseMoved(event);
    event->accept();
}

void EventLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // A release with the left button outside the label cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    event->accept();
}

void EventLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit doubleClicked();
    event->accept();
}

void EventLabel::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Only a label with Tab focus acts as a button; other labels pass keys on.
    if ((focusPolicy() & Qt::TabFocus) && !event->isAutoRepeat() &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        emit clicked();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void EventLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    // Only a label that Tab can reach draws the focus frame.
    if (hasFocus() && (focusPolicy() & Qt::TabFocus)) {
        QPainter painter(this);
        painter.setPen(QPen(QColor(255, 255, 0, 160), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

EventLabel *blackWindowPanel(QWidget *window, int width, int height)
{
    window->setFixedSize(width, height);
    // The window is the panel's parent and deletes it.
    auto *panel = new EventLabel(window);
    panel->setGeometry(0, 0, width, height);
    panel->setStyleSheet(QStringLiteral("background: black; border: 1px solid #404040;"));
    return panel;
}

} // namespace pelorix
