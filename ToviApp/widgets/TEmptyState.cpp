/*
 * Draws an empty state: a dot grid fills the whole widget behind a column holding a symbol, a
 * headline, a proof line and an optional button. The column is placed by hand in resizeEvent, at
 * most 360 wide and centred, and the size hints report the column's height at the width it would
 * get.
 */
#include "widgets/TEmptyState.hpp"

#include "core/Font.hpp"
#include "widgets/DotGrid.hpp"
#include "widgets/SymbolView.hpp"
#include "widgets/TSecondaryButton.hpp"
#include "widgets/ThemedLabel.hpp"

#include <QVBoxLayout>

#include <algorithm>

namespace tovi::app {
namespace {

constexpr int kColumnWidth = 360;

} // namespace

TEmptyState::TEmptyState(const QString& icon, const QString& headline, const QString& proof,
                         const std::optional<QString>& actionLabel, std::function<void()> action, QWidget* parent)
    : QWidget(parent)
    , m_grid(new DotGrid(this))
    , m_column(new QWidget(this))
    , m_headline(new ThemedLabel(headline, Font::system(15, QFont::DemiBold), Theme::textPrimary, m_column))
    , m_proof(new ThemedLabel(proof, Font::tSecondary(), Theme::textSecondary, m_column))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Lowered so the dot grid stays behind the column, which is created as a sibling after it.
    m_grid->lower();

    m_headline->setAlignment(Qt::AlignHCenter);
    m_headline->setWordWrap(true);
    m_proof->setAlignment(Qt::AlignHCenter);
    m_proof->setWordWrap(true);
    m_proof->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);

    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* symbol = new SymbolView(icon, 28, Theme::textTertiary, m_column);
    symbol->setObjectName(QStringLiteral("emptyStateSymbol"));
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(m_headline);
    column->addSpacing(4);
    column->addWidget(m_proof);
    // The button is made only when both a label and an action are given; either one alone shows no
    // button.
    if (actionLabel && action) {
        m_button = new TSecondaryButton(*actionLabel, false, std::move(action), m_column);
        column->addSpacing(16);
        column->addWidget(m_button, 0, Qt::AlignHCenter);
    }
}

int TEmptyState::columnHeightFor(int width) const
{
    QLayout* layout = m_column->layout();
    // Uses the layout's height for the given width when its wrapped labels need one, otherwise its
    // plain size-hint height.
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

QSize TEmptyState::sizeHint() const { return QSize(kColumnWidth, columnHeightFor(kColumnWidth)); }

QSize TEmptyState::minimumSizeHint() const { return QSize(120, columnHeightFor(120)); }

bool TEmptyState::hasHeightForWidth() const { return true; }

// Widths above 360 are measured at 360, because the column never grows past that.
int TEmptyState::heightForWidth(int width) const { return columnHeightFor(std::min(width, kColumnWidth)); }

void TEmptyState::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_grid->setGeometry(rect());
    // The column takes the width offered up to 360 and the height its wrapped text needs, centred.
    const int w = std::min(width(), kColumnWidth);
    const int h = columnHeightFor(w);
    // Centres the column; in a 500 by 400 widget with a 200 px tall column, it is placed at x 70,
    // y 100, 360 wide.
    m_column->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

} // namespace tovi::app
