/*
 * Restyles an existing QMessageBox in place. The icon becomes the themed warning pixmap at the
 * box's device pixel ratio, every button's icon is cleared, and the destructive button's text is
 * recoloured. It then widens the box through a spacer in its grid layout, sized to the widest
 * single line of the title and informative labels and capped at kMaximumTextWidth.
 */
#include "widgets/design/AlertBox.hpp"

#include "core/design/Theme.hpp"
#include "widgets/style/Icons.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>

#include <algorithm>

namespace tovi::app {

namespace {

// Gives the advance of the longest newline-separated line; an empty text gives 0.
int widestLine(const QString& text, const QFont& font)
{
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

} // namespace

void AlertBox::dress(QMessageBox& box, QAbstractButton* destructive)
{
    const double ratio = box.devicePixelRatioF();
    box.setIconPixmap(Icons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), kIconSize,
                                    ThemeScope::color(&box, Theme::amber), ratio));
    for (QAbstractButton* button : box.buttons())
        button->setIcon(QIcon());
    if (destructive) {
        QPalette palette = destructive->palette();
        const QColor rose = ThemeScope::color(&box, Theme::rose);
        // Only the Active and Inactive groups change, so a disabled destructive button keeps its
        // palette's disabled text colour.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            palette.setColor(group, QPalette::ButtonText, rose);
        destructive->setPalette(palette);
    }

    // QMessageBox makes itself as narrow as its title line and lets the text wrap to that; the
    // spacer under the texts asks for their one-line width, up to the limit.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    // A layout that is not a grid is left alone, and the box keeps Qt's own width.
    if (!grid)
        return;
    int wanted = 0;
    // The labels are found by Qt's internal object names; a label that is not found leaves wanted
    // unchanged.
    if (const auto* title = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        wanted = std::max(wanted, widestLine(title->text(), title->font()));
    if (const auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        wanted = std::max(wanted, widestLine(text->text(), text->font()));
    // A fixed-width, zero-height spacer on a new bottom row, spanning from column 1 to the last
    // column (at least one column).
    grid->addItem(new QSpacerItem(std::min(wanted, kMaximumTextWidth), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                  grid->rowCount(), 1, 1, std::max(1, grid->columnCount() - 1));
}

} // namespace tovi::app
