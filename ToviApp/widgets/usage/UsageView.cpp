/*
 * Shows the Usage section and owns its UsageModel. A column at most kColumnWidth wide is centred
 * by hand on resize. It holds a header bar above a stack that switches between a blank page, an
 * empty state and a scroll area of figures. The model loads on the first show, and after that its
 * signals drive which page shows, the header's subtitle and the figures. The figures are built
 * once, when figures content first appears. Later changes update tiles, chart and labels in place,
 * or swap only the cost card and the breakdown row, so the scroll position survives.
 */
#include "widgets/usage/UsageView.hpp"

#include "core/base/CoreConversions.hpp"
#include "core/base/Fmt.hpp"
#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "widgets/design/CardBackground.hpp"
#include "widgets/design/HairlineDivider.hpp"
#include "widgets/design/MicroLabel.hpp"
#include "widgets/design/SectionHeaderBar.hpp"
#include "widgets/design/StatTile.hpp"
#include "widgets/design/TEmptyState.hpp"
#include "widgets/design/TIconButton.hpp"
#include "widgets/design/TSegmented.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"
#include "widgets/usage/UsageBreakdownRow.hpp"
#include "widgets/usage/UsageDailyChart.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tovi::app {

namespace {

// The lowest height of the cost and chart cards. Card applies it only as a floor under the
// content's own hints.
constexpr int kCardMinimumHeight = 240;

// A bar's track: an inset capsule 6 high across the width, and over it, from the leading edge,
// the filled capsule (ember for the top entry, tertiary text at 0.45 for the others), never
// narrower than a sliver.
class BarTrack : public QWidget {
public:
    // Holds the fraction for the fill and whether this entry is the top one. The track is 6 high
    // and stretches across the available width.
    BarTrack(double fraction, bool isTop, QWidget* parent)
        : QWidget(parent)
        , m_fraction(fraction)
        , m_isTop(isTop)
    {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The painted fill width, from UsageModel::barWidth given the current width and the fraction.
    double fillWidth() const { return UsageModel::barWidth(width(), m_fraction); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // A radius of half the height (3 px) makes both the track and the fill into capsules with
        // fully round ends.
        const double radius = height() / 2.0;
        painter.setBrush(ThemeScope::color(this, Theme::inset));
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        QColor fill = ThemeScope::color(this, m_isTop ? Theme::ember : Theme::textTertiary);
        if (!m_isTop)
            fill.setAlphaF(fill.alphaF() * 0.45f);
        painter.setBrush(fill);
        const double width = fillWidth();
        // In right-to-left layouts the fill grows from the right edge instead. For example, a
        // 200-wide track with a 50-wide fill starts at x = 150.
        const double x = layoutDirection() == Qt::RightToLeft ? this->width() - width : 0;
        painter.drawRoundedRect(QRectF(x, 0, width, height()), radius, radius);
    }

private:
    double m_fraction;
    bool m_isTop;
};

// One top-list entry: the elided name and its cost on one line, the track below them, then a
// caption, spaced 5 px apart.
QWidget* createBar(const UsageBar& bar, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("usageBar"));
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* line = new QHBoxLayout;
    auto* name = new ThemedLabel(bar.name, Font::system(12.5, QFont::Medium), Theme::textPrimary, widget);
    name->setObjectName(QStringLiteral("name"));
    name->setElide(true);
    line->addWidget(name, 1);
    line->addWidget(new ThemedLabel(bar.cost, Font::monoMeta(), Theme::textSecondary, widget));
    column->addLayout(line);
    auto* track = new BarTrack(bar.fraction, bar.isTop, widget);
    track->setObjectName(QStringLiteral("track"));
    column->addWidget(track);
    column->addWidget(new ThemedLabel(bar.caption, Font::tCaption(), Theme::textTertiary, widget));
    return widget;
}

// A card at least 240 high and never lower than its content asks (an explicit minimum height
// would override the layout's and squeeze the content).
class Card : public QWidget {
public:
    using QWidget::QWidget;
    // For example, content asking for 180 gets 240, and content asking for 300 keeps 300. Raising
    // the hints, rather than setting a minimum height, leaves the layout's own minimum in force.
    QSize sizeHint() const override { return QWidget::sizeHint().expandedTo(QSize(0, kCardMinimumHeight)); }
    QSize minimumSizeHint() const override { return QWidget::minimumSizeHint().expandedTo(QSize(0, kCardMinimumHeight)); }
};

// Callers pass a null parent and reparent the card afterwards into the figures widget.
QWidget* createCard(QWidget* parent, const char* name)
{
    auto* card = new Card(parent);
    card->setObjectName(QLatin1String(name));
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    CardBackground::apply(card, 8);
    return card;
}

} // namespace

