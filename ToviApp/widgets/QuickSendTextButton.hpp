#pragma once
// Quick send's text button: its label in 12 px medium ember, no surface, underlined in ember while
// the pointer is over it. Always the brand colours. GUI thread.
#include "widgets/HoverControl.hpp"

namespace tovi::app {

class QuickSendTextButton : public HoverControl {
    Q_OBJECT
public:
    QuickSendTextButton(const QString& label, std::function<void()> action, QWidget* parent = nullptr);
    const QString& label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
};

} // namespace tovi::app
