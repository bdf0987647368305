#pragma once
// A status dot that breathes: from full opacity down to 0.55 over 1.8 s and back (ease-in-out),
// for as long as it is shown; shown again it starts over at full opacity. With animations off it
// holds full opacity. GUI thread.
#include "widgets/design/StatusDot.hpp"

#include <QVariantAnimation>

namespace tovi::app {

class BreathingDot : public StatusDot {
    Q_OBJECT
public:
    BreathingDot(const ThemeColor& color, double size, QWidget* parent = nullptr);

    double currentOpacity() const { return m_opacity; }
    bool isBreathing() const { return m_breath.state() == QAbstractAnimation::Running; }
    // Off: the dot holds still at full opacity until turned on again.
    void setBreathing(bool on);
    // Moves the running breath to `ms` after its start, for tests.
    void setBreathTimeForTesting(int ms);

    // The opacity `ms` into the endless breath.
    static double opacityAt(int ms);

protected:
    double dotOpacity() const override { return m_opacity; }
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double m_opacity = 1.0;
    bool m_breathing = true;
    QVariantAnimation m_breath;
};

} // namespace tovi::app
