#pragma once
// The inline Markdown of one line: code spans, "*"/"_" emphasis and strong emphasis with the
// flanking rules (an intraword "_" stays literal), "~~strike~~", inline links with an optional
// quoted title, "<scheme:…>" and e-mail autolinks, images as their alt text, backslash escapes and
// entity references. Raw HTML is text. Unmatched delimiters stay literal; parsing never fails and
// runs in time linear in the line (a delimiter stack with bottom indexes, one scan per backtick
// length). Only http, https and mailto links open. Pure.
#include <QString>
#include <QStringView>

#include <vector>

namespace tovi::app {

struct InlineNode {
    enum class Kind { text, code, open, close };
    enum class Style { none, emphasis, strong, strike, link };

    Kind kind = Kind::text;
    Style style = Style::none;
    QString text;  // text and code: the characters shown; a line feed (from an entity), carriage
                   // return or U+2029 is U+2028 here, U+FDD0 and U+FDD1 are U+FFFD
    QString href;  // link: the destination as written, escapes and entities resolved
    QString title; // link: its title, may be empty

    bool operator==(const InlineNode&) const = default;
};

namespace MarkdownInline {

std::vector<InlineNode> parse(QStringView line);

// The characters the nodes show, without markup.
QString toPlainText(const std::vector<InlineNode>& nodes);

// True for an http or https URL with a host, or a mailto URL: the only links that open.
bool isOpenableLink(const QString& href);

} // namespace MarkdownInline

} // namespace tovi::app
