/*
 * A Fusion-backed proxy style that replaces scroll-bar geometry and painting with a thin,
 * arrowless bar, paints the menu bar in Theme colours and switches off two style hints.
 * subControlRect derives the handle from the bar's range and page step, and drawComplexControl
 * paints that same rectangle, so hit-testing and drawing agree. Colours are looked up per widget
 * through ThemeScope at every paint, so a repaint is enough after an appearance change.
 */
#include "widgets/style/ToviStyle.hpp"

#include "core/design/Theme.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace tovi::app {

namespace {

// Shortest handle in pixels, unless the bar itself is shorter; also reported as
// PM_ScrollBarSliderMin.
constexpr int kSliderMinimum = 24;

QRect sliderRect(const QStyleOptionSlider& bar)
{
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const int length = horizontal ? bar.rect.width() : bar.rect.height();
    const int range = bar.maximum - bar.minimum;
    // With no range to scroll, the handle spans the whole bar.
    int slider = length;
    if (range > 0) {
        // A page step below 1 counts as 1, so the divisor range + page is at least 2.
        const qint64 page = std::max(bar.pageStep, 1);
        // Proportional to page over range plus page, in 64-bit arithmetic; e.g. a 200-pixel bar
        // with range 900 and page 100 gives 200 × 100 / 1000 = 20, raised to 24.
        slider = int(std::max<qint64>(kSliderMinimum, qint64(length) * page / (range + page)));
        // Keeps the 24-pixel minimum from exceeding a bar shorter than that.
        slider = std::min(slider, length);
    }
    // Placed within the free length, the bar minus the handle; e.g. with 176 free pixels and the
    // value halfway, the handle starts at 88. upsideDown mirrors it.
    const int position = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition, length - slider,
                                                         bar.upsideDown);
    return horizontal ? QRect(bar.rect.x() + position, bar.rect.y(), slider, bar.rect.height())
                      : QRect(bar.rect.x(), bar.rect.y() + position, bar.rect.width(), slider);
}

} // namespace

// QProxyStyle takes ownership of the Fusion base style created here.
ToviStyle::ToviStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

int ToviStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return kScrollBarExtent;
    case PM_ScrollBarSliderMin:
        return kSliderMinimum;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int ToviStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const
{
    // Dialog-box buttons get no icons and scroll bars no context menu; every other hint is
    // Fusion's.
    switch (hint) {
    case SH_DialogButtonBox_ButtonsHaveIcons:
        return 0;
    case SH_ScrollBar_ContextMenu:
        return 0;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QRect ToviStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                const QWidget* widget) const
{
    // Custom geometry only for scroll bars carrying slider options; anything else goes to Fusion.
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    const QRect slider = sliderRect(*bar);
    const bool horizontal = bar->orientation == Qt::Horizontal;
    switch (sub) {
    case SC_ScrollBarGroove:
        return bar->rect;
    case SC_ScrollBarSlider:
        return slider;
    // The page areas run from the bar's ends to the pixel next to the handle on either side.
    case SC_ScrollBarSubPage:
        return horizontal ? QRect(bar->rect.topLeft(), QPoint(slider.left() - 1, bar->rect.bottom()))
                          : QRect(bar->rect.topLeft(), QPoint(bar->rect.right(), slider.top() - 1));
    case SC_ScrollBarAddPage:
        return horizontal ? QRect(QPoint(slider.right() + 1, bar->rect.top()), bar->rect.bottomRight())
                          : QRect(QPoint(bar->rect.left(), slider.bottom() + 1), bar->rect.bottomRight());
    default: // no arrow buttons, no first/last
        return {};
    }
}

void ToviStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                   const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The track stays transparent; only the handle is drawn, inset a pixel along its sides.
    if (bar->maximum == bar->minimum)
        return;
    // Lit only when the handle is the active sub-control and the bar is hovered or pressed.
    const bool active = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_MouseOver | State_Sunken));
    const QColor fill = ThemeScope::color(widget, active ? Theme::textTertiary : Theme::hairlineStrong);
    QRectF handle = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
    handle = bar->orientation == Qt::Horizontal ? handle.adjusted(0, 1, 0, -1) : handle.adjusted(1, 0, -1, 0);
    // Half the shorter side makes the ends fully round, e.g. 3 for the 6-pixel-wide handle left
    // after the inset of an 8-wide bar.
    const double radius = std::min(handle.width(), handle.height()) / 2.0;
    // Saved and restored so the antialiasing hint, pen and brush do not carry over into what the
    // caller paints next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(handle, radius, radius);
    painter->restore();
}

void ToviStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const
{
    switch (element) {
    case CE_MenuBarEmptyArea:
        painter->fillRect(option->rect, ThemeScope::color(widget, Theme::canvas));
        return;
    case CE_MenuBarItem:
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            // Each item's background is filled with canvas first, so the hover fill and text sit
            // on the same colour as the empty area.
            painter->fillRect(option->rect, ThemeScope::color(widget, Theme::canvas));
            // Only a selected item that is pressed or under the pointer gets the hover fill, inset
            // 1 pixel at the sides and 2 at top and bottom.
            if ((option->state & State_Selected) && (option->state & (State_Sunken | State_MouseOver))) {
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(Qt::NoPen);
                painter->setBrush(ThemeScope::color(widget, Theme::hoverFill));
                painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 2, -1, -2), 4, 4);
                painter->restore();
            }
            painter->save();
            painter->setPen(ThemeScope::color(widget, Theme::textPrimary));
            // TextShowMnemonic turns the & shortcut marker into an underline instead of showing
            // it.
            painter->drawText(option->rect, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, item->text);
            painter->restore();
            return;
        }
        // A menu-bar item without menu-item options is drawn by Fusion.
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ToviStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    if (element == PE_PanelMenuBar) {
        // The panel behind the bar is canvas too, so the whole bar reads as one colour.
        painter->fillRect(option->rect, ThemeScope::color(widget, Theme::canvas));
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ToviStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    // Hover tracking makes the bar repaint on enter and leave, so State_MouseOver reaches
    // drawComplexControl.
    if (qobject_cast<QScrollBar*>(widget))
        widget->setAttribute(Qt::WA_Hover); // the handle lightens under the pointer
}

} // namespace tovi::app
