#pragma once
// The pairing card: the QR card or the one-time-code card with its hint, the tunnel status row
// and the links, or the paired confirmation; hosted by the onboarding window and the Phones
// section, which decide its surroundings. Every decision is the PairingModel's; the card only
// tells the model when it comes on and leaves the screen. GUI thread.
#include "core/pairing/PairingModel.hpp"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace tovi::app {

class BreathingDot;
class RoundedFill;
class TLinkButton;
class ThemedLabel;

class PairingView : public QWidget {
    Q_OBJECT
public:
    PairingView(AppConfig& config, Rendezvous& rendezvous, const StatusSource& status, Clock& clock,
                PairingEnvironment environment, std::function<void()> onPaired = {}, QWidget* parent = nullptr);
    ~PairingView() override;

    PairingModel& model() { return *m_model; }
    // The 200 x 200 square that shows the QR image or "QR unavailable".
    QWidget* qrSquare() const { return m_qrSquare; }
    QWidget* qrCard() const { return m_qrCard; }
    QWidget* otpCard() const { return m_otpCard; }
    QWidget* confirmation() const { return m_confirmation; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* createQrCard();
    QWidget* createOtpCard();
    QWidget* createStatusRow();
    QWidget* createLinks();
    QWidget* createConfirmation();
    void syncCodeCard();
    void syncMode();
    void syncStatus();
    void syncConfirmation();

    std::unique_ptr<PairingModel> m_model;
    QWidget* m_cards = nullptr;
    QWidget* m_qrCard = nullptr;
    QWidget* m_qrSquare = nullptr;
    QWidget* m_otpCard = nullptr;
    QWidget* m_confirmation = nullptr;
    ThemedLabel* m_dots = nullptr;
    ThemedLabel* m_placeholder = nullptr;
    QWidget* m_groups = nullptr;
    ThemedLabel* m_first = nullptr;
    ThemedLabel* m_last = nullptr;
    ThemedLabel* m_hint = nullptr;
    BreathingDot* m_statusDot = nullptr;
    ThemedLabel* m_statusText = nullptr;
    QWidget* m_links = nullptr;
    TLinkButton* m_cantScan = nullptr;
    TLinkButton* m_showQr = nullptr;
    TLinkButton* m_newCode = nullptr;
    ThemedLabel* m_pairedName = nullptr;
};

} // namespace tovi::app
