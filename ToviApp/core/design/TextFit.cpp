/*
 * Measures wrapped text with QTextLayout's word wrapping and uses that measurement to cut the
 * middle out of a text. wrapLikeALabel() counts the lines and keeps the widest natural line width.
 * fitsWrapped() checks both against the limits, and elideWrappedInMiddle() binary-searches how
 * many characters can stay. wrappedHeight() asks QFontMetrics instead.
 */
#include "core/design/TextFit.hpp"

#include <QFontMetrics>
#include <QTextLayout>

#include <algorithm>

namespace tovi::app {

namespace {

struct LabelWrap {
    int lines = 0;
    double widest = 0;
};

// The same line breaking as QLabel's word wrap (QTextOption::WordWrap).
LabelWrap wrapLikeALabel(const QString& text, const QFont& font, int width)
{
    LabelWrap size;
    if (text.isEmpty())
        return size;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width below 1 is raised to 1 so the layout still makes lines; each word then sits on
        // its own line.
        line.setLineWidth(std::max(width, 1));
        size.widest = std::max(size.widest, line.naturalTextWidth());
        ++size.lines;
    }
    layout.endLayout();
    return size;
}

} // namespace

int wrappedLineCount(const QString& text, const QFont& font, int width) { return wrapLikeALabel(text, font, width).lines; }

int wrappedHeight(const QString& text, const QFont& font, int width)
{
    if (text.isEmpty())
        return 0;
    // A height of 1 << 20 makes sure the rectangle never cuts the text short.
    return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), Qt::TextWordWrap, text).height();
}

bool fitsWrapped(const QString& text, const QFont& font, int width, int maxLines)
{
    const LabelWrap size = wrapLikeALabel(text, font, width);
    // The width check catches a single word longer than the width, which still fits within the
    // line count.
    return size.lines <= maxLines && size.widest <= width;
}

QString elideWrappedInMiddle(const QString& text, const QFont& font, int width, int maxLines)
{
    if (fitsWrapped(text, font, width, maxLines))
        return text;
    const QString ellipsis = QStringLiteral("\u2026");
    const auto kept = [&](qsizetype count) {
        // The head takes the odd character: 5 kept gives 3 at the start and 2 at the end.
        const qsizetype tail = count / 2;
        return text.left(count - tail) + ellipsis + text.right(tail);
    };
    // The longest cut that still fits; fewer kept characters never take more room.
    qsizetype low = 0;
    // At most one character fewer than the whole text is kept; if nothing fits, low stays 0 and
    // the result is "…" alone.
    qsizetype high = text.size() - 1;
    while (low < high) {
        // Rounding up makes `low = middle` always move forward: with low 3 and high 4, middle is
        // 4.
        const qsizetype middle = (low + high + 1) / 2;
        if (fitsWrapped(kept(middle), font, width, maxLines))
            low = middle;
        else
            high = middle - 1;
    }
    return kept(low);
}

} // namespace tovi::app
