#pragma once
// The Usage section: what the archived runs would have cost at full API rates over 7, 30 or 90
// days. A header (title, the window's first and last day, the window picker, Refresh) over one
// of three contents: the figures (cost card with the top three, daily chart, five tiles, the
// breakdown row), a blank area during the very first load, or the empty state. A column at most
// 980 wide, centred. All state and rules live in UsageModel; the first load starts when the view
// is first shown. Later figures go into the widgets already shown, so the reader keeps the place
// scrolled to. GUI thread; the library and the source outlive the view.
#include "core/usage/UsageModel.hpp"

#include <QWidget>

class QScrollArea;
class QStackedWidget;

namespace tovi::app {

class SectionHeaderBar;
class StatTile;
class TEmptyState;
class TIconButton;
class TSegmented;
class ThemedLabel;
class UsageBreakdownRow;
class UsageDailyChart;

class UsageView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 980;

    UsageView(NotesLibrary& library, UsageSource source, QWidget* parent = nullptr);
    ~UsageView() override;

    UsageModel& model() { return *m_model; }

    // For tests.
    QWidget* column() const { return m_column; }
    SectionHeaderBar* header() const { return m_header; }
    UsageContent shownContent() const;
    TSegmented* windowPicker() const { return m_windowPicker; }
    TEmptyState* emptyState() const { return m_empty; }
    QWidget* costCard() const { return m_costCard; }
    QWidget* chartCard() const { return m_chartCard; }
    ThemedLabel* chartTitle() const { return m_chartTitle; }
    TSegmented* metricPicker() const { return m_metricPicker; }
    UsageDailyChart* chart() const { return m_chart; }
    QWidget* tileRow() const { return m_tileRow; }
    UsageBreakdownRow* breakdownRow() const { return m_breakdown; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createHeader();
    QWidget* createFigures();
    QWidget* createCostCard(const tovi::UsageStats& stats);
    QWidget* createChartCard();
    QWidget* createTileRow(const tovi::UsageStats& stats);
    void showStats();
    void updateFigures();
    void showContent();
    void showMode();
    void showMetric();
    void placeColumn();

    std::unique_ptr<UsageModel> m_model;
    bool m_shown = false;
    bool m_hadSubtitle = false;
    QWidget* m_column;
    SectionHeaderBar* m_header = nullptr;
    TSegmented* m_windowPicker = nullptr;
    TIconButton* m_refresh = nullptr;
    QStackedWidget* m_content;
    QWidget* m_blank;
    TEmptyState* m_empty;
    QScrollArea* m_scroll;
    QWidget* m_figures = nullptr;
    QWidget* m_costCard = nullptr;
    QWidget* m_chartCard = nullptr;
    ThemedLabel* m_chartTitle = nullptr;
    TSegmented* m_metricPicker = nullptr;
    UsageDailyChart* m_chart = nullptr;
    QWidget* m_tileRow = nullptr;
    std::vector<StatTile*> m_tiles;
    UsageBreakdownRow* m_breakdown = nullptr;
};

} // namespace tovi::app
