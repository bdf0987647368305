/*
 * Keeps the application palette in step with the appearance's dark flag. The Fusion style is set
 * once, and only if the style factory can create it. After that, the initial value and every
 * darkChanged set the process appearance name, install the matching palette and repaint each
 * top-level window.
 */
#include "widgets/ThemeController.hpp"

#include "core/Appearance.hpp"
#include "widgets/ThemeScope.hpp"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>

namespace tovi::app {

ThemeController::ThemeController(Appearance& appearance, QObject* parent)
    : QObject(parent)
{
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    connect(&appearance, &Appearance::darkChanged, this, &ThemeController::apply);
    apply(appearance.isDark());
}

void ThemeController::apply(bool dark)
{
    const QString name = dark ? QStringLiteral("dark") : QStringLiteral("light");
    ThemeScope::setProcessAppearance(name);
    QApplication::setPalette(Theme::palette(colorSchemeForAppearance(name)));
    // Top-level windows are repainted so that widgets resolving theme colours at paint time pick
    // up the new appearance.
    for (QWidget* window : QApplication::topLevelWidgets())
        window->update();
}

} // namespace tovi::app
