#pragma once
// The windows' colour tokens: one light and one dark value each, picked at paint time from the
// appearance name the drawing window resolves to ("dark" gives the dark value; "light" and every
// other name the light one), so an appearance change needs only a repaint. textOnEmber is one
// colour in both. Also the palette that stock controls get from these tokens. Pure; any thread.
#include <QColor>
#include <QPalette>
#include <QStringView>

namespace tovi::app {

enum class ColorScheme { light, dark };

// "dark" gives dark; "light" and any other (or empty) name gives light.
ColorScheme colorSchemeForAppearance(QStringView appearanceName);

// A colour that follows the appearance.
class ThemeColor {
public:
    constexpr ThemeColor(QRgb light, QRgb dark)
        : m_light(light)
        , m_dark(dark)
    {
    }
    QColor resolve(ColorScheme scheme) const { return QColor::fromRgba(scheme == ColorScheme::dark ? m_dark : m_light); }
    QColor resolve(QStringView appearanceName) const { return resolve(colorSchemeForAppearance(appearanceName)); }
    QColor light() const { return QColor::fromRgba(m_light); }
    QColor dark() const { return QColor::fromRgba(m_dark); }

private:
    QRgb m_light;
    QRgb m_dark;
};

// The token table. Every token but textOnEmber is made by `dyn` from its light and dark value.
struct Theme {
    static const ThemeColor canvas;
    static const ThemeColor sidebar;
    static const ThemeColor elevated;
    static const ThemeColor agentPaper;
    static const ThemeColor inset;
    static const ThemeColor textPrimary;
    static const ThemeColor textSecondary;
    static const ThemeColor textTertiary;
    static const ThemeColor textOnEmber;
    static const ThemeColor ember;
    static const ThemeColor emberHover;
    static const ThemeColor emberTint;
    static const ThemeColor sage;
    static const ThemeColor sageTint;
    static const ThemeColor amber;
    static const ThemeColor amberTint;
    static const ThemeColor rose;
    static const ThemeColor roseTint;
    static const ThemeColor hairline;
    static const ThemeColor hairlineStrong;
    static const ThemeColor hoverFill;
    static const ThemeColor selectionFill;
    static const ThemeColor shadowResting;

    // The palette of stock controls (Fusion style) in one scheme, built from the tokens.
    static QPalette palette(ColorScheme scheme);
};

} // namespace tovi::app

namespace tovi::app {

// `from` blended toward `to` by `amount` (0 gives `from`, 1 gives `to`), alpha included; for
// hover fades between two tokens.
QColor mixColors(const QColor& from, const QColor& to, double amount);

} // namespace tovi::app
