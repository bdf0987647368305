#pragma once
// A run's answer drawn as Markdown, made lazily: the text is parsed once when set; consecutive
// paragraphs, headings, list items and quote lines share one selectable text widget
// (MarkdownTextGroup, filled by a MarkdownDocumentBuilder: 9 px between blocks, 2 px between a
// paragraph's lines, 3 px between wrapped lines), while a fenced code block (MarkdownCodeBlock)
// scrolls sideways without scroll bars and never wraps, and a thematic break is a hairline
// (MarkdownDivider). The blocks' widgets are made only for the part of the answer near the visible
// area of the scroll views around it (a long answer holds thousands): the rest are placeholders as
// tall as an estimate from the font, corrected when their widgets are made. All text is inserted
// as text with formats; nothing from the answer is read as markup, and no image or other resource
// is ever loaded. Only http, https and mailto links open, on click, through the desktop port;
// others stay text with their target as the tooltip. GUI thread.
#include "core/design/Theme.hpp"
#include "core/notes/MarkdownDocumentBuilder.hpp"
#include "core/notes/MarkdownParser.hpp"

#include <QFont>
#include <QWidget>

#include <memory>
#include <vector>


namespace tovi::app {

class DesktopPort;
struct MarkdownColors;

class MarkdownText : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBlockGap = MarkdownDocumentBuilder::kBlockGap;
    static constexpr int kLineGap = MarkdownDocumentBuilder::kLineGap;
    static constexpr int kLineSpacing = MarkdownDocumentBuilder::kLineSpacing;

    MarkdownText(DesktopPort& desktop, QWidget* parent = nullptr);
    ~MarkdownText() override;

    // Parses `markdown` and rebuilds the blocks.
    void setMarkdown(const QString& markdown);
    // The body font and colour (the caller's baseFont and color).
    void setBaseFont(const QFont& font);
    void setColor(const ThemeColor& color);

    const std::vector<MDBlock>& blocks() const { return m_blocks; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A link was clicked; `opened` is false when it was refused.
    void linkClicked(const QUrl& url, bool opened);

protected:
    // An appearance change (the theme controller swaps palettes) rebuilds in the new colours.
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A run of blocks drawn by one widget: a text group, a code block or a divider.
    struct Segment {
        std::size_t first = 0; // blocks [first, last)
        std::size_t last = 0;
        int height = 0; // the widget's height, else the estimate
        int y = 0;
        QWidget* widget = nullptr;
    };

    void rebuild();
    void openLink(const QUrl& url);
    int estimateHeight(const Segment& segment) const;
    QWidget* createWidget(const Segment& segment);
    int fitWidget(QWidget* widget) const;
    // Positions every segment from the top; true when the total height changed.
    bool place();
    // Makes the widgets of the visible area at once and those just around it on the next turn of
    // the event loop; lets go of those far from it.
    void materializeVisible();
    void materialize(int margin);
    // A scroll view around the answer scrolled: the visible part is made within this frame, the
    // layouts above take its new height and what was at the top of the view stays there.
    void onScrolled();
    void scheduleMaterialize();
    // Follows the scroll bars of the scroll views around the answer and the moves of its ancestors.
    void watchScrollAreas();

    DesktopPort& m_desktop;
    std::vector<MDBlock> m_blocks;
    std::vector<Segment> m_segments;
    QFont m_baseFont;
    ThemeColor m_color;
    ColorScheme m_builtScheme = ColorScheme::light;
    std::unique_ptr<MarkdownColors> m_colors; // resolved in the appearance of the current build
    struct Metrics {
        double bodyLine = 0;
        double bodyChar = 0;
        double monoLine = 0;
        double headingLine[3] = {};
    } m_metrics;
    int m_total = 0;
    int m_placedWidth = -1;
    bool m_materializing = false;
    bool m_pending = false;
};

} // namespace tovi::app
