#pragma once
// Which appearance a widget draws in: the one its window is pinned to (pin), else the process's
// (set by ThemeController from Appearance). Components resolve their Theme colours through it
// in every paint, so a change of appearance needs only a repaint. GUI thread.
#include "core/design/Theme.hpp"

#include <QColor>
#include <QString>

class QWidget;

namespace tovi::app {

class ThemeScope {
public:
    // "light" or "dark"; "light" until ThemeController says otherwise.
    static QString processAppearance();
    static void setProcessAppearance(const QString& appearanceName);

    // The window's pinned appearance, else the process's.
    static QString appearanceOf(const QWidget* widget);
    static ColorScheme schemeOf(const QWidget* widget) { return colorSchemeForAppearance(appearanceOf(widget)); }
    static QColor color(const QWidget* widget, const ThemeColor& token) { return token.resolve(schemeOf(widget)); }

    // Pins `window` (a top-level widget) to one appearance ("light" for quick send) and gives its
    // stock controls that scheme's palette; an empty name unpins it.
    static void pin(QWidget* window, const QString& appearanceName);
};

} // namespace tovi::app
