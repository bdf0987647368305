#pragma once
// The small upper-case caption: the text upper-cased by Unicode's rules whatever the locale
// ("straße" gives "STRASSE", "i" gives "I" also in Turkish), in the micro-label font with 0.8
// tracking, tertiary text colour. GUI thread.
#include "widgets/style/ThemedLabel.hpp"

namespace tovi::app {

class MicroLabel : public ThemedLabel {
    Q_OBJECT
public:
    explicit MicroLabel(const QString& text, QWidget* parent = nullptr);

    static QString upperCased(const QString& text);
};

} // namespace tovi::app
