#pragma once
// Asks the rendezvous service to notify the user's phones that a run finished. Fire and forget:
// callable from any thread (the daemon calls it on the thread that saw the tool exit), it reads
// the user defaults, starts the request on the HTTP client's network thread and returns; the
// reply is handled there too, so the GUI thread is never involved. Its only trace is one
// "[notify] …" line on standard error per call. Nothing is retried.
#include "core/rendezvous/RendezvousSender.hpp"

#include <QString>

#include <cstdint>
#include <optional>

namespace tovi::app {

class NotificationSender final : public RendezvousSender {
public:
    NotificationSender(UserDefaults& defaults, HttpClient& http, RendezvousBaseProvider base,
                       LineWriter writeLine = writeStandardErrorLine);

    void notifyDispatchComplete(const std::optional<QString>& noteTitle, const std::optional<QString>& summary,
                                std::int32_t exitCode, const QString& host);

    // The stored user id; absent when none or empty.
    std::optional<QString> userId() const;

    // "Run complete"/"Run failed" + " on <host>: <label>", at most 120 user-perceived characters
    // (longer text keeps 117 and gains "…").
    static QString bodyText(const std::optional<QString>& noteTitle, const std::optional<QString>& summary,
                            std::int32_t exitCode, const QString& host);
};

} // namespace tovi::app
