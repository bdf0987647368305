#pragma once
// Quick send's filled button: its label in 12.5 px semibold white, 14 by 7 padding, on an ember
// capsule that turns the pressed ember under the pointer. Always the brand colours. Disabled by
// its owner; a disabled button is drawn faded and ignores clicks. GUI thread.
#include "widgets/style/HoverControl.hpp"

namespace tovi::app {

class QuickSendPrimaryButton : public HoverControl {
    Q_OBJECT
public:
    QuickSendPrimaryButton(const QString& label, std::function<void()> action, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    const QString& label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
};

} // namespace tovi::app
