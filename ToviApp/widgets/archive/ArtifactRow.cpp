/*
 * Paints one deliverable row and supplies the hit geometry the view uses for the row's buttons.
 * The delegate holds no item data: each paint asks the itemAt callback for the row's item. The
 * hovered row and the fade amount are set from outside and read during the paint. rowRect and
 * buttonRects are static, so painting, click handling and tool tips all use the same rectangles.
 */
#include "widgets/archive/ArtifactRow.hpp"

#include "core/archive/DeliverablesModel.hpp"
#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "widgets/style/Icons.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace tovi::app {

namespace {

constexpr int kPadding = 12;
constexpr int kSpacing = 12;
constexpr int kSymbolBox = 20;
constexpr int kButton = 28;

} // namespace

ArtifactRow::ArtifactRow(std::function<const ArtifactsLibrary::Item*(int row)> itemAt, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_itemAt(std::move(itemAt))
{
}

QRect ArtifactRow::rowRect(const QRect& cell)
{
    // The row is inset kInset on both sides and is kRowHeight high from the top of the cell,
    // leaving the kGap below it unpainted. For example, an 800-wide cell at x 0 gives a row at x
    // 24 that is 752 wide.
    return QRect(cell.left() + kInset, cell.top(), cell.width() - 2 * kInset, kRowHeight);
}

std::array<QRect, 4> ArtifactRow::buttonRects(const QRect& cell)
{
    const QRect row = rowRect(cell);
    std::array<QRect, 4> rects;
    // row.right() + 1 is the exclusive right edge. Buttons are placed from right to left with no
    // gap between them, and each is centred vertically (13 below the row top). For the row above,
    // right is 764, so buttons 3, 2, 1 and 0 start at 736, 708, 680 and 652.
    int right = row.right() + 1 - kPadding;
    for (int i = 3; i >= 0; --i) {
        rects[std::size_t(i)] = QRect(right - kButton, row.top() + (kRowHeight - kButton) / 2, kButton, kButton);
        right -= kButton;
    }
    return rects;
}

std::optional<ArtifactRow::Button> ArtifactRow::buttonAt(const QRect& cell, const QPoint& pos)
{
    const auto rects = buttonRects(cell);
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(pos))
            return kButtons[i].button;
    return std::nullopt;
}

// The width hint is zero because the list gives every row its full width; each cell is 56 high,
// the row plus its gap.
QSize ArtifactRow::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return QSize(0, kRowHeight + kGap); }

void ArtifactRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ArtifactsLibrary::Item* item = m_itemAt(index.row());
    // A row with no item paints nothing.
    if (!item)
        return;
    const QWidget* widget = option.widget;
    auto color = [widget](const ThemeColor& token) { return ThemeScope::color(widget, token); };
    const bool hovered = index.row() == m_hovered;
    const QRect row = rowRect(option.rect);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (hovered) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(row), 6, 6);
        QColor fill = color(Theme::hoverFill);
        // The fade scales the token's own alpha, so at an amount of 0.5 the fill shows half its
        // theme opacity.
        fill.setAlphaF(float(fill.alphaF() * m_hoverAmount));
        painter->fillPath(shape, fill);
    }

    int x = row.left() + kPadding;
    const QString symbol = DeliverablesModel::kindSymbol(item->entry.kind);
    // The 14-pixel symbol sits 3 pixels into its 20-wide box and is centred on the row.
    Icons::paint(*painter, QRectF(x + 3, row.center().y() - 7, 14, 14), symbol, color(Theme::textSecondary));
    x += kSymbolBox + kSpacing;

    int right = row.right() + 1 - kPadding;
    if (hovered)
        right = buttonRects(option.rect)[0].left() - 8;
    const int textWidth = std::max(0, right - x);

    const QFont nameFont = Font::cardTitle();
    const QFont captionFont = Font::tCaption();
    const QFont metaFont = Font::monoMeta();
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics captionMetrics(captionFont);
    const QFontMetrics metaMetrics(metaFont);
    const int textHeight = nameMetrics.height() + 2 + captionMetrics.height();
    // The name line, a 2-pixel gap and the caption line are centred as one block within the row
    // height.
    int y = row.top() + (kRowHeight - textHeight) / 2;

    painter->setFont(nameFont);
    painter->setPen(color(Theme::textPrimary));
    const QString name = nameMetrics.elidedText(QString::fromStdString(item->entry.name), Qt::ElideMiddle, textWidth);
    painter->drawText(QRect(x, y, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      name);
    y += nameMetrics.height() + 2;

    // Meta line: the note title takes what the separator and the meta text leave.
    const QString separator = QStringLiteral("·");
    const QString meta = DeliverablesModel::metaText(item->entry, QTimeZone::systemTimeZone(), QLocale());
    const int metaWidth = metaMetrics.horizontalAdvance(meta);
    const int separatorWidth = captionMetrics.horizontalAdvance(separator);
    // The note title gets the width left after the full meta text, the separator and 16 pixels for
    // the two 8-pixel gaps. The meta text is elided afterwards only if even that room runs out.
    const int titleRoom = std::max(0, textWidth - metaWidth - separatorWidth - 16);
    const QString title = captionMetrics.elidedText(item->noteTitle, Qt::ElideRight, titleRoom);
    const int lineHeight = captionMetrics.height();
    painter->setPen(color(Theme::textTertiary));
    painter->setFont(captionFont);
    const int titleWidth = captionMetrics.horizontalAdvance(title);
    painter->drawText(QRect(x, y, titleWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    int mx = x + titleWidth + 8;
    painter->drawText(QRect(mx, y, separatorWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, separator);
    mx += separatorWidth + 8;
    painter->setFont(metaFont);
    // The meta text gets whatever remains from mx to the end of the text column, and never a
    // negative width.
    const QString metaShown = metaMetrics.elidedText(meta, Qt::ElideRight, std::max(0, x + textWidth - mx));
    painter->drawText(QRect(mx, y, std::max(0, x + textWidth - mx), lineHeight),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, metaShown);

    if (hovered) {
        const auto rects = buttonRects(option.rect);
        for (std::size_t i = 0; i < rects.size(); ++i) {
            // Each icon is inset 7.5 on every side, leaving a 13-pixel glyph centred in its
            // 28-pixel button.
            const QRectF box = QRectF(rects[i]).adjusted(7.5, 7.5, -7.5, -7.5);
            Icons::paint(*painter, box, QString::fromLatin1(kButtons[i].icon), color(Theme::textSecondary));
        }
    }
    painter->restore();
}

} // namespace tovi::app
