#pragma once
// The Notes header's "Claude" button: the twelve-spoke mark and the word, 28 high, a hairline
// border on a radius-6 rounded rectangle that fills with the hover colour under the pointer;
// `help` is its tooltip. ClaudeMark draws the mark alone in a square of `size`. GUI thread.
#include "widgets/style/HoverControl.hpp"

namespace tovi::app {

class ClaudeMark : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kColor = 0xFFD97757;

    explicit ClaudeMark(double size, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Draws the mark into `rect` (its spokes reach min(width, height) / 2 from the centre).
    static void paint(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_size;
};

class ClaudeButton : public HoverControl {
    Q_OBJECT
public:
    ClaudeButton(const QString& help, std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tovi::app
