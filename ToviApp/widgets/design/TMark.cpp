/*
 * Tints a template image so that its alpha gives the shape and one theme colour fills it. The size
 * follows the template's proportions at the requested height. Each paint rescales the template to
 * device pixels and recolours it, so the colour follows the current theme scope.
 */
#include "widgets/design/TMark.hpp"

#include "core/design/ToviBrand.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QPainter>

#include <cmath>

namespace tovi::app {

TMark::TMark(double size, const ThemeColor& color, QWidget* parent)
    : TMark(ToviBrand::markTemplate().image, size, color, parent)
{
}

TMark::TMark(const QImage& markTemplate, double size, const ThemeColor& color, QWidget* parent)
    : QWidget(parent)
    , m_template(markTemplate.convertToFormat(QImage::Format_ARGB32_Premultiplied))
    , m_size(size)
    , m_color(color)
{
    // Decorative only: clicks pass through to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

QSize TMark::sizeHint() const
{
    if (m_template.isNull() || m_template.height() == 0)
        return QSize(int(std::round(m_size)), int(std::round(m_size)));
    // A 200 x 100 template at size 20 gives 40 x 20.
    const double width = m_size * m_template.width() / m_template.height();
    return QSize(int(std::round(width)), int(std::round(m_size)));
}

void TMark::paintEvent(QPaintEvent*)
{
    if (m_template.isNull())
        return;
    const double dpr = devicePixelRatioF();
    // Scaled in device pixels: on a 2x screen, a 40 x 20 widget gets an 80 x 40 image and stays
    // sharp.
    QImage tinted = m_template.scaled((QSizeF(size()) * dpr).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    {
        QPainter p(&tinted);
        // SourceIn keeps each pixel's alpha and replaces its colour, so only the shape takes the
        // fill.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), ThemeScope::color(this, m_color));
    }
    // With the ratio set, the image's logical size matches the widget again for drawImage.
    tinted.setDevicePixelRatio(dpr);
    QPainter painter(this);
    const QSizeF shown = QSizeF(tinted.size()) / dpr;
    // Centred because KeepAspectRatio can leave the image smaller than the widget on one axis
    // after rounding.
    painter.drawImage(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), tinted);
}

} // namespace tovi::app
