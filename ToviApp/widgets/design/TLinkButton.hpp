#pragma once
// A text link: its label in 12 px medium ember, no padding, no surface, underlined in ember at
// once (no fade) while the pointer is over it. GUI thread.
#include "widgets/style/HoverControl.hpp"

namespace tovi::app {

class TLinkButton : public HoverControl {
    Q_OBJECT
public:
    TLinkButton(const QString& label, std::function<void()> action, QWidget* parent = nullptr);

    const QString& label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
};

} // namespace tovi::app
