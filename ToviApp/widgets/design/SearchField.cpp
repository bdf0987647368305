/*
 * Builds a search row of an icon, a frameless line editor and a clear symbol over a frame the
 * field paints itself. The editor's textChanged shows or hides the clear symbol and is re-emitted
 * as the field's own signal. The clear symbol's action empties the editor, so clearing follows
 * that same path. An event filter records the editor's focus so the frame can change its outline,
 * and paintFrame is static so other rows can draw the identical frame.
 */
#include "widgets/design/SearchField.hpp"

#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "widgets/style/HoverControl.hpp"
#include "widgets/style/Icons.hpp"
#include "widgets/style/SymbolView.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace tovi::app {

namespace {

// The clear symbol: a click empties the field; no chrome.
class ClearSymbol final : public HoverControl {
public:
    ClearSymbol(std::function<void()> action, QWidget* parent = nullptr)
        : HoverControl(std::move(action), parent)
    {
        // The symbol is 15 px square; its icon is drawn in an 11 px square inset by 2.
        setFixedSize(15, 15);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Icons::paint(painter, QRectF(2, 2, 11, 11), QStringLiteral("xmark.circle.fill"),
                     ThemeScope::color(this, Theme::textTertiary));
    }
};

} // namespace

SearchField::SearchField(const QString& placeholder, QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    row->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 12, Theme::textTertiary));
    m_editor = new QLineEdit;
    m_editor->setObjectName(QStringLiteral("searchEditor"));
    m_editor->setFrame(false);
    m_editor->setFont(Font::tBody());
    m_editor->setPlaceholderText(placeholder);
    QPalette clear = m_editor->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    // A transparent Base lets the painted elevated fill show through the editor.
    m_editor->setPalette(clear);
    m_editor->installEventFilter(this);
    row->addWidget(m_editor, 1);
    // Clearing emits textChanged with empty text, which hides this symbol again.
    m_clear = new ClearSymbol([this] { m_editor->clear(); });
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    // The symbol starts hidden because the editor starts empty.
    m_clear->hide();
    row->addWidget(m_clear);
    connect(m_editor, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_clear->setVisible(!text.isEmpty());
        Q_EMIT textChanged(text);
    });
}

QString SearchField::text() const { return m_editor->text(); }

void SearchField::focusEditor() { m_editor->setFocus(Qt::ShortcutFocusReason); }

bool SearchField::eventFilter(QObject* watched, QEvent* event)
{
    // Only the editor's focus events change m_focused and trigger a repaint. Every event is still
    // passed to the base filter.
    if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_focused = event->type() == QEvent::FocusIn;
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void SearchField::paintEvent(QPaintEvent*) { paintFrame(*this, m_focused); }

void SearchField::paintFrame(QWidget& widget, bool focused)
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset keeps the 1 px outline inside the widget; the corner radius is 5.
    shape.addRoundedRect(QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.fillPath(shape, ThemeScope::color(&widget, Theme::elevated));
    QColor stroke = ThemeScope::color(&widget, focused ? Theme::ember : Theme::hairline);
    // A focused field gets ember at 0.6 alpha; otherwise the hairline colour is used as the theme
    // gives it.
    if (focused)
        stroke.setAlphaF(0.6f);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(shape);
}

} // namespace tovi::app
