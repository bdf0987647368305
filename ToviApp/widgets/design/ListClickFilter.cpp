/*
 * Intercepts left-button and context-menu events on a list view's viewport before the view sees
 * them, and turns them into row callbacks. Presses are swallowed, so the view never changes its
 * own selection. A release is mapped to a row through indexAt and passed to activate, and a
 * context-menu request calls menu with the global position. Other buttons and event types go on to
 * the view unchanged.
 */
#include "widgets/design/ListClickFilter.hpp"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QMouseEvent>

namespace tovi::app {

// Parented to the view so the filter is destroyed with it; the viewport is captured here for the
// comparison in eventFilter.
ListClickFilter::ListClickFilter(QAbstractItemView* view, Actions actions, Focus focus)
    : QObject(view)
    , m_view(view)
    , m_viewport(view->viewport())
    , m_actions(std::move(actions))
    , m_focus(focus)
{
    m_viewport->installEventFilter(this);
}

bool ListClickFilter::eventFilter(QObject* watched, QEvent* event)
{
    // Compared with the viewport taken at the start: while the view is being destroyed its
    // viewport still sends events here, and the view is no longer one to ask.
    if (watched != m_viewport)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // Right and middle presses break out to the default path, so the view still handles them.
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            break;
        if (m_focus == Focus::onPress)
            m_view->setFocus(Qt::MouseFocusReason);
        // Consumed even over empty space, so a click beside the rows cannot clear or change a
        // selection either.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const QPoint pos = mouse->position().toPoint();
        const QModelIndex index = m_view->indexAt(pos);
        // A release over empty space, or one with no activate callback, does nothing but is still
        // consumed.
        if (index.isValid() && m_actions.activate)
            m_actions.activate(index.row(), pos);
        return true;
    }
    case QEvent::ContextMenu: {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        const QModelIndex index = m_view->indexAt(menuEvent->pos());
        if (index.isValid() && m_actions.menu)
            m_actions.menu(index.row(), menuEvent->globalPos());
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tovi::app
