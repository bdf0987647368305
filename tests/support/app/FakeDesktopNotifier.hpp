/*
 * The permission answer is fixed by setAnswer before the code under test asks. Only one held
 * request is kept: asking again while held replaces the stored context and callback, and the
 * earlier callback never runs.
 */
#pragma once
// A DesktopNotifier that records permission requests and notifications; the permission answer is
// given at once (granted or denied) or held until answerPermission().
#include "core/ports/DesktopNotifier.hpp"

#include <QPointer>

#include <optional>
#include <vector>

namespace tovi::app::testing {

class FakeDesktopNotifier final : public DesktopNotifier {
public:
    enum class Answer { granted, denied, held };

    struct Shown {
        QString title;
        QString body;
        QVariantMap hints;
    };

    void requestPermission(QObject* context, std::function<void(bool granted)> answer) override
    {
        ++m_permissionRequests;
        if (m_answer == Answer::held) {
            m_held = {context, std::move(answer)};
            return;
        }
        answer(m_answer == Answer::granted);
    }
    void notify(const QString& title, const QString& body, const QVariantMap& hints) override
    {
        m_shown.push_back({title, body, hints});
    }

    void setAnswer(Answer answer) { m_answer = answer; }
    void answerPermission(bool granted)
    {
        // QPointer turns null once the context object is destroyed, so a late answer to a dead
        // requester is dropped; the slot is cleared either way, so a second answerPermission does
        // nothing.
        if (m_held.second && m_held.first)
            m_held.second(granted);
        m_held = {};
    }
    int permissionRequests() const { return m_permissionRequests; }
    const std::vector<Shown>& shown() const { return m_shown; }

private:
    Answer m_answer = Answer::granted;
    int m_permissionRequests = 0;
    std::vector<Shown> m_shown;
    std::pair<QPointer<QObject>, std::function<void(bool)>> m_held;
};

} // namespace tovi::app::testing
