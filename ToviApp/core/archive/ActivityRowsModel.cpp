#include "core/archive/ActivityRowsModel.hpp"

#include "core/archive/DayGroup.hpp"

namespace tovi::app {

ActivityRowsModel::ActivityRowsModel(QObject* parent)
    : KeyedListModel<ActivityRow>([](const ActivityRow& row) { return std::string_view(row.key); }, parent)
{
}

void ActivityRowsModel::show(const std::vector<NoteRunPair>& entries, const QDateTime& now, const QTimeZone& zone,
                             const QLocale& locale)
{
    std::vector<ActivityRow> rows;
    for (DayGroup& group : DayGroup::group(entries, now, zone, locale)) {
        // Run ids are never empty and never start with a control character.
        rows.push_back({"\x01" + group.label.toStdString(), group.label, std::nullopt, {}});
        for (NoteRunPair& entry : group.entries) {
            RunRowModel shown = RunRowModel::of(entry);
            std::string key = entry.run.id;
            rows.push_back({std::move(key), QString(), std::move(entry), std::move(shown)});
        }
    }
    setRows(std::move(rows));
}

QStringList ActivityRowsModel::headings() const
{
    QStringList out;
    for (const ActivityRow& row : rows())
        if (row.isHeading())
            out << row.heading;
    return out;
}

QVariant ActivityRowsModel::data(const QModelIndex& index, int role) const
{
    const ActivityRow* row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    return row->entry ? row->shown.title : row->heading;
}

} // namespace tovi::app
