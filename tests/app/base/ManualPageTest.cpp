// The installed manual is where the windows send a user for more: their texts name `man tovi`, not
// the source tree's README (the package installs no README), every section they name is in the
// page, and the page and the README describe the steps and texts the windows show.
#include "core/mainwindow/HomeModel.hpp"
#include "core/pairing/PairingModel.hpp"
#include "core/quicksend/QuickSend.hpp"
#include "core/reachability/TunnelState.hpp"
#include "core/settings/SettingsFields.hpp"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

QString manualSourceRoot() { return QStringLiteral(TOVI_TEST_FIXTURES "/../.."); }

QString readSourceFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// The string literals on the application's source lines that are not comments.
QStringList literalsMentioning(const QString& word)
{
    QStringList found;
    const QRegularExpression literal(QStringLiteral("\"([^\"\\n]*%1[^\"\\n]*)\"").arg(QRegularExpression::escape(word)));
    QDirIterator it(manualSourceRoot() + QStringLiteral("/ToviApp"), {QStringLiteral("*.cpp"), QStringLiteral("*.hpp")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        for (const QString& line : readSourceFile(path).split(QLatin1Char('\n'))) {
            if (line.trimmed().startsWith(QStringLiteral("//")))
                continue;
            for (auto match = literal.globalMatch(line); match.hasNext();)
                found << match.next().captured(1);
        }
    }
    return found;
}

// The page's section headings: ".SH NAME" gives "NAME".
QStringList manualSections(const QString& page)
{
    QStringList sections;
    const QRegularExpression heading(QStringLiteral("^\\.SH (.+)$"), QRegularExpression::MultilineOption);
    for (auto match = heading.globalMatch(page); match.hasNext();)
        sections << match.next().captured(1).trimmed().remove(QLatin1Char('"'));
    return sections;
}

// The page as text: roff requests and escapes dropped, lines joined.
QString manualText(const QString& page)
{
    QStringList words;
    for (QString line : page.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('.'))) {
            const qsizetype space = line.indexOf(QLatin1Char(' '));
            line = space < 0 ? QString() : line.mid(space + 1);
            line.remove(QLatin1Char('"'));
        }
        line.replace(QStringLiteral("\\-"), QStringLiteral("-"));
        words << line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    QString text = words.join(QLatin1Char(' '));
    // Font requests put a space before punctuation that followed the word.
    static const QRegularExpression beforePunctuation(QStringLiteral(" ([,.;:)])"));
    return text.replace(beforePunctuation, QStringLiteral("\\1"));
}

TEST(ManualPage, WindowTextsNameTheManualNotTheReadme)
{
    EXPECT_EQ(literalsMentioning(QStringLiteral("README")), QStringList());
    const QStringList pointers = literalsMentioning(QStringLiteral("man tovi"));
    EXPECT_GE(pointers.size(), 3) << pointers.join(QLatin1Char('|')).toStdString(); // code hint, tunnel, updates
    // A text that names a section ("see UPDATES in man tovi") names one the page has.
    const QStringList sections = manualSections(readSourceFile(manualSourceRoot() + QStringLiteral("/packaging/tovi.1")));
    const QRegularExpression named(QStringLiteral("\\b([A-Z][A-Z ]+[A-Z]) in man tovi"));
    for (const QString& text : pointers) {
        if (const auto match = named.match(text); match.hasMatch()) {
            EXPECT_TRUE(sections.contains(match.captured(1))) << text.toStdString();
        }
    }
}

TEST(ManualPage, DescribesTheTunnelTheServiceAndTheHotKey)
{
    const QString page = readSourceFile(manualSourceRoot() + QStringLiteral("/packaging/tovi.1"));
    const QStringList sections = manualSections(page);
    for (const char* section : {"PUBLIC TUNNEL", "RENDEZVOUS SERVICE", "QUICK SEND", "UPDATES"})
        EXPECT_TRUE(sections.contains(QString::fromLatin1(section))) << section;
    const QString text = manualText(page);
    struct Case {
        const char* name;
        QString says;
    };
    const Case kCases[] = {
        {"where the tunnel program goes",
         QStringLiteral("Put the cloudflared binary from its upstream releases in /usr/local/bin, then press Restart")},
        {"what Home says without it", QStringLiteral("Local network only")},
        {"the service's setting", QStringLiteral("Set TOVI_RENDEZVOUS_BASE to its base URL")},
        {"pairing without it",
         QStringLiteral("phones pair on this network, by scanning the QR code or by asking from the Tovi app")},
        {"the hot key", QString::fromLatin1(QuickSend::hotKeyText) + QStringLiteral(" opens Quick Send")},
    };
    for (const Case& c : kCases)
        EXPECT_TRUE(text.contains(c.says)) << c.name << ": " << text.toStdString();
}

TEST(ManualPage, TheReadmeQuotesTheWindowsTexts)
{
    const QString readme = readSourceFile(manualSourceRoot() + QStringLiteral("/README.md")).simplified();
    const QStringList shown = {
        HomeModel::statusLines(TunnelState::notInstalled(), std::nullopt, {}, 0)[0].label,
        HomeModel::phoneLine({}, std::nullopt, HomeModel::RendezvousPresence::absent),
        pairingStatusLine(TunnelState::notInstalled(), CodeService::absent).text,
    };
    for (const QString& text : shown)
        EXPECT_TRUE(readme.contains(text)) << text.toStdString();
    EXPECT_TRUE(settings::tunnelDetail(TunnelState::notInstalled()).contains(QStringLiteral("/usr/local/bin")));
}

TEST(ManualPage, ThePackageInstallsIt)
{
    const QString files = readSourceFile(manualSourceRoot() + QStringLiteral("/packaging/package-files.txt"));
    EXPECT_TRUE(files.contains(QStringLiteral(" ./usr/share/man/man1/tovi.1.gz\n")));
    EXPECT_FALSE(files.contains(QStringLiteral("README")));
}

} // namespace
} // namespace tovi::app
