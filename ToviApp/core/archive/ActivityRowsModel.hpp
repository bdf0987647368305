#pragma once
// The Activity list's rows as a list model: a heading row per day group, then its runs in list
// order, each run with what its row shows (RunRowModel). show() brings the rows to a new list
// through inserts, removes and changes (KeyedListModel), never a reset, so a run landing or a
// keystroke keeps the scroll position, the hover and an open menu. GUI thread.
#include "core/archive/RunRowModel.hpp"
#include "core/base/KeyedListModel.hpp"
#include "store/NoteStore.hpp"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <optional>
#include <string>

namespace tovi::app {

struct ActivityRow {
    std::string key;                  // the run's id, or a heading's own key
    QString heading;                  // a heading's label; empty for a run
    std::optional<NoteRunPair> entry; // none for a heading
    RunRowModel shown;

    bool isHeading() const { return !entry; }
    bool operator==(const ActivityRow&) const = default;
};

class ActivityRowsModel final : public KeyedListModel<ActivityRow> {
public:
    explicit ActivityRowsModel(QObject* parent = nullptr);

    // Groups `entries` (newest first) by day relative to `now` in `zone` and `locale`.
    void show(const std::vector<NoteRunPair>& entries, const QDateTime& now, const QTimeZone& zone, const QLocale& locale);
    // The headings' labels, in order.
    QStringList headings() const;

    // Display: the note's title or the heading's label.
    QVariant data(const QModelIndex& index, int role) const override;
};

} // namespace tovi::app
