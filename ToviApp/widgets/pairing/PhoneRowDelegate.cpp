/*
 * Paints the rows of two list views, phone rows and received-note rows, with no child widgets:
 * each delegate reads its row from the model it was given, using the row number of the index Qt
 * passes in, and draws everything with QPainter. Row heights come from static functions built on
 * shared font metrics and padding constants, so the view can size its lists without creating a
 * delegate. PhoneRowDelegate also exposes where its "…" button sits in a cell, so the view's
 * click, keyboard and tooltip handling agree with what is painted. The view supplies the pointer
 * position through setPointer, and paint reads it for the hover fill.
 */
#include "widgets/pairing/PhoneRowDelegate.hpp"

#include "core/base/IsolatedText.hpp"
#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "widgets/design/HairlineDivider.hpp"
#include "widgets/design/ProjectChip.hpp"
#include "widgets/design/StatusTick.hpp"
#include "widgets/style/Icons.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace tovi::app {
namespace {

constexpr int kPhoneSide = 14;
constexpr int kPhoneVertical = 12;
constexpr int kTile = 36;
constexpr int kSpacing = 12;
constexpr int kButton = 28;
constexpr int kBadgeSide = 7;
constexpr int kBadgeVertical = 2;
constexpr int kDot = 5;

constexpr int kReceivedSide = 14;
constexpr int kReceivedVertical = 10;
constexpr int kReceivedSpacing = 10;
constexpr int kTick = 14;

QFont badgeFont() { return Font::system(10, QFont::Medium); }
QFont smallFont() { return Font::withTabularDigits(11); }

int nameLineHeight()
{
    // The name line must fit both the title font and the badge pill, which adds 2 × 2 padding to
    // the badge font's height.
    return std::max(QFontMetrics(Font::cardTitle()).height(), QFontMetrics(badgeFont()).height() + 2 * kBadgeVertical);
}

// Two text lines with a 2-pixel gap between the name line and the platform line.
int textHeight() { return nameLineHeight() + 2 + QFontMetrics(smallFont()).height(); }

// The tallest of the tile (36), the button (28) and the text block sets the content height, so
// each is centred vertically within it.
int phoneContentHeight() { return std::max({kTile, kButton, textHeight()}); }

void paintDivider(QPainter& painter, const QWidget* widget, const QRect& cell, int inset, int contentBottom)
{
    // Centres a possibly thinner-than-1 hairline on the row's last pixel line: with t = 0.5 the
    // fill starts 0.25 below contentBottom, and with t = 1 it starts exactly there.
    const double t = HairlineDivider::thicknessOn(widget);
    painter.fillRect(QRectF(cell.left() + inset, contentBottom + (1 - t) / 2, std::max(0, cell.width() - inset), t),
                     ThemeScope::color(widget, Theme::hairline));
}

int receivedContentHeight()
{
    return std::max({kTick, QFontMetrics(Font::tBody()).height(), ProjectChip::height(),
                     QFontMetrics(smallFont()).height()});
}

} // namespace

PhoneRowDelegate::PhoneRowDelegate(const PhoneRowsModel& rows, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_rows(rows)
{
}

// The extra 1 is the divider line below the padding. With 36 as content height this gives 12 + 36
// + 12 + 1 = 61.
int PhoneRowDelegate::rowHeight() { return kPhoneVertical + phoneContentHeight() + kPhoneVertical + 1; }

QRect PhoneRowDelegate::menuButtonRect(const QRect& cell)
{
    const int contentTop = cell.top() + kPhoneVertical;
    // The button is right-aligned inside the 14 side padding. For a cell from x = 0 to 399 its
    // left edge is 400 − 14 − 28 = 358; with a content height of 36 it sits (36 − 28) / 2 = 4
    // below the content top.
    return QRect(cell.right() + 1 - kPhoneSide - kButton, contentTop + (phoneContentHeight() - kButton) / 2, kButton,
                 kButton);
}

QString PhoneRowDelegate::shownName(const PhoneRow& row) { return isolatedForDisplay(row.name); }

QSize PhoneRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Counts calls so tests can check that size hints are asked for only as rows need them.
    ++m_sizeHints;
    return QSize(0, rowHeight());
}

