/*
 * Builds one sidebar section row on HoverRow: the section's symbol, title and optional badge sit
 * in a horizontal layout set as the row's content, and an accent bar, a child of the row's parent
 * rather than of the row, marks selection just left of the row. restyle() derives every colour,
 * weight and the bar's visibility from isSelected(), so selection changes go through
 * setSelectedSection(). placeAccent() recomputes the bar's position from the row's own geometry
 * after each move, resize and restyle, and the row deletes the bar in its destructor.
 */
#include "widgets/mainwindow/SidebarNavRow.hpp"

#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "widgets/style/SymbolView.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace tovi::app {

namespace {

// The selected row's accent: a radius-1 ember bar.
class AccentBar final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The ember colour is looked up on each paint, so a theme change shows at the bar's next
        // repaint.
        painter.setBrush(ThemeScope::color(this, Theme::ember));
        painter.drawRoundedRect(QRectF(rect()), 1, 1);
    }
};

} // namespace

SidebarNavRow::SidebarNavRow(MainSection section, bool selected, std::optional<QString> badge, std::function<void()> action,
                             QWidget* parent)
    : HoverRow(selected, Theme::selectionFill, std::move(action), nullptr, parent)
    , m_section(section)
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(9, 0, 9, 0);
    row->setSpacing(9);
    m_symbol = new SymbolView(symbol(section), 13, Theme::textSecondary);
    m_symbol->setFixedWidth(18);
    m_title = new ThemedLabel(title(section), Font::system(13), Theme::textSecondary);
    m_badge = new ThemedLabel(QString(), Font::monospaced(10.5), Theme::textTertiary);
    m_badge->setTextFormat(Qt::PlainText);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    setContent(content);
    setFixedHeight(kHeight);
    // The bar shares the row's parent so it can stand 5 left of the row, outside the area the row
    // itself paints; it must exist before setBadge and restyle below, which show and place it.
    m_accent = new AccentBar(parent);
    m_accent->setFixedSize(kAccentWidth, kAccentHeight);
    setBadge(badge);
    restyle();
}

// The parent owns the bar, so the row deletes it itself; if the parent already deleted it, the
// QPointer reads null and deleting null does nothing.
SidebarNavRow::~SidebarNavRow() { delete m_accent.data(); }

void SidebarNavRow::setSelectedSection(bool selected)
{
    setSelected(selected);
    restyle();
}

void SidebarNavRow::setBadge(const std::optional<QString>& badge)
{
    m_badge->setText(badge.value_or(QString()));
    m_badge->setVisible(badge.has_value());
}

std::optional<QString> SidebarNavRow::badge() const
{
    // Visibility stands for presence: setBadge hides the label only for nullopt, so an empty
    // string that was set still reads back as a present, empty badge.
    if (m_badge->isHidden())
        return std::nullopt;
    return m_badge->text();
}

void SidebarNavRow::restyle()
{
    const bool on = isSelected();
    m_symbol->setSymbol(symbol(m_section), on ? Theme::ember : Theme::textSecondary);
    m_title->setFont(Font::system(13, on ? QFont::Medium : QFont::Normal));
    m_title->setColor(on ? Theme::textPrimary : Theme::textSecondary);
    m_badge->setColor(on ? Theme::ember : Theme::textTertiary);
    // The bar can already be gone when the parent deleted it first.
    if (m_accent) {
        m_accent->setVisible(on);
        placeAccent();
    }
}

void SidebarNavRow::placeAccent()
{
    if (!m_accent)
        return;
    // x() and y() are in the parent's coordinates, the same ones the bar uses. Example: a row at
    // (12, 40), 30 high, puts the bar at (7, 47), since (30 - 15) / 2 = 7.
    m_accent->move(x() + kAccentOffset, y() + (height() - kAccentHeight) / 2);
    // Raising keeps the bar above its siblings, the row included, so the row's selection fill
    // never covers it.
    m_accent->raise();
}

void SidebarNavRow::moveEvent(QMoveEvent* event)
{
    HoverRow::moveEvent(event);
    placeAccent();
}

void SidebarNavRow::resizeEvent(QResizeEvent* event)
{
    HoverRow::resizeEvent(event);
    placeAccent();
}

} // namespace tovi::app
