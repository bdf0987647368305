#pragma once
// The Usage section's daily chart on Qt Charts: an ember area (gradient 0.32 to 0.02 from top to
// bottom) under a 2-px ember line, both straight between the day points; y labels at the
// usage model's axis values (written as costs or token counts), x labels "MMM d" at 4 ticks;
// hairline grid lines (the vertical ones at half opacity); no background, no margins. Colours
// follow the window's appearance. GUI thread.
#include "core/usage/UsageModel.hpp"

#include <QtCharts/QChartView>

QT_BEGIN_NAMESPACE
class QAreaSeries;
class QCategoryAxis;
class QDateTimeAxis;
class QLineSeries;
QT_END_NAMESPACE

namespace tovi::app {

class UsageDailyChart : public QChartView {
    Q_OBJECT
public:
    static constexpr int kHeight = 200;

    explicit UsageDailyChart(QWidget* parent = nullptr);

    void setPoints(const std::vector<UsageChartPoint>& points, UsageMetric metric);

    QLineSeries* line() const { return m_line; }
    QAreaSeries* area() const { return m_area; }
    QCategoryAxis* yAxis() const { return m_y; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    QChart* m_chart;
    QLineSeries* m_line;
    QAreaSeries* m_area;
    QDateTimeAxis* m_x;
    QCategoryAxis* m_y;
};

} // namespace tovi::app
