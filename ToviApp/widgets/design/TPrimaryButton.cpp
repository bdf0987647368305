/*
 * Paints the filled accent button on top of HoverControl and owns a child spinner. The loading
 * flag shows or hides the spinner, suppresses the label and, through acceptsClicks, blocks the
 * action. The button's size depends only on the label and the large flag, never on loading.
 * Showing the spinner therefore leaves its layout untouched.
 */
#include "widgets/design/TPrimaryButton.hpp"

#include "core/design/Font.hpp"
#include "widgets/design/SmallSpinner.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tovi::app {
namespace {

constexpr double kRadius = 5;
// 70 % of 16, so a diameter of 11.2.
constexpr double kSpinnerDiameter = 16 * 0.7;

} // namespace

TPrimaryButton::TPrimaryButton(const QString& label, bool large, bool loading, std::function<void()> action,
                               QWidget* parent)
    : HoverControl(std::move(action), parent)
    , m_label(label)
    , m_large(large)
    , m_loading(loading)
    , m_spinner(new SmallSpinner(kSpinnerDiameter, Theme::textOnEmber, this))
{
    setFont(Font::buttonLabel());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The spinner exists for the button's whole life; only its visibility follows loading.
    m_spinner->setVisible(m_loading);
}

void TPrimaryButton::setLoading(bool loading)
{
    // An unchanged state skips the visibility change and the repaint.
    if (m_loading == loading)
        return;
    m_loading = loading;
    m_spinner->setVisible(loading);
    update();
}

void TPrimaryButton::setLabel(const QString& label)
{
    m_label = label;
    // The width depends on the label, so the layout must read sizeHint again.
    updateGeometry();
    update();
}

bool TPrimaryButton::isSpinnerVisible() const { return m_spinner->isVisible(); }

QSize TPrimaryButton::sizeHint() const
{
    // Large with a label 60.2 wide gives ceil(60.2 + 40) = 101 by 36; normal gives ceil(60.2 + 28)
    // = 89 by 28.
    const double padding = m_large ? 20 : 14;
    const int height = m_large ? 36 : 28;
    const double text = QFontMetricsF(font()).horizontalAdvance(m_label);
    return QSize(int(std::ceil(text + 2 * padding)), height);
}

void TPrimaryButton::resizeEvent(QResizeEvent*)
{
    const QSize s = m_spinner->sizeHint();
    // The spinner is re-centred on every resize so it stays in the middle at any size.
    m_spinner->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

void TPrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath surface;
    surface.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    // The hover amount blends ember toward emberHover, so the surface fades rather than switching.
    painter.fillPath(surface, mixColors(ThemeScope::color(this, Theme::ember), ThemeScope::color(this, Theme::emberHover),
                                        hoverAmount()));
    if (m_loading)
        return; // the label keeps its room but is not drawn
    painter.setPen(ThemeScope::color(this, Theme::textOnEmber));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_label);
}

} // namespace tovi::app
