// Every string the application's and the daemon core's sources hold (comments left out, adjacent
// literals joined) speaks of this platform: no "Mac", "Finder", "Dock", "menu bar", "notch", "⌘" or
// "bundled", and no other platform's interface names (RegisterEventHotKey, NSWorkspace, NSAlert,
// terminationHandler, dispatch_async and the like). The phone platform label "iOS" is allowed.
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

// Names of other platforms' interfaces: Carbon's hot keys, AppKit and Foundation classes (NS...),
// Core Foundation (CF...), UIKit, Grand Central Dispatch and the process termination handler.
// The telemetry event "dispatch_complete" is a name of the wire format, not an interface.
const QRegularExpression& foreignInterfaceNames()
{
    static const QRegularExpression names(QStringLiteral(
        "\\b(RegisterEventHotKey|UnregisterEventHotKey|terminationHandler|readabilityHandler|"
        "NS[A-Z][a-z][A-Za-z]*|CF[A-Z][a-z][A-Za-z]*|UI[A-Z][a-z][A-Za-z]*|dispatch_(async|sync|after|once|apply|queue|get|main|group|semaphore|barrier|source|time|walltime|resume|suspend)[a-z_]*|"
        "SecItem[A-Za-z]*|SMAppService|IOPMAssertion[A-Za-z]*)\\b"));
    return names;
}

std::vector<Finding> foreignTexts(const QString& file, const QString& source)
{
    std::vector<Finding> found;
    for (const QString& literal : stringLiterals(source)) {
        if (foreignWords().match(literal).hasMatch() || foreignInterfaceNames().match(literal).hasMatch())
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

    // Other platforms' interface names, in any text; our own names that merely contain such letters pass.
    const char* const kInterfaceTexts[] = {
        "[QuickSend] RegisterEventHotKey failed: %d\\n",
        "[dispatcher] terminationHandler fired, status=",
        "NSWorkspace could not open it",
        "NSAlert: approve?",
        "queued with dispatch_async",
        "CFPreferences",
        "UIApplication",
    };
    for (const char* text : kInterfaceTexts)
        EXPECT_EQ(foreignTexts({}, QStringLiteral("x(\"") + QString::fromUtf8(text) + QStringLiteral("\");")).size(), 1u)
            << text;
    const char* const kOwnTexts[] = {"[dispatcher] claude exited, status=",
                                     "dispatch_complete",
                                     "tovi.dispatch",
                                     "NSS",
                                     "UInt32",
                                     "CFG",
                                     "the Quick Send hot key Super+Alt+T is not available"};
    for (const char* text : kOwnTexts)
        EXPECT_EQ(foreignTexts({}, QStringLiteral("x(\"") + QString::fromUtf8(text) + QStringLiteral("\");")).size(), 0u)
            << text;
}

TEST(UserWording, NoTextSpeaksOfAnotherPlatform)
{
    struct Tree {
        const char* folder;
        const char* knownFile;
        const char* knownText; // proves the scan reaches the tree's texts
    };
    const Tree kTrees[] = {
        {"ToviApp", "main.cpp", "Keep my computer awake for Tovi"},
        {"ToviDaemonCore", "cli/tovi-daemon.cpp", "[dispatcher] claude exited, status="},
    };
    for (const Tree& tree : kTrees) {
        SCOPED_TRACE(tree.folder);
        const QString root = QStringLiteral(TOVI_TEST_FIXTURES "/../../") + QString::fromLatin1(tree.folder);
        ASSERT_TRUE(QFile::exists(root + u'/' + QString::fromLatin1(tree.knownFile))) << root.toStdString();
        std::vector<Finding> found;
        int files = 0;
        bool sawKnownText = false;
        QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.hpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QString source = QString::fromUtf8(file.readAll());
            ++files;
            sawKnownText = sawKnownText || stringLiterals(source).contains(QString::fromUtf8(tree.knownText));
            for (Finding& finding : foreignTexts(path.mid(root.size() + 1), source))
                found.push_back(std::move(finding));
        }
        EXPECT_GT(files, 50);
        EXPECT_TRUE(sawKnownText);
        for (const Finding& finding : found)
            ADD_FAILURE() << tree.folder << "/" << finding.file.toStdString() << ": \"" << finding.text.toStdString()
                          << "\"";
    }
}

} // namespace
} // namespace tovi::app
