/*
 * A checkable button drawn as a capsule switch: filled with the ember color when on, inset with a
 * strong hairline outline when off, with a white round knob on the side matching the state. setOn
 * changes the state with signals blocked, so code mirroring a model value does not trigger toggled
 * handlers; user clicks do.
 */
#include "widgets/settings/SettingsSwitch.hpp"

#include "widgets/style/ThemeScope.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>

namespace tovi::app {

SettingsSwitch::SettingsSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingsSwitch::setOn(bool on)
{
    // The blocker re-enables signals when it goes out of scope at the end of this call.
    const QSignalBlocker quiet(this);
    setChecked(on);
}

void SettingsSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled switch is drawn at half opacity in both states.
    if (!isEnabled())
        painter.setOpacity(0.5);
    // The half-pixel inset keeps the 1-wide outline inside the widget and sharp.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(track, track.height() / 2, track.height() / 2);
    if (isChecked()) {
        painter.fillPath(capsule, ThemeScope::color(this, Theme::ember));
    } else {
        painter.fillPath(capsule, ThemeScope::color(this, Theme::inset));
        painter.setPen(QPen(ThemeScope::color(this, Theme::hairlineStrong), 1));
        painter.drawPath(capsule);
    }
    // The knob is 3 smaller than the track height, leaving 1.5 on each side; a track 20 high gives
    // a knob 17 wide, placed 1.5 from the top and from the left or right end.
    const double knob = track.height() - 3;
    const double x = isChecked() ? track.right() - 1.5 - knob : track.left() + 1.5;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
}

} // namespace tovi::app
