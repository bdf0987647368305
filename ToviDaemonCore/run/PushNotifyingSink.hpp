#pragma once
// The sink just before the journal in every run's chain: passes every event and the finish on
// unchanged, remembers the opening of the latest assistant reply and whether any "stderr" event
// passed, and at the first finish() hands one push for the phone's token to its sender (never a
// second one). writeSSE() may run on two output threads at once and finish() on the termination
// thread; the sender must return at once (the programs' queues it on the PushRelay).
#include "run/SSESink.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tovi {

class PushNotifyingSink final : public SSESink {
public:
    // Receives the compact JSON body of the one push.
    using Sender = std::function<void(std::string body)>;

    PushNotifyingSink(std::shared_ptr<SSESink> inner, std::optional<std::string> pushToken,
                      std::optional<std::string> noteId, std::string noteTitle, Sender sender);

    void writeSSE(const std::optional<std::string>& event, const std::string& data) override;
    void finish() override;

private:
    const std::shared_ptr<SSESink> m_inner;
    const std::optional<std::string> m_pushToken;
    const std::optional<std::string> m_noteId;
    const std::string m_noteTitle;
    const Sender m_sender;

    std::mutex m_lock; // guards the three fields below
    std::string m_lastAssistantSnippet;
    bool m_sawError = false;
    bool m_pushed = false;
};

} // namespace tovi
