#pragma once
// The main window's Phones section: the pairing card inline while no phone is paired, else the
// phone list (header with the summary and "Connect Phone"; the blocks "Devices", "Notes received
// on this computer" and "Danger zone") in a column at most 760 wide, with the pairing sheet and
// the disconnect and reset confirmations. The decisions are the PhonesModel's. The page is built
// once; the phones and the received notes are list views over row models that a change of the
// phones, the runs, the paired flag or the 30 s clock updates in place, so a row's open "…" menu,
// the keyboard's row and the scroll position survive it. A long phone list scrolls within its
// card, so only the rows in its view are ever drawn. Every text from outside shows as plain
// text. GUI thread.
#include "core/pairing/PairingPayloadBuilder.hpp"
#include "core/pairing/PhoneRowsModel.hpp"
#include "core/pairing/PhonesModel.hpp"

#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>

#include <memory>

class QDialog;
class QLabel;
class QListView;
class QMessageBox;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace tovi::app {

class AppConfig;
class Clock;
class NotesLibrary;
class PairingView;
class PhoneRowDelegate;
class ReceivedRowDelegate;
class SectionHeaderBar;
class Rendezvous;
class StatusSource;
class TSecondaryButton;

class PhonesView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumnMaxWidth = 760;
    // The phone list grows with its rows up to this many, then scrolls.
    static constexpr int kMaxShownPhones = 8;
    static constexpr std::chrono::milliseconds kSheetCloseDelay{1200};

    struct Sources {
        AppConfig& config;
        Rendezvous& rendezvous;
        const StatusSource& status; // the pairing card's tunnel line and paired state
        NotesLibrary& library;
        Clock& clock;
        PairingEnvironment pairing;
    };

    explicit PhonesView(Sources sources, QWidget* parent = nullptr);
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
    // The phone rows and the received rows, their lists and the phones' painter.
    PhoneRowsModel& phoneRows() const { return *m_phoneRows; }
    ReceivedRowsModel& receivedRows() const { return *m_receivedRows; }
    QListView* phoneList() const { return m_phoneList; }
    QListView* receivedList() const { return m_receivedList; }
    PhoneRowDelegate& phoneDelegate() const { return *m_phoneDelegate; }
    // The open menu of a phone row ("…", the context menu or the keyboard); null when none is open.
    QMenu* phoneMenu() const { return m_phoneMenu; }
    // Opens the menu of the phone at `row` at `globalPos`.
    void openPhoneMenu(const QModelIndex& row, const QPoint& globalPos);

    // What the header button, a row's menu item and the danger zone button do.
    void openPairingSheet();
    void askToDisconnect(const PairedPhone& phone);
    void askToReset();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* createInline();
    QWidget* createList();
    void updateList();
    void fitLists();
    QWidget* createDevicesCard();
    QWidget* createReceivedCard();
    QWidget* createDangerCard();
    void updateResetButton();
    void syncLayout();
    void openMenuOfRow(const QModelIndex& row);

    const Sources m_sources;
    std::unique_ptr<PhonesModel> m_model;

    QStackedLayout* m_stack = nullptr;
    QWidget* m_inlinePage = nullptr;
    QLabel* m_inlineNotice = nullptr; // the model's code-pairing notice, hidden when empty
    PairingView* m_inlinePairing = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    SectionHeaderBar* m_header = nullptr;
    QLabel* m_listNotice = nullptr; // the code-pairing notice above the blocks
    PhoneRowsModel* m_phoneRows = nullptr;
    ReceivedRowsModel* m_receivedRows = nullptr;
    QWidget* m_noPhoneRow = nullptr; // "A phone is paired." while the service lists none
    QListView* m_phoneList = nullptr;
    PhoneRowDelegate* m_phoneDelegate = nullptr;
    QWidget* m_receivedCard = nullptr;
    QWidget* m_noReceived = nullptr;
    QListView* m_receivedList = nullptr;
    QWidget* m_dangerCard = nullptr;
    QWidget* m_resetButton = nullptr;
    QPointer<QMenu> m_phoneMenu;
    QPersistentModelIndex m_menuRow;
    QPointer<QDialog> m_sheet;
    QPointer<QMessageBox> m_disconnectDialog;
    QPointer<QMessageBox> m_resetDialog;
};

} // namespace tovi::app
