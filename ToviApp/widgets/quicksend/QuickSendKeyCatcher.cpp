/*
 * Catches the quick-send window's keys before any widget or shortcut gets them. The constructor
 * installs this object as an event filter on the whole application, and eventFilter narrows that
 * to key presses and shortcut overrides whose target widget sits in the watched window. The
 * quicksendwindow key table decides which keys count; this code only routes them. For a claimed
 * key, the shortcut override is swallowed first, then the key press runs the matching callback.
 */
#include "widgets/quicksend/QuickSendKeyCatcher.hpp"

#include "core/quicksend/QuickSendWindowModel.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace tovi::app {

QuickSendKeyCatcher::QuickSendKeyCatcher(QWidget& window, std::function<void()> onEscape,
                                         std::function<void()> onCtrlReturn)
    : QObject(&window)
    , m_window(window)
    , m_onEscape(std::move(onEscape))
    , m_onCtrlReturn(std::move(onCtrlReturn))
{
    QCoreApplication::instance()->installEventFilter(this);
}

QuickSendKeyCatcher::~QuickSendKeyCatcher()
{
    // instance() returns null once the application object is gone, and the removal is then
    // skipped.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool QuickSendKeyCatcher::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    // window() is the watched window for the window itself and for every widget inside it; objects
    // that are not widgets always pass.
    if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != &m_window)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const quicksendwindow::KeyAction action = quicksendwindow::keyAction(key->key(), key->modifiers());
    if (action == quicksendwindow::KeyAction::pass)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Claimed, so no shortcut consumes the key before its key press arrives here.
        event->accept();
        return true;
    }
    event->accept();
    if (action == quicksendwindow::KeyAction::close) {
        if (m_onEscape)
            m_onEscape();
    } else if (m_onCtrlReturn) {
        m_onCtrlReturn();
    }
    return true;
}

} // namespace tovi::app
