/*
 * Fades in a highlight on the row under the mouse in an item view. An event filter on the viewport
 * maps mouse moves to an index and treats leaving as no row. Each change of row restarts an
 * animation of m_amount from 0 to 1, repainting the viewport on every step.
 */
#include "widgets/ListRowHover.hpp"

#include "widgets/Animations.hpp"

#include <QAbstractItemView>
#include <QMouseEvent>

namespace tovi::app {

ListRowHover::ListRowHover(QAbstractItemView* view)
    : QObject(view)
    , m_view(view)
{
    // Without tracking, MouseMove arrives only while a button is held.
    view->setMouseTracking(true);
    view->viewport()->installEventFilter(this);
    m_fade.setDuration(Animations::kHoverDurationMs);
    m_fade.setEasingCurve(Animations::easeOut());
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_amount = value.toDouble();
        m_view->viewport()->update();
    });
}

bool ListRowHover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view->viewport()) {
        if (event->type() == QEvent::MouseMove)
            hover(m_view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
        else if (event->type() == QEvent::Leave)
            hover({});
    }
    // Events are passed on, never consumed.
    return QObject::eventFilter(watched, event);
}

void ListRowHover::hover(const QModelIndex& index)
{
    // Moving within the same row does not restart the fade.
    if (QModelIndex(m_hovered) == index)
        return;
    m_hovered = index;
    m_fade.stop();
    // With no row, or with animations off, the change shows at once.
    if (!index.isValid() || Animations::off()) {
        m_amount = 1.0;
        m_view->viewport()->update();
        return;
    }
    m_amount = 0.0;
    m_fade.start();
}

} // namespace tovi::app
