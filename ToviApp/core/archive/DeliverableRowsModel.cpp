/*
 * Wraps library items in shared rows and shows a chosen subset of them through the keyed list
 * base. publish() builds one shared record per item with its key; show() picks records by index
 * and passes them to setRows(). itemAt() and rowOf() read only the rows on show, and data() gives
 * the item's name.
 */
#include "core/archive/DeliverableRowsModel.hpp"

namespace tovi::app {

DeliverableRowsModel::DeliverableRowsModel(QObject* parent)
    : KeyedListModel<DeliverableRow>([](const DeliverableRow& row) { return std::string_view(row.shared->key); }, parent)
{
}

void DeliverableRowsModel::publish(const std::vector<ArtifactsLibrary::Item>& items)
{
    m_published.clear();
    m_published.reserve(items.size());
    for (const ArtifactsLibrary::Item& item : items)
        m_published.push_back(std::make_shared<const DeliverableRow::Shared>(
            DeliverableRow::Shared{item.entry.runId + "/" + item.entry.id, item}));
}

void DeliverableRowsModel::show(const std::vector<int>& indices)
{
    std::vector<DeliverableRow> rows;
    rows.reserve(indices.size());
    // Out-of-range indices are skipped, so fewer rows than indices can show.
    for (int index : indices)
        if (index >= 0 && std::size_t(index) < m_published.size())
            rows.push_back({m_published[std::size_t(index)]});
    setRows(std::move(rows));
}

const ArtifactsLibrary::Item* DeliverableRowsModel::itemAt(int row) const
{
    const DeliverableRow* shown = rowAt(row);
    return shown ? &shown->shared->item : nullptr;
}

int DeliverableRowsModel::rowOf(const std::string& key) const
{
    // Linear scan over the shown rows only; a published item that is not shown gives -1.
    for (int row = 0; row < rowCount(); ++row)
        if (rowAt(row)->shared->key == key)
            return row;
    return -1;
}

QVariant DeliverableRowsModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    const ArtifactsLibrary::Item* item = index.isValid() ? itemAt(index.row()) : nullptr;
    return item ? QVariant(QString::fromStdString(item->entry.name)) : QVariant();
}

} // namespace tovi::app
