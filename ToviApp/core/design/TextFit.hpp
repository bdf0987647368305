#pragma once
// Fitting a text into a few wrapped lines, measured the way a word-wrapping label draws it:
// lines break between words, and a word longer than the width runs past it on a line of its own.
// Pure functions of the text, the font and the width; any thread that may use fonts (the GUI
// thread).
#include <QFont>
#include <QString>

namespace tovi::app {

// The lines `text` takes when wrapped at `width`.
int wrappedLineCount(const QString& text, const QFont& font, int width);
// The height in pixels those lines take as a label draws them (fractional line heights add up).
int wrappedHeight(const QString& text, const QFont& font, int width);

// Whether `text` wrapped at `width` takes at most `maxLines` lines, none of them wider than `width`.
bool fitsWrapped(const QString& text, const QFont& font, int width, int maxLines);

// `text` when it fits `maxLines` lines at `width`; otherwise its start and its end around "…", as
// much of both as fits in those lines (the middle goes, so a path keeps its root and its last
// folder).
QString elideWrappedInMiddle(const QString& text, const QFont& font, int width, int maxLines);

} // namespace tovi::app
