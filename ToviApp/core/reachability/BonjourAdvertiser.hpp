#pragma once
// Announces this computer on the local network as a "_tovi._tcp" service in "local", so a phone on
// the same network finds it: the instance name is the sanitised host name, the TXT record carries
// the public URL, host, version, an empty "pk" and the daemon's port. The announced port belongs to
// a listener of its own that closes every connection at once (the daemon listens elsewhere).
// GUI thread; logs in "tovi.bonjour".
#include "core/base/ServiceLog.hpp"
#include "core/ports/MdnsPort.hpp"
#include "core/reachability/AdvertiserService.hpp"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QTcpServer;

namespace tovi::app {

class BonjourAdvertiser final : public QObject, public AdvertiserService {
    Q_OBJECT
public:
    struct Params {
        int daemonPort = 0;
        QString url;
        QString host;
        QString version;
        friend bool operator==(const Params&, const Params&) = default;
    };

    static constexpr const char* kServiceType = "_tovi._tcp";
    static constexpr const char* kFallbackName = "Tovi computer";

    BonjourAdvertiser(MdnsPort& mdns, LogSink log, QObject* parent = nullptr);
    ~BonjourAdvertiser() override;

    // Announces (again) unless the same four arguments are already announced and ready.
    void start(int daemonPort, const QString& tunnelURL, const QString& host, const QString& version) override;
    // Withdraws the announcement and closes the listener.
    void stop() override;

    bool isListening() const { return m_listener != nullptr; }
    // The port of the listener the service announces; 0 without one.
    quint16 announcedPort() const;
    std::optional<Params> lastParams() const { return m_lastParams; }
    std::optional<MdnsState> listenerState() const { return m_state; }

    // Trimmed, without NUL and default-ignorable code points, `fallback` when nothing is left, cut
    // to at most 63 bytes on a character boundary (a lone longer character on a code point).
    static QString sanitizedServiceName(const QString& host, const QString& fallback);
    static QList<QByteArray> txtRecord(const Params& params, const QString& sanitizedName);

private:
    enum class Report { waiting, failed, ready, cancelled };
    void cancelListener();
    void handleState(Report report, const QString& error, const QString& tunnelURL);

    MdnsPort& m_mdns;
    const LogSink m_log;
    std::unique_ptr<QTcpServer> m_listener;
    std::unique_ptr<MdnsRegistration> m_registration;
    std::optional<MdnsState> m_state; // of the current listener, once reported
    std::optional<Params> m_lastParams;
};

} // namespace tovi::app
