/*
 * Defines the colour tokens as light and dark pairs, maps an appearance name to a scheme, builds a
 * QPalette from the tokens for one scheme, and mixes two colours linearly. palette() resolves each
 * token once and fills the three colour groups alike, except that the disabled group's text roles
 * use the tertiary colour.
 */
#include "core/design/Theme.hpp"

namespace tovi::app {
namespace {

// Puts alpha 0xff in the top byte; `hex` is 0xRRGGBB.
constexpr QRgb rgb(unsigned hex) { return 0xff000000u | hex; }
// Alpha is rounded to the nearest step: 0.08 × 255 + 0.5 = 20.9, giving 20; 0.35 gives 89.
constexpr QRgb rgba(unsigned hex, double alpha) { return (unsigned(alpha * 255.0 + 0.5) << 24) | hex; }
constexpr ThemeColor dyn(QRgb light, QRgb dark) { return ThemeColor(light, dark); }

} // namespace

ColorScheme colorSchemeForAppearance(QStringView appearanceName)
{
    // Only exactly "dark" is dark; every other name, the empty one included, is light.
    return appearanceName == u"dark" ? ColorScheme::dark : ColorScheme::light;
}

const ThemeColor Theme::canvas = dyn(rgb(0xFCF8F5), rgb(0x141210));
const ThemeColor Theme::sidebar = dyn(rgb(0xF6F0EA), rgb(0x191613));
const ThemeColor Theme::elevated = dyn(rgb(0xFFFFFF), rgb(0x201C18));
const ThemeColor Theme::agentPaper = dyn(rgb(0xFAF3EC), rgb(0x231D16));
const ThemeColor Theme::inset = dyn(rgb(0xF4EDE6), rgb(0x0F0D0B));
const ThemeColor Theme::textPrimary = dyn(rgb(0x1E1714), rgb(0xF2EAE2));
const ThemeColor Theme::textSecondary = dyn(rgb(0x5B4738), rgb(0xC4B5A6));
const ThemeColor Theme::textTertiary = dyn(rgb(0x8C7B6B), rgb(0x94846F));
// The same colour in both schemes.
const ThemeColor Theme::textOnEmber = ThemeColor(rgb(0xFFF8F4), rgb(0xFFF8F4));
const ThemeColor Theme::ember = dyn(rgb(0xD85A3C), rgb(0xE0633F));
const ThemeColor Theme::emberHover = dyn(rgb(0xC94F33), rgb(0xE8714E));
const ThemeColor Theme::emberTint = dyn(rgb(0xFBEDE7), rgb(0x33211A));
const ThemeColor Theme::sage = dyn(rgb(0x4F7A5E), rgb(0x6FA37E));
const ThemeColor Theme::sageTint = dyn(rgb(0xECF2ED), rgb(0x1B241D));
const ThemeColor Theme::amber = dyn(rgb(0xC28A1F), rgb(0xD9A33F));
const ThemeColor Theme::amberTint = dyn(rgb(0xF8F0DD), rgb(0x2B2310));
const ThemeColor Theme::rose = dyn(rgb(0xB3464A), rgb(0xCC6266));
const ThemeColor Theme::roseTint = dyn(rgb(0xF8E9E9), rgb(0x2C1717));
const ThemeColor Theme::hairline = dyn(rgba(0x1E1714, 0.08), rgba(0xF2EAE2, 0.09));
const ThemeColor Theme::hairlineStrong = dyn(rgba(0x1E1714, 0.14), rgba(0xF2EAE2, 0.16));
const ThemeColor Theme::hoverFill = dyn(rgba(0x1E1714, 0.04), rgba(0xF2EAE2, 0.05));
const ThemeColor Theme::selectionFill = dyn(rgba(0x1E1714, 0.06), rgba(0xF2EAE2, 0.07));
const ThemeColor Theme::shadowResting = dyn(rgba(0x2A1B12, 0.05), rgba(0x000000, 0.35));

QPalette Theme::palette(ColorScheme scheme)
{
    const QColor canvasColor = canvas.resolve(scheme);
    const QColor elevatedColor = elevated.resolve(scheme);
    const QColor text = textPrimary.resolve(scheme);
    const QColor secondary = textSecondary.resolve(scheme);
    const QColor tertiary = textTertiary.resolve(scheme);
    const QColor accent = ember.resolve(scheme);
    const QColor raised = inset.resolve(scheme);

    QPalette p;
    // All three groups get the same colours, except for the disabled text roles.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, canvasColor);
        p.setColor(group, QPalette::WindowText, disabled ? tertiary : text);
        p.setColor(group, QPalette::Base, elevatedColor);
        p.setColor(group, QPalette::AlternateBase, raised);
        p.setColor(group, QPalette::Text, disabled ? tertiary : text);
        p.setColor(group, QPalette::PlaceholderText, tertiary);
        p.setColor(group, QPalette::Button, elevatedColor);
        p.setColor(group, QPalette::ButtonText, disabled ? tertiary : text);
        p.setColor(group, QPalette::BrightText, textOnEmber.resolve(scheme));
        p.setColor(group, QPalette::Highlight, accent);
        p.setColor(group, QPalette::HighlightedText, textOnEmber.resolve(scheme));
        p.setColor(group, QPalette::Link, accent);
        p.setColor(group, QPalette::LinkVisited, emberHover.resolve(scheme));
        p.setColor(group, QPalette::ToolTipBase, elevatedColor);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Light, elevatedColor);
        p.setColor(group, QPalette::Midlight, raised);
        p.setColor(group, QPalette::Mid, tertiary);
        p.setColor(group, QPalette::Dark, secondary);
        // A black shadow at alpha 160 in dark and 60 in light.
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, scheme == ColorScheme::dark ? 160 : 60));
    }
    return p;
}

} // namespace tovi::app

namespace tovi::app {

QColor mixColors(const QColor& from, const QColor& to, double amount)
{
    // Out-of-range amounts return an input unchanged: 0 or below gives `from`, 1 or above gives
    // `to`.
    if (amount <= 0)
        return from;
    if (amount >= 1)
        return to;
    auto lerp = [amount](double a, double b) { return a + (b - a) * amount; };
    // Alpha is interpolated like the colour channels, without premultiplying: black to white at
    // 0.25 gives 0.25 in each channel.
    return QColor::fromRgbF(float(lerp(from.redF(), to.redF())), float(lerp(from.greenF(), to.greenF())),
                            float(lerp(from.blueF(), to.blueF())), float(lerp(from.alphaF(), to.alphaF())));
}

} // namespace tovi::app
