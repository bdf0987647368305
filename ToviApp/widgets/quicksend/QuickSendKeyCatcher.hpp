#pragma once
// The quick-send window's keys, caught before any of its widgets sees them: an application-wide
// event filter that looks only at key events aimed at that window or a widget inside it. Escape
// (any modifiers) closes, Ctrl+Return (other modifiers allowed) sends; both are swallowed, so the
// editor never receives them and no shortcut takes them. Every other key and window passes.
// GUI thread; lives as a child of the window it watches.
#include <QObject>

#include <functional>

class QWidget;

namespace tovi::app {

class QuickSendKeyCatcher : public QObject {
    Q_OBJECT
public:
    QuickSendKeyCatcher(QWidget& window, std::function<void()> onEscape, std::function<void()> onCtrlReturn);
    ~QuickSendKeyCatcher() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_window;
    std::function<void()> m_onEscape;
    std::function<void()> m_onCtrlReturn;
};

} // namespace tovi::app
