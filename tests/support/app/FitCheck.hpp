#pragma once
// Finds text that does not fit: every visible label (and rolling figure) of a window whose text
// needs more width or height than the label has, or whose rectangle is cut by an ancestor other
// than a scroll area's viewport. Wrapped labels are measured here, the way they draw, not by the
// height they ask for. A label that cuts its text with "…" fails too, unless it is one of the few
// whose text may be cut by nature (note titles, file names, folders; kCuttable in the source).
// Buttons that draw their own label fail when they are narrower than their size hint. Also the
// scroll areas that cut their content sideways with no horizontal scroll bar. Layouts are settled
// first.
#include <QFont>
#include <QString>
#include <QStringList>

class QWidget;

namespace tovi::app::testing {

// One line per fault: the label's text, its object path, what it needs and what it has.
QStringList clippedText(QWidget& window);

// Every font token, and the application's font, `factor` times its size while alive (a desktop
// with larger or wider fonts than the tests' DejaVu).
class ScaledFonts {
public:
    explicit ScaledFonts(double factor);
    ~ScaledFonts();
    ScaledFonts(const ScaledFonts&) = delete;
    ScaledFonts& operator=(const ScaledFonts&) = delete;

private:
    QFont m_previous;
};

} // namespace tovi::app::testing
