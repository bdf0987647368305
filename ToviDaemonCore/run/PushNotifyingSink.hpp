#pragma once
// The sink just before the journal in every run's chain: passes every event and the finish on
// unchanged, remembers the opening of the latest assistant reply and whether any "stderr" event
// passed, and at the first finish() sends one push to the phone's token (never a second one).
// writeSSE() may run on two output threads at once and finish() on the termination thread; the
// push itself is posted from a small pool of its own ("tovi.push"), so finish() never waits for
// the network and a hanging relay holds up no other background work.
#include "run/SSESink.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tovi {

class PushNotifyingSink final : public SSESink {
public:
    // Receives the compact JSON body of the one push; the default posts it to the relay.
    using Sender = std::function<void(std::string body)>;

    PushNotifyingSink(std::shared_ptr<SSESink> inner, std::optional<std::string> pushToken,
                      std::optional<std::string> noteId, std::string noteTitle, Sender sender = {});

    void writeSSE(const std::optional<std::string>& event, const std::string& data) override;
    void finish() override;

    // The relay's send URL: TOVI_PUSH_BASE (or the build's default base) + "/--/api/v2/push/send".
    // Empty when no relay is configured; then no push leaves the machine.
    static std::string relayUrl();
    // Queues one POST of `body` to relayUrl() on the "tovi.push" pool; the answer is not read.
    static void sendToRelay(std::string body);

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
