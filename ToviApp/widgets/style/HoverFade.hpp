#pragma once
// A control's hover flag and its fade: setHovering starts a 0.12 s ease-out move of amount()
// toward 1 (hovered) or 0, repainting the owner at every step; with animations off it jumps.
// Owned by the control it repaints; GUI thread.
#include <QObject>
#include <QVariantAnimation>

class QWidget;

namespace tovi::app {

class HoverFade : public QObject {
    Q_OBJECT
public:
    explicit HoverFade(QWidget* owner);

    void setHovering(bool hovering);
    bool hovering() const { return m_hovering; }
    // 0 at rest, 1 fully hovered.
    double amount() const { return m_amount; }

Q_SIGNALS:
    void hoveringChanged(bool hovering);

private:
    QWidget* m_owner;
    bool m_hovering = false;
    double m_amount = 0;
    QVariantAnimation m_fade;
};

} // namespace tovi::app
