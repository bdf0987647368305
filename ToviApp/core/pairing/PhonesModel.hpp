#pragma once
// The decisions of the Phones section: which layout shows, each phone's name, symbol, activity
// and secondary line, the summary line, the received-note rows, and the disconnect and reset
// flows with their state. Its clock ("minute") moves every 30 s on the injected clock while the
// section is shown, and to the current time whenever a list it shows changes. It never fetches the phone list itself. GUI thread.
#include "core/archive/RunState.hpp"
#include "core/rendezvous/PairedPhone.hpp"
#include "store/NoteStore.hpp"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace tovi::app {

class Clock;
class Rendezvous;

enum class PhonesLayout { inlinePairing, phoneList };

PhonesLayout phonesLayout(const std::vector<PairedPhone>& phones, std::optional<bool> isPaired);
// Seen less than 120 s before `minute` (or after it).
bool isPhoneActive(const PairedPhone& phone, const QDateTime& minute);
// The name shown (cleaned), else "Android phone" or "iPhone" by platform.
QString phoneName(const PairedPhone& phone);
QString platformLabel(const QString& platform);
// "candybarphone" for Android, "iphone" otherwise.
QString deviceSymbol(const QString& platform);
QString secondaryLine(const PairedPhone& phone, bool active, const QDateTime& minute);
QString summaryLine(const std::vector<PairedPhone>& phones, const QDateTime& minute);
QString disconnectMessage(const PairedPhone& phone);

struct ReceivedRow {
    QString runId;
    RunState state = RunState::done;
    QString title;
    QString project; // empty: no chip
    QString when;
    friend bool operator==(const ReceivedRow&, const ReceivedRow&) = default;
};
// The first six runs, newest first.
std::vector<ReceivedRow> receivedRows(const std::vector<NoteRunPair>& runs, const QDateTime& minute);

class PhonesModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kMinuteStep{30'000};
    static constexpr int kActiveSeconds = 120;
    static constexpr std::size_t kReceivedRows = 6;

    PhonesModel(Rendezvous& rendezvous, Clock& clock, QObject* parent = nullptr);
    ~PhonesModel() override;

    void shown();
    void hidden();
    // A list the section shows changed (its phones, or the received notes): the minute becomes
    // the current time, so nothing listed is newer than the reference its times are told from.
    void listChanged();

    QDateTime minute() const { return m_minute; }
    PhonesLayout layout() const;

    // The disconnect confirmation: the phone it is bound to, absent when none shows.
    std::optional<PairedPhone> phoneToDisconnect() const { return m_phoneToDisconnect; }
    void askToDisconnect(const PairedPhone& phone);
    // The dialog closed without "Disconnect".
    void cancelDisconnect();
    // "Disconnect": the selection is cleared once the operation and its list refresh are over.
    void confirmDisconnect();

    // Shown in the section while the pairing service handed back the device token that
    // "Regenerate" revoked: phones can then pair only by QR. Empty otherwise.
    QString codePairingNotice() const;

    bool resetting() const { return m_resetting; }
    QString resetButtonLabel() const;
    // True when the confirmation may open ("Resetting…" refuses).
    bool canAskReset() const { return !m_resetting; }
    void confirmReset();

Q_SIGNALS:
    void minuteChanged();
    void layoutChanged();
    void phoneToDisconnectChanged();
    void resettingChanged();
    void codePairingNoticeChanged();

private:
    void tick();

    Rendezvous& m_rendezvous;
    Clock& m_clock;
    QDateTime m_minute;
    std::optional<PairedPhone> m_phoneToDisconnect;
    bool m_resetting = false;
    bool m_shown = false;
    std::uint64_t m_timer = 0;
};

} // namespace tovi::app
