#pragma once
// Writes a run of an answer's text blocks (paragraphs, headings, list items, quote lines) into a
// text document as text with formats: 9 px between blocks, 2 px between a paragraph's lines, 3 px
// between wrapped lines, list text hanging right of its marker, quote lines marked for the bar
// their view draws. Inline Markdown becomes character formats; nothing from the answer is read as
// markup, and only links that open become anchors (the others carry their target as a plain-text
// tooltip). Needs fonts (a QGuiApplication), no window. The document is laid out once, when the
// builder goes: its edits form one edit block.
#include "core/notes/MarkdownColors.hpp"
#include "core/notes/MarkdownParser.hpp"

#include <QFont>
#include <QTextCursor>
#include <QTextFormat>

class QTextDocument;

namespace tovi::app {

class MarkdownDocumentBuilder {
public:
    static constexpr int kBlockGap = 9;
    static constexpr int kLineGap = 2;
    static constexpr int kLineSpacing = 3;
    static constexpr int kQuoteBarWidth = 2;
    static constexpr int kQuoteGap = 8;  // between the bar and the quoted text
    static constexpr int kBulletGap = 8; // between a list marker and its text
    // Set on the block format of quote lines: the view draws their bar.
    static constexpr int kQuoteBarProperty = QTextFormat::UserProperty + 1;

    // Sets `document`'s default font to `baseFont`; the builder must go before the document.
    MarkdownDocumentBuilder(QTextDocument& document, const QFont& baseFont, const MarkdownColors& colors);
    ~MarkdownDocumentBuilder();
    MarkdownDocumentBuilder(const MarkdownDocumentBuilder&) = delete;
    MarkdownDocumentBuilder& operator=(const MarkdownDocumentBuilder&) = delete;

    // Appends `block` below those added before it. Only text blocks belong here: code blocks and
    // dividers are drawn by widgets of their own and add no text.
    void add(const MDBlock& block);

private:
    // Qt adds the line distance below every line, the last one too: the margin above a block
    // takes it back so the gap between texts is exactly `gap`.
    QTextBlockFormat lineFormat(int gap) const;
    void startBlock(int gap);
    void startBlock(const QTextBlockFormat& format);

    QFont m_baseFont;
    MarkdownColors m_colors;
    QTextCursor m_cursor;
    bool m_first = true;
    bool m_hasLine = false; // a line above the next block
};

} // namespace tovi::app
