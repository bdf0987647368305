#include "widgets/design/StatTile.hpp"

#include "core/design/Font.hpp"
#include "widgets/design/CardBackground.hpp"
#include "widgets/design/MicroLabel.hpp"
#include "widgets/design/RollingText.hpp"

#include <QVBoxLayout>

namespace tovi::app {

StatTile::StatTile(const QString& label, const QString& value, const std::optional<QString>& delta, bool deltaPositive,
                   QWidget* parent)
    : QWidget(parent)
    , m_value(new RollingText(value, Font::displayStat(), Theme::textPrimary, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_value->setTracking(-0.5);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);
    layout->addStretch(1);
    auto* caption = new MicroLabel(label, this);
    caption->setWordWrap(true); // five tiles share a narrow window's width
    layout->addWidget(caption);
    layout->addWidget(m_value);
    if (delta) {
        m_delta = new ThemedLabel(*delta, Font::monoMeta(), deltaPositive ? Theme::sage : Theme::textTertiary, this);
        m_delta->setWordWrap(true);
        layout->addWidget(m_delta);
    }
    layout->addStretch(1);
    CardBackground::apply(this, 8);
}

// At least 76 high, and as high as the caption, the figure and the delta need: an explicit
// minimum height would override the layout's and cut the figure.
QSize StatTile::sizeHint() const { return QWidget::sizeHint().expandedTo(QSize(0, kMinimumHeight)); }

QSize StatTile::minimumSizeHint() const { return QWidget::minimumSizeHint().expandedTo(QSize(0, kMinimumHeight)); }

void StatTile::setValue(const QString& value) { m_value->setText(value, true); }

} // namespace tovi::app
