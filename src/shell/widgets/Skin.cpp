/*
 * applySkin gives the whole application its dark look. It first installs, once, a proxy style over
 * the current style that draws a grey frame on every check box. It then sets one palette, the same
 * for active and inactive windows with its own disabled colours. Last, it sets a style sheet for
 * menus, progress bars, push buttons, line edits, vertical scroll bars and tool tips. The order
 * matters, because a newly set style brings its own palette.
 */
#include "shell/widgets/Skin.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace pelorix
{

namespace
{

// Each entry pairs a palette role with a colour, so the tables below can be applied in a loop.
struct RoleColour {
    QPalette::ColorRole role;
    QColor colour;
};

// The toolkit draws a check box's frame in a shade of the window colour, which is black here: an unticked box would
// not be seen at all. The skin frames every box in grey.
class SkinStyle final : public QProxyStyle
{
  public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // The toolkit's own indicator is drawn first, and the frame is painted over it.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorCheckBox)
            return;
        painter->save();
        // With antialiasing off, the one-pixel outline lands on whole pixels instead of blurring
        // across two.
        painter->setRenderHint(QPainter::Antialiasing, false);
        // An enabled box gets a light grey frame and a disabled one a darker grey, both visible on
        // black.
        painter->setPen((option->state & State_Enabled) ? QColor(160, 160, 160) : QColor(96, 96, 96));
        painter->setBrush(Qt::NoBrush);
        // Shrinking the rect by one pixel keeps the outline inside the indicator: for a 13×13 rect
        // at 0,0 the lines run from 0 to 12.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

// Once for the application: a second skin would only wrap the first.
void installSkinStyle(QApplication &application)
{
    // A QPointer becomes null if the style is deleted, and a later call would then install a new
    // one.
    static QPointer<QStyle> installed;
    if (installed)
        return;
    // The base is a fresh style made from the current style's name, so the native look is kept
    // under the added frame. The proxy takes ownership of that base style.
    installed = new SkinStyle(QStyleFactory::create(QApplication::style()->name()));
    // The application takes ownership of the style.
    application.setStyle(installed);
}

} // namespace

void applySkin(QApplication &application)
{
    // Before the palette: a new style brings its own.
    installSkinStyle(application);
    const QColor black(0, 0, 0);
    const QColor dark(32, 32, 32);
    const QColor mid(72, 72, 72);
    const QColor light(160, 160, 160);
    const QColor white(255, 255, 255);
    const QColor highlight(96, 96, 96);
    const RoleColour enabled[] = {
        {QPalette::Window, black},
        {QPalette::WindowText, white},
        {QPalette::Base, black},
        {QPalette::AlternateBase, dark},
        {QPalette::Text, white},
        {QPalette::Button, dark},
        {QPalette::ButtonText, white},
        {QPalette::Highlight, highlight},
        {QPalette::HighlightedText, white},
        {QPalette::ToolTipBase, QColor(224, 224, 224)},
        {QPalette::ToolTipText, black},
        {QPalette::Light, light},
        {QPalette::Midlight, mid},
        {QPalette::Mid, mid},
        {QPalette::Dark, dark},
        {QPalette::Shadow, black},
        {QPalette::PlaceholderText, light},
        {QPalette::Link, QColor(128, 160, 255)},
    };
    const RoleColour disabled[] = {
        {QPalette::Window, black},
        {QPalette::Base, black},
        {QPalette::WindowText, QColor(128, 128, 128)},
        {QPalette::Text, QColor(200, 200, 200)},
        {QPalette::ButtonText, QColor(110, 110, 110)},
        {QPalette::Button, dark},
        {QPalette::Highlight, highlight},
        {QPalette::HighlightedText, white},
    };
    QPalette p;
    // Active and Inactive get the same colours, so a window without focus looks the same as the
    // focused one.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        for (const auto &[role, colour] : enabled)
            p.setColor(group, role, colour);
    }
    // Only these eight roles are set for disabled widgets; every other disabled role keeps the
    // value p already held.
    for (const auto &[role, colour] : disabled)
        p.setColor(QPalette::Disabled, role, colour);
    application.setPalette(p);
    // The style sheet is set after the palette, and its rules take over from the palette and the
    // style for the widget types it names.
    application.setStyleSheet(QStringLiteral(
        "QMenu { background: #2a2a2a; color: white; border: 1px solid #5a5a5a; }"
        "QMenu::item { padding: 3px 24px 3px 24px; }"
        "QMenu::item:selected { background: #5a5a5a; }"
        "QMenu::item:disabled { color: #7a7a7a; }"
        "QMenu::separator { height: 1px; background: #5a5a5a; margin: 3px 6px; }"
        "QProgressBar { border: 1px solid #6a6a6a; background: #101010; color: white; text-align: center; }"
        "QProgressBar::chunk { background: #8a8a8a; }"
        "QPushButton { background: #303030; color: white; border: 1px solid #707070; padding: 3px 12px; }"
        "QPushButton:hover { color: yellow; }"
        "QLineEdit { background: #101010; color: white; border: 1px solid #6a6a6a; }"
        "QScrollBar:vertical { background: #101010; width: 16px; }"
        "QScrollBar::handle:vertical { background: #6a6a6a; min-height: 20px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { background: #3a3a3a; height: 16px; }"
        "QToolTip { background: #e0e0e0; color: black; border: 1px solid #606060; }"));
}

} // namespace pelorix
