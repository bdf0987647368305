/*
 * Builds a stat card at least 76 px tall: a micro label, a large rolling value and an optional
 * delta line, centred vertically by equal stretches, on an 8 px card background; setValue changes
 * only the value.
 */
#include "widgets/StatTile.hpp"

#include "core/Font.hpp"
#include "widgets/CardBackground.hpp"
#include "widgets/MicroLabel.hpp"
#include "widgets/RollingText.hpp"

#include <QVBoxLayout>

namespace tovi::app {

StatTile::StatTile(const QString& label, const QString& value, const std::optional<QString>& delta,
                   bool deltaPositive, QWidget* parent)
    : QWidget(parent)
    , m_value(new RollingText(value, Font::displayStat(), Theme::textPrimary, this))
{
    setMinimumHeight(76);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_value->setTracking(-0.5);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);
    layout->addStretch(1);
    layout->addWidget(new MicroLabel(label, this));
    layout->addWidget(m_value);
    if (delta) {
        // The delta is sage when `deltaPositive` is true and tertiary otherwise; without a delta
        // no label is made.
        m_delta = new ThemedLabel(*delta, Font::monoMeta(), deltaPositive ? Theme::sage : Theme::textTertiary, this);
        layout->addWidget(m_delta);
    }
    layout->addStretch(1);
    CardBackground::apply(this, 8);
}

void StatTile::setValue(const QString& value) { m_value->setText(value, true); }

} // namespace tovi::app
