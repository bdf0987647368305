/*
 * Returns empty text unchanged; any other text gets the isolate opener before it and its closer
 * after it.
 */
#include "core/base/IsolatedText.hpp"

namespace tovi::app {

QString isolatedForDisplay(const QString& text)
{
    if (text.isEmpty())
        return text;
    return QChar(0x2068) + text + QChar(0x2069);
}

} // namespace tovi::app
