/*
 * A frameless QLineEdit that paints its own rounded, outlined surface first and then lets
 * QLineEdit draw the text, cursor and selection over it in theme colours placed into its palette.
 * Return and Enter are swallowed.
 */
#include "widgets/settings/SettingsTextField.hpp"

#include "core/design/Font.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace tovi::app {

SettingsTextField::SettingsTextField(const QString& placeholder, Kind kind, QWidget* parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setFont(Font::monoBody());
    setPlaceholderText(placeholder);
    setTextMargins(8, 0, 8, 0);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The port kind gets a fixed 70 by 26 box with centred text; the wide kind keeps a fixed
    // height and stretches sideways.
    if (kind == Kind::port) {
        setFixedSize(70, 26);
        setAlignment(Qt::AlignCenter);
    } else {
        setFixedHeight(28);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

void SettingsTextField::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Inset by half a pixel so the 1 px outline lies on whole pixels inside the widget.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter.fillPath(shape, ThemeScope::color(this, Theme::elevated));
        painter.setPen(QPen(ThemeScope::color(this, Theme::hairline), 1));
        painter.drawPath(shape);
    }
    // The text in the window's appearance, over our own surface instead of the style's.
    QPalette p = palette();
    // A transparent Base keeps QLineEdit's own background from covering the surface drawn above.
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, ThemeScope::color(this, Theme::textPrimary));
    QColor placeholder = ThemeScope::color(this, Theme::textTertiary);
    p.setColor(QPalette::PlaceholderText, placeholder);
    // Setting the palette only when it differs avoids a palette change, with its repaint request,
    // on every paint.
    if (p != palette())
        setPalette(p);
    QLineEdit::paintEvent(event);
}

void SettingsTextField::keyPressEvent(QKeyEvent* event)
{
    // Drafts are committed by their "Save" buttons only.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepted without calling QLineEdit, so returnPressed and editingFinished are not emitted
        // and the key does not travel on to the parent.
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace tovi::app
