#pragma once
// The row under the pointer in a list view, for delegates that paint a hover fill: held as a
// persistent index, so it follows its row through inserts, removes and changes of the model, and
// faded in over 0.12 s (at once with animations off). Watches the view's viewport; repaints it at
// every step. Owned by the view; GUI thread.
#include <QObject>
#include <QPersistentModelIndex>
#include <QVariantAnimation>

class QAbstractItemView;
class QWidget;

namespace tovi::app {

class ListRowHover : public QObject {
    Q_OBJECT
public:
    explicit ListRowHover(QAbstractItemView* view);

    bool isHovered(const QModelIndex& index) const { return index.isValid() && index == m_hovered; }
    QModelIndex hovered() const { return m_hovered; }
    // How far the hovered row's fill has faded in (0 to 1).
    double amount() const { return m_amount; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hover(const QModelIndex& index);

    QAbstractItemView* m_view;
    QWidget* m_viewport;
    QPersistentModelIndex m_hovered;
    double m_amount = 0;
    QVariantAnimation m_fade;
};

} // namespace tovi::app
