#pragma once
// The main window's Phones section: the pairing card inline while no phone is paired, else the
// phone list (header with the summary and "Connect Phone"; the blocks "Devices", "Notes received
// on this computer" and "Danger zone") in a column at most 760 wide, with the pairing sheet and
// the disconnect and reset confirmations. The decisions are the PhonesModel's; the list is
// rebuilt when the phones, the runs, the paired flag, the reset state or the 30 s clock change.
// Every text from outside shows as plain text. GUI thread.
#include "core/PairingPayloadBuilder.hpp"
#include "core/PhonesModel.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>

class QDialog;
class QLabel;
class QMessageBox;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace tovi::app {

class AppConfig;
class Clock;
class NotesLibrary;
class PairingView;
class Rendezvous;
class TSecondaryButton;
class TunnelManager;

class PhonesView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumnMaxWidth = 760;
    static constexpr std::chrono::milliseconds kSheetCloseDelay{1200};

    PhonesView(AppConfig& config, Rendezvous& rendezvous, TunnelManager& tunnel, NotesLibrary& library, Clock& clock,
               PairingEnvironment environment, QWidget* parent = nullptr);
    ~PhonesView() override;

    PhonesModel& model() { return *m_model; }
    PhonesLayout shownLayout() const;
    // The list's column (header and blocks).
    QWidget* column() const { return m_column; }
    PairingView* inlinePairingView() const { return m_inlinePairing; }
    // The open pairing sheet, the open confirmations; null when none is open.
    QDialog* pairingSheet() const { return m_sheet; }
    QMessageBox* disconnectDialog() const { return m_disconnectDialog; }
    QMessageBox* resetDialog() const { return m_resetDialog; }

    // What the header button, a row's menu item and the danger zone button do.
    void openPairingSheet();
    void askToDisconnect(const PairedPhone& phone);
    void askToReset();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* createInline();
    void rebuildList();
    QWidget* createDevicesCard();
    QWidget* createPhoneRow(const PairedPhone& phone);
    QWidget* createReceivedCard();
    QWidget* createDangerCard();
    void syncLayout();

    AppConfig& m_config;
    Rendezvous& m_rendezvous;
    TunnelManager& m_tunnel;
    NotesLibrary& m_library;
    Clock& m_clock;
    const PairingEnvironment m_environment;
    std::unique_ptr<PhonesModel> m_model;

    QStackedLayout* m_stack = nullptr;
    QWidget* m_inlinePage = nullptr;
    QLabel* m_inlineNotice = nullptr; // the model's code-pairing notice, hidden when empty
    PairingView* m_inlinePairing = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QPointer<QDialog> m_sheet;
    QPointer<QMessageBox> m_disconnectDialog;
    QPointer<QMessageBox> m_resetDialog;
};

} // namespace tovi::app
