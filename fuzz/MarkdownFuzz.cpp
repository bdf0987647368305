// Feeds arbitrary bytes to the answer renderer's block parser and builds each run of text blocks
// into a text document with the builder the answer's view uses, under an offscreen application.
// Checks what reaches the document: every anchor is a web or mail link, and each line of the
// document holds exactly the characters the parsers show for its block (a bullet's marker and a
// tab before its text), so nothing from the input became a line or markup of its own.
#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "core/notes/MarkdownDocumentBuilder.hpp"
#include "core/notes/MarkdownInline.hpp"
#include "core/notes/MarkdownParser.hpp"

#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace tovi::app;

[[noreturn]] void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.toUtf8().constData());
    std::abort();
}

const MarkdownColors& colors()
{
    static const MarkdownColors kColors{Theme::textPrimary, Qt::black, Qt::darkGray, Qt::gray,
                                        Qt::lightGray,      Qt::gray,  Qt::white,    Qt::red};
    return kColors;
}

bool isTextBlock(MDBlock::Kind kind) { return kind != MDBlock::Kind::code && kind != MDBlock::Kind::divider; }

QString visible(const QString& line) { return MarkdownInline::toPlainText(MarkdownInline::parse(line)); }

// The lines the parsers show for `block`, one per line of the document.
void appendVisibleLines(QStringList& lines, const MDBlock& block)
{
    switch (block.kind) {
    case MDBlock::Kind::paragraph:
        for (const QString& line : block.lines)
            lines << visible(line);
        break;
    case MDBlock::Kind::heading:
    case MDBlock::Kind::quote:
        lines << visible(block.text);
        break;
    case MDBlock::Kind::bullet:
        lines << block.marker + u'\t' + visible(block.text);
        break;
    case MDBlock::Kind::code:
    case MDBlock::Kind::divider:
        break;
    }
}

// Builds blocks [first, last), all text blocks, into one document as the view builds one group.
void checkGroup(const std::vector<MDBlock>& blocks, std::size_t first, std::size_t last)
{
    QTextDocument document;
    QStringList want;
    {
        MarkdownDocumentBuilder builder(document, Font::tBody(), colors());
        for (std::size_t i = first; i < last; ++i) {
            builder.add(blocks[i]);
            appendVisibleLines(want, blocks[i]);
        }
    }
    QStringList got;
    for (QTextBlock line = document.begin(); line.isValid(); line = line.next()) {
        got << line.text();
        for (auto it = line.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isAnchor())
                continue;
            const QString scheme = QUrl(format.anchorHref()).scheme().toLower();
            if (scheme != u"http" && scheme != u"https" && scheme != u"mailto")
                fail("anchor with a scheme that may not open", format.anchorHref());
        }
    }
    if (got != want)
        fail("document lines differ from the parsed text", got.join(u'\n') + QStringLiteral("\n---\n") + want.join(u'\n'));
}

} // namespace

// LeakSanitizer: the font configuration library keeps a process-lifetime cache it never frees.
// Nothing of ours is suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    // Fonts need a GUI application; no window is shown. The fuzzer's own arguments stay its own.
    // The application lives as long as the process: destroyed at exit, it would leave the font
    // caches it no longer reaches to the leak check.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int appArgc = 1;
    static char* appArgv[] = {(*argv)[0], nullptr};
    static QGuiApplication* app = new QGuiApplication(appArgc, appArgv);
    Q_UNUSED(app);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::vector<MDBlock> blocks = MarkdownParser::parse(text);
    for (std::size_t first = 0; first < blocks.size();) {
        if (!isTextBlock(blocks[first].kind)) {
            ++first;
            continue;
        }
        std::size_t last = first;
        while (last < blocks.size() && isTextBlock(blocks[last].kind))
            ++last;
        checkGroup(blocks, first, last);
        first = last;
    }
    return 0;
}
