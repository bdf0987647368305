/*
 * Shows daily usage in a QChartView whose chart holds a line series, an area series filled under
 * that line, a date-time x axis and a category y axis, with both axes attached to both series. The
 * constructor sets up the fixed look and then colours it. setPoints replaces the data and rebuilds
 * the y labels and both ranges. changeEvent colours the chart again when the palette changes.
 * Colours are read through ThemeScope each time rather than kept.
 */
#include "widgets/usage/UsageDailyChart.hpp"

#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QEvent>
#include <QGraphicsLayout>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>

#include <algorithm>

namespace tovi::app {

// `m_chart(chart())` works because the base class, which receives the new chart, is built first.
// The area is built over `m_line`, so setPoints only has to replace the line's points.
UsageDailyChart::UsageDailyChart(QWidget* parent)
    : QChartView(new QChart, parent) // the view owns the chart, the chart the series and axes
    , m_chart(chart())
    , m_line(new QLineSeries)
    , m_area(new QAreaSeries(m_line))
    , m_x(new QDateTimeAxis)
    , m_y(new QCategoryAxis)
{
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("background: transparent"));
    setFixedHeight(kHeight);
    // A zero minimum width lets the chart shrink with its card instead of forcing the card wider.
    setMinimumWidth(0);

    m_chart->setBackgroundVisible(false);
    m_chart->setPlotAreaBackgroundVisible(false);
    m_chart->setMargins(QMargins());
    m_chart->setBackgroundRoundness(0);
    // Room above the plot for the top label, which sits centred on the highest grid line.
    m_chart->layout()->setContentsMargins(0, 7, 0, 0);
    m_chart->legend()->hide();
    m_chart->setAnimationOptions(QChart::NoAnimation);

    // The area first, so the line is drawn over its upper edge.
    m_chart->addSeries(m_area);
    m_chart->addSeries(m_line);

    // A fixed 4 ticks spread evenly over the x range, whatever the number of days.
    m_x->setTickCount(4);
    m_x->setFormat(QStringLiteral("MMM d"));
    m_x->setLineVisible(false);
    // Each y label sits on its own value rather than centred in the band below it, so a label
    // lines up with its grid line.
    m_y->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_y->setLineVisible(false);
    for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(m_x), static_cast<QAbstractAxis*>(m_y)})
        axis->setLabelsFont(Font::tCaption());
    m_chart->addAxis(m_x, Qt::AlignBottom);
    m_chart->addAxis(m_y, Qt::AlignLeft);
    // Both series use both axes, so the area's edge and the line are drawn on the same scale.
    for (QAbstractSeries* series : {static_cast<QAbstractSeries*>(m_area), static_cast<QAbstractSeries*>(m_line)}) {
        series->attachAxis(m_x);
        series->attachAxis(m_y);
    }
    applyColours();
}

// Each day becomes x = milliseconds since the epoch, the scale a QDateTimeAxis uses. `largest`
// starts at 0, so it never goes below zero even when every value is negative or there are no
// points.
void UsageDailyChart::setPoints(const std::vector<UsageChartPoint>& points, UsageMetric metric)
{
    QList<QPointF> values;
    values.reserve(qsizetype(points.size()));
    double largest = 0;
    for (const UsageChartPoint& point : points) {
        values.append(QPointF(double(point.day.toMSecsSinceEpoch()), point.value));
        largest = std::max(largest, point.value);
    }
    m_line->replace(values);

    // append only adds categories, so the labels from the last call are removed first. Without
    // this, old labels would pile up beside the new ones.
    for (const QString& label : m_y->categoriesLabels())
        m_y->remove(label);
    const std::vector<UsageAxisLabel> labels = UsageModel::yAxisLabels(largest, metric);
    m_y->setStartValue(0);
    for (const UsageAxisLabel& label : labels)
        m_y->append(label.text, label.value);
    // The top of the y range is the last label's value. For example, labels ending at 30 give a
    // range of 0 to 30, which puts the top label on the highest grid line. With no labels the
    // range is 0 to 1.
    m_y->setRange(0, labels.empty() ? 1.0 : labels.back().value);

    // The range runs from the first point's day to the last point's day, so the points are
    // expected in ascending day order. With no points, the previous x range stays.
    if (!points.empty())
        m_x->setRange(points.front().day, points.back().day);
}

void UsageDailyChart::changeEvent(QEvent* event)
{
    QChartView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

// Sets every colour from the current theme. It is called at construction and on each palette
// change, so the chart follows the window's appearance.
void UsageDailyChart::applyColours()
{
    const QColor ember = ThemeScope::color(this, Theme::ember);
    const QColor hairline = ThemeScope::color(this, Theme::hairline);
    const QColor labels = ThemeScope::color(this, Theme::textTertiary);

    // In ObjectBoundingMode the gradient's 0 to 1 span covers the area's own bounding box. The
    // fade from 0.32 to 0.02 therefore runs from the area's top to its bottom at any height.
    QLinearGradient fill(0, 0, 0, 1);
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    QColor top = ember;
    top.setAlphaF(0.32f);
    QColor bottom = ember;
    bottom.setAlphaF(0.02f);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    m_area->setBrush(fill);
    m_area->setPen(Qt::NoPen);

    QPen line(ember, 2);
    line.setCapStyle(Qt::FlatCap);
    line.setJoinStyle(Qt::MiterJoin);
    m_line->setPen(line);

    // The x axis grid gives the vertical lines. They use the hairline colour at half its alpha,
    // while the horizontal y lines use it at full alpha.
    QColor faint = hairline;
    faint.setAlphaF(hairline.alphaF() * 0.5f);
    m_x->setGridLineColor(faint);
    m_y->setGridLineColor(hairline);
    m_x->setLabelsColor(labels);
    m_y->setLabelsColor(labels);
}

} // namespace tovi::app
