#pragma once
// One archived run as a clickable list row (a HoverRow, never selected): its tick, the note's
// title (13 medium, one line), the project chip when the run has a project and the meta line,
// then at least 8 of space and how long ago the run started, worked out from the clock whenever
// the row is drawn. Padded 12 and 9. Its context menu copies the prompt or the response (the
// clipboard is cleared first, then set to plain text) or shows the run's folder in the file
// manager (a folder that does not exist shows nothing; the path goes to the desktop port, never
// through a shell). GUI thread.
#include "core/archive/RunRowModel.hpp"
#include "store/NoteStore.hpp"
#include "widgets/style/HoverRow.hpp"

#include <functional>

class QMenu;

namespace tovi::app {

class Clock;
class DesktopPort;
class ProjectChip;
class StatusTick;
class ThemedLabel;

class RunRow : public HoverRow {
    Q_OBJECT
public:
    RunRow(NoteRunPair entry, const Clock& clock, DesktopPort& desktop, std::function<void()> action,
           QWidget* parent = nullptr);

    const NoteRunPair& entry() const { return m_entry; }
    const RunRowModel& model() const { return m_model; }
    StatusTick* tick() const { return m_tick; }
    ThemedLabel* titleLabel() const { return m_title; }
    ThemedLabel* metaLabel() const { return m_meta; }
    ThemedLabel* relativeLabel() const { return m_relative; }
    ProjectChip* chip() const { return m_chip; } // null for an empty project

    // The context menu with its three items, parented to the row.
    QMenu* createContextMenu();
    // The same menu for `run`, parented to `parent` (a list drawing its runs through a delegate).
    static QMenu* createRunMenu(const NoteRun& run, DesktopPort& desktop, QWidget* parent);
    void showProjectFolder() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void buildContent();

    NoteRunPair m_entry;
    RunRowModel m_model;
    const Clock& m_clock;
    DesktopPort& m_desktop;
    StatusTick* m_tick = nullptr;
    ThemedLabel* m_title = nullptr;
    ThemedLabel* m_meta = nullptr;
    ThemedLabel* m_relative = nullptr;
    ProjectChip* m_chip = nullptr;
};

} // namespace tovi::app
