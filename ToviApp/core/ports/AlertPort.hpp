#pragma once
// Shows a modeless alert and reports the button chosen. Linux: a non-blocking QMessageBox with
// plain text (widgets layer); tests use a fake that records alerts and answers by hand.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tovi::app {

struct AlertSpec {
    QString title;
    QString text;          // shown as plain text, never as markup
    QStringList buttons;   // left to right as the platform orders them; at least one
    int defaultButton = 0; // index answered by Return
    int escapeButton = -1; // index answered by Escape or closing; -1: closing answers kNoAnswer
};

class AlertHandle {
public:
    virtual ~AlertHandle() = default;
    // Closes the alert if it is still open; its callback then gets AlertPort::kNoAnswer.
    virtual void close() = 0;
    // Raises and activates the alert's window.
    virtual void raise() = 0;
};

class AlertPort {
public:
    static constexpr int kNoAnswer = -1;
    virtual ~AlertPort() = default;
    // GUI thread. Returns at once; `answer` runs once on the GUI thread with the chosen index.
    virtual std::shared_ptr<AlertHandle> show(const AlertSpec& spec, std::function<void(int button)> answer) = 0;
};

} // namespace tovi::app
