#pragma once
// The bottom row of the Usage section: the breakdown table of every model or project of the
// window (its grouping picker drives the section's one grouping) beside the 240-wide "Cost
// quality" summary panel. Built from the statistics and the grouping; a change of either
// builds a new row. Names are shown as plain text. GUI thread.
#include "core/usage/UsageModel.hpp"

#include <QWidget>

namespace tovi::app {

class TSegmented;

class UsageBreakdownRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 240;
    static constexpr int kRowHeight = 34;

    // Changing the grouping in the table calls `setMode`.
    UsageBreakdownRow(const tovi::UsageStats& stats, UsageMode mode, std::function<void(UsageMode)> setMode,
                      QWidget* parent = nullptr);

    QWidget* table() const { return m_table; }
    QWidget* panel() const { return m_panel; }
    TSegmented* groupingPicker() const { return m_picker; }

private:
    QWidget* createTable(const tovi::UsageStats& stats, UsageMode mode, std::function<void(UsageMode)> setMode);
    QWidget* createPanel(const tovi::UsageStats& stats);

    QWidget* m_table;
    QWidget* m_panel;
    TSegmented* m_picker = nullptr;
};

} // namespace tovi::app
