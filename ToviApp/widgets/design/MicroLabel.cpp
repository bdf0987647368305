#include "widgets/design/MicroLabel.hpp"

#include "core/design/Font.hpp"

namespace tovi::app {

MicroLabel::MicroLabel(const QString& text, QWidget* parent)
    : ThemedLabel(upperCased(text), Font::microLabel(), Theme::textTertiary, parent)
{
    setTracking(0.8);
}

// QString::toUpper applies the locale-independent Unicode mapping (QLocale::toUpper would not).
QString MicroLabel::upperCased(const QString& text) { return text.toUpper(); }

} // namespace tovi::app
