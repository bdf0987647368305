/*
 * Paints the Notes list as an item delegate, looking each index's row up in NoteRowsModel: a row
 * with a note is drawn as a note card, any other row as a bucket heading. sizeHint() gives the two
 * heights, and paint() wraps either painter in save and restore. paintNote() lays a card out left
 * to right: the fill, the outcome tick, then the time measured from the right edge, and the title
 * and caption line share the width between the tick and the time. Elided titles are cached per
 * width and font, because the same rows are painted many times.
 */
#include "widgets/notes/ArchiveNoteRow.hpp"

#include "core/archive/ArchiveTime.hpp"
#include "core/archive/RunState.hpp"
#include "core/base/IsolatedText.hpp"
#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "core/notes/NoteListModel.hpp"
#include "widgets/design/MicroLabel.hpp"
#include "widgets/design/ProjectChip.hpp"
#include "widgets/design/StatusTick.hpp"
#include "widgets/style/Icons.hpp"
#include "widgets/style/ListRowHover.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tovi::app {
namespace {

constexpr int kPadding = 10;
constexpr int kSpacing = 10;
constexpr int kTick = 12;
constexpr int kHeadingLeft = 14;
constexpr int kHeadingAbove = 12;
constexpr int kHeadingBelow = 4;

// sizeHint and paintHeading both use this font, so a heading's measured height matches what is
// drawn.
QFont headingFont()
{
    QFont font = Font::microLabel();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

} // namespace

ArchiveNoteRow::ArchiveNoteRow(const NoteRowsModel& rows, const ListRowHover& hover,
                               std::function<bool(const std::string&)> isSelected, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_rows(rows)
    , m_hover(hover)
    , m_isSelected(std::move(isSelected))
{
}

QString ArchiveNoteRow::shortTimeText(const NoteRecord& note, const NoteRowsModel& rows)
{
    return NoteListModel::shortTime(toDateTime(note.updatedAt), rows.now(), rows.zone(), QLocale());
}

QRect ArchiveNoteRow::rowRect(const QRect& cell)
{
    // Example: a cell at x 0, 300 wide, gives a row at x 8, 284 wide and 52 high; a cell narrower
    // than 16 gives width 0. The 2-high gap below the row stays inside the cell.
    return QRect(cell.left() + kInset, cell.top(), std::max(0, cell.width() - 2 * kInset), kHeight);
}

QSize ArchiveNoteRow::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const NoteRow* row = m_rows.rowAt(index.row());
    // A heading's height is 12 + the font's line height + 4 + the 2 gap; width 0 leaves the width
    // to the view.
    if (row && row->isHeading())
        return QSize(0, kHeadingAbove + QFontMetrics(headingFont()).height() + kHeadingBelow + kGap);
    return QSize(0, kHeight + kGap);
}

void ArchiveNoteRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const NoteRow* row = m_rows.rowAt(index.row());
    // An index past the model's rows draws nothing and is not counted.
    if (!row)
        return;
    ++m_painted;
    // The row painters change font, pen and antialiasing, so restoring keeps them from leaking
    // into the next item.
    painter->save();
    if (row->note)
        paintNote(painter, option, *row->note, m_hover.isHovered(index));
    else
        paintHeading(painter, option, row->heading);
    painter->restore();
}

QString ArchiveNoteRow::elidedTitle(const QString& title, const QFont& font, int width) const
{
    // A few screens of rows at one width; a new width or font, or a long scroll, starts afresh.
    constexpr qsizetype kHeld = 512;
    // The whole cache is dropped at once when the width or font changes, or when it holds 512
    // titles, so it never grows past 512 entries.
    if (width != m_elidedWidth || font != m_elidedFont || m_elidedTitles.size() >= kHeld) {
        m_elidedTitles.clear();
        m_elidedWidth = width;
        m_elidedFont = font;
    }
    const auto held = m_elidedTitles.constFind(title);
    if (held != m_elidedTitles.cend())
        return held.value();
    const QString elided = QFontMetrics(font).elidedText(title, Qt::ElideRight, width);
    m_elidedTitles.insert(title, elided);
    return elided;
}

