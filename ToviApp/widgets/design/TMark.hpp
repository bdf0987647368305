#pragma once
// The product mark: the brand mark's template image (its alpha is the shape) filled with one
// Theme colour, exactly `size` high, as wide as its proportions give. GUI thread.
#include "core/design/Theme.hpp"

#include <QImage>
#include <QWidget>

namespace tovi::app {

class TMark : public QWidget {
    Q_OBJECT
public:
    // The application's brand mark (ToviBrand::markTemplate).
    TMark(double size, const ThemeColor& color, QWidget* parent = nullptr);
    TMark(const QImage& markTemplate, double size, const ThemeColor& color, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_template;
    double m_size;
    ThemeColor m_color;
};

} // namespace tovi::app
