#pragma once
// One selectable text widget for a run of an answer's text blocks (filled by a
// MarkdownDocumentBuilder); draws the bars left of quote lines, only in the repainted band, since
// a long answer has thousands of blocks. Links take the answer's link colour. GUI thread.
#include "widgets/design/FittedTextView.hpp"

#include <QColor>

namespace tovi::app {

struct MarkdownColors;

class MarkdownTextGroup final : public FittedTextView {
public:
    MarkdownTextGroup(const MarkdownColors& colors, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_barColor;
};

} // namespace tovi::app
