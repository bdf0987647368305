#pragma once
// A segmented picker over a list of (value, label) options: one 22-high segment per option
// (label 12 medium, 11 side padding, radius 4), the selected one textOnEmber on ember, the others
// secondary text on nothing; 2 apart and 2 inside an inset rounded rectangle (radius 5) with a
// hairline outline. A click anywhere in a segment selects its value at once, without animation;
// clicking the selected segment selects it again (activated is emitted for every click).
// GUI thread.
#include <QList>
#include <QPair>
#include <QVariant>
#include <QWidget>

namespace tovi::app {

class TSegmented : public QWidget {
    Q_OBJECT
public:
    using Option = QPair<QVariant, QString>;

    TSegmented(QList<Option> options, const QVariant& selection, QWidget* parent = nullptr);

    const QVariant& selection() const { return m_selection; }
    void setSelection(const QVariant& value);
    // The segment rectangles, left to right.
    QList<QRect> segmentRects() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void activated(const QVariant& value);        // every click
    void selectionChanged(const QVariant& value); // only when it differs

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QList<Option> m_options;
    QVariant m_selection;
    int m_pressed = -1;
};

} // namespace tovi::app
