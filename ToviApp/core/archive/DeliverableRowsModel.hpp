#pragma once
// The Deliverables list's rows as a list model. publish() takes the library's items once per
// publication and shares each with its key (run id and artifact id); show() brings the rows to the
// items at the given indices through inserts, removes and changes (KeyedListModel), never a reset,
// so a keystroke keeps the scroll position and the hover and copies no item: a row is a shared
// pointer, and a row that stays compares by pointer. GUI thread.
#include "core/archive/ArtifactsLibrary.hpp"
#include "core/base/KeyedListModel.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tovi::app {

struct DeliverableRow {
    struct Shared {
        std::string key; // runId + "/" + id, as ArtifactsLibrary::Item::id()
        ArtifactsLibrary::Item item;
    };
    std::shared_ptr<const Shared> shared;

    bool operator==(const DeliverableRow& other) const
    {
        return shared == other.shared || (shared && other.shared && shared->item == other.shared->item);
    }
};

class DeliverableRowsModel final : public KeyedListModel<DeliverableRow> {
public:
    explicit DeliverableRowsModel(QObject* parent = nullptr);

    // The items that show() indexes into; the rows shown keep their old items until show().
    void publish(const std::vector<ArtifactsLibrary::Item>& items);
    // The published items at `indices`, in that order.
    void show(const std::vector<int>& indices);

    // The item shown at `row`, or null.
    const ArtifactsLibrary::Item* itemAt(int row) const;
    // The row showing the item with this key (ArtifactsLibrary::Item::id()), or -1.
    int rowOf(const std::string& key) const;

    // Display and accessible text: the file name (assistive technology, the list's type-ahead).
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<std::shared_ptr<const DeliverableRow::Shared>> m_published;
};

} // namespace tovi::app
