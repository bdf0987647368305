#pragma once
// The decisions of the pairing card: which card shows (QR, one-time code, paired confirmation),
// the code's text and hint, the tunnel status line, and the payload with its QR image. While
// shown it ticks a 1 s clock (the code card's countdown) and polls the paired status (at once,
// then 3 s after each reply), both on the injected clock; hidden, it stops both and hides the
// code. onPaired runs at most once per instance, when isPaired turns true while shown; a card
// given the local pairings (the onboarding pair step) also fires on an approved LAN request or a
// token request from another computer, and at once on showing when a phone is already known to
// be paired. Without a rendezvous service no code is requested or offered, and the status line
// says how phones pair. The payload is rebuilt when an input changes and the QR image rendered
// again only when the payload's text differs. Whether a phone is paired, the phones' names and
// whether a rendezvous service exists are the status source's. GUI thread.
#include "core/base/ChangeFilter.hpp"
#include "core/pairing/PairingPayload.hpp"
#include "core/pairing/PairingPayloadBuilder.hpp"
#include "core/reachability/TunnelState.hpp"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tovi::app {

class AppConfig;
class Clock;
class LocalPairings;
class Rendezvous;
class StatusSource;

enum class HintTone { tertiary, amber };

struct OtpHint {
    QString text;
    HintTone tone = HintTone::tertiary;
    friend bool operator==(const OtpHint&, const OtpHint&) = default;
};

// The hint under the code: refreshing, then an error without a code, then the countdown.
OtpHint otpHint(bool refreshing, const std::optional<QString>& code, const std::optional<QString>& lastError,
                const std::optional<QDateTime>& expiresAt, const QDateTime& now);

// The code as two groups: its first three and its last three user-perceived characters.
struct CodeGroups {
    QString first;
    QString last;
    friend bool operator==(const CodeGroups&, const CodeGroups&) = default;
};
CodeGroups codeGroups(const QString& code);

enum class CodeBoxContent { refreshing, code, placeholder };

enum class StatusTone { ember, rose, amber, secondary };
struct PairingStatusLine {
    QString text;
    StatusTone tone = StatusTone::amber;
    bool breathing = true; // the dot pulses while something is awaited
    friend bool operator==(const PairingStatusLine&, const PairingStatusLine&) = default;
};
// Whether a rendezvous service hands out one-time codes; without one, phones pair on the local
// network only (the QR code, or a request from the phone's app).
enum class CodeService { configured, absent };
PairingStatusLine pairingStatusLine(const TunnelState& tunnel, CodeService service = CodeService::configured);

// A phone's name as the windows show it: control characters gone, length capped.
QString displayPhoneName(const QString& name);
// "<first phone's name> is connected.", else "<approved LAN phone's name> is connected.", else
// "Your phone is connected.".
// `phones` are the paired phones' names in the service's order (StatusSource::pairedPhoneNames).
QString pairedName(const QList<std::optional<QString>>& phones, const std::optional<QString>& lanPhoneName = std::nullopt);

inline constexpr const char* kNoRendezvousCodeHint =
    "One-time codes need a rendezvous service (see man tovi). Scan the QR code instead.";

class PairingModel : public QObject {
    Q_OBJECT
public:
    using QrRenderer = std::function<QImage(const QString& text, int size)>;

    static constexpr int kQrSize = 200;
    static constexpr std::chrono::milliseconds kTick{1000};
    static constexpr std::chrono::milliseconds kPollPause{3000};

    // `renderer` defaults to QRCode::image.
    PairingModel(AppConfig& config, Rendezvous& rendezvous, const StatusSource& status, Clock& clock,
                 PairingEnvironment environment, std::function<void()> onPaired = {}, QrRenderer renderer = {},
                 QObject* parent = nullptr);
    ~PairingModel() override;

    // The onboarding pair step's card: LAN approvals and remote token requests count as pairings,
    // and so does a pairing already known when the card shows. Before or while shown.
    void acceptLocalPairings(LocalPairings& local);

    // The card came on screen / left it.
    void shown();
    void hidden();
    bool isShown() const { return m_shown; }

    void setTunnelState(const TunnelState& state);
    TunnelState tunnelState() const { return m_tunnel; }

    // The mode link ("Can’t scan?" / "Show QR code"), offered only with a service that hands
    // out codes; without one the card stays on the QR code.
    bool offersCode() const;
    bool showOTP() const { return m_showOTP; }
    void toggleMode();
    QString modeLinkText() const;
    // "New code": placeholder dots, the old code hidden, one request.
    void requestNewCode();
    bool refreshing() const { return m_refreshing; }

    QDateTime now() const { return m_now; }
    std::int64_t issued() const { return m_issued; }
    bool showsConfirmation() const;
    QString pairedName() const;

    // The code as shown: only one this card fetched while shown (its appearance's request or its
    // own "New code"); absent before it arrives, during a new request and after leaving the screen.
    std::optional<QString> code() const;
    std::optional<QDateTime> expiresAt() const;
    CodeBoxContent codeBoxContent() const;
    OtpHint hint() const;
    PairingStatusLine status() const;

    const PairingPayload& payload() const { return m_payload; }
    const QString& payloadJson() const { return m_payloadJson; }
    // Null when the payload does not fit a QR code ("QR unavailable").
    const QImage& qrImage() const { return m_qr; }
    int qrRenderCount() const { return m_renderCount; }

    // Gathers the payload's inputs again (the running port changed, the card came on screen).
    void refreshPayload();

Q_SIGNALS:
    // The code box or its hint (every second while shown).
    void codeCardChanged();
    void modeChanged();
    void qrChanged();
    void statusChanged();
    // The confirmation appeared or went.
    void confirmationChanged();

private:
    void tick();
    void poll(std::uint64_t generation);
    void statusSourceChanged();
    void localPairingSeen();
    // Fires onPaired at once when a phone is known to be paired (local pairings given only).
    void fireIfAlreadyPaired();
    void firePaired(bool locally);
    bool serviceConfigured() const;
    void setRefreshing(bool refreshing);
    void adoptCode(std::uint64_t request, const std::optional<QString>& code);

    AppConfig& m_config;
    Rendezvous& m_rendezvous;
    const StatusSource& m_status;
    Clock& m_clock;
    const PairingEnvironment m_environment;
    const std::function<void()> m_onPaired;
    const QrRenderer m_renderer;

    bool m_shown = false;
    bool m_showOTP = false;
    bool m_refreshing = false;
    // The code this card fetched while shown, with its expiry; its requests are numbered.
    std::optional<QString> m_code;
    std::optional<QDateTime> m_expiresAt;
    std::uint64_t m_codeRequest = 0;
    bool m_firedPaired = false;
    bool m_firedLocally = false;
    LocalPairings* m_local = nullptr;
    ChangeFilter<std::optional<bool>> m_paired;               // a rise to true while shown fires onPaired
    ChangeFilter<QList<std::optional<QString>>> m_phoneNames; // a new name redraws the confirmation
    TunnelState m_tunnel = TunnelState::stopped();
    QDateTime m_now;
    std::int64_t m_issued = 0;

    PairingPayload m_payload;
    QString m_payloadJson;
    QImage m_qr;
    int m_renderCount = 0;

    // Bumped on every hide: a poll reply of an earlier showing schedules nothing.
    std::uint64_t m_generation = 0;
    std::uint64_t m_tickTimer = 0;
    std::uint64_t m_pollTimer = 0;
};

} // namespace tovi::app
