/*
 * Builds the Usage section's bottom row once, from the statistics and the grouping. On the left is
 * a card table: a title row holding the grouping picker, column headers, then one fixed-height
 * line per breakdown entry. On the right is a fixed-width card of summary rows. The constructor
 * creates the table and then the panel, both parented to the row, and aligns them to the top. The
 * picker only passes the chosen grouping to the `setMode` callback and changes nothing here, so
 * the caller has to replace the row. Header labels and lines share the same column widths, side
 * margins and spacing, so the figures line up under their titles.
 */
#include "widgets/usage/UsageBreakdownRow.hpp"

#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "widgets/design/CardBackground.hpp"
#include "widgets/design/HairlineDivider.hpp"
#include "widgets/design/MicroLabel.hpp"
#include "widgets/design/TSegmented.hpp"
#include "widgets/style/SymbolView.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tovi::app {

namespace {

// Widths of the three right-aligned numeric columns. Both the header and every line use them, and
// both have 12-px side margins and 8-px spacing, so each value sits exactly under its title.
constexpr int kCostWidth = 80;
constexpr int kShareWidth = 60;
constexpr int kTokensWidth = 90;

// Fixes the label's width and right-aligns it. It returns the same label so the call can sit
// directly inside addWidget.
QLabel* fixedColumn(QLabel* label, int width)
{
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// One breakdown entry as a row kRowHeight (34) high: the icon in a 16-wide slot, the elided name,
// then cost, share and tokens in the fixed columns.
QWidget* createLine(const UsageBreakdownLine& line, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("breakdownLine"));
    row->setFixedHeight(UsageBreakdownRow::kRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(8);
    auto* icon = new SymbolView(line.icon, 11, Theme::textTertiary, row);
    icon->setFixedWidth(16);
    layout->addWidget(icon);
    auto* name = new ThemedLabel(line.name, Font::system(12.5), Theme::textPrimary, row);
    name->setObjectName(QStringLiteral("name"));
    name->setElide(true);
    // Stretch 1 makes the name the only widget that grows, so width changes only lengthen or elide
    // the name while the numeric columns keep their place.
    layout->addWidget(name, 1);
    layout->addWidget(fixedColumn(new ThemedLabel(line.cost, Font::monoMeta(), Theme::textSecondary, row), kCostWidth));
    layout->addWidget(fixedColumn(new ThemedLabel(line.share, Font::monoMeta(), Theme::textTertiary, row), kShareWidth));
    layout->addWidget(fixedColumn(new ThemedLabel(line.tokens, Font::monoMeta(), Theme::textTertiary, row), kTokensWidth));
    return row;
}

// A summary line with its label at the left edge and its value pushed to the right edge by the
// stretch between them.
QWidget* createSummaryRow(const UsageSummaryLine& line, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("summaryRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ThemedLabel(line.label, Font::tSecondary(), Theme::textSecondary, row));
    layout->addStretch(1);
    auto* value = new ThemedLabel(line.value, Font::withTabularDigits(13, QFont::Medium), Theme::textPrimary, row);
    value->setObjectName(QStringLiteral("value"));
    layout->addWidget(value);
    return row;
}

} // namespace

UsageBreakdownRow::UsageBreakdownRow(const tovi::UsageStats& stats, UsageMode mode, std::function<void(UsageMode)> setMode,
                                     QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // createTable moves `setMode` into the picker's handler, so the callback is used up here and
    // lives as long as the picker.
    m_table = createTable(stats, mode, std::move(setMode));
    m_panel = createPanel(stats);
    // The table has stretch 1 and the panel has stretch 0 with a fixed width of 240, so the table
    // takes all the remaining width.
    layout->addWidget(m_table, 1, Qt::AlignTop);
    layout->addWidget(m_panel, 0, Qt::AlignTop);
}

QWidget* UsageBreakdownRow::createTable(const tovi::UsageStats& stats, UsageMode mode,
                                        std::function<void(UsageMode)> setMode)
{
    auto* table = new QWidget(this);
    table->setObjectName(QStringLiteral("breakdownTable"));
    CardBackground::apply(table, 8);
    auto* column = new QVBoxLayout(table);
    column->setContentsMargins(4, 14, 4, 14);
    column->setSpacing(0);

    auto* title = new QHBoxLayout;
    // In line with the column headers below it, not with the card's edge.
    title->setContentsMargins(12, 0, 12, 0);
    title->addWidget(new MicroLabel(QStringLiteral("Breakdown"), table));
    title->addStretch(1);
    // Each option carries its UsageMode as an int inside a QVariant. The handler turns it back
    // with UsageMode(value.toInt()). The picker starts on the mode the row was built for.
    m_picker = new TSegmented({{QVariant::fromValue(int(UsageMode::model)), QStringLiteral("Model")},
                               {QVariant::fromValue(int(UsageMode::project)), QStringLiteral("Project")}},
                              QVariant::fromValue(int(mode)), table);
    connect(m_picker, &TSegmented::activated, this,
            [setMode = std::move(setMode)](const QVariant& value) { setMode(UsageMode(value.toInt())); });
    title->addWidget(m_picker);
    column->addLayout(title);
    column->addSpacing(12);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 12, 6);
    header->setSpacing(8);
    // The first column's title depends on the grouping, so a change of grouping needs a new row to
    // relabel it.
    auto* first = new MicroLabel(UsageModel::columnTitle(mode), table);
    first->setObjectName(QStringLiteral("columnTitle"));
    header->addWidget(first);
    header->addStretch(1);
    header->addWidget(fixedColumn(new MicroLabel(QStringLiteral("Cost"), table), kCostWidth));
    header->addWidget(fixedColumn(new MicroLabel(QStringLiteral("Share"), table), kShareWidth));
    header->addWidget(fixedColumn(new MicroLabel(QStringLiteral("Tokens"), table), kTokensWidth));
    column->addLayout(header);
    column->addWidget(new HairlineDivider(false, table));

    const std::vector<UsageBreakdownLine> lines = UsageModel::breakdownLines(stats, mode);
    for (const UsageBreakdownLine& line : lines) {
        column->addWidget(createLine(line, table));
        // Each line decides through `dividerBelow` whether a hairline follows it, so the model
        // controls where groups are separated.
        if (line.dividerBelow)
            column->addWidget(new HairlineDivider(false, table));
    }
    // With no lines, the title, the headers and the divider still show, followed by this message
    // in place of rows.
    if (lines.empty()) {
        auto* nothing = new ThemedLabel(QStringLiteral("Nothing recorded in this window."), Font::tSecondary(),
                                        Theme::textTertiary, table);
        nothing->setContentsMargins(12, 12, 12, 12);
        column->addWidget(nothing);
    }
    return table;
}

QWidget* UsageBreakdownRow::createPanel(const tovi::UsageStats& stats)
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("summaryPanel"));
    panel->setFixedWidth(kPanelWidth);
    CardBackground::apply(panel, 8);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    column->addWidget(new MicroLabel(QStringLiteral("Cost quality"), panel));
    column->addSpacing(12);
    // A divider with 10 px above and below goes only between consecutive summary rows. For
    // example, three lines give two dividers, with none before the first or after the last.
    bool first = true;
    for (const UsageSummaryLine& line : UsageModel::summary(stats)) {
        if (!first) {
            column->addSpacing(10);
            column->addWidget(new HairlineDivider(false, panel));
            column->addSpacing(10);
        }
        first = false;
        column->addWidget(createSummaryRow(line, panel));
    }
    return panel;
}

} // namespace tovi::app
