#pragma once
// Runs grouped under day headings: "Today", "Yesterday", else the weekday, day and short month
// ("Monday, 8 Dec") in the given locale, days counted in the given time zone. The groups keep the
// order in which their heading first occurs, each its entries in list order. Pure; any thread.
#include "store/NoteStore.hpp"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <vector>

namespace tovi::app {

struct DayGroup {
    QString label;
    std::vector<NoteRunPair> entries;

    bool operator==(const DayGroup&) const = default;

    static QString labelFor(const QDateTime& start, const QDateTime& now, const QTimeZone& zone, const QLocale& locale);
    static std::vector<DayGroup> group(const std::vector<NoteRunPair>& entries, const QDateTime& now, const QTimeZone& zone,
                                       const QLocale& locale);
};

} // namespace tovi::app
