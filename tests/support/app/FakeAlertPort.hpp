#pragma once
// An AlertPort that records every alert and lets the test answer it. An alert stays open until
// answer()ed or closed through its handle; each answer callback runs at most once.
#include "core/ports/AlertPort.hpp"

#include <QList>

#include <memory>

namespace tovi::app::testing {

class FakeAlertPort final : public AlertPort {
public:
    struct Alert {
        AlertSpec spec;
        std::function<void(int)> answer;
        bool open = true;
        int raises = 0;
        int answeredWith = kNoAnswer - 1; // kNoAnswer - 1: not answered yet
    };

    std::shared_ptr<AlertHandle> show(const AlertSpec& spec, std::function<void(int button)> answer) override;

    int count() const { return m_alerts.size(); }
    int openCount() const;
    const Alert& alert(int index) const { return *m_alerts.at(index); }
    const Alert& last() const { return *m_alerts.last(); }
    // Answers an open alert as if the user chose `button` (kNoAnswer: closed without an answer).
    void answer(int index, int button);
    void answerLast(int button) { answer(count() - 1, button); }

private:
    class Handle;
    QList<std::shared_ptr<Alert>> m_alerts;
};

} // namespace tovi::app::testing
