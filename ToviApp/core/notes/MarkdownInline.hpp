#pragma once
// The inline Markdown of one line: code spans, "*"/"_" emphasis and strong emphasis with the
// flanking rules (an intraword "_" stays literal), "~~strike~~", inline links with an optional
// quoted title, "<scheme:…>" and e-mail autolinks, images as their alt text, backslash escapes and
// entity references. Raw HTML is text. Unmatched delimiters stay literal; parsing never fails and
// runs in time linear in the line (a delimiter stack with bottom indexes, one scan per backtick
// length). toRichText() escapes every character of the line and makes markup only from the parsed
// spans; only http, https and mailto links become anchors. Pure.
#include <QString>
#include <QStringView>

#include <vector>

namespace tovi::app {

struct InlineNode {
    enum class Kind { text, code, open, close };
    enum class Style { none, emphasis, strong, strike, link };

    Kind kind = Kind::text;
    Style style = Style::none;
    QString text;  // text and code: the characters shown
    QString href;  // link: the destination as written, escapes and entities resolved
    QString title; // link: its title, may be empty

    bool operator==(const InlineNode&) const = default;
};

namespace MarkdownInline {

std::vector<InlineNode> parse(QStringView line);

// Qt rich text of the nodes: "<i>", "<b>", "<s>", "<code>", "<a href>" for links that open and
// "<span title>" (the destination) for the others, all text escaped, white space kept.
QString toRichText(const std::vector<InlineNode>& nodes);
QString toRichText(QStringView line);
// The characters the nodes show, without markup.
QString toPlainText(const std::vector<InlineNode>& nodes);

// True for an http or https URL with a host, or a mailto URL: the only links that open.
bool isOpenableLink(const QString& href);

} // namespace MarkdownInline

} // namespace tovi::app
