#pragma once
// The symbols the windows draw, by their symbol names ("checkmark.circle.fill"), mapped to SVGs
// bundled as Qt resources (bootstrap-icons, MIT licence, see icons/LICENSE.bootstrap-icons) and
// drawn in one tint. An unknown name draws a question-mark square, never nothing, and is
// reported once in the log. GUI thread only (the renderers are cached).
#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace tovi::app {

class Icons {
public:
    // Every symbol name the application uses.
    static const QStringList& symbolNames();
    // ":/tovi/icons/<file>.svg", or empty for a name without an icon.
    static QString resourcePath(const QString& symbol);
    static bool has(const QString& symbol) { return !resourcePath(symbol).isEmpty(); }

    // Draws `symbol` tinted `tint`, as large as fits in `rect` with its proportions, centred.
    static void paint(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& tint);
    // The symbol `size` device-independent pixels square, tinted, for `devicePixelRatio`.
    static QPixmap pixmap(const QString& symbol, double size, const QColor& tint, double devicePixelRatio = 1.0);
};

} // namespace tovi::app
