#pragma once
// A run's answer drawn as Markdown: the text is parsed once when set; consecutive paragraphs,
// headings, list items and quote lines share one selectable text widget (9 px between blocks,
// 2 px between a paragraph's lines, 3 px between wrapped lines), while a fenced code block sits in
// a horizontal-only scroll area without scroll bars and never wraps, and a thematic break is a
// hairline. All text is inserted as text with formats; nothing from the answer is read as markup,
// and no image or other resource is ever loaded. Only http, https and mailto links open, on click,
// through the desktop port; others stay text with their target as the tooltip. GUI thread.
#include "core/MarkdownParser.hpp"
#include "core/Theme.hpp"

#include <QFont>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace tovi::app {

class DesktopPort;

class MarkdownText : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBlockGap = 9;
    static constexpr int kLineGap = 2;
    static constexpr int kLineSpacing = 3;

    MarkdownText(DesktopPort& desktop, QWidget* parent = nullptr);

    // Parses `markdown` and rebuilds the blocks.
    void setMarkdown(const QString& markdown);
    // The body font and colour (the caller's baseFont and color).
    void setBaseFont(const QFont& font);
    void setColor(const ThemeColor& color);

    const std::vector<MDBlock>& blocks() const { return m_blocks; }

Q_SIGNALS:
    // A link was clicked; `opened` is false when it was refused.
    void linkClicked(const QUrl& url, bool opened);

protected:
    // An appearance change (the theme controller swaps palettes) rebuilds in the new colours.
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void openLink(const QUrl& url);

    DesktopPort& m_desktop;
    std::vector<MDBlock> m_blocks;
    QFont m_baseFont;
    ThemeColor m_color;
    ColorScheme m_builtScheme = ColorScheme::light;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace tovi::app
