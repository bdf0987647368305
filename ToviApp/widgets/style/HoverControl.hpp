#pragma once
// The base of the shared buttons and rows: its own hover flag with the 0.12 s fade, and a click
// (press and release of the left button inside it, or Space/Return with the focus) that runs the
// action once and emits clicked. A disabled control ignores clicks. It draws no chrome of its
// own; subclasses paint. GUI thread.
#include "widgets/style/HoverFade.hpp"

#include <QWidget>

#include <functional>

namespace tovi::app {

class HoverControl : public QWidget {
    Q_OBJECT
public:
    explicit HoverControl(std::function<void()> action, QWidget* parent = nullptr);

    bool isHovering() const { return m_hover.hovering(); }
    double hoverAmount() const { return m_hover.amount(); }

Q_SIGNALS:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Whether a click would run the action now (enabled, and not busy in a subclass).
    virtual bool acceptsClicks() const { return isEnabled(); }

private:
    void activate();

    std::function<void()> m_action;
    HoverFade m_hover{this};
    bool m_pressed = false;
};

} // namespace tovi::app
