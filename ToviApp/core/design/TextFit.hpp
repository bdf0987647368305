#pragma once
// Fitting a text into a few wrapped lines. Pure functions of the text, the font and the width;
// any thread that may use fonts (the GUI thread).
#include <QFont>
#include <QString>

namespace tovi::app {

// The lines `text` takes when wrapped at `width` (words first, anywhere when a word is longer).
int wrappedLineCount(const QString& text, const QFont& font, int width);

// `text` when it wraps into at most `maxLines` lines at `width`; otherwise its start and its end
// around "…", as much of both as fits in those lines (the middle goes, so a path keeps its root
// and its last folder).
QString elideWrappedInMiddle(const QString& text, const QFont& font, int width, int maxLines);

} // namespace tovi::app
