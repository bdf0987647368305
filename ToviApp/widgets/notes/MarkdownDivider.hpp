#pragma once
// A thematic break of an answer: a hairline with 2 px above and below, as wide as the answer.
// GUI thread.
#include <QColor>
#include <QWidget>

namespace tovi::app {

class MarkdownDivider final : public QWidget {
public:
    MarkdownDivider(const QColor& color, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

} // namespace tovi::app