// Every page is created up front, and the view starts on the blank page until the first show loads
// the model. `m_column` is in no layout of the view; placeColumn positions it.
UsageView::UsageView(NotesLibrary& library, UsageSource source, QWidget* parent)
    : QWidget(parent)
    , m_model(std::make_unique<UsageModel>(library, std::move(source)))
    , m_column(new QWidget(this))
    , m_content(new QStackedWidget(m_column))
    , m_blank(new QWidget(m_content))
    , m_empty(new TEmptyState(QStringLiteral("chart.bar"), QStringLiteral("Usage appears once notes act."),
                              QStringLiteral("Every run this computer completes is counted here — locally, at full "
                                             "API-rate cost."),
                              std::nullopt, nullptr, m_content))
    , m_scroll(new QScrollArea(m_content))
{
    m_column->setObjectName(QStringLiteral("usageColumn"));
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    createHeader();
    column->addWidget(m_content, 1);

    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded); // the last resort of a narrow window
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With no fill on the viewport, the canvas that paintEvent draws shows through behind the
    // figures.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content->addWidget(m_blank);
    m_content->addWidget(m_empty);
    m_content->addWidget(m_scroll);

    connect(m_model.get(), &UsageModel::statsChanged, this, &UsageView::showStats);
    connect(m_model.get(), &UsageModel::loadingChanged, this, &UsageView::showContent);
    connect(m_model.get(), &UsageModel::modeChanged, this, &UsageView::showMode);
    connect(m_model.get(), &UsageModel::metricChanged, this, &UsageView::showMetric);
    // When the window changes, the picker's selection is set by its day count, so it matches the
    // model however the change came about.
    connect(m_model.get(), &UsageModel::windowChanged, this,
            [this] { m_windowPicker->setSelection(UsageStats::days(m_model->window())); });
    m_content->setCurrentWidget(m_blank);
}

UsageView::~UsageView() = default;

// Reports which page the stack shows, as the matching UsageContent value.
UsageContent UsageView::shownContent() const
{
    if (m_content->currentWidget() == m_scroll)
        return UsageContent::figures;
    return m_content->currentWidget() == m_empty ? UsageContent::empty : UsageContent::blank;
}

void UsageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeScope::color(this, Theme::canvas));
}

// The model loads only on the first show. Later shows change nothing, and reloading is left to the
// refresh button.
void UsageView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    m_model->load();
    showContent();
}

void UsageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeColumn();
}

// Centres the column and caps its width at kColumnWidth. For example, in a view 300 px wider than
// the column, the column starts 150 px in and fills the full height.
void UsageView::placeColumn()
{
    const int width = std::min(kColumnWidth, this->width());
    m_column->setGeometry((this->width() - width) / 2, 0, width, height());
}

