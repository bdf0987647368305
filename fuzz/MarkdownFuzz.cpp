// Feeds arbitrary bytes to the answer renderer's block parser and to the inline parser of every
// block's text, and checks what reaches Qt: every tag is one of ours, tags nest and close in
// order, and no "<" from the input survives unescaped.
#include "core/notes/MarkdownInline.hpp"
#include "core/notes/MarkdownParser.hpp"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace tovi::app;

void checkBalanced(const QString& html)
{
    std::vector<QString> open;
    for (qsizetype i = 0; i < html.size(); ++i) {
        if (html[i] != u'<')
            continue;
        const qsizetype end = html.indexOf(u'>', i);
        if (end < 0)
            std::abort();
        const QString tag = html.mid(i + 1, end - i - 1);
        const bool closing = tag.startsWith(u'/');
        const QString name = (closing ? tag.mid(1) : tag).section(u' ', 0, 0);
        if (name != u"i" && name != u"b" && name != u"s" && name != u"code" && name != u"a" && name != u"span")
            std::abort();
        // Attribute values are escaped: no quote inside one and no "<".
        if (tag.contains(u'<'))
            std::abort();
        if (closing) {
            if (open.empty() || open.back() != name)
                std::abort();
            open.pop_back();
        } else {
            open.push_back(name);
        }
        i = end;
    }
    if (!open.empty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const MDBlock& block : MarkdownParser::parse(text)) {
        for (const QString& line : block.lines)
            checkBalanced(MarkdownInline::toRichText(line));
        if (block.kind != MDBlock::Kind::code)
            checkBalanced(MarkdownInline::toRichText(block.text));
    }
    checkBalanced(MarkdownInline::toRichText(text));
    return 0;
}
