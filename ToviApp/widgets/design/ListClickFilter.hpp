#pragma once
// The archive lists' mouse handling on a list view's viewport: a left press or double-click is
// taken (the list selects nothing itself; with Focus::onPress it takes the keyboard focus), a
// left release over a row activates that row, and a context-menu request over a row asks for its
// menu; both are taken over the rows and elsewhere alike. Owned by the view; GUI thread.
#include <QObject>

#include <functional>

class QAbstractItemView;
class QPoint;
class QWidget;

namespace tovi::app {

class ListClickFilter : public QObject {
    Q_OBJECT
public:
    enum class Focus { unchanged, onPress };

    struct Actions {
        std::function<void(int row, const QPoint& pos)> activate;   // `pos` in the viewport
        std::function<void(int row, const QPoint& globalPos)> menu; // may be empty: no menu
    };

    ListClickFilter(QAbstractItemView* view, Actions actions, Focus focus = Focus::unchanged);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractItemView* m_view;
    QWidget* m_viewport;
    Actions m_actions;
    Focus m_focus;
};

} // namespace tovi::app
