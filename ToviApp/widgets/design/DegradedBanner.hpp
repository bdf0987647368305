#pragma once
// The full-width warning strip, 36 high: a 7-pixel dot in the tone's accent, the message on one
// line (end cut), at least 8 of space, and a borderless action in the accent colour: its label,
// or while acting a small spinner and "Working…" with clicks ignored. The tone's tint fills the
// strip; a hairline runs along its bottom. The caller rebuilds or updates it on every change.
// GUI thread.
#include "widgets/style/HoverControl.hpp"

#include <QWidget>

#include <functional>

namespace tovi::app {

class StatusDot;
class ThemedLabel;
class SmallSpinner;

class DegradedBanner : public QWidget {
    Q_OBJECT
public:
    enum class Tone { amber, rose };

    DegradedBanner(const QString& message, const QString& actionLabel, Tone tone, bool acting, std::function<void()> action,
                   QWidget* parent = nullptr);

    void setActing(bool acting);
    bool isActing() const { return m_acting; }
    void setMessage(const QString& message);
    Tone tone() const { return m_tone; }

    ThemedLabel* messageLabel() const { return m_message; }
    HoverControl* actionButton() const;
    // The text the action shows now: the label, or "Working…" while acting.
    QString actionText() const;
    bool isSpinnerVisible() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class ActionButton;

    Tone m_tone;
    bool m_acting;
    QString m_actionLabel;
    ThemedLabel* m_message;
    ActionButton* m_button;
};

} // namespace tovi::app
