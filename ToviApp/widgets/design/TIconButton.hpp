#pragma once
// A borderless icon button: the symbol `size` pixels high in secondary text (primary while
// hovered), centred in a 28 x 28 square that is wholly the click and hover target and fades in
// the hover fill on a radius-6 rounded rectangle; `help` is its tooltip. GUI thread.
#include "widgets/style/HoverControl.hpp"

namespace tovi::app {

class TIconButton : public HoverControl {
    Q_OBJECT
public:
    TIconButton(const QString& icon, const QString& help, double size, std::function<void()> action,
                QWidget* parent = nullptr);

    const QString& icon() const { return m_icon; }
    QSize sizeHint() const override { return QSize(28, 28); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    double m_size;
};

} // namespace tovi::app