// Builds the header bar together with a new window picker and refresh button, and repoints
// `m_windowPicker` at the new picker. On a rebuild it takes the old header's place at the top of
// the column: the layout item returned by replaceWidget is deleted, and the old header is deleted
// later. `m_hadSubtitle` records whether this header was built with a subtitle.
void UsageView::createHeader()
{
    auto* trailing = new QWidget;
    auto* row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    QList<TSegmented::Option> windows;
    for (UsageStats::Window window : UsageStats::kAllWindows)
        windows.append({UsageStats::days(window), fromCore(UsageStats::label(window))});
    m_windowPicker = new TSegmented(windows, UsageStats::days(m_model->window()), trailing);
    connect(m_windowPicker, &TSegmented::activated, this, [this](const QVariant& days) {
        // An unrecognised day count gives no window and is ignored.
        if (auto window = UsageStats::windowFromRawValue(days.toInt()))
            m_model->setWindow(*window);
    });
    m_refresh = new TIconButton(
        QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh"), 13, [this] { m_model->load(); }, trailing);
    row->addWidget(m_windowPicker, 0, Qt::AlignVCenter);
    row->addWidget(m_refresh, 0, Qt::AlignVCenter);

    const std::optional<QString> subtitle = UsageModel::subtitle(m_model->stats());
    m_hadSubtitle = subtitle.has_value();
    auto* header = new SectionHeaderBar(QStringLiteral("Usage"), subtitle, trailing, m_column);
    // The cast holds because the constructor gave `m_column` a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(m_column->layout());
    if (m_header) {
        delete column->replaceWidget(m_header, header);
        m_header->deleteLater();
    } else {
        column->insertWidget(0, header);
    }
    m_header = header;
}

// The header is rebuilt only when a subtitle appears or disappears, or when the header has no
// subtitle label. Otherwise only the text changes. The figures are created the first time the
// content is figures and updated after that. The page is then switched to match the content.
void UsageView::showStats()
{
    const std::optional<QString> subtitle = UsageModel::subtitle(m_model->stats());
    if (subtitle.has_value() != m_hadSubtitle || !m_header->subtitleLabel())
        createHeader();
    else
        m_header->subtitleLabel()->setText(*subtitle);

    if (UsageModel::content(m_model->stats(), m_model->loading()) == UsageContent::figures) {
        if (m_figures) {
            updateFigures();
        } else {
            m_figures = createFigures();
            m_scroll->setWidget(m_figures);
            m_figures->setAutoFillBackground(false); // setWidget turned it on; the view paints the canvas
        }
    }
    showContent();
}

void UsageView::updateFigures()
{
    // A new figures widget would put the scroll area back at the top on every recorded run.
    showMode();
    showMetric();
    // Only as many tiles as both lists hold are updated, pair by pair. Any tiles beyond that keep
    // their values.
    const std::vector<UsageTile> tiles = UsageModel::tiles(*m_model->stats());
    for (std::size_t i = 0; i < std::min(tiles.size(), m_tiles.size()); ++i) {
        m_tiles[i]->setValue(tiles[i].value);
        if (ThemedLabel* delta = m_tiles[i]->deltaLabel())
            delta->setText(tiles[i].delta);
    }
}

void UsageView::showContent()
{
    switch (UsageModel::content(m_model->stats(), m_model->loading())) {
    case UsageContent::figures:
        m_content->setCurrentWidget(m_scroll);
        break;
    case UsageContent::blank:
        m_content->setCurrentWidget(m_blank);
        break;
    case UsageContent::empty:
        m_content->setCurrentWidget(m_empty);
        break;
    }
}

// The figures are stacked top to bottom: the cost and chart cards side by side with equal stretch,
// then the tiles, then the breakdown row. The closing stretch keeps them packed at the top. The
// pointers to each part are kept so they can be updated or swapped later.
QWidget* UsageView::createFigures()
{
    const tovi::UsageStats& stats = *m_model->stats();
    auto* figures = new QWidget;
    figures->setObjectName(QStringLiteral("usageFigures"));
    auto* column = new QVBoxLayout(figures);
    column->setContentsMargins(24, 0, 24, 24);
    column->setSpacing(20);

    auto* hero = new QHBoxLayout;
    hero->setSpacing(16);
    m_costCard = createCostCard(stats);
    m_costCard->setParent(figures);
    m_chartCard = createChartCard();
    m_chartCard->setParent(figures);
    hero->addWidget(m_costCard, 1, Qt::AlignTop);
    hero->addWidget(m_chartCard, 1, Qt::AlignTop);
    column->addLayout(hero);

    m_tileRow = createTileRow(stats);
    column->addWidget(m_tileRow);

    // Choosing a grouping in the row sets it on the model, whose modeChanged signal leads to
    // showMode, which replaces this row.
    m_breakdown = new UsageBreakdownRow(
        stats, m_model->mode(), [this](UsageMode mode) { m_model->setMode(mode); }, figures);
    column->addWidget(m_breakdown);
    column->addStretch(1);
    return figures;
}

// The cost card shows the total, its caption, and the top list for the current grouping. If the
// top list is empty, a short message replaces the bars.
QWidget* UsageView::createCostCard(const tovi::UsageStats& stats)
{
    QWidget* card = createCard(nullptr, "costCard");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    column->addWidget(new MicroLabel(QStringLiteral("Raw token cost"), card));
    column->addSpacing(6);
    auto* total = new ThemedLabel(Fmt::bigCost(stats.totalCost), Font::withTabularDigits(34, QFont::Medium),
                                  Theme::textPrimary, card);
    total->setObjectName(QStringLiteral("totalCost"));
    total->setTracking(-0.6);
    column->addWidget(total);
    column->addSpacing(2);
    column->addWidget(new ThemedLabel(QStringLiteral("if billed at full API rate"), Font::tCaption(), Theme::textTertiary,
                                      card));
    column->addSpacing(14);
    column->addWidget(new HairlineDivider(false, card));
    column->addSpacing(14);
    auto* heading = new MicroLabel(UsageModel::topListTitle(m_model->mode()), card);
    heading->setObjectName(QStringLiteral("topListTitle"));
    column->addWidget(heading);
    column->addSpacing(8);
    auto* bars = new QVBoxLayout;
    bars->setSpacing(10);
    const std::vector<UsageBar> top = UsageModel::topList(stats, m_model->mode());
    for (const UsageBar& bar : top)
        bars->addWidget(createBar(bar, card));
    if (top.empty())
        bars->addWidget(new ThemedLabel(QStringLiteral("No attributed cost yet."), Font::tSecondary(), Theme::textTertiary,
                                        card));
    column->addLayout(bars);
    column->addStretch(1);
    return card;
}

// The chart card's title and metric picker start from the model's metric, and the chart gets its
// first points at once.
QWidget* UsageView::createChartCard()
{
    QWidget* card = createCard(nullptr, "chartCard");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* title = new QHBoxLayout;
    m_chartTitle = new MicroLabel(UsageModel::chartTitle(m_model->metric()), card);
    title->addWidget(m_chartTitle);
    title->addStretch(1);
    m_metricPicker = new TSegmented({{int(UsageMetric::cost), QStringLiteral("Cost")},
                                     {int(UsageMetric::tokens), QStringLiteral("Tokens")}},
                                    int(m_model->metric()), card);
    connect(m_metricPicker, &TSegmented::activated, this,
            [this](const QVariant& value) { m_model->setMetric(UsageMetric(value.toInt())); });
    title->addWidget(m_metricPicker);
    column->addLayout(title);
    m_chart = new UsageDailyChart(card);
    m_chart->setPoints(UsageModel::chartPoints(*m_model->stats(), m_model->metric()), m_model->metric());
    column->addWidget(m_chart);
    column->addStretch(1);
    return card;
}

QWidget* UsageView::createTileRow(const tovi::UsageStats& stats)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("tileRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Cleared first, so `m_tiles` always holds only the tiles of the row being built.
    m_tiles.clear();
    for (const UsageTile& tile : UsageModel::tiles(stats)) {
        m_tiles.push_back(new StatTile(tile.label, tile.value, tile.delta, tile.deltaPositive, row));
        layout->addWidget(m_tiles.back(), 1);
    }
    return row;
}

// Swaps in a new cost card and a new breakdown row built for the current grouping. The old row
// usually sent the signal that led here, through its picker, so it is deleted later rather than at
// once. It is hidden now so it is not drawn at its old place until then.
void UsageView::showMode()
{
    if (!m_figures || !m_model->stats())
        return;
    const tovi::UsageStats& stats = *m_model->stats();
    QWidget* card = createCostCard(stats);
    card->setParent(m_figures);
    delete m_figures->layout()->replaceWidget(m_costCard, card);
    m_costCard->deleteLater();
    m_costCard = card;
    auto* breakdown = new UsageBreakdownRow(
        stats, m_model->mode(), [this](UsageMode mode) { m_model->setMode(mode); }, m_figures);
    delete m_figures->layout()->replaceWidget(m_breakdown, breakdown);
    m_breakdown->hide();
    m_breakdown->deleteLater();
    m_breakdown = breakdown;
}

// Keeps the chart's title, the picker's selection and the points in line with the model's metric.
// The title is set through MicroLabel::upperCased.
void UsageView::showMetric()
{
    if (!m_chart || !m_model->stats())
        return;
    m_chartTitle->setText(MicroLabel::upperCased(UsageModel::chartTitle(m_model->metric())));
    m_metricPicker->setSelection(int(m_model->metric()));
    m_chart->setPoints(UsageModel::chartPoints(*m_model->stats(), m_model->metric()), m_model->metric());
}

} // namespace tovi::app
