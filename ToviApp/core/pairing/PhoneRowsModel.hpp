#pragma once
// The Phones section's two lists as list models: the paired phones (keyed by the phone's id) and
// the notes received on this computer (keyed by the run's id), each row holding what it shows,
// its times told from the section's minute. show() brings a list to its new rows through inserts,
// removes and changes (KeyedListModel), never a reset, so hover, the keyboard's row and an open
// menu survive a list change. GUI thread.
#include "core/base/KeyedListModel.hpp"
#include "core/pairing/PhonesModel.hpp"

#include <string>

namespace tovi::app {

struct PhoneRow {
    std::string key; // the phone's id
    PairedPhone phone;
    QString name;   // phoneName()
    QString symbol; // deviceSymbol()
    bool active = false;
    QString secondary; // secondaryLine()

    bool operator==(const PhoneRow&) const = default;
};

class PhoneRowsModel final : public KeyedListModel<PhoneRow> {
public:
    explicit PhoneRowsModel(QObject* parent = nullptr);

    void show(const std::vector<PairedPhone>& phones, const QDateTime& minute);
    // Display: the phone's name.
    QVariant data(const QModelIndex& index, int role) const override;
};

struct ReceivedListRow {
    std::string key; // the run's id
    ReceivedRow shown;

    bool operator==(const ReceivedListRow&) const = default;
};

class ReceivedRowsModel final : public KeyedListModel<ReceivedListRow> {
public:
    explicit ReceivedRowsModel(QObject* parent = nullptr);

    // The first six runs, newest first (receivedRows()).
    void show(const std::vector<NoteRunPair>& runs, const QDateTime& minute);
    // Display: the note's title.
    QVariant data(const QModelIndex& index, int role) const override;
};

} // namespace tovi::app
