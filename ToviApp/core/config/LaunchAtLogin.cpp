/*
 * Manages one autostart desktop entry. enable() writes it through QSaveFile and disable() unlinks
 * it; both end with refresh(), which rereads the file and derives the status from its Hidden,
 * X-GNOME-Autostart-enabled and Exec keys. execArgument() and programOfExec() are the two
 * directions of the Exec quoting, so the program enable() writes is the one refresh() checks for
 * executability. setStatus() emits statusChanged only when the status really changes.
 */
#include "core/config/LaunchAtLogin.hpp"

#include "core/config/AppConfig.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace tovi::app {

namespace {

const QString kEntryName = QStringLiteral("tovi.desktop");

// Key=value lines of the [Desktop Entry] group.
QString valueOf(const QString& entry, const QString& key)
{
    bool inGroup = false;
    for (const QString& raw : entry.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inGroup || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return {};
}

// The string-value escapes of the Desktop Entry rules: \s \n \t \r \\ .
QString unescapeValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        if (next == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else
            out += next;
    }
    return out;
}

} // namespace

LaunchAtLogin::LaunchAtLogin(QString autostartFolder, QString executable, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(autostartFolder))
    , m_executable(std::move(executable))
{
}

QString LaunchAtLogin::defaultAutostartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString LaunchAtLogin::loginExecutable(const QString& runningExecutable, const QString& installedExecutable)
{
    if (installedExecutable.isEmpty())
        return runningExecutable;
    // The installed path is chosen when it names the running file, either literally after
    // cleanPath or through symlinks. canonicalFilePath() is empty for a missing file, and the
    // isEmpty check keeps that from matching an equally empty running path.
    const QString installed = QDir::cleanPath(installedExecutable);
    if (QDir::cleanPath(runningExecutable) == installed)
        return installed;
    const QString canonicalInstalled = QFileInfo(installed).canonicalFilePath();
    if (!canonicalInstalled.isEmpty() && canonicalInstalled == QFileInfo(runningExecutable).canonicalFilePath())
        return installed;
    return runningExecutable;
}

QString LaunchAtLogin::entryPath() const { return m_folder + QLatin1Char('/') + kEntryName; }

QString LaunchAtLogin::execArgument(const QString& path)
{
    // Inside double quotes the rules reserve " ` $ and \ (each then takes a backslash); "%" is a
    // field code everywhere and is written twice. The whole value is then a string value, whose
    // own escape doubles every backslash.
    QString quoted = QStringLiteral("\"");
    // For example, /opt/a"b%c becomes "/opt/a\"b%%c" here, and the second pass turns it into
    // "/opt/a\\"b%%c".
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    QString value;
    // The string-value escape doubles every backslash, including those added by the first pass.
    for (const QChar c : quoted) {
        if (c == QLatin1Char('\\'))
            value += QLatin1Char('\\');
        value += c;
    }
    return value;
}

QString LaunchAtLogin::programOfExec(const QString& exec)
{
    // Undoes the string-value escape first, then reads the first argument. A quoted argument takes
    // the character after a backslash literally and turns %% into %; an unquoted one runs to the
    // first whitespace, with no further unescaping.
    const QString text = unescapeValue(exec);
    QString program;
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i < text.size() && text[i] == QLatin1Char('"')) {
        for (++i; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('"'))
                return program;
            if (c == QLatin1Char('\\') && i + 1 < text.size())
                program += text[++i];
            else if (c == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] == QLatin1Char('%'))
                program += text[++i];
            else
                program += c;
        }
        return {}; // no closing quote
    }
    for (; i < text.size() && !text[i].isSpace(); ++i)
        program += text[i];
    return program;
}

QString LaunchAtLogin::desktopEntry(const QString& executable)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tovi\n"
                          "Exec=%1\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(executable));
}

std::optional<QString> LaunchAtLogin::enable()
{
    std::optional<QString> failure;
    std::error_code error;
    // create_directories() succeeds when the folder already exists. On error its message is
    // returned and no file is written.
    std::filesystem::create_directories(m_folder.toStdString(), error);
    if (error) {
        failure = QString::fromStdString(error.message());
    } else {
        QSaveFile file(entryPath());
        // Without the direct-write fallback, the entry is replaced only by renaming a complete
        // temporary file, so a failed write leaves any old entry whole.
        file.setDirectWriteFallback(false);
        if (!file.open(QIODevice::WriteOnly) || file.write(desktopEntry(m_executable).toUtf8()) < 0 || !file.commit())
            failure = file.errorString();
        else
            QFile::setPermissions(entryPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    refresh();
    return failure;
}

std::optional<QString> LaunchAtLogin::disable()
{
    std::optional<QString> failure;
    // errno is read right after unlink(). A missing entry is not a failure, so disabling twice
    // succeeds.
    if (::unlink(QFile::encodeName(entryPath()).constData()) != 0 && errno != ENOENT)
        failure = QString::fromLocal8Bit(std::strerror(errno));
    refresh();
    return failure;
}

void LaunchAtLogin::refresh()
{
    QFile file(entryPath());
    // A file that cannot be opened counts the same as a missing one.
    if (!file.open(QIODevice::ReadOnly)) {
        setStatus(LoginItemStatus::notRegistered);
        return;
    }
    const QString entry = QString::fromUtf8(file.readAll());
    // Either switch turns the entry off, whatever Exec names.
    if (valueOf(entry, QStringLiteral("Hidden")) == QStringLiteral("true")
        || valueOf(entry, QStringLiteral("X-GNOME-Autostart-enabled")) == QStringLiteral("false")) {
        setStatus(LoginItemStatus::notRegistered);
        return;
    }
    const QString program = programOfExec(valueOf(entry, QStringLiteral("Exec")));
    // When the named program is missing or not executable, the status is notFound rather than
    // enabled.
    setStatus(isExecutableFile(program) ? LoginItemStatus::enabled : LoginItemStatus::notFound);
}

void LaunchAtLogin::setStatus(LoginItemStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

} // namespace tovi::app
