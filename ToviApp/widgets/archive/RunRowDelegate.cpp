/*
 * Paints each row of the Activity list from the ActivityRowsModel entry at the index's row, either
 * a day heading or a run row, and gives sizeHint heights that match. A run row is laid out inside
 * rowRect: the tick on the left, the relative time right-aligned, and the title above a line
 * holding the project chip and the meta text in the space between them. The hover fill comes from
 * the shared ListRowHover. The relative time is worked out again from the Clock on every paint, so
 * it stays current as rows repaint.
 */
#include "widgets/archive/RunRowDelegate.hpp"

#include "core/base/Clock.hpp"
#include "core/base/IsolatedText.hpp"
#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "widgets/design/MicroLabel.hpp"
#include "widgets/design/ProjectChip.hpp"
#include "widgets/design/StatusTick.hpp"
#include "widgets/style/Icons.hpp"
#include "widgets/style/ListRowHover.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QPainter>
#include <QPainterPath>

namespace tovi::app {
namespace {

// kSide and kVertical pad the content inside the rounded row rectangle; the kHeading constants
// place a day heading's text within its cell.
constexpr int kSide = 12;
constexpr int kVertical = 9;
constexpr int kTick = 12;
constexpr int kSpacing = 10;
constexpr int kHeadingIndent = 12;
constexpr int kHeadingAbove = 14;
constexpr int kHeadingBelow = 4;

QFont titleFont() { return Font::system(13, QFont::Medium); }

QFont headingFont()
{
    QFont font = Font::microLabel();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

// The second line is as tall as the taller of the project chip and the mono meta font, so the chip
// and the meta text share one centred line.
int lineHeight() { return std::max(ProjectChip::height(), QFontMetrics(Font::monoMeta()).height()); }

} // namespace

RunRowDelegate::RunRowDelegate(const ActivityRowsModel& rows, const ListRowHover& hover, const Clock& clock,
                               QObject* parent)
    : QStyledItemDelegate(parent)
    , m_rows(rows)
    , m_hover(hover)
    , m_clock(clock)
{
}

// Padding 9, the title font's line height, 2 between the lines, the second line's height, then
// padding 9 again; sizeHint adds kGap on top of this.
int RunRowDelegate::runHeight() { return kVertical + QFontMetrics(titleFont()).height() + 2 + lineHeight() + kVertical; }

QRect RunRowDelegate::rowRect(const QRect& cell)
{
    // The row spans the cell less kInset on each side, clamped at zero for a narrow cell, and
    // always has the run height measured from the cell's top, whatever the cell's height.
    return QRect(cell.left() + kInset, cell.top(), std::max(0, cell.width() - 2 * kInset), runHeight());
}

QSize RunRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // An index with no model entry falls through to the run row height, although paint draws
    // nothing for it.
    const ActivityRow* row = m_rows.rowAt(index.row());
    if (row && row->isHeading())
        return QSize(0, kHeadingAbove + QFontMetrics(headingFont()).height() + kHeadingBelow + kGap);
    return QSize(0, runHeight() + kGap);
}

void RunRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ActivityRow* row = m_rows.rowAt(index.row());
    if (!row)
        return;
    // Mutable because paint is const; only rows that have a model entry are counted, which lets
    // tests see how many rows were actually drawn.
    ++m_painted;
    const QWidget* widget = option.widget;
    auto color = [widget](const ThemeColor& token) { return ThemeScope::color(widget, token); };
    painter->save();
    // Headings get no hover or focus fill; the restore before the early return balances the save
    // above.
    if (row->isHeading()) {
        const QFont font = headingFont();
        const QRect box(option.rect.left() + kInset + kHeadingIndent, option.rect.top() + kHeadingAbove,
                        std::max(0, option.rect.width() - 2 * (kInset + kHeadingIndent)), QFontMetrics(font).height());
        painter->setFont(font);
        painter->setPen(color(Theme::textTertiary));
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, MicroLabel::upperCased(row->heading));
        painter->restore();
        return;
    }

    const RunRowModel& shown = row->shown;
    const QRect rect = rowRect(option.rect);
    painter->setRenderHint(QPainter::Antialiasing);
    // The row the keyboard is on shows as hovered.
    const bool keyboard = option.state.testFlag(QStyle::State_HasFocus);
    // The focused row gets the full fill, while a hovered row scales the fill's alpha by the hover
    // amount so it fades in; for example, alpha 0.1 at amount 0.5 paints 0.05.
    if (keyboard || m_hover.isHovered(index)) {
        QColor fill = color(Theme::hoverFill);
        if (!keyboard)
            fill.setAlphaF(float(fill.alphaF() * m_hover.amount()));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect), 6, 6);
        painter->fillPath(shape, fill);
    }
    const QRect inner = rect.adjusted(kSide, kVertical, -kSide, -kVertical);
    int x = inner.left();
    Icons::paint(*painter, QRectF(x, inner.center().y() + 1 - kTick / 2.0, kTick, kTick), StatusTick::symbolFor(shown.tick),
                 color(StatusTick::colorFor(shown.tick)));
    x += kTick + kSpacing;

    const QFont relativeFont = Font::withTabularDigits(11);
    const QFontMetrics relativeMetrics(relativeFont);
    // The relative time is measured and drawn first because the title and meta widths are whatever
    // it leaves free.
    const QString relative = shown.relativeText(m_clock.now());
    const int relativeWidth = relativeMetrics.horizontalAdvance(relative);
    const int relativeLeft = inner.right() + 1 - relativeWidth;
    painter->setFont(relativeFont);
    painter->setPen(color(Theme::textTertiary));
    painter->drawText(QRect(relativeLeft, inner.top(), relativeWidth, inner.height()),
                      Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, relative);

    // Keeps at least 8 plus kSpacing clear before the time, clamped to zero; for example, x 46 and
    // relativeLeft 300 give 300 - 8 - 10 - 46 = 236.
    const int textWidth = std::max(0, relativeLeft - 8 - kSpacing - x);
    const QFont title = titleFont();
    const QFontMetrics titleMetrics(title);
    painter->setFont(title);
    painter->setPen(color(Theme::textPrimary));
    painter->drawText(QRect(x, inner.top(), textWidth, titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      titleMetrics.elidedText(isolatedForDisplay(shown.title), Qt::ElideRight, textWidth));

    const int lineTop = inner.top() + titleMetrics.height() + 2;
    int lineX = x;
    const QFont metaFont = Font::monoMeta();
    const QFontMetrics metaMetrics(metaFont);
    const int metaWidth = metaMetrics.horizontalAdvance(shown.metaLine);
    // The chip may take the text width less the meta text's width and 8, so the meta text keeps
    // its full width when there is room; the chip's returned width plus 8 moves the meta text
    // right.
    if (!shown.project.isEmpty())
        lineX += ProjectChip::paint(*painter, widget, lineX, lineTop + lineHeight() / 2,
                                    std::max(0, textWidth - metaWidth - 8), shown.project)
                 + 8;
    painter->setFont(metaFont);
    painter->setPen(color(Theme::textTertiary));
    // The meta text gets what remains up to x + textWidth and is cut at the end when it does not
    // fit.
    painter->drawText(QRect(lineX, lineTop, std::max(0, x + textWidth - lineX), lineHeight()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      metaMetrics.elidedText(shown.metaLine, Qt::ElideRight, std::max(0, x + textWidth - lineX)));
    painter->restore();
}

} // namespace tovi::app
