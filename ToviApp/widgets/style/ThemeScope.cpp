/*
 * Keeps the process appearance in a function-local static and a window's pin as a dynamic property
 * on its top-level widget. Any descendant reaches the pin through window(), so one property covers
 * a whole window.
 */
#include "widgets/style/ThemeScope.hpp"

#include <QApplication>
#include <QVariant>
#include <QWidget>

namespace tovi::app {
namespace {

constexpr const char* kPinProperty = "toviAppearance";

QString& processName()
{
    static QString name = QStringLiteral("light");
    return name;
}

} // namespace

QString ThemeScope::processAppearance() { return processName(); }

void ThemeScope::setProcessAppearance(const QString& appearanceName) { processName() = appearanceName; }

QString ThemeScope::appearanceOf(const QWidget* widget)
{
    if (widget) {
        const QVariant pinned = widget->window()->property(kPinProperty);
        // An absent or empty property falls back to the process appearance, so an empty pin
        // behaves as no pin.
        if (pinned.isValid() && !pinned.toString().isEmpty())
            return pinned.toString();
    }
    return processName();
}

void ThemeScope::pin(QWidget* window, const QString& appearanceName)
{
    // A null QVariant removes the dynamic property instead of storing an empty string.
    window->setProperty(kPinProperty, appearanceName.isEmpty() ? QVariant() : QVariant(appearanceName));
    if (appearanceName.isEmpty())
        window->setPalette(QPalette());
    else
        window->setPalette(Theme::palette(colorSchemeForAppearance(appearanceName)));
    window->update();
}

} // namespace tovi::app
