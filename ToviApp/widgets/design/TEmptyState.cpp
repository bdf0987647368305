/*
 * Builds the panel shown in place of an empty list: a dot grid across the whole widget, and in
 * front of it a centred column holding a symbol, a headline, a proof text and, optionally, a
 * button. The column's children are placed by hand in layoutColumn. That one routine runs in two
 * modes. With apply false it only adds up heights, which the size hints use. With apply true it
 * also sets each child's geometry, which resizeEvent uses. Because hints and placement share the
 * same spacing numbers, they cannot drift apart.
 */
#include "widgets/design/TEmptyState.hpp"

#include "core/design/Font.hpp"
#include "widgets/design/DotGrid.hpp"
#include "widgets/design/TSecondaryButton.hpp"
#include "widgets/style/SymbolView.hpp"
#include "widgets/style/ThemedLabel.hpp"


#include <algorithm>

namespace tovi::app {
namespace {

// The column's widest width. sizeHint asks for it, and heightForWidth and resizeEvent clamp to it.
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
    // Kept at the bottom of the sibling stacking order so the column always paints in front of the
    // grid.
    m_grid->lower();

    m_headline->setAlignment(Qt::AlignHCenter);
    m_headline->setWordWrap(true);
    m_proof->setAlignment(Qt::AlignHCenter);
    m_proof->setWordWrap(true);
    m_proof->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);

    m_symbol = new SymbolView(icon, 28, Theme::textTertiary, m_column);
    m_symbol->setObjectName(QStringLiteral("emptyStateSymbol"));
    // A label without an action, or an action without a label, leaves m_button null, and
    // layoutColumn then skips both the button and its 16-pixel gap.
    if (actionLabel && action)
        m_button = new TSecondaryButton(*actionLabel, false, std::move(action), m_column);
}

// The column is laid out by hand: each wrapped text takes the height it needs at the column's
// width, so the proof is never cut.
int TEmptyState::layoutColumn(int width, bool apply) const
{
    int y = 0;
    // The lambda captures y by reference. With apply false it only advances y, which is how the
    // same walk measures the column.
    auto place = [&](QWidget* widget, int height, int w, int x) {
        if (apply)
            widget->setGeometry(x, y, w, height);
        y += height;
    };
    const QSize symbol = m_symbol->sizeHint();
    // Centred across the column: a 40-wide hint in a 360 column sits at x 160.
    place(m_symbol, symbol.height(), symbol.width(), (width - symbol.width()) / 2);
    y += 12;
    place(m_headline, m_headline->heightForWidth(width), width, 0);
    y += 4;
    place(m_proof, m_proof->heightForWidth(width), width, 0);
    if (m_button) {
        y += 16;
        const QSize button = m_button->sizeHint();
        place(m_button, button.height(), button.width(), (width - button.width()) / 2);
    }
    // The total is symbol + 12 + headline + 4 + proof, and with a button another 16 + its height.
    return y;
}

int TEmptyState::columnHeightFor(int width) const { return layoutColumn(width, false); }

QSize TEmptyState::sizeHint() const { return QSize(kColumnWidth, columnHeightFor(kColumnWidth)); }

// At 120 wide the texts wrap onto more lines, so this minimum is taller than the preferred height.
QSize TEmptyState::minimumSizeHint() const { return QSize(120, columnHeightFor(120)); }

bool TEmptyState::hasHeightForWidth() const { return true; }

// Widths above 360 are measured as 360, because the column never grows wider; any extra width
// stays as empty margin.
int TEmptyState::heightForWidth(int width) const { return columnHeightFor(std::min(width, kColumnWidth)); }

void TEmptyState::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_grid->setGeometry(rect());
    // The column takes the width offered up to 360 and the height its wrapped text needs, centred.
    const int w = std::min(width(), kColumnWidth);
    const int h = columnHeightFor(w);
    // If h exceeds the widget's height, y goes negative and the column overflows equally above and
    // below: h 340 in a 300-high widget gives y -20.
    m_column->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    layoutColumn(w, true);
}

} // namespace tovi::app
