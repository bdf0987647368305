/*
 * Shows the update offer as a pill on HoverControl: a download symbol and a text label laid out in
 * a row, both ignoring the mouse so presses and hover reach the pill itself. setVersion() fills
 * the label, and paintEvent() draws the rounded background, blending ember toward emberHover by
 * the control's hover amount.
 */
#include "widgets/mainwindow/UpdatePill.hpp"

#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "widgets/style/SymbolView.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace tovi::app {

UpdatePill::UpdatePill(std::function<void()> action, QWidget* parent)
    : HoverControl(std::move(action), parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    auto* symbol = new SymbolView(QStringLiteral("arrow.down.circle.fill"), 13, Theme::textOnEmber);
    // Without this, the child would take the hover and click instead of the pill.
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_text = new ThemedLabel(QString(), Font::buttonLabel(), Theme::textOnEmber);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    row->addStretch(1);
    setFixedHeight(kHeight);
    setToolTip(QStringLiteral("A new version is ready to install"));
    setCursor(Qt::PointingHandCursor);
}

void UpdatePill::setVersion(const QString& version) { m_text->setText(QStringLiteral("Update to ") + version); }

void UpdatePill::paintEvent(QPaintEvent*)
{
    QColor fill = ThemeScope::color(this, Theme::ember);
    const QColor hover = ThemeScope::color(this, Theme::emberHover);
    // Each channel moves linearly from ember at t = 0 to emberHover at t = 1; a red of 0.8 against
    // 1.0 at t = 0.25 gives 0.85. Alpha is not blended, so the fill comes out opaque.
    const double t = hoverAmount();
    fill = QColor::fromRgbF(fill.redF() + (hover.redF() - fill.redF()) * t,
                            fill.greenF() + (hover.greenF() - fill.greenF()) * t,
                            fill.blueF() + (hover.blueF() - fill.blueF()) * t);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, fill);
}

} // namespace tovi::app
