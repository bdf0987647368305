#pragma once
// A project's name on a small chip: the name in the small monospaced font, secondary text, one
// line cut at the end when short of room, padded 6 left and right and 2 above and below, on a
// radius-4 rounded rectangle in the hover fill. No outline, no interaction. GUI thread.
#include <QWidget>

class QPainter;

namespace tovi::app {

class ProjectChip : public QWidget {
    Q_OBJECT
public:
    explicit ProjectChip(const QString& name, QWidget* parent = nullptr);
    const QString& name() const { return m_name; }
    // The text as drawn at the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    // Draws a chip as list delegates do: its left edge at `left`, centred on `centreY`, at most
    // `maxWidth` wide; colours from `themed`'s appearance. Returns the width drawn.
    static int paint(QPainter& painter, const QWidget* themed, int left, int centreY, int maxWidth, const QString& name);
    static int height();
    // The width paint() takes for `name` when nothing cuts it.
    static int naturalWidth(const QString& name);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
};

} // namespace tovi::app
