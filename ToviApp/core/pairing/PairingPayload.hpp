#pragma once
// What a phone scans to pair: where the daemon is, the bearer token to use, this computer's name
// and when the payload was issued. jsonString() is the QR code's text: compact, keys sorted,
// every "/" written "\/", absent members left out. A value; any thread.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace tovi::app {

struct PairingPayload {
    int v = 1; // 2: token is the rendezvous device token; 1: the daemon's own token
    std::optional<QString> url;
    std::optional<QString> deviceId; // version 2 only
    QString token;
    QString host;
    std::int64_t issued = 0; // milliseconds since 1970-01-01 UTC

    // The JSON text, or "{}" when it cannot be written as UTF-8.
    QString jsonString() const;
    // Reads a payload back: "v", "token", "host" and "issued" required, "url" and "deviceId"
    // optional, other members ignored. Absent for anything else.
    static std::optional<PairingPayload> fromJson(const QByteArray& json);

    friend bool operator==(const PairingPayload&, const PairingPayload&) = default;
};

} // namespace tovi::app