void ArchiveNoteRow::paintHeading(QPainter* painter, const QStyleOptionViewItem& option, const QString& heading) const
{
    const QFont font = headingFont();
    const QFontMetrics metrics(font);
    const QRect box(option.rect.left() + kInset + kHeadingLeft, option.rect.top() + kHeadingAbove,
                    std::max(0, option.rect.width() - 2 * (kInset + kHeadingLeft)), metrics.height());
    painter->setFont(font);
    painter->setPen(ThemeScope::color(option.widget, Theme::textTertiary));
    painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, MicroLabel::upperCased(heading));
}

void ArchiveNoteRow::paintNote(QPainter* painter, const QStyleOptionViewItem& option, const NoteRecord& note,
                               bool hovered) const
{
    const QWidget* widget = option.widget;
    auto color = [widget](const ThemeColor& token) { return ThemeScope::color(widget, token); };
    const QRect row = rowRect(option.rect);
    painter->setRenderHint(QPainter::Antialiasing);

    QColor fill;
    // Selection wins over hover: a selected row keeps its full tint, and only a hovered one fades
    // with the hover amount.
    if (m_isSelected && m_isSelected(note.id)) {
        fill = color(Theme::emberTint);
    } else if (hovered) {
        fill = color(Theme::hoverFill);
        fill.setAlphaF(float(fill.alphaF() * m_hover.amount()));
    }
    // With neither selection nor hover the colour stays invalid, and at the start of a fade its
    // alpha is 0; in both cases nothing is filled.
    if (fill.isValid() && fill.alpha() > 0) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(row), 6, 6);
        painter->fillPath(shape, fill);
    }

    const RunState state = NoteListModel::isFailed(note) ? RunState::failed : RunState::done;
    int x = row.left() + kPadding;
    // The 12-high tick sits 1 below the row's middle: a row with top 0 has center().y() 25, so the
    // tick spans 20 to 32.
    Icons::paint(*painter, QRectF(x, row.center().y() + 1 - kTick / 2.0, kTick, kTick), StatusTick::symbolFor(state),
                 color(StatusTick::colorFor(state)));
    x += kTick + kSpacing;

    const QFont timeFont = Font::withTabularDigits(11);
    const QFontMetrics timeMetrics(timeFont);
    const QString time = shortTimeText(note, m_rows);
    const int timeWidth = timeMetrics.horizontalAdvance(time);
    // right() + 1 is the row's outer right edge. Example: a row at x 8, 284 wide, gives 292; minus
    // padding 10 and a 40-wide time puts the time at 242.
    const int timeLeft = row.right() + 1 - kPadding - timeWidth;
    painter->setFont(timeFont);
    painter->setPen(color(Theme::textTertiary));
    painter->drawText(QRect(timeLeft, row.top(), timeWidth, kHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      time);

    // The title and caption end 4 + 10 before the time, and never go below width 0.
    const int textWidth = std::max(0, timeLeft - 4 - kSpacing - x);
    const QFont titleFont = Font::cardTitle();
    const QFont captionFont = Font::tCaption();
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics captionMetrics(captionFont);
    const int lineHeight = std::max(ProjectChip::height(), captionMetrics.height());
    // The title, a 2 gap and the caption line are centred as one block in the 52-high row.
    int y = row.top() + (kHeight - (titleMetrics.height() + 2 + lineHeight)) / 2;

    painter->setFont(titleFont);
    painter->setPen(color(Theme::textPrimary));
    // The title is isolated before it is cut and cached, so the cache key is the isolated text.
    const QString title = elidedTitle(isolatedForDisplay(QString::fromStdString(note.title)), titleFont, textWidth);
    painter->drawText(QRect(x, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      title);
    y += titleMetrics.height() + 2;

    const QString runs = NoteListModel::runCountText(note.runCount);
    const int runsWidth = captionMetrics.horizontalAdvance(runs);
    int lineX = x;
    if (!note.project.empty()) {
        // The chip takes what the run count leaves, cut at its end.
        const int room = std::max(0, textWidth - runsWidth - 8);
        // The chip's returned width plus 8 moves the run count past it.
        lineX += ProjectChip::paint(*painter, widget, lineX, y + lineHeight / 2, room, QString::fromStdString(note.project))
                 + 8;
    }
    painter->setFont(captionFont);
    painter->setPen(color(Theme::textTertiary));
    // The run count gets whatever is left up to the title's right end.
    painter->drawText(QRect(lineX, y, std::max(0, x + textWidth - lineX), lineHeight),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, runs);
}

} // namespace tovi::app
