/*
 * Installs the application style once. On each dark change it records the process appearance, sets
 * the matching application palette and repaints every top-level window.
 */
#include "widgets/style/ThemeController.hpp"

#include "core/design/Appearance.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ToviStyle.hpp"

#include <QApplication>
#include <QWidget>

namespace tovi::app {

ThemeController::ThemeController(Appearance& appearance, QObject* parent)
    : QObject(parent)
{
    QApplication::setStyle(new ToviStyle);
    connect(&appearance, &Appearance::darkChanged, this, &ThemeController::apply);
    apply(appearance.isDark());
}

void ThemeController::apply(bool dark)
{
    const QString name = dark ? QStringLiteral("dark") : QStringLiteral("light");
    // Recorded before the palette changes, because palette-change handlers such as the release
    // notes' read the process appearance.
    ThemeScope::setProcessAppearance(name);
    QApplication::setPalette(Theme::palette(colorSchemeForAppearance(name)));
    for (QWidget* window : QApplication::topLevelWidgets())
        window->update();
}

} // namespace tovi::app
