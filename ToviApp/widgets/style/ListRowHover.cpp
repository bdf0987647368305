#include "widgets/style/ListRowHover.hpp"

#include "widgets/style/Animations.hpp"

#include <QAbstractItemView>
#include <QMouseEvent>

namespace tovi::app {

ListRowHover::ListRowHover(QAbstractItemView* view)
    : QObject(view)
    , m_view(view)
    , m_viewport(view->viewport())
{
    view->setMouseTracking(true);
    view->viewport()->installEventFilter(this);
    m_fade.setDuration(Animations::kHoverDurationMs);
    m_fade.setEasingCurve(Animations::easeOut());
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_amount = value.toDouble();
        m_viewport->update();
    });
}

bool ListRowHover::eventFilter(QObject* watched, QEvent* event)
{
    // Compared with the viewport kept at the start: while the list is being destroyed its viewport
    // still sends events, and the list is no longer a list.
    if (watched == m_viewport) {
        if (event->type() == QEvent::MouseMove)
            hover(m_view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
        else if (event->type() == QEvent::Leave)
            hover({});
    }
    return QObject::eventFilter(watched, event);
}

void ListRowHover::hover(const QModelIndex& index)
{
    if (QModelIndex(m_hovered) == index)
        return;
    m_hovered = index;
    m_fade.stop();
    if (!index.isValid() || Animations::off()) {
        m_amount = 1.0;
        m_viewport->update();
        return;
    }
    m_amount = 0.0;
    m_fade.start();
}

} // namespace tovi::app
