#pragma once
// One row of the Notes section's list: the note's outcome tick, its title, project chip and run
// count, and its last update as a short time; 52 high, the whole row a button, tinted when
// selected, hover-filled otherwise. Archive text is plain text. GUI thread.
#include "store/NoteRecord.hpp"
#include "widgets/HoverRow.hpp"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace tovi::app {

class ArchiveNoteRow : public HoverRow {
    Q_OBJECT
public:
    static constexpr int kHeight = 52;

    // `now`, `zone` and `locale` decide the short time (taken once by the list).
    ArchiveNoteRow(const NoteRecord& note, bool selected, std::function<void()> action, const QDateTime& now,
                   const QTimeZone& zone, const QLocale& locale, QWidget* parent = nullptr);

    const std::string& noteId() const { return m_noteId; }
    QString shortTimeText() const { return m_shortTime; }

private:
    std::string m_noteId;
    QString m_shortTime;
};

} // namespace tovi::app
