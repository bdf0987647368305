#pragma once
// The settings window's on/off switch at the small control size: a 26 by 15 capsule, ember when
// on and the inset colour with a hairline when off, with a white knob. A click flips it and
// emits toggled(bool); setOn() from the model does not. GUI thread.
#include <QAbstractButton>

namespace tovi::app {

class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return isChecked(); }
    QSize sizeHint() const override { return {26, 15}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tovi::app
