/*
 * Fills two keyed list models from the Phones section's rows. Each show() computes every row's
 * texts at the given minute and hands the whole list to setRows(). data() serves one label per row
 * for display and accessibility.
 */
#include "core/pairing/PhoneRowsModel.hpp"

namespace tovi::app {

// The key extractor returns a view of the row's own id string.
PhoneRowsModel::PhoneRowsModel(QObject* parent)
    : KeyedListModel<PhoneRow>([](const PhoneRow& row) { return std::string_view(row.key); }, parent)
{
}

void PhoneRowsModel::show(const std::vector<PairedPhone>& phones, const QDateTime& minute)
{
    std::vector<PhoneRow> rows;
    rows.reserve(phones.size());
    for (const PairedPhone& phone : phones) {
        // Activity is worked out once and passed to secondaryLine, so the row's active flag and
        // its "active now" text agree.
        const bool active = isPhoneActive(phone, minute);
        rows.push_back({phone.id.toStdString(), phone, phoneName(phone), deviceSymbol(phone.platform), active,
                        secondaryLine(phone, active, minute)});
    }
    setRows(std::move(rows));
}

QVariant PhoneRowsModel::data(const QModelIndex& index, int role) const
{
    const PhoneRow* row = index.isValid() ? rowAt(index.row()) : nullptr;
    // An invalid index, no row at that index, or any other role yields an empty QVariant.
    if (!row || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    return row->name;
}

ReceivedRowsModel::ReceivedRowsModel(QObject* parent)
    : KeyedListModel<ReceivedListRow>([](const ReceivedListRow& row) { return std::string_view(row.key); }, parent)
{
}

void ReceivedRowsModel::show(const std::vector<NoteRunPair>& runs, const QDateTime& minute)
{
    std::vector<ReceivedListRow> rows;
    for (ReceivedRow& shown : receivedRows(runs, minute)) {
        std::string key = shown.runId.toStdString();
        rows.push_back({std::move(key), std::move(shown)});
    }
    setRows(std::move(rows));
}

QVariant ReceivedRowsModel::data(const QModelIndex& index, int role) const
{
    const ReceivedListRow* row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    return row->shown.title;
}

} // namespace tovi::app
