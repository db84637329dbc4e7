#pragma once

#include "shell/widgets/Artwork.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace pelorix
{

// Names a control for screen readers: what it is (its caption, or what a picture does) and what it does (its hover
// text, or a line saying so).
void setAccessibleText(QWidget *control, const QString &name, const QString &description);

// A picture button of the skin: its picture in white (normal) or yellow (pointer over it, or pressed); no caption.
// Screen readers hear what it does. The mouse presses it without giving it the keyboard; Tab reaches it, and Space,
// Enter or Return then press it.
class PictureButton final : public QAbstractButton
{
    Q_OBJECT

  public:
    PictureButton(ButtonKind kind, QWidget *parent = nullptr);
    bool isHighlighted() const { return underMouse() || isDown(); }

  signals:
    // The pointer entered the button or moved over it (the window's hover texts).
    void mouseMoved();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    ButtonPictures m_pictures;
};

// A text button of the small borderless windows: a flat grey box with a bold white caption that turns yellow under
// the pointer. Like a picture button, the mouse presses it without giving it the keyboard; Tab reaches it, and Space,
// Enter or Return then press it. It is never a dialog's default button: Enter presses it only while it has the
// keyboard, which a dotted frame shows.
class FlatButton final : public QPushButton
{
    Q_OBJECT

  public:
    FlatButton(const QString &caption, int pixelSize, QWidget *parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// A label or picture box that reports the pointer: press, move, click (release inside) and double click.
// Its text is plain text.
class EventLabel final : public QLabel
{
    Q_OBJECT

  public:
    explicit EventLabel(QWidget *parent = nullptr);

  signals:
    void mousePressed(QMouseEvent *event);
    void mouseMoved(QMouseEvent *event);
    // A left button released inside the label.
    void clicked();
    void doubleClicked();

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // A label given Tab focus (a click area over a picture) is pressed by Space, Enter or Return like a button, and
    // shows a dotted frame while it has the keyboard.
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// The background of a borderless window: a black panel with a thin grey frame over the whole of the window's fixed
// size, which takes the presses that drag the window.
EventLabel *blackWindowPanel(QWidget *window, int width, int height);

} // namespace pelorix
