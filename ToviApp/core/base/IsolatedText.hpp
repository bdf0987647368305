#pragma once
// Text from outside (a phone's name, a note's title) as a label shows it: wrapped in a first-strong
// isolate (U+2068 ... U+2069), so right-to-left text or a stray bidirectional control inside it
// cannot reorder the words around it. For display only: stored data, JSON, the clipboard,
// notifications and file names keep the text as it is. Any thread.
#include <QString>

namespace tovi::app {

QString isolatedForDisplay(const QString& text); // "" stays ""

} // namespace tovi::app
