#pragma once
// A fenced block of an answer: never wrapped, scrolled sideways without scroll bars by sideways
// wheel movement (up and down belong to the scroll view around it). Three light widgets (the
// frame, a clip, the selectable label moved left by the offset) rather than a scroll area's
// eight, since a long answer can hold thousands of blocks. The code is plain text. GUI thread.
#include <QColor>
#include <QWidget>

class QLabel;

namespace tovi::app {

struct MarkdownColors;

class MarkdownCodeBlock final : public QWidget {
public:
    static constexpr int kPadding = 10; // around the code, the 1 px border included

    MarkdownCodeBlock(const QString& code, const MarkdownColors& colors, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void scrollTo(int offset);

    QWidget* m_clip = nullptr;
    QLabel* m_label = nullptr;
    int m_offset = 0;
    QColor m_fill;
    QColor m_border;
};

} // namespace tovi::app
