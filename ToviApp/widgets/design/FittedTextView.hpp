#pragma once
// Read-only, selectable text that is exactly as tall as its text at its width (to the last line's
// box), without frame, scroll bars or background; wheel events go to the scroll view around it.
// Never loads a resource. The base of the answer's text blocks and of a run's prompt. GUI thread.
#include "core/design/Theme.hpp"

#include <QTextBrowser>

namespace tovi::app {

class FittedTextView : public QTextBrowser {
    Q_OBJECT
public:
    // `text`: the colour of text without one of its own, resolved in the window's appearance.
    explicit FittedTextView(const ThemeColor& text, QWidget* parent = nullptr);

    QVariant loadResource(int type, const QUrl& name) override;
    // Lays the text out at the current width and takes its height.
    void fitHeight();
    // Lays the text out at `width` (the widget's width to be) and takes its height, returned.
    int fitToWidth(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyTextColor();
    ThemeColor m_text;
};

} // namespace tovi::app
