/*
 * Keeps every shown alert as a shared record. Each handle holds only a weak reference, so a handle
 * that outlives the port does nothing. Answering through the port and closing through a handle
 * both mark the record closed and take its callback out before calling it.
 */
#include "support/app/FakeAlertPort.hpp"

namespace tovi::app::testing {

// Closes or raises one alert. Once the port and its records are gone, both calls do nothing.
class FakeAlertPort::Handle final : public AlertHandle {
public:
    explicit Handle(std::weak_ptr<Alert> alert)
        : m_alert(std::move(alert))
    {
    }
    void close() override
    {
        if (auto alert = m_alert.lock(); alert && alert->open) {
            // Marking the alert closed and clearing its callback before the call means a callback
            // that closes or answers again finds the alert closed.
            alert->open = false;
            alert->answeredWith = kNoAnswer;
            if (auto answer = std::exchange(alert->answer, nullptr))
                answer(kNoAnswer);
        }
    }
    void raise() override
    {
        // Raises are counted even on a closed alert.
        if (auto alert = m_alert.lock())
            ++alert->raises;
    }

private:
    std::weak_ptr<Alert> m_alert;
};

std::shared_ptr<AlertHandle> FakeAlertPort::show(const AlertSpec& spec, std::function<void(int)> answer)
{
    auto alert = std::make_shared<Alert>();
    alert->spec = spec;
    alert->answer = std::move(answer);
    m_alerts << alert;
    return std::make_shared<Handle>(alert);
}

int FakeAlertPort::openCount() const
{
    int open = 0;
    for (const auto& alert : m_alerts)
        open += alert->open ? 1 : 0;
    return open;
}

// `index` must be a valid position in the list of shown alerts. Answering an alert that is already
// closed does nothing, so a second answer never reaches the callback.
void FakeAlertPort::answer(int index, int button)
{
    Alert& alert = *m_alerts.at(index);
    if (!alert.open)
        return;
    alert.open = false;
    alert.answeredWith = button;
    if (auto callback = std::exchange(alert.answer, nullptr))
        callback(button);
}

} // namespace tovi::app::testing
