#pragma once
// A clickable list row around the caller's content: the whole rectangle is the click target; a
// radius-6 rounded rectangle behind it is filled with `selectedFill` when selected, else fades in
// the hover fill under the pointer (a selected row shows no hover change but still tracks the
// flag). The content is transparent for the mouse, so clicks and hovering reach the row. The
// row takes ownership of the content. GUI thread.
#include "core/design/Theme.hpp"
#include "widgets/style/HoverControl.hpp"

namespace tovi::app {

class HoverRow : public HoverControl {
    Q_OBJECT
public:
    HoverRow(bool selected, const ThemeColor& selectedFill, std::function<void()> action, QWidget* content,
             QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QWidget* content() const { return m_content; }

protected:
    // For subclasses that build their content after the row: `content` may be null in the
    // constructor and given here once.
    void setContent(QWidget* content);
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
    ThemeColor m_selectedFill;
    QWidget* m_content = nullptr;
};

} // namespace tovi::app
