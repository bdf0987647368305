#pragma once
// The colours an answer's Markdown is drawn in, resolved in one appearance (light or dark): the
// text widgets' own colour token and the resolved colours of text, markers, hairlines, code
// backgrounds and links. A plain value, rebuilt when the appearance changes.
#include "core/design/Theme.hpp"

#include <QColor>

namespace tovi::app {

struct MarkdownColors {
    ThemeColor textToken;
    QColor text;
    QColor secondary;
    QColor tertiary;
    QColor hairline;
    QColor hairlineStrong;
    QColor codeFill;
    QColor link;
};

} // namespace tovi::app
