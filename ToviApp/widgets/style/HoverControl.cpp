/*
 * Turns mouse, key and enable events into hover state on a HoverFade and into clicks, which all
 * pass through activate(), where acceptsClicks can refuse them.
 */
#include "widgets/style/HoverControl.hpp"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace tovi::app {

HoverControl::HoverControl(std::function<void()> action, QWidget* parent)
    : QWidget(parent)
    , m_action(std::move(action))
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void HoverControl::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hover.setHovering(true);
}

void HoverControl::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hover.setHovering(false);
}

void HoverControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    event->accept();
}

void HoverControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The press flag is cleared on every left release, so only a press and release both inside the
    // widget click; a drag out and back in before releasing still clicks.
    const bool wasPressed = std::exchange(m_pressed, false);
    if (wasPressed && rect().contains(event->position().toPoint()))
        activate();
    event->accept();
}

void HoverControl::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Keys activate on press, not on release.
        activate();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void HoverControl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Disabling drops the hover, so a disabled control shows no hover fill.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        m_hover.setHovering(false);
}

void HoverControl::activate()
{
    if (!acceptsClicks())
        return;
    // clicked is emitted before the action runs.
    Q_EMIT clicked();
    if (m_action)
        m_action();
}

} // namespace tovi::app
