#pragma once
// The outlined button: its label in the button font (rose when destructive, else primary text),
// 14 side padding, 28 high, a hairline outline; under the pointer it fades in the hover fill
// (rose tint and a rose outline at 30 % when destructive). It never disables itself. GUI thread.
#include "widgets/style/HoverControl.hpp"

namespace tovi::app {

class TSecondaryButton : public HoverControl {
    Q_OBJECT
public:
    TSecondaryButton(const QString& label, bool destructive, std::function<void()> action, QWidget* parent = nullptr);

    const QString& label() const { return m_label; }
    bool isDestructive() const { return m_destructive; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    bool m_destructive;
};

} // namespace tovi::app
