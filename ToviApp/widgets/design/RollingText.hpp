#pragma once
// A one-line text whose changed characters roll upward when it changes (the old ones slide out at
// the top, the new ones in from below, 0.3 s ease-out); unchanged characters stay still. With
// animations off, or set without animation, it changes at once. Plain text. GUI thread.
#include "core/design/Theme.hpp"

#include <QVariantAnimation>
#include <QWidget>

namespace tovi::app {

class RollingText : public QWidget {
    Q_OBJECT
public:
    RollingText(const QString& text, const QFont& font, const ThemeColor& color, QWidget* parent = nullptr);

    void setText(const QString& text, bool animated = true);
    const QString& text() const { return m_text; }
    bool isRolling() const { return m_roll.state() == QAbstractAnimation::Running; }
    void setTracking(double tracking);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QString m_previous;
    ThemeColor m_color;
    double m_progress = 1;
    QVariantAnimation m_roll;
};

} // namespace tovi::app
