#include "core/design/TextFit.hpp"

#include <QFontMetrics>

#include <algorithm>

namespace tovi::app {

int wrappedLineCount(const QString& text, const QFont& font, int width)
{
    if (text.isEmpty())
        return 0;
    const QFontMetrics metrics(font);
    const QRect bounds = metrics.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20),
                                              Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
    return std::max(1, (bounds.height() + metrics.lineSpacing() / 2) / metrics.lineSpacing());
}

QString elideWrappedInMiddle(const QString& text, const QFont& font, int width, int maxLines)
{
    if (wrappedLineCount(text, font, width) <= maxLines)
        return text;
    const QString ellipsis = QStringLiteral("\u2026");
    const auto kept = [&](qsizetype count) {
        const qsizetype tail = count / 2;
        return text.left(count - tail) + ellipsis + text.right(tail);
    };
    // The longest cut that still fits; fewer kept characters never take more lines.
    qsizetype low = 0;
    qsizetype high = text.size() - 1;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (wrappedLineCount(kept(middle), font, width) <= maxLines)
            low = middle;
        else
            high = middle - 1;
    }
    return kept(low);
}

} // namespace tovi::app
