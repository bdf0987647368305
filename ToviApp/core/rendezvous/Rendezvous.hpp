#pragma once
// The client of the rendezvous service: registers this computer (device id and token), fetches
// whether and by which phones it is paired, mints pairing codes, publishes the public URL,
// disconnects phones and forgets the registration. GUI thread only: every operation is called
// there, its published state changes only there, and its optional completion runs there with the
// result (at once, before the call returns, when nothing needs the network). Failures are only
// reported through lastError. The device token is never kept in memory: it is read from the user
// defaults ("tovi.rendezvous.token") at every use, and a running server accepts it from the moment
// a registration succeeds until reset() withdraws it.
#include "core/rendezvous/HardwareId.hpp"
#include "core/rendezvous/PairedPhone.hpp"
#include "core/rendezvous/RendezvousBase.hpp"
#include "core/rendezvous/RendezvousService.hpp"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace tovi {
class UserDefaults;
class ServerCredentials;
}

namespace tovi::app {

class Clock;
class HttpClient;
struct HttpRequest;
struct HttpResponse;

struct RendezvousOptions {
    RendezvousBaseProvider base = defaultRendezvousBase; // the application gives TOVI_RENDEZVOUS_BASE's
    // This computer's display name (Host::displayName), for registrations the client starts itself.
    std::function<QString()> hostName;
    // Absent when it cannot be computed; registration then goes without it.
    std::function<std::optional<QString>()> hardwareId = [] { return app::hardwareId(); };
    // The running server's accepted tokens: the device token becomes its alternative token.
    ServerCredentials* credentials = nullptr;
};

class Rendezvous : public QObject, public RendezvousService {
    Q_OBJECT
public:
    static constexpr const char* kDeviceIdKey = "tovi.rendezvous.deviceId";
    static constexpr const char* kTokenKey = "tovi.rendezvous.token";
    static constexpr const char* kHardwareIdKey = "tovi.rendezvous.hardwareId";
    static constexpr const char* kLastURLKey = "tovi.rendezvous.lastURL";
    static constexpr const char* kUserIdKey = "tovi.rendezvous.userId";
    // The most paired phones kept from one list; the rest of a longer list is ignored.
    static constexpr std::size_t kMaxPairedPhones = 1000;

    Rendezvous(UserDefaults& defaults, HttpClient& http, Clock& clock, RendezvousOptions options,
               QObject* parent = nullptr);
    ~Rendezvous() override;

    std::optional<QString> deviceId() const { return m_deviceId; }
    std::optional<QString> lastPushedURL() const { return m_lastPushedURL; }
    std::optional<QDateTime> lastPushedAt() const { return m_lastPushedAt; }
    std::optional<QString> lastError() const { return m_lastError; }
    std::optional<QString> pairingCode() const { return m_pairingCode; }
    std::optional<QDateTime> pairingCodeExpiresAt() const { return m_pairingCodeExpiresAt; }
    std::optional<bool> isPaired() const { return m_isPaired; }
    std::optional<QDateTime> pairedAt() const { return m_pairedAt; }
    const std::vector<PairedPhone>& pairedPhones() const { return m_pairedPhones; }

    // The base names a service (see isRendezvousServiceConfigured); read anew at every call.
    bool serviceConfigured() const { return isRendezvousServiceConfigured(m_options.base()); }
    // A device id and a stored token (an empty stored token counts).
    bool isRegistered() const;
    // The stored device token; absent when none is stored.
    std::optional<QString> deviceToken() const;
    // The service handed back a device token that was revoked (Regenerate): the server refuses it,
    // so phones can pair only by QR with the daemon token until the registration changes.
    bool deviceTokenRevoked() const;

    // Registers unless registered. Calls made while a registration is in flight share it.
    void registerIfNeeded(const QString& host, std::function<void()> done = {}) override;
    void fetchPairedStatus(std::function<void()> done = {});
    void fetchPairedPhones(std::function<void()> done = {});
    // The new code, or absent (lastError says why).
    void refreshPairingCode(std::function<void(std::optional<QString>)> done = {});
    // Pushes go out one at a time, in the order they were asked for, so the service keeps the
    // URL asked for last (two pushes in flight at once could arrive the other way round).
    void pushURL(const QString& url, const QString& host, std::function<void()> done);
    void pushURL(const QString& url, const QString& host) override { pushURL(url, host, {}); }
    // The device id and last accepted URL from the store again.
    void reloadStoredRegistration() override;
    // True only when the service confirmed; the install id is revoked locally in every case.
    void disconnectPhone(const PairedPhone& phone, std::function<void(bool)> done = {});
    void reset(std::function<void()> done = {});
    // reset(), then a new registration; `done` once the registration has ended either way.
    void registerAgain(const QString& host, std::function<void()> done = {});
    void deleteRemoteDevice(std::function<void(bool)> done = {});

    // Sees (and may change, e.g. shorten the time-out of) every request before it is sent.
    void setRequestHookForTesting(std::function<void(HttpRequest&)> hook);

Q_SIGNALS:
    void deviceIdChanged();
    void lastPushedURLChanged();
    void lastPushedAtChanged();
    void lastErrorChanged();
    void pairingCodeChanged();
    void pairingCodeExpiresAtChanged();
    void isPairedChanged();
    void pairedAtChanged();
    void pairedPhonesChanged();
    void deviceTokenRevokedChanged();

private:
    void send(HttpRequest request, std::function<void(const HttpResponse&)> handle);
    // The base, "/api/devices/", the device id and `suffix`; absent without a device id or when unusable.
    std::optional<QUrl> deviceUrl(const QString& suffix = {}) const;
    void finishRegistration(const HttpResponse& response, const std::optional<QString>& hardwareId);
    void refreshPairingCodeRegistered(std::function<void(std::optional<QString>)> done);
    void pushNextURL();

    void setDeviceId(std::optional<QString> value);
    void setLastPushedURL(std::optional<QString> value);
    void setLastPushedAt(std::optional<QDateTime> value);
    void setLastError(std::optional<QString> value);
    void setPairingCode(std::optional<QString> value);
    void setPairingCodeExpiresAt(std::optional<QDateTime> value);
    void setIsPaired(std::optional<bool> value);
    void setPairedAt(std::optional<QDateTime> value);
    void setPairedPhones(std::vector<PairedPhone> value);

    UserDefaults& m_defaults;
    HttpClient& m_http;
    Clock& m_clock;
    const RendezvousOptions m_options;
    std::function<void(HttpRequest&)> m_requestHook;

    std::optional<QString> m_deviceId;
    std::optional<QString> m_lastPushedURL;
    struct PendingPush {
        QString url;
        QString host;
        std::function<void()> done;
    };
    std::deque<PendingPush> m_pushes; // the front one is in flight while m_pushing
    bool m_pushing = false;
    std::optional<QDateTime> m_lastPushedAt;
    std::optional<QString> m_lastError;
    std::optional<QString> m_pairingCode;
    std::optional<QDateTime> m_pairingCodeExpiresAt;
    std::optional<bool> m_isPaired;
    std::optional<QDateTime> m_pairedAt;
    std::vector<PairedPhone> m_pairedPhones;

    // Callers waiting for the registration in flight; empty when none is.
    std::vector<std::function<void()>> m_registrationWaiters;
    bool m_registering = false;
};

} // namespace tovi::app
