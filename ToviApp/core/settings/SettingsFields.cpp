/*
 * Turns the settings window's text drafts into values to save, and stored values into display
 * text. The trimming helpers feed the scan-roots and public-URL readers. The port reader checks
 * every character before converting. The "to save" functions return nothing when the stored value
 * would not change. Each function depends only on its arguments.
 */
#include "core/settings/SettingsFields.hpp"

#include "core/base/Fmt.hpp"
#include "core/config/LaunchAtLogin.hpp"

#include <QTextBoundaryFinder>

#include <cerrno>
#include <cstdlib>

namespace tovi::app::settings {

// Tab is tested on its own because its category is a control character, not a space separator;
// line breaks fail both tests and are never trimmed.
bool isHorizontalSpace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

QString trimHorizontalSpace(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text.at(begin)))
        ++begin;
    while (end > begin && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QStringList parseScanRoots(const QString& draft)
{
    QStringList roots;
    // Example: "a, ,b,,c " gives ["a", "b", "c"]; the empty pieces fall to SkipEmptyParts, and the
    // " " piece falls to the trim check below.
    for (const QString& piece : draft.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString root = trimHorizontalSpace(piece);
        if (!root.isEmpty())
            roots << root;
    }
    return roots;
}

QString scanRootsDraft(const QStringList& roots) { return roots.join(QStringLiteral(", ")); }

std::optional<int> parsePort(const QString& draft)
{
    qsizetype digitsFrom = 0;
    if (!draft.isEmpty() && (draft.front() == QLatin1Char('+') || draft.front() == QLatin1Char('-')))
        digitsFrom = 1;
    // Empty text, or a lone sign, stops here because there are no digits.
    if (digitsFrom >= draft.size())
        return std::nullopt;
    // The digit check makes the Latin-1 conversion below lossless and rejects the leading spaces
    // that strtoll would skip.
    for (qsizetype i = digitsFrom; i < draft.size(); ++i) {
        if (draft.at(i) < QLatin1Char('0') || draft.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    const QByteArray ascii = draft.toLatin1();
    errno = 0;
    char* end = nullptr;
    // strtoll takes the sign itself, and a value past 64 bits sets ERANGE (twenty 9s, say);
    // leading zeros pass, so "00080" is 80.
    const long long value = std::strtoll(ascii.constData(), &end, 10);
    if (errno == ERANGE || end != ascii.constData() + ascii.size())
        return std::nullopt;
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<int> portToSave(const QString& draft, int current)
{
    const std::optional<int> port = parsePort(draft);
    if (!port || *port == current)
        return std::nullopt;
    return port;
}

std::optional<QString> publicURLToSave(const QString& draft, const QString& current)
{
    // The draft is trimmed before comparing, so " x " against a stored "x" saves nothing, and an
    // all-space draft comes back empty when something is stored.
    const QString url = trimHorizontalSpace(draft);
    if (url == current)
        return std::nullopt;
    return url;
}

QString maskedToken(const QString& token)
{
    QList<qsizetype> starts; // where each user-perceived character begins
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, token);
    // The finder starts at 0, so each call returns the end of the next character; it returns -1
    // when none is left, which ends the loop and gives a count of 0 for an empty token.
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        starts << at;
    // `starts` now holds the end of each character; the character count is its size.
    const qsizetype count = starts.size();
    if (count < 13)
        return token;
    // starts.at(5) is the end of the sixth character and starts.at(count - 5) is the end of the
    // fifth from last, so the first 6 and the last 4 stay. For a 13-character ASCII token, headEnd
    // is 6 and tailStart is 9, so three characters hide behind eight bullets.
    const qsizetype headEnd = starts.at(5);
    const qsizetype tailStart = starts.at(count - 5);
    return token.left(headEnd) + QString(8, QChar(0x2022)) + token.mid(tailStart);
}

QString tunnelDetail(const TunnelState& state)
{
    switch (state.kind()) {
    case TunnelState::Kind::running:
        return QStringLiteral("Reachable from anywhere through the tunnel.");
    case TunnelState::Kind::failed:
        return state.text();
    case TunnelState::Kind::notInstalled:
        return QStringLiteral("Not installed. Put cloudflared in /usr/local/bin, then Restart. More in man tovi.");
    case TunnelState::Kind::starting:
        return QStringLiteral("Coming up\u2026");
    case TunnelState::Kind::stopped:
        break;
    }
    return QStringLiteral("Stopped.");
}

const ThemeColor& tunnelColor(const TunnelState& state)
{
    switch (state.kind()) {
    case TunnelState::Kind::running:
        return Theme::sage;
    case TunnelState::Kind::failed:
        return Theme::rose;
    case TunnelState::Kind::starting:
    case TunnelState::Kind::stopped:
    case TunnelState::Kind::notInstalled:
        break;
    }
    // Starting, stopped and not-installed all share amber; only running and failed get a colour of
    // their own.
    return Theme::amber;
}

bool tunnelMarkNeutral(const TunnelState& state) { return state.kind() == TunnelState::Kind::notInstalled; }

QString launchAtLoginDetail(LoginItemStatus) { return QStringLiteral("Start Tovi in the tray when you log in."); }

QString indexDetail(int indexedProjectCount)
{
    return QString::number(indexedProjectCount) + QStringLiteral(" repos indexed");
}

QString automaticUpdatesDetail(const std::optional<QDateTime>& lastCheckedAt, const QDateTime& now)
{
    if (!lastCheckedAt)
        return QString::fromUtf8(kNotCheckedYet);
    return QStringLiteral("Last checked ") + Fmt::relative(*lastCheckedAt, now);
}

AutomaticUpdatesRow automaticUpdatesRow(const std::optional<QString>& unavailable, bool automaticallyChecks,
                                        const std::optional<QDateTime>& lastCheckedAt, const QDateTime& now)
{
    // The notice replaces the last-checked line, and the switch reads off and disabled whatever
    // automaticallyChecks says.
    if (unavailable)
        return {false, false, *unavailable};
    return {automaticallyChecks, true, automaticUpdatesDetail(lastCheckedAt, now)};
}

std::optional<QString> appearanceSegment(const QString& stored)
{
    // Matching is exact and case-sensitive, so "Dark" selects nothing.
    for (const char* value : kAppearanceValues) {
        if (stored == QLatin1String(value))
            return stored;
    }
    return std::nullopt;
}

QString tildePath(const QString& path, const QString& home)
{
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    // The "/" after home keeps a sibling out: with home "/home/a", "/home/a/logs" becomes "~/logs"
    // but "/home/ab" stays as it is.
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

} // namespace tovi::app::settings
