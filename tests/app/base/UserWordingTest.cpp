// Every string the application's sources hold (comments left out, adjacent literals joined) speaks
// of this platform: no "Mac", "Finder", "Dock", "menu bar", "notch", "⌘" or "bundled". The phone
// platform label "iOS" is allowed.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

// The string literals of C++ source text, comments skipped, adjacent literals joined into one.
QStringList stringLiterals(const QString& source)
{
    QStringList literals;
    QString current;
    bool joining = false; // the last token was a literal: a following one continues it
    const qsizetype n = source.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = source[i];
        if (c == u'/' && i + 1 < n && source[i + 1] == u'/') {
            while (i < n && source[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && i + 1 < n && source[i + 1] == u'*') {
            const qsizetype end = source.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            continue;
        }
        if (c == u'\'' && i > 0 && source[i - 1].isLetterOrNumber()) { // a digit separator: 10'000
            ++i;
            continue;
        }
        if (c == u'\'') { // a character literal, which may be '"'
            ++i;
            while (i < n && source[i] != u'\'') {
                if (source[i] == u'\\')
                    ++i;
                ++i;
            }
            ++i;
            joining = false;
            continue;
        }
        if (c == u'"') {
            if (!joining)
                current.clear();
            ++i;
            while (i < n && source[i] != u'"') {
                if (source[i] == u'\\' && i + 1 < n) {
                    bool hex = false;
                    const uint code = source.mid(i + 2, 4).toUInt(&hex, 16);
                    if (source[i + 1] == u'u' && hex) {
                        current += QChar(char16_t(code));
                        i += 6;
                        continue;
                    }
                    current += source[i + 1] == u'n' ? QChar(u' ') : source[i + 1];
                    i += 2;
                    continue;
                }
                current += source[i++];
            }
            ++i;
            joining = true;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (joining)
            literals << current;
        joining = false;
        ++i;
    }
    if (joining)
        literals << current;
    return literals;
}

struct Finding {
    QString file;
    QString text;
};

const QRegularExpression& foreignWords()
{
    static const QRegularExpression words(
        QStringLiteral("\\bMac\\b|\\bFinder\\b|\\bDock\\b|(?i:menu bar)|(?i:\\bnotch\\b)|\u2318|(?i:\\bbundled\\b)"));
    return words;
}

std::vector<Finding> foreignTexts(const QString& file, const QString& source)
{
    std::vector<Finding> found;
    for (const QString& literal : stringLiterals(source)) {
        if (foreignWords().match(literal).hasMatch())
            found.push_back({file, literal});
    }
    return found;
}

TEST(UserWording, TheScannerSeesLiteralsButNotCommentsOrNames)
{
    const QString source = QStringLiteral(
        "// Pin a Dock icon in a comment\n"
        "/* the menu bar */ const char* key = \"tovi.daemon.showInDock\";\n"
        "label(QStringLiteral(\"Pin a Dock icon so a full menu \"\n"
        "                     \"bar can't hide Tovi.\"));\n"
        "char quote = '\"'; int big = 10'000; auto s = \"Shortcut \\u2318K\"; auto ios = \"iOS\"; auto m = \"machine\";\n");
    const QStringList literals = stringLiterals(source);
    EXPECT_EQ(literals, (QStringList{"tovi.daemon.showInDock", "Pin a Dock icon so a full menu bar can't hide Tovi.",
                                     "Shortcut \u2318K", "iOS", "machine"}));
    const auto found = foreignTexts(QStringLiteral("sample.cpp"), source);
    ASSERT_EQ(found.size(), 2u); // the joined Dock sentence and the command key
    EXPECT_EQ(found[0].text, QStringLiteral("Pin a Dock icon so a full menu bar can't hide Tovi."));
    EXPECT_EQ(found[1].text, QStringLiteral("Shortcut \u2318K"));
    EXPECT_EQ(foreignTexts({}, QStringLiteral("x(\"Press \u2318Q\");")).size(), 1u);
    EXPECT_EQ(foreignTexts({}, QStringLiteral("x(\"Reachable through the bundled tunnel.\");")).size(), 1u);
    EXPECT_EQ(foreignTexts({}, QStringLiteral("x(\"Reveal in Finder\");")).size(), 1u);
}

TEST(UserWording, NoUserTextSpeaksOfAnotherPlatform)
{
    const QString root = QStringLiteral(TOVI_TEST_FIXTURES "/../../ToviApp");
    ASSERT_TRUE(QFile::exists(root + QStringLiteral("/main.cpp"))) << root.toStdString();
    std::vector<Finding> found;
    int files = 0;
    bool sawKnownText = false;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.hpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString source = QString::fromUtf8(file.readAll());
        ++files;
        sawKnownText = sawKnownText || stringLiterals(source).contains(QStringLiteral("Keep my computer awake for Tovi"));
        for (Finding& finding : foreignTexts(path.mid(root.size() + 1), source))
            found.push_back(std::move(finding));
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(sawKnownText); // the scan reaches the settings window's texts
    for (const Finding& finding : found)
        ADD_FAILURE() << finding.file.toStdString() << ": \"" << finding.text.toStdString() << "\"";
}

} // namespace
} // namespace tovi::app