bool PhoneRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    // Only the button area gets a tooltip; anywhere else hides any shown tooltip and reports the
    // event as not handled.
    if (event->type() == QEvent::ToolTip && menuButtonRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("Disconnect this phone"), view->viewport());
        return true;
    }
    QToolTip::hideText();
    event->ignore();
    Q_UNUSED(index);
    return false;
}

void PhoneRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const PhoneRow* row = m_rows.rowAt(index.row());
    // A row index the model no longer holds paints nothing, not even the divider.
    if (!row)
        return;
    ++m_painted;
    const QWidget* widget = option.widget;
    auto color = [widget](const ThemeColor& token) { return ThemeScope::color(widget, token); };
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect cell = option.rect;
    const int contentTop = cell.top() + kPhoneVertical;
    const int contentHeight = phoneContentHeight();
    int x = cell.left() + kPhoneSide;

    // The device tile.
    const QRectF tile(x, contentTop + (contentHeight - kTile) / 2, kTile, kTile);
    QPainterPath tileShape;
    tileShape.addRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter->fillPath(tileShape, color(Theme::emberTint));
    Icons::paint(*painter, QRectF(tile.center() - QPointF(8, 8), QSizeF(16, 16)), row->symbol, color(Theme::ember));
    x += kTile + kSpacing;

    // The "…" button.
    const QRect button = menuButtonRect(cell);
    // Keyboard focus on the row fills the button as hover does, because Return, Space and the Menu
    // key on the focused row open this button's menu.
    const bool keyboard = option.state.testFlag(QStyle::State_HasFocus);
    if (keyboard || (m_pointer && button.contains(*m_pointer))) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(button), 6, 6);
        painter->fillPath(shape, color(Theme::hoverFill));
    }
    Icons::paint(*painter, QRectF(QPointF(button.center()) - QPointF(6.5, 6.5), QSizeF(14, 14)), QStringLiteral("ellipsis"),
                 color(Theme::textTertiary));

    // The name, its badge and the platform line.
    const int textWidth = std::max(0, button.left() - kSpacing - x);
    const int textTop = contentTop + (contentHeight - textHeight()) / 2;
    const QFont badge = badgeFont();
    const QFontMetrics badgeMetrics(badge);
    const QString badgeText = row->active ? QStringLiteral("Active") : QStringLiteral("Idle");
    // The pill is side padding, dot, a 4 gap, the label and side padding: 7 + 5 + 4 + advance + 7,
    // so 23 plus the label's width.
    const int badgeWidth = kBadgeSide + kDot + 4 + badgeMetrics.horizontalAdvance(badgeText) + kBadgeSide;
    const int badgeHeight = badgeMetrics.height() + 2 * kBadgeVertical;
    const QFont nameFont = Font::cardTitle();
    const QFontMetrics nameMetrics(nameFont);
    const QString name = shownName(*row);
    // The name yields space to the badge: 8 for the gap and the full badge width are reserved
    // first, and the name is elided into what remains.
    const int nameRoom = std::max(0, textWidth - 8 - badgeWidth);
    const QString shown = nameMetrics.elidedText(name, Qt::ElideRight, nameRoom);
    // Using the elided text's real width places the badge right after the name instead of at the
    // far end of the text column.
    const int nameWidth = std::min(nameRoom, nameMetrics.horizontalAdvance(shown));
    const int lineHeight = nameLineHeight();
    painter->setFont(nameFont);
    painter->setPen(color(Theme::textPrimary));
    painter->drawText(QRect(x, textTop, nameWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      shown);

    const ThemeColor& tint = row->active ? Theme::sage : Theme::textTertiary;
    const QRectF pill(x + nameWidth + 8, textTop + (lineHeight - badgeHeight) / 2.0, badgeWidth, badgeHeight);
    QPainterPath pillShape;
    const QRectF pillBox = pill.adjusted(0.5, 0.5, -0.5, -0.5);
    // A corner radius of half the height rounds the ends into a pill.
    pillShape.addRoundedRect(pillBox, pillBox.height() / 2, pillBox.height() / 2);
    painter->fillPath(pillShape, color(row->active ? Theme::sageTint : Theme::hoverFill));
    painter->setPen(Qt::NoPen);
    painter->setBrush(color(tint));
    painter->drawEllipse(QRectF(pill.left() + kBadgeSide, pill.center().y() - kDot / 2.0, kDot, kDot));
    painter->setBrush(Qt::NoBrush);
    painter->setFont(badge);
    painter->setPen(color(tint));
    painter->drawText(QRectF(pill.left() + kBadgeSide + kDot + 4, pill.top() + kBadgeVertical,
                             badgeMetrics.horizontalAdvance(badgeText) + 1, badgeMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, badgeText);

    const QFont small = smallFont();
    const QFontMetrics smallMetrics(small);
    painter->setFont(small);
    painter->setPen(color(Theme::textTertiary));
    painter->drawText(QRect(x, textTop + lineHeight + 2, textWidth, smallMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      smallMetrics.elidedText(row->secondary, Qt::ElideRight, textWidth));

    // The last row draws no divider, which listHeight also relies on when it trims one pixel off
    // the list.
    if (index.row() + 1 < m_rows.rowCount())
        paintDivider(*painter, widget, cell, kDividerInset, contentTop + contentHeight + kPhoneVertical);
    painter->restore();
}

ReceivedRowDelegate::ReceivedRowDelegate(const ReceivedRowsModel& rows, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_rows(rows)
{
}

// The same layout as PhoneRowDelegate::rowHeight: padding, content and padding, plus 1 for the
// divider.
int ReceivedRowDelegate::rowHeight() { return kReceivedVertical + receivedContentHeight() + kReceivedVertical + 1; }

QSize ReceivedRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return QSize(0, rowHeight()); }

void ReceivedRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ReceivedListRow* listRow = m_rows.rowAt(index.row());
    if (!listRow)
        return;
    const ReceivedRow& row = listRow->shown;
    const QWidget* widget = option.widget;
    auto color = [widget](const ThemeColor& token) { return ThemeScope::color(widget, token); };
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect cell = option.rect;
    const QRect inner(cell.left() + kReceivedSide, cell.top() + kReceivedVertical,
                      std::max(0, cell.width() - 2 * kReceivedSide), receivedContentHeight());
    const int centre = inner.top() + inner.height() / 2;
    int x = inner.left();
    // The 12-pixel icon is centred in the 14-wide tick slot, 1 in from its left.
    Icons::paint(*painter, QRectF(x + 1, centre - 6, 12, 12), StatusTick::symbolFor(row.state),
                 color(StatusTick::colorFor(row.state)));
    x += kTick + kReceivedSpacing;

    const QFont small = smallFont();
    const QFontMetrics smallMetrics(small);
    const int whenWidth = smallMetrics.horizontalAdvance(row.when);
    // The time is measured first and pinned to the right edge, so it is never elided; the chip and
    // the title share what remains.
    const int whenLeft = inner.right() + 1 - whenWidth;
    painter->setFont(small);
    painter->setPen(color(Theme::textTertiary));
    painter->drawText(QRect(whenLeft, inner.top(), whenWidth, inner.height()),
                      Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, row.when);

    // The title takes what the chip and the time leave, with 28 before them (as spaced today).
    int right = whenLeft - kReceivedSpacing;
    if (!row.project.isEmpty()) {
        // The chip leaves at least 28 after the title's start plus 40 more, then shrinks to that
        // room if its natural width is larger.
        const int room = std::max(0, right - (x + 28) - 40);
        const int chipWidth = std::min(room, ProjectChip::naturalWidth(row.project));
        ProjectChip::paint(*painter, widget, right - chipWidth, centre, chipWidth, row.project);
        right -= chipWidth + kReceivedSpacing;
    }
    // The 18 keeps a gap between the elided title and whatever sits to its right.
    const int titleWidth = std::max(0, right - 18 - x);
    const QFont title = Font::tBody();
    const QFontMetrics titleMetrics(title);
    painter->setFont(title);
    painter->setPen(color(Theme::textPrimary));
    painter->drawText(QRect(x, inner.top(), titleWidth, inner.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      titleMetrics.elidedText(isolatedForDisplay(row.title), Qt::ElideRight, titleWidth));

    if (index.row() + 1 < m_rows.rowCount())
        paintDivider(*painter, widget, cell, kDividerInset, inner.bottom() + 1 + kReceivedVertical);
    painter->restore();
}

} // namespace tovi::app
